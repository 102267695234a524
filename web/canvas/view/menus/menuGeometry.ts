// Where the canvas menus open, where a popup list is moved to stay on screen, and which node types
// the add-node panel offers for a dropped connection.
import { CONNECT_RULES } from "../../model/connectRules";
import { MEDIA_TYPE_NAMES } from "../../model/refKinds";
import { NODE_TYPES, NODE_TYPE_IDS, mediaTypeOf, type NodeType } from "../../model/records";
import { MENU_TEXTS } from "./menuTexts";

export interface Win {
  width: number;
  height: number;
}
/** A fixed position: the left edge, and either the top or the bottom (distance from the window's bottom). */
export interface FixedPos {
  left: number;
  top?: number;
  bottom?: number;
}

const SMALL_FLIP_RIGHT = 180;
const SMALL_SHIFT_LEFT = 160;
const SMALL_FLIP_BOTTOM = 160;
const PANEL_BESIDE = 172;
const PANEL_SHIFT_LEFT = 224;
const PANEL_FLIP_RIGHT_MENU = 404;
const PANEL_FLIP_RIGHT_DROP = 232;
const PANEL_FLIP_BOTTOM = 340;
const POPUP_EDGE = 8;

const vertical = (y: number, win: Win, within: number): Pick<FixedPos, "top" | "bottom"> =>
  win.height - y <= within ? { bottom: win.height - y } : { top: y };

/** The small menu at the pointer, turned left near the right edge and up near the bottom. */
export function smallMenuPos(x: number, y: number, win: Win): FixedPos {
  const left = win.width - x <= SMALL_FLIP_RIGHT ? x - SMALL_SHIFT_LEFT : x;
  return { left, ...vertical(y, win, SMALL_FLIP_BOTTOM) };
}

/**
 * The add-node panel: right of the small menu for the pane menu, at the pointer for a dropped
 * connection; near the right edge it opens 224 px left of the pointer instead.
 */
export function panelPos(x: number, y: number, win: Win, dropped: boolean): FixedPos {
  const room = win.width - x;
  const flipWithin = dropped ? PANEL_FLIP_RIGHT_DROP : PANEL_FLIP_RIGHT_MENU;
  const left = room <= flipWithin ? x - PANEL_SHIFT_LEFT : dropped ? x : x + PANEL_BESIDE;
  return { left, ...vertical(y, win, PANEL_FLIP_BOTTOM) };
}

/** A measured popup list moved left and up (never right or down) to end 8 px inside the window. */
export function popupShift(
  pos: { x: number; y: number },
  size: { width: number; height: number },
  win: Win,
): { x: number; y: number } {
  const overX = pos.x + size.width - (win.width - POPUP_EDGE);
  const overY = pos.y + size.height - (win.height - POPUP_EDGE);
  return { x: overX > 0 ? pos.x - overX : pos.x, y: overY > 0 ? pos.y - overY : pos.y };
}

/** The "⋯" button's list opens under the button, its right part aligned with the button's. */
export function moreMenuPos(button: { right: number; bottom: number }): { x: number; y: number } {
  return { x: button.right - 150, y: button.bottom + 4 };
}

export interface Compat {
  mediaType: string;
  direction: "source" | "target";
}

export interface PanelEntry {
  type: NodeType;
  label: string;
  color: string;
  enabled: boolean;
  tip: string;
}

const mediaName = (m: string) => (MEDIA_TYPE_NAMES as Record<string, string>)[m] ?? m;
const accepted = (target: string, source: string) => {
  const list = (CONNECT_RULES as Record<string, readonly string[] | undefined>)[target];
  return list ? list.includes(source) : target === source;
};

/**
 * One entry per node type. For a dropped connection an entry is enabled when the new node could
 * take the dragged handle's media (from an output) or feed the node it was dragged from (from an
 * input; that node's own type decides, the handle's media when the node is gone).
 */
export function panelEntries(
  compat: Compat | null | undefined,
  fromNodeType?: string,
): PanelEntry[] {
  return NODE_TYPE_IDS.map((type) => {
    const def = NODE_TYPES[type];
    const m = def.mediaType;
    let enabled = true;
    if (compat && m) {
      const I = compat.mediaType;
      if (compat.direction === "source") enabled = accepted(m, I);
      else enabled = accepted(mediaTypeOf(fromNodeType) ?? I, m);
    }
    const tip =
      enabled || !compat
        ? def.label
        : MENU_TEXTS.incompatible(mediaName(m), mediaName(compat.mediaType));
    return { type, label: def.label, color: def.color, enabled, tip };
  });
}
