// A volume bar: press or drag along it to set the volume, shown as the filled part. Its press is
// its own, so a slider on a card never starts a drag of the card.
import type { PointerEvent } from "react";
import { fractionAlong } from "./followPointer";

function valueAt(e: PointerEvent<HTMLDivElement>): number {
  return Math.round(fractionAlong(e.currentTarget, e.clientX) * 100) / 100;
}

export function VolumeSlider({
  className,
  label,
  value,
  onChange,
}: {
  /** The bar's class; its filled part takes the same name with "-fill". */
  className: string;
  label: string;
  /** From 0 to 1. */
  value: number;
  onChange: (value: number) => void;
}) {
  return (
    <div
      className={className}
      role="slider"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(value * 100)}
      tabIndex={0}
      onPointerDown={(e) => {
        e.stopPropagation();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        onChange(valueAt(e));
      }}
      onPointerMove={(e) => {
        if (e.currentTarget.hasPointerCapture?.(e.pointerId)) onChange(valueAt(e));
      }}
    >
      <div className={`${className}-fill`} style={{ width: `${(value * 100).toFixed(2)}%` }} />
    </div>
  );
}
