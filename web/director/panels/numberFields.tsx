// The number widgets of the inspectors: sliders, number boxes, and the three axes of a
// position, rotation or scale, each drag or typed value one undo step.
import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { clamp } from "../model/vec";
import type { Transform } from "../model/records";
import { PANEL_TEXTS } from "../deskTexts";
import { dragSteps, numberText, steppedText, useNumberBox, useUndoBatch } from "./fieldHold";

/** A slider whose drag, from press to release, is one undo step of `batch`. */
export function BatchedRange({
  name,
  min,
  max,
  step,
  value,
  batch,
  onChange,
}: {
  name: string;
  min: number;
  max: number;
  step: number;
  value: number;
  batch: ReturnType<typeof useUndoBatch>;
  onChange: (v: number) => void;
}) {
  return (
    <input
      type="range"
      aria-label={name}
      min={min}
      max={max}
      step={step}
      value={value}
      onPointerDown={batch.begin}
      onPointerUp={batch.end}
      onPointerCancel={batch.end}
      onBlur={batch.end}
      onChange={(e) => onChange(Number(e.target.value))}
    />
  );
}

/**
 * A slider and a number box over one value. The slider writes at once, within its range. A
 * typed number is written while typing only when `live` and within the range; otherwise it
 * waits for Enter or leaving the box, where it is clamped (a non-number keeps the value).
 */
export function RangeField({
  label,
  name,
  value,
  min,
  max,
  step,
  live = false,
  rangeName = `${name}滑杆`,
  onChange,
}: {
  label: string;
  name: string;
  value: number;
  min: number;
  max: number;
  step: number;
  live?: boolean;
  /** The slider's accessible name, when it is not the box's name followed by 滑杆. */
  rangeName?: string;
  onChange: (v: number) => void;
}) {
  const batch = useUndoBatch();
  const box = useNumberBox({ value, min, max, live, onChange, batch });
  return (
    <div className="inspector-field range-field">
      <span className="inspector-label">{label}</span>
      <BatchedRange
        name={rangeName}
        min={min}
        max={max}
        step={step}
        value={clamp(value, min, max)}
        batch={batch}
        onChange={(v) => {
          const c = clamp(v, min, max);
          box.show(c);
          onChange(c);
        }}
      />
      <input type="number" aria-label={name} min={min} max={max} step={step} {...box.props} />
    </div>
  );
}

/** A labelled number without a slider, committed like the range field's box. */
export function NumberField({
  label,
  name,
  value,
  step,
  min = -Infinity,
  max = Infinity,
  disabled,
  onChange,
}: {
  label?: string;
  name: string;
  value: number;
  step: number;
  min?: number;
  max?: number;
  disabled?: boolean;
  onChange: (v: number) => void;
}) {
  const batch = useUndoBatch();
  const box = useNumberBox({ value, min, max, live: true, onChange, batch });
  const input = (
    <input
      type="number"
      aria-label={name}
      step={step}
      min={Number.isFinite(min) ? min : undefined}
      max={Number.isFinite(max) ? max : undefined}
      disabled={disabled}
      {...box.props}
    />
  );
  if (label === undefined) return input;
  return (
    <label className="inspector-field number-field">
      <span className="inspector-label">{label}</span>
      {input}
    </label>
  );
}

/**
 * One axis: a handle with the axis letter that drags or steps the value, and its number box.
 * A drag with the primary button is one undo step, and so is holding the box.
 */
function AxisInput({
  axis,
  name,
  value,
  step,
  min,
  max,
  onChange,
}: {
  axis: string;
  name: string;
  value: number;
  step: number;
  min: number;
  max: number;
  onChange: (v: number) => void;
}) {
  const dragBatch = useUndoBatch();
  const boxBatch = useUndoBatch();
  const box = useNumberBox({ value, min, max, live: true, onChange, batch: boxBatch });
  const drag = useRef<{ x: number; start: number; text: string; stop: () => void } | null>(null);
  const latest = useRef(onChange);
  latest.current = onChange;
  useEffect(() => () => drag.current?.stop(), []);
  const write = (text: string) => {
    box.show(Number(text));
    latest.current(Number(text));
  };
  const startDrag = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    drag.current?.stop();
    const move = (ev: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      const text = steppedText(d.start, dragSteps(ev.clientX - d.x), step, min, max);
      if (text === d.text) return;
      d.text = text;
      write(text);
    };
    const stop = () => {
      document.removeEventListener("pointermove", move);
      document.removeEventListener("pointerup", stop);
      document.removeEventListener("pointercancel", stop);
      drag.current = null;
      dragBatch.end();
    };
    drag.current = { x: e.clientX, start: value, text: numberText(value), stop };
    dragBatch.begin();
    document.addEventListener("pointermove", move);
    document.addEventListener("pointerup", stop);
    document.addEventListener("pointercancel", stop);
  };
  return (
    <span className="axis-input">
      <button
        type="button"
        className="axis-handle"
        aria-label={`${name} 拖动调整`}
        onPointerDown={startDrag}
        onKeyDown={(e) => {
          if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
          e.preventDefault();
          const text = steppedText(value, e.key === "ArrowUp" ? 1 : -1, step, min, max);
          if (text !== numberText(value)) write(text);
        }}
      >
        {axis}
      </button>
      <input type="number" aria-label={name} step={step} {...box.props} />
    </span>
  );
}

export function AxisGroup({
  label,
  name,
  value,
  step,
  min = -Infinity,
  max = Infinity,
  onChange,
}: {
  label: string;
  name: string;
  value: readonly number[];
  step: number;
  min?: number;
  max?: number;
  onChange: (axis: 0 | 1 | 2, v: number) => void;
}) {
  return (
    <div className="inspector-field axis-group" role="group" aria-label={label}>
      <span className="inspector-label">{label}</span>
      {(["X", "Y", "Z"] as const).map((axis, i) => (
        <AxisInput
          key={axis}
          axis={axis}
          name={`${name} ${axis}`}
          value={value[i] ?? 0}
          step={step}
          min={min}
          max={max}
          onChange={(v) => onChange(i as 0 | 1 | 2, v)}
        />
      ))}
    </div>
  );
}

const TRANSFORM_ROWS = [
  ["position", PANEL_TEXTS.position, "位置", 0.1],
  ["rotation", PANEL_TEXTS.rotation, "旋转", 0.1],
  ["scale", PANEL_TEXTS.scale, "缩放", 0.01],
] as const;

/** Position, rotation and scale of a placed thing, each as three axes named after `prefix`. */
export function TransformFields({
  transform,
  prefix,
  onChange,
}: {
  transform: Transform;
  prefix: string;
  onChange: (key: keyof Transform, axis: 0 | 1 | 2, v: number) => void;
}) {
  return (
    <>
      {TRANSFORM_ROWS.map(([key, label, name, step]) => (
        <AxisGroup
          key={key}
          label={label}
          name={`${prefix}${name}`}
          value={transform[key]}
          step={step}
          onChange={(a, v) => onChange(key, a, v)}
        />
      ))}
    </>
  );
}
