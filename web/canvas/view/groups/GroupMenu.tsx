// A small menu opened from a button of the group toolbar, an empty cell or the selection bar:
// fixed on the page under its anchor, over a backdrop whose click closes it. Both live on the
// page body so that no canvas layer clips them or sees their presses.
import { createPortal } from "react-dom";
import type { ReactNode } from "react";

export interface MenuAnchor {
  left: number;
  top: number;
}

/** Where a menu opens: at the anchor element's left edge, 6 px below it. */
export function anchorBelow(el: Element | null): MenuAnchor {
  const r = el?.getBoundingClientRect();
  return r ? { left: r.left, top: r.bottom + 6 } : { left: 0, top: 0 };
}

export function GroupMenu({
  at,
  onClose,
  className,
  children,
}: {
  at: MenuAnchor;
  onClose: () => void;
  className?: string;
  children: ReactNode;
}) {
  return createPortal(
    <>
      <div
        className="group-menu-backdrop nodrag nopan"
        onPointerDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
      />
      <div
        className={`group-menu nodrag nopan nowheel${className ? ` ${className}` : ""}`}
        style={{ left: at.left, top: at.top }}
        onPointerDown={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </>,
    document.body,
  );
}

export function MenuItem({
  onClick,
  marked,
  children,
}: {
  onClick: () => void;
  marked?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`group-menu-item${marked ? " marked" : ""}`}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {children}
    </button>
  );
}
