// The node toolbar's small rules: the palette, the replace filters, the grid fields, and the page's
// clipboard write behind every copy button.
import { NODE_TYPES, type NodeType } from "../model/records";
import { colourInputValue } from "../../frame/colourValue";

export const NODE_PALETTE: readonly string[] = [
  ...new Set(Object.values(NODE_TYPES).map((d) => d.color)),
];

export const REPLACE_ACCEPT: Readonly<Partial<Record<NodeType, string>>> = {
  image: "image/*",
  video: "video/*,.mkv",
  audio: "audio/*,.flac",
};

export const GRID_MIN = 1;
export const GRID_MAX = 10;
export const GRID_PRESETS = [2, 3, 4, 5] as const;

/** A typed grid value: its whole part, 1 when it is no number, kept within 1..10. */
export function gridField(text: string): number {
  const v = Math.trunc(Number(text));
  if (text.trim() === "" || !Number.isFinite(v)) return GRID_MIN;
  return Math.min(GRID_MAX, Math.max(GRID_MIN, v));
}

export const gridValid = (rows: number, cols: number) =>
  [rows, cols].every((v) => Number.isInteger(v) && v >= GRID_MIN && v <= GRID_MAX);

/** The picture is too small for the grid once its width is below the columns or height below the rows. */
export const gridTooSmall = (w: number, h: number, rows: number, cols: number) =>
  w > 0 && h > 0 && (w < cols || h < rows);

export const gridRunnable = (rows: number, cols: number, w: number, h: number, running: boolean) =>
  gridValid(rows, cols) && rows * cols > 1 && !gridTooSmall(w, h, rows, cols) && !running;

/** The override a swatch sets: none when it is the type's own colour. */
export const swatchOverride = (swatch: string, typeColor: string) =>
  swatch.toLowerCase() === typeColor.toLowerCase() ? null : swatch;

export const swatchActive = (swatch: string, shown: string, override: string | null) =>
  !!override && swatch.toLowerCase() === shown.toLowerCase();

export const customActive = (override: string | null) =>
  !!override && !NODE_PALETTE.some((c) => c.toLowerCase() === override.toLowerCase());

/** The colour input's starting value. */
export const customValue = (shown: string, typeColor: string) => colourInputValue(shown, typeColor);

/** Writes the text to the clipboard; an empty text, or a failure of both ways, answers false. */
export async function copyText(text: string): Promise<boolean> {
  if (!text) return false;
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall through to the copy command
  }
  try {
    const area = document.createElement("textarea");
    area.value = text;
    area.readOnly = true;
    area.style.position = "fixed";
    area.style.top = "-9999px";
    area.style.left = "0";
    document.body.appendChild(area);
    area.select();
    const ok = document.execCommand("copy");
    area.remove();
    return ok;
  } catch {
    return false;
  }
}
