// What the history panel and the node actions work out without a page: the rows, where the
// panel goes, which outputs are files in the project folder, and the folder command.
import type { Artifact, CanvasNode } from "../../../canvas/model/records";
import { fsShowInExplorer } from "../../../canvas/storage/fileAccess";
import { joinPath } from "../../../canvas/storage/paths";

export type HistoryKind = "image" | "video" | "audio";

export interface HistoryEntry {
  seq: number;
  p: string;
  t: number | null;
  /** A second run's result, which the row says. */
  second: boolean;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** Local "YYYY-MM-DD HH:mm"; "—" for a missing, non-finite or non-positive time. */
export function formatHistoryTime(ms: number | null | undefined): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms <= 0) return "—";
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return "—";
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The node's history, numbered oldest first and listed newest first; empty entries dropped. */
export function historyEntries(
  artifacts: readonly (Artifact | string)[] | null | undefined,
): HistoryEntry[] {
  if (!Array.isArray(artifacts)) return [];
  const entries: HistoryEntry[] = [];
  for (const a of artifacts) {
    // An older history kept plain paths.
    const p = typeof a === "string" ? a : typeof a?.p === "string" ? a.p : "";
    if (!p) continue;
    const t = typeof a === "object" && typeof a?.t === "number" ? a.t : null;
    const second = typeof a === "object" && a?.second === true;
    entries.push({ seq: entries.length + 1, p, t, second });
  }
  return entries.reverse();
}

export function historyKind(type: string): HistoryKind {
  return type === "audio" ? "audio" : type === "video" ? "video" : "image";
}

const REMOTE = ["data:", "http:", "https:", "blob:"];

/** A file under the project folder that the desktop's file browser can show. */
export function isLocalOutput(
  output: unknown,
  desktop: boolean,
  projectDir: string | null | undefined,
): output is string {
  return (
    desktop &&
    !!projectDir &&
    typeof output === "string" &&
    output !== "" &&
    !REMOTE.some((prefix) => output.startsWith(prefix))
  );
}

/** Shows the file in the system file browser; a failure is only logged. */
export async function openInFolder(projectDir: string, path: string): Promise<void> {
  try {
    await fsShowInExplorer(joinPath(projectDir, path));
  } catch (e) {
    console.error("open_in_explorer failed", e);
  }
}

export const PANEL_WIDTH = 264;
const GAP = 10;
const MARGIN = 8;
const MAX_HEIGHT = 420;
const UNMEASURED_WIDTH = 202;

export interface PlacementInput {
  rect: { left: number; top: number };
  transform: readonly [number, number, number];
  position: { x: number; y: number };
  width?: number | null;
  win: { width: number; height: number };
}

export interface Placement {
  left: number;
  top: number;
  maxHeight: number;
}

/** Beside the node on screen: on its right, or on its left where the right has no room. */
export function historyPlacement({
  rect,
  transform,
  position,
  width,
  win,
}: PlacementInput): Placement {
  const [panX, panY, zoom] = transform;
  const w = width && width > 0 ? width : UNMEASURED_WIDTH;
  let left = rect.left + (position.x + w) * zoom + panX + GAP;
  if (left + PANEL_WIDTH > win.width - MARGIN) {
    left = rect.left + position.x * zoom + panX - PANEL_WIDTH - GAP;
  }
  let top = rect.top + position.y * zoom + panY;
  const maxHeight = Math.min(MAX_HEIGHT, win.height - 2 * MARGIN);
  if (top + maxHeight > win.height - MARGIN) top = win.height - MARGIN - maxHeight;
  return { left: Math.max(MARGIN, left), top: Math.max(MARGIN, top), maxHeight };
}

export function liveNode(nodes: readonly CanvasNode[] | undefined, id: string): CanvasNode | null {
  return nodes?.find((n) => n.id === id) ?? null;
}
