// The pure pieces of the polish flow: what the optimiser is told about the references, where the
// picker and the note float sit, and how the node's run-time record is rewritten.
import type { NodeAiRecord } from "../../../canvas/model/records";
import type { RefKindName } from "../../catalogue/dialects";
import type { PanelRef } from "../promptEditor";

const KINDS: readonly RefKindName[] = ["image", "video", "audio", "text"];

/** One entry per kind that has at least one numbered reference, in the kinds' order. */
export function refsSummary(
  refs: readonly PanelRef[],
): Array<{ kind: RefKindName; count: number }> {
  const out: Array<{ kind: RefKindName; count: number }> = [];
  for (const kind of KINDS) {
    const count = refs.filter((r) => r.kind === kind).length;
    if (count > 0) out.push({ kind, count });
  }
  return out;
}

export const hasCjk = (text: string): boolean => /[\u4e00-\u9fff]/.test(text);

/** The record with one entry replaced; the other entry is kept as it was. */
export function withAiEntry<K extends keyof NodeAiRecord>(
  ai: NodeAiRecord | undefined,
  key: K,
  entry: NonNullable<NodeAiRecord[K]>,
): NodeAiRecord {
  return { ...(ai ?? {}), [key]: entry };
}

const PICK_WIDTH = 288;

/** The picker's fixed place: its left edge kept on screen, its bottom 8 px above the anchor. */
export function pickerPlace(x: number, y: number, win: { width: number; height: number }) {
  return { left: Math.max(8, Math.min(x, win.width - PICK_WIDTH)), bottom: win.height - y + 8 };
}

export interface NoteFloat {
  name: string;
  note: string;
  width: number;
  left: number;
  above: boolean;
  top?: number;
  bottom?: number;
}

/** Above the hovered item unless that would leave the window's top, else below it. */
export function notePlace(
  item: { left: number; top: number; bottom: number },
  win: { width: number; height: number },
): Omit<NoteFloat, "name" | "note"> {
  const width = Math.min(240, win.width - 24);
  const left = Math.max(12, Math.min(item.left, win.width - width - 12));
  const above = item.top > 96;
  return above
    ? { width, left, above, bottom: win.height - item.top + 6 }
    : { width, left, above, top: item.bottom + 6 };
}
