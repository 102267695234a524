// What the editor's four top panels list, worked out from the active canvas: pure functions of
// the canvas records, so that the panels only draw them.
import {
  NODE_TYPES,
  isNodeType,
  type Canvas,
  type CanvasNode,
  type NodeType,
} from "../../canvas/model/records";
import { PANEL_TEXTS } from "./editorTexts";

export type TopPanelId = "history" | "search" | "colors" | "shortcuts";

/** The panels in the bar's order, with the title of each panel's button. */
export const TOP_PANELS: readonly { id: TopPanelId; title: string }[] = [
  { id: "history", title: PANEL_TEXTS.history },
  { id: "search", title: PANEL_TEXTS.search },
  { id: "colors", title: PANEL_TEXTS.colors },
  { id: "shortcuts", title: PANEL_TEXTS.shortcutsButton },
];

export function isTopPanelId(v: unknown): v is TopPanelId {
  return TOP_PANELS.some((p) => p.id === v);
}

/** The page event that opens (or, when open, closes) a named panel. */
export const OPEN_TOP_PANEL_EVENT = "kelbo:open-top-panel";

export interface HistoryEntry {
  key: string;
  nodeId: string;
  path: string;
  t: number;
  title: string;
  type: string;
}

export function typeLabel(type: string): string {
  return isNodeType(type) ? NODE_TYPES[type].label : type;
}

export function nodeTitle(node: Pick<CanvasNode, "title" | "type">): string {
  return node.title || typeLabel(node.type) || node.type;
}

function artifactOf(a: unknown): { path: string; t: number } {
  if (typeof a === "string") return { path: a, t: 0 };
  if (!a || typeof a !== "object") return { path: "", t: 0 };
  const { p, t } = a as { p?: unknown; t?: unknown };
  return {
    path: typeof p === "string" ? p : "",
    t: typeof t === "number" && Number.isFinite(t) ? t : 0,
  };
}

/** Every stored result of every node, newest first; results without a time last. */
export function historyEntries(canvas: Canvas | null | undefined): HistoryEntry[] {
  const out: HistoryEntry[] = [];
  for (const node of canvas?.nodes ?? []) {
    const list: unknown[] = Array.isArray(node.artifacts) ? node.artifacts : [];
    list.forEach((a, i) => {
      const { path, t } = artifactOf(a);
      if (!path) return;
      out.push({
        key: `${node.id}:${i}`,
        nodeId: node.id,
        path,
        t,
        title: nodeTitle(node),
        type: node.type,
      });
    });
  }
  // Array sort is stable: entries of the same time keep canvas order.
  return out.sort((a, b) => b.t - a.t);
}

/** Nodes whose title and prompt contain the query (case ignored); all of them for no query. */
export function searchNodes(canvas: Canvas | null | undefined, query: string): CanvasNode[] {
  const nodes = canvas?.nodes ?? [];
  const q = query.trim().toLowerCase();
  if (!q) return nodes;
  return nodes.filter((n) => `${n.title ?? ""}\n${n.prompt ?? ""}`.toLowerCase().includes(q));
}

/** The picture a node shows in the search list: its current output, else its last result. */
export function nodeThumbPath(node: CanvasNode): string {
  const current = Array.isArray(node.output) ? node.output[0] : node.output;
  if (typeof current === "string" && current) return current;
  const list: unknown[] = Array.isArray(node.artifacts) ? node.artifacts : [];
  return list.length ? artifactOf(list[list.length - 1]).path : "";
}

export interface ColorClass {
  color: string;
  nodeIds: string[];
}

function nodeColor(node: CanvasNode): string {
  const own = typeof node.colorOverride === "string" ? node.colorOverride : "";
  const byType = isNodeType(node.type) ? NODE_TYPES[node.type as NodeType].color : "";
  return (own || byType).toLowerCase();
}

/** The nodes grouped by colour, largest class first; nodes without a colour are left out. */
export function colorClasses(canvas: Canvas | null | undefined): ColorClass[] {
  const byColor = new Map<string, string[]>();
  for (const node of canvas?.nodes ?? []) {
    const color = nodeColor(node);
    if (!color) continue;
    const ids = byColor.get(color);
    if (ids) ids.push(node.id);
    else byColor.set(color, [node.id]);
  }
  const classes = [...byColor].map(([color, nodeIds]) => ({ color, nodeIds }));
  return classes.sort((a, b) => b.nodeIds.length - a.nodeIds.length);
}

/** A class is on when every one of its nodes is selected. */
export function isClassOn(cls: ColorClass, canvas: Canvas | null | undefined): boolean {
  const selected = new Set((canvas?.nodes ?? []).filter((n) => n.selected).map((n) => n.id));
  return cls.nodeIds.length > 0 && cls.nodeIds.every((id) => selected.has(id));
}

const two = (n: number) => String(n).padStart(2, "0");

/** A result's time: "HH:MM" today, "MM-DD HH:MM" before, "—" when missing (local time). */
export function formatArtifactTime(t: number | null | undefined, now = Date.now()): string {
  if (typeof t !== "number" || !Number.isFinite(t) || t <= 0) return "—";
  const d = new Date(t);
  const today = new Date(now);
  const clock = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const sameDay =
    d.getFullYear() === today.getFullYear() &&
    d.getMonth() === today.getMonth() &&
    d.getDate() === today.getDate();
  return sameDay ? clock : `${two(d.getMonth() + 1)}-${two(d.getDate())} ${clock}`;
}
