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

/**
 * The click-catcher behind an open menu. Bars whose buttons switch between menus put it just
 * under themselves, so that their buttons stay reachable while a menu is open.
 */
export function MenuBackdrop({ onClose, under }: { onClose: () => void; under?: string }) {
  return (
    <div
      className={`group-menu-backdrop nodrag nopan${under ? ` under-${under}` : ""}`}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        onClose();
      }}
    />
  );
}

export function GroupMenu({
  at,
  onClose,
  className,
  ownBackdrop = true,
  children,
}: {
  at: MenuAnchor;
  onClose: () => void;
  className?: string;
  /** False when the caller draws the backdrop under its own bar. */
  ownBackdrop?: boolean;
  children: ReactNode;
}) {
  return createPortal(
    <>
      {ownBackdrop && <MenuBackdrop onClose={onClose} />}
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
