// The viewport's frame presets and the rectangle that the overlay draws and captures crop to.
export const ASPECT_RATIOS: readonly { id: string; label: string; ratio: number | null }[] = [
  { id: "auto", label: "自动", ratio: null },
  { id: "1:1", label: "1:1", ratio: 1 },
  { id: "2:1", label: "2:1", ratio: 2 },
  { id: "3:4", label: "3:4", ratio: 0.75 },
  { id: "4:3", label: "4:3", ratio: 4 / 3 },
  { id: "16:9", label: "16:9", ratio: 16 / 9 },
  { id: "21:9", label: "21:9", ratio: 21 / 9 },
  { id: "9:16", label: "9:16", ratio: 9 / 16 },
];
export const aspectRatioValue = (id: unknown): number | null =>
  ASPECT_RATIOS.find((r) => r.id === id)?.ratio ?? null;

/** The toolbar's row and two margins the frame keeps free below it; captures crop alike. */
export const FRAME_BOTTOM_PADDING = 40 + 40 + 44;

export interface Insets {
  left: number;
  right: number;
  top: number;
  bottom: number;
}
const NO_INSETS: Insets = { left: 0, right: 0, top: 0, bottom: 0 };

export interface FrameRect {
  width: number;
  height: number;
  left: number;
  top: number;
}

export function aspectFrameRect(
  ratioId: string,
  width: number,
  height: number,
  bottomPadding = 40,
  insets: Insets = NO_INSETS,
): FrameRect | null {
  const r = aspectRatioValue(ratioId);
  if (!r) return null;
  const left = 40 + insets.left;
  const top = 40 + insets.top;
  const right = Math.max(width - 40 - insets.right, left);
  const bottom = Math.max(height - Math.max(bottomPadding, 40) - insets.bottom, top);
  const a = right - left;
  const e = bottom - top;
  if (a === 0 || e === 0) return { width: 0, height: 0, left: left + a / 2, top: top + e / 2 };
  const [w, h] = r >= a / e ? [a, a / r] : [e * r, e];
  return { width: w, height: h, left: left + (a - w) / 2, top: top + (e - h) / 2 };
}
