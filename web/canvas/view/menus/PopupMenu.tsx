// The page's small pop-up list: a full-window mask that closes it, and the list at a screen
// point, moved left and up before it is painted so that it stays inside the window.
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Backdrop } from "./Backdrop";
import { popupShift } from "./menuGeometry";
import "./menus.css";

export interface PopupMenuItem {
  label: string;
  danger?: boolean;
  disabled?: boolean;
  tip?: string;
  onClick?: () => void;
}

export interface PopupMenuProps {
  open: boolean;
  pos: { x: number; y: number };
  items: readonly PopupMenuItem[];
  onClose: () => void;
  minWidth?: number;
}

export function PopupMenu({ open, pos, items, onClose, minWidth = 150 }: PopupMenuProps) {
  const list = useRef<HTMLDivElement | null>(null);
  const [at, setAt] = useState(pos);
  useLayoutEffect(() => {
    if (!open || !list.current) return;
    const r = list.current.getBoundingClientRect();
    setAt(
      popupShift(
        pos,
        { width: r.width, height: r.height },
        {
          width: window.innerWidth,
          height: window.innerHeight,
        },
      ),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- taken anew whenever the caller moves it, not on every render
  }, [open, pos.x, pos.y]);
  if (!open) return null;
  return createPortal(
    <>
      <Backdrop className="ui-menu-mask" onClose={onClose} />
      <div
        ref={list}
        className="ui-menu"
        role="menu"
        style={{ left: at.x, top: at.y, minWidth }}
        onClick={(e) => e.stopPropagation()}
      >
        {items.map((item, i) => (
          <button
            key={i}
            type="button"
            role="menuitem"
            className={item.danger ? "ui-menu-item danger" : "ui-menu-item"}
            disabled={item.disabled}
            title={item.tip}
            onClick={() => {
              onClose();
              item.onClick?.();
            }}
          >
            {item.label}
          </button>
        ))}
      </div>
    </>,
    document.body,
  );
}
