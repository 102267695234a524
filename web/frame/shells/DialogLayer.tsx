// A dialog on the page's dialog stack: a layer over the whole window at the level the stack
// gives it, holding the dialog's box. A layer in the document body stops pointer-down and click
// events: React passes them up the component tree through portals, and the components that
// contain the dialog must not take them.
import { useRef, type ReactNode, type SyntheticEvent } from "react";
import { createPortal } from "react-dom";
import { useDialogEntry } from "./dialogStack";

export interface DialogLayerProps {
  /** The level asked for (see `LAYERS`). */
  level: number;
  /** The layer's class: it draws the backdrop. */
  className: string;
  /** What Escape does while this dialog is the top one. */
  onEscape?: () => void;
  /** A click on the backdrop itself, outside the dialog's box. */
  onBackdropClick?: () => void;
  /** A press on the backdrop itself, for a dialog that goes at the press. */
  onBackdropPointerDown?: () => void;
  /** Rendered into the document body (the default), or where the dialog stands. */
  portal?: boolean;
  /** For a layer that is the dialog itself: its name (the layer then takes the dialog's role). */
  label?: string;
  /** Whether that dialog keeps the page behind it from the user (it has a backdrop). */
  modal?: boolean;
  children: ReactNode;
}

const stop = (e: SyntheticEvent) => e.stopPropagation();

export function DialogLayer({
  level,
  className,
  onEscape,
  onBackdropClick,
  onBackdropPointerDown,
  portal = true,
  label,
  modal = true,
  children,
}: DialogLayerProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const zIndex = useDialogEntry({ level, onEscape }, box);
  const layer = (
    <div
      ref={box}
      className={className}
      style={{ zIndex }}
      tabIndex={-1}
      data-dialog-layer=""
      role={label === undefined ? undefined : "dialog"}
      aria-modal={label === undefined ? undefined : modal}
      aria-label={label}
      onPointerDown={(e) => {
        if (portal) stop(e);
        if (e.target === e.currentTarget) onBackdropPointerDown?.();
      }}
      onClick={(e) => {
        if (portal) e.stopPropagation();
        if (e.target === e.currentTarget) onBackdropClick?.();
      }}
    >
      {children}
    </div>
  );
  return portal ? createPortal(layer, document.body) : layer;
}
