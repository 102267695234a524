export interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

const MARGIN = 8;

/** Where the bubble goes: above the element, else below; centred, else edge-aligned. */
export function placeTooltip(
  el: Rect,
  w: number,
  h: number,
  viewport: { width: number; height: number },
): { top: number; left: number } {
  let top = el.top - h - MARGIN;
  if (top < MARGIN) top = el.bottom + MARGIN;
  if (top + h > viewport.height - MARGIN) top = Math.max(MARGIN, viewport.height - h - MARGIN);
  let left = (el.left + el.right) / 2 - w / 2;
  if (left < MARGIN) left = el.left;
  if (left + w > viewport.width - MARGIN) left = el.right - w;
  if (left < MARGIN) left = MARGIN;
  return { top, left };
}
