import type { Rect } from "./tooltipPlacement";

const MARGIN = 8;
const GAP = 4;

/**
 * Where a popover of `w` by `h` goes against its anchor: below it, else above it when the room
 * below is short and above is not; its left edge on the anchor's, moved back inside the window.
 */
export function placePopover(
  anchor: Rect,
  w: number,
  h: number,
  viewport: { width: number; height: number },
): { top: number; left: number } {
  let top = anchor.bottom + GAP;
  const roomBelow = viewport.height - MARGIN - top;
  const roomAbove = anchor.top - GAP - MARGIN;
  if (h > roomBelow && roomAbove > roomBelow) top = Math.max(MARGIN, anchor.top - GAP - h);
  let left = anchor.left;
  if (left + w > viewport.width - MARGIN) left = viewport.width - MARGIN - w;
  if (left < MARGIN) left = MARGIN;
  return { top, left };
}
