// The canvas view's last size on screen. It outlives the view: while the director replaces the
// canvas, what it hands over still lands where the user last looked.
import type { Viewport } from "../model/records";

let last: { width: number; height: number } | null = null;

export function rememberCanvasZoneSize(width: number, height: number): void {
  if (width > 0 && height > 0) last = { width, height };
}

/** The last measured size; the window's before the canvas was ever shown. */
export function lastCanvasZoneSize(): { width: number; height: number } {
  if (last) return last;
  const w = typeof window === "undefined" ? 0 : window.innerWidth;
  const h = typeof window === "undefined" ? 0 : window.innerHeight;
  return { width: w, height: h };
}

/** The canvas point under the centre of a view of that size and pan and zoom. */
export function viewCentre(
  viewport: Viewport | null | undefined,
  size: { width: number; height: number },
): { x: number; y: number } {
  const zoom = viewport && viewport.zoom > 0 ? viewport.zoom : 1;
  const x = viewport && Number.isFinite(viewport.x) ? viewport.x : 0;
  const y = viewport && Number.isFinite(viewport.y) ? viewport.y : 0;
  return { x: (size.width / 2 - x) / zoom, y: (size.height / 2 - y) / zoom };
}
