// Group geometry as pure functions: the storyboard grid, the grid and layered layouts, and the
// default group names. The store's group actions place nodes with them.
import { uniqueTitle, type CanvasEdge, type CanvasGroup, type GroupKind } from "./records";
import { MODEL_TEXTS } from "./modelTexts";

export const SB_COLS = 3;
export const SB_CELL = 202;
const GRID_PITCH_X = 280;
const GRID_PITCH_Y = 340;
const LAYER_PITCH_X = 300;
const DEFAULT_LAYOUT_COLS = 3;

export interface SbGrid {
  cols: number;
  rows: number;
  capacity: number;
}

/** The grid of a storyboard with n images: always one free cell after the last image. */
export function sbGrid(group: Pick<CanvasGroup, "grid"> | null | undefined, n: number): SbGrid {
  const setCols = Number(group?.grid?.cols);
  const cols = Number.isFinite(setCols) && setCols > 0 ? Math.floor(setCols) : SB_COLS;
  const setRows = Number(group?.grid?.rows);
  const rows = Math.max(
    Number.isFinite(setRows) && setRows > 0 ? Math.floor(setRows) : 0,
    Math.ceil((Math.max(0, n) + 1) / cols),
  );
  return { cols, rows, capacity: cols * rows };
}

export interface Placed {
  id: string;
  position: { x: number; y: number };
}

type Point = { id: string; position: { x: number; y: number } };

const byYThenX = (a: Point, b: Point) => a.position.y - b.position.y || a.position.x - b.position.x;

function origin(members: readonly Point[]): { x0: number; y0: number } {
  return {
    x0: Math.min(...members.map((m) => m.position.x)),
    y0: Math.min(...members.map((m) => m.position.y)),
  };
}

/** The column count of a grid layout: at least 1; 3 for 0 or anything that is not a number. */
export function layoutCols(cols: unknown): number {
  const n = Number(cols);
  if (!Number.isFinite(n) || n === 0 || (typeof cols !== "number" && typeof cols !== "string"))
    return DEFAULT_LAYOUT_COLS;
  return Math.max(1, Math.floor(n));
}

/** Reading order (by y, then x) laid on a grid of `cols` columns from the members' corner. */
function gridLayout(
  members: readonly Point[],
  cols: number,
  pitchX: number,
  pitchY: number,
): Placed[] {
  if (members.length === 0) return [];
  const { x0, y0 } = origin(members);
  return [...members].sort(byYThenX).map((m, k) => ({
    id: m.id,
    position: { x: x0 + (k % cols) * pitchX, y: y0 + Math.floor(k / cols) * pitchY },
  }));
}

/**
 * Layers by longest path from the sources, in columns; members inside cycles form one layer
 * after the others. Within a layer, members follow their predecessors' heights.
 */
export function layeredLayout(members: readonly Point[], edges: readonly CanvasEdge[]): Placed[] {
  const ids = new Set(members.map((m) => m.id));
  const inner = edges.filter(
    (e) => ids.has(e.source) && ids.has(e.target) && e.source !== e.target,
  );
  const indeg = new Map(members.map((m) => [m.id, 0]));
  const succ = new Map<string, string[]>(members.map((m) => [m.id, []]));
  const pred = new Map<string, string[]>(members.map((m) => [m.id, []]));
  for (const e of inner) {
    indeg.set(e.target, (indeg.get(e.target) ?? 0) + 1);
    succ.get(e.source)!.push(e.target);
    pred.get(e.target)!.push(e.source);
  }
  const level = new Map<string, number>();
  const queue: string[] = [];
  for (const m of members) {
    if (indeg.get(m.id) === 0) {
      level.set(m.id, 0);
      queue.push(m.id);
    }
  }
  for (let i = 0; i < queue.length; i++) {
    const id = queue[i];
    for (const next of succ.get(id)!) {
      level.set(next, Math.max(level.get(next) ?? 0, level.get(id)! + 1));
      const left = indeg.get(next)! - 1;
      indeg.set(next, left);
      if (left === 0) queue.push(next);
    }
  }
  let top = -1;
  for (const L of level.values()) top = Math.max(top, L);
  for (const m of members) if (!level.has(m.id)) level.set(m.id, top + 1);

  const levels = [...new Set(members.map((m) => level.get(m.id)!))].sort((a, b) => a - b);
  const layers = levels.map((L) => ({ L, list: members.filter((m) => level.get(m.id) === L) }));
  const K = Math.max(...layers.map((l) => l.list.length));
  const { x0, y0 } = origin(members);
  const y = new Map(members.map((m) => [m.id, m.position.y]));
  const out: Placed[] = [];
  for (const { L, list } of layers) {
    const key = (m: Point) => {
      const ps = pred.get(m.id)!;
      return ps.length === 0 ? m.position.y : ps.reduce((sum, p) => sum + y.get(p)!, 0) / ps.length;
    };
    const keyed = list.map((m) => ({ m, k: key(m) }));
    keyed.sort((a, b) => a.k - b.k || a.m.position.y - b.m.position.y);
    keyed.forEach(({ m }, g) => {
      const position = {
        x: x0 + L * LAYER_PITCH_X,
        y: y0 + ((K - list.length) * GRID_PITCH_Y) / 2 + g * GRID_PITCH_Y,
      };
      y.set(m.id, position.y);
      out.push({ id: m.id, position });
    });
  }
  return out;
}

/** Where `layoutNodes` puts the members (already in canvas order). */
export function layoutPositions(
  members: readonly Point[],
  edges: readonly CanvasEdge[],
  mode: string,
  cols: unknown,
): Placed[] {
  if (members.length < 2) return [];
  if (mode === "smart") {
    const ids = new Set(members.map((m) => m.id));
    const linked = edges.some(
      (e) => ids.has(e.source) && ids.has(e.target) && e.source !== e.target,
    );
    return linked
      ? layeredLayout(members, edges)
      : gridLayout(members, DEFAULT_LAYOUT_COLS, GRID_PITCH_X, GRID_PITCH_Y);
  }
  return gridLayout(members, layoutCols(cols), GRID_PITCH_X, GRID_PITCH_Y);
}

/** The storyboard's images (canvas order) on its grid of square cells. */
export function storyboardPositions(group: CanvasGroup, images: readonly Point[]): Placed[] {
  const { cols } = sbGrid(group, images.length);
  return gridLayout(images, cols, SB_CELL, SB_CELL);
}

export function defaultGroupName(kind: GroupKind, groups: readonly CanvasGroup[]): string {
  const base =
    kind === "storyboard" ? MODEL_TEXTS.storyboardGroupName : MODEL_TEXTS.normalGroupName;
  const same = groups.filter((g) => (g.kind === "storyboard" ? "storyboard" : "normal") === kind);
  return uniqueTitle(
    base,
    same.map((g) => g.name),
    same.length,
  );
}
