// One button of the node toolbar: its label shown under the icon, its full label as the tooltip,
// and its click kept out of the canvas.
import type { MouseEvent, ReactNode } from "react";

export const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();

export function Btn({
  label,
  short,
  icon,
  onClick,
  disabled,
  className = "",
  children,
}: {
  label: string;
  short?: string;
  icon?: ReactNode;
  onClick?: (e: MouseEvent) => void;
  disabled?: boolean;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`fb-btn ${className}`.trim()}
      aria-label={label}
      title={label}
      data-label={short ?? label}
      disabled={disabled}
      onClick={(e) => {
        stop(e);
        onClick?.(e);
      }}
    >
      {icon}
      <span className="fb-label">{short ?? label}</span>
      {children}
    </button>
  );
}

/**
 * A toolbar button with what it opens beside it, over a backdrop whose press closes it (the
 * caller decides whether it may close now).
 */
export function ToolbarMenu({
  open,
  onClose,
  button,
  children,
}: {
  open: boolean;
  onClose: () => void;
  button: ReactNode;
  children: ReactNode;
}) {
  return (
    <span className="fb-anchor">
      {button}
      {open ? (
        <>
          <div
            className="fb-palette-backdrop"
            onClick={(e) => {
              stop(e);
              onClose();
            }}
          />
          {children}
        </>
      ) : null}
    </span>
  );
}
