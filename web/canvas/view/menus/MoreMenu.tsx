// The "⋯" button that opens a list of further actions under itself.
import { useState } from "react";
import { PopupMenu, type PopupMenuItem } from "./PopupMenu";
import { moreMenuPos } from "./menuGeometry";
import { MENU_TEXTS } from "./menuTexts";

export interface MoreMenuProps {
  items: readonly PopupMenuItem[];
  title?: string;
  className?: string;
}

export function MoreMenu({ items, title = MENU_TEXTS.moreTitle, className = "" }: MoreMenuProps) {
  const [pos, setPos] = useState<{ x: number; y: number } | null>(null);
  return (
    <span className={className ? `ui-more ${className}` : "ui-more"}>
      <button
        type="button"
        className={pos ? "ui-more-btn on" : "ui-more-btn"}
        title={title}
        onClick={(e) => {
          // The row or card behind the button has its own click.
          e.stopPropagation();
          if (pos) setPos(null);
          else setPos(moreMenuPos(e.currentTarget.getBoundingClientRect()));
        }}
      >
        {MENU_TEXTS.moreMark}
      </button>
      <PopupMenu
        open={!!pos}
        pos={pos ?? { x: 0, y: 0 }}
        items={items}
        onClose={() => setPos(null)}
      />
    </span>
  );
}
