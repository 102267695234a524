// Group geometry as pure functions of canvas records and the viewport: group boxes and title
// bands, the hit test, storyboard cells and badges with the boxes that hide them, where the
// toolbar and the selection bar float, and the membership rules a node drag ends with.
import { sbGrid, SB_CELL, type SbGrid } from "../../model/groupLayout";
import {
  mediaTypeOf,
  NODE_TYPES,
  NODE_TYPE_IDS,
  type CanvasGroup,
  type CanvasNode,
  type GroupKind,
} from "../../model/records";

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}
export interface Point {
  x: number;
  y: number;
}
export interface ViewportLike {
  x: number;
  y: number;
  zoom: number;
}

export type GeoNode = Pick<CanvasNode, "id" | "type" | "position" | "groupId"> & {
  measured?: { width?: number; height?: number };
};

const DEFAULT_NODE_W = 202;
const DEFAULT_NODE_H = 280;
const FRAME_MARGIN = 16;
export const TITLE_H = 20;
const TITLE_GAP = 6;
export const GROUP_DEFAULT_COLOR = "#a78bfa";
/** A member this far (canvas units) beyond the others' box has left it. */
const LEAVE_SLACK = 20;
/** Images whose tops differ by at most this many units are numbered as one row. */
const BADGE_ROW_SLACK = 80;

/** The distinct node type colours in registry order, then the fixed group colours. */
export const GROUP_PALETTE: readonly string[] = [
  ...new Set([
    ...NODE_TYPE_IDS.map((t) => NODE_TYPES[t].color),
    "#34d399",
    "#a78bfa",
    "#fb923c",
    "#60a5fa",
  ]),
];

export const kindOf = (g: Pick<CanvasGroup, "kind"> | undefined): GroupKind =>
  g?.kind === "storyboard" ? "storyboard" : "normal";

export const groupColor = (g: Pick<CanvasGroup, "color">): string => g.color || GROUP_DEFAULT_COLOR;

const isImage = (n: GeoNode) => mediaTypeOf(n.type) === "image";

/** A node's box from its measured size, else the card's default size. */
function nodeRect(n: GeoNode): Rect {
  return {
    x: n.position.x,
    y: n.position.y,
    w: n.measured?.width || DEFAULT_NODE_W,
    h: n.measured?.height || DEFAULT_NODE_H,
  };
}

function boundsOf(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  const r = Math.max(...rects.map((q) => q.x + q.w));
  const b = Math.max(...rects.map((q) => q.y + q.h));
  return { x, y, w: r - x, h: b - y };
}

const grow = (r: Rect, d: number): Rect => ({
  x: r.x - d,
  y: r.y - d,
  w: r.w + 2 * d,
  h: r.h + 2 * d,
});

/** Rectangles that share some area (touching edges do not count). */
function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

function overlapArea(a: Rect, b: Rect): number {
  const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

export interface GroupBox {
  group: CanvasGroup;
  kind: GroupKind;
  box: Rect;
  members: GeoNode[];
  /** Storyboard only: the image members, their grid and its corner. */
  images: GeoNode[];
  grid: SbGrid | null;
  origin: Point | null;
}

/** One box per group with at least one member, in the canvas's group order. */
export function groupBoxes(nodes: readonly GeoNode[], groups: readonly CanvasGroup[]): GroupBox[] {
  const byGroup = new Map<string, GeoNode[]>();
  for (const n of nodes) {
    if (n.groupId == null) continue;
    const list = byGroup.get(n.groupId);
    if (list) list.push(n);
    else byGroup.set(n.groupId, [n]);
  }
  const out: GroupBox[] = [];
  for (const group of groups) {
    const members = byGroup.get(group.id);
    if (!members) continue;
    const kind = kindOf(group);
    if (kind === "normal") {
      const box = grow(boundsOf(members.map(nodeRect))!, FRAME_MARGIN);
      out.push({ group, kind, box, members, images: [], grid: null, origin: null });
      continue;
    }
    const images = members.filter(isImage);
    const rects = members.map((n) =>
      isImage(n) ? { x: n.position.x, y: n.position.y, w: SB_CELL, h: SB_CELL } : nodeRect(n),
    );
    let box = boundsOf(rects)!;
    let grid: SbGrid | null = null;
    let origin: Point | null = null;
    if (images.length > 0) {
      grid = sbGrid(group, images.length);
      origin = {
        x: Math.min(...images.map((n) => n.position.x)),
        y: Math.min(...images.map((n) => n.position.y)),
      };
      const right = Math.max(box.x + box.w, origin.x + grid.cols * SB_CELL);
      const bottom = Math.max(box.y + box.h, origin.y + grid.rows * SB_CELL);
      box = { x: box.x, y: box.y, w: right - box.x, h: bottom - box.y };
    }
    out.push({ group, kind, box, members, images, grid, origin });
  }
  return out;
}

/** The name strip above a box: 20 units high, ending 6 units above the box. */
export function titleBand(box: Rect): Rect {
  return { x: box.x, y: box.y - TITLE_GAP - TITLE_H, w: box.w, h: TITLE_H };
}

/** The index of the group whose area holds the canvas point; later groups win; -1 for none. */
export function hitGroup(boxes: readonly Pick<GroupBox, "box">[], p: Point): number {
  for (let i = boxes.length - 1; i >= 0; i--) {
    const { box } = boxes[i];
    if (p.x < box.x || p.x > box.x + box.w) continue;
    const band = titleBand(box);
    const inBand = p.y >= band.y && p.y <= band.y + band.h;
    const inBox = p.y >= box.y && p.y <= box.y + box.h;
    if (inBand || inBox) return i;
  }
  return -1;
}

export interface EmptyCell extends Rect {
  id: string;
  index: number;
}

/** The free cells of a storyboard after its last image. */
export function emptyCells(
  gb: Pick<GroupBox, "group" | "images" | "grid" | "origin">,
): EmptyCell[] {
  if (!gb.grid || !gb.origin) return [];
  const { cols, capacity } = gb.grid;
  const out: EmptyCell[] = [];
  for (let i = gb.images.length; i < capacity; i++) {
    out.push({
      id: `${gb.group.id}-${i}`,
      index: i,
      x: gb.origin.x + (i % cols) * SB_CELL,
      y: gb.origin.y + Math.floor(i / cols) * SB_CELL,
      w: SB_CELL,
      h: SB_CELL,
    });
  }
  return out;
}

/** The boxes under which badges and empty cells hide: every node but storyboard images. */
export function coveringBoxes(nodes: readonly GeoNode[], groups: readonly CanvasGroup[]): Rect[] {
  const storyboards = new Set(groups.filter((g) => kindOf(g) === "storyboard").map((g) => g.id));
  // Made again on every move of a drag: a node that did not change keeps its box.
  const out: Rect[] = [];
  for (const n of nodes) {
    if (n.groupId != null && storyboards.has(n.groupId) && isImage(n)) continue;
    let r = rectOf.get(n);
    if (!r) rectOf.set(n, (r = nodeRect(n)));
    out.push(r);
  }
  return out;
}
const rectOf = new WeakMap<GeoNode, Rect>();

export const coveredBy = (r: Rect, covers: readonly Rect[]) => covers.some((c) => overlaps(r, c));

/** Reading order of storyboard images: rows by top edge (within 80 units), each row by x. */
export function badgeOrder<T extends GeoNode>(images: readonly T[]): T[] {
  const sorted = [...images].sort(
    (a, b) => a.position.y - b.position.y || a.position.x - b.position.x,
  );
  const rows: T[][] = [];
  for (const n of sorted) {
    const row = rows[rows.length - 1];
    if (row && n.position.y - row[0].position.y <= BADGE_ROW_SLACK) row.push(n);
    else rows.push([n]);
  }
  return rows.flatMap((row) => row.sort((a, b) => a.position.x - b.position.x));
}

/** A badge's area in canvas units: 24 x 18 screen px, 6 px inside the image's corner. */
export function badgeRect(n: GeoNode, zoom: number): Rect {
  return { x: n.position.x + 6 / zoom, y: n.position.y + 6 / zoom, w: 24 / zoom, h: 18 / zoom };
}

export const toScreen = (p: Point, vp: ViewportLike): Point => ({
  x: p.x * vp.zoom + vp.x,
  y: p.y * vp.zoom + vp.y,
});

/** The toolbar's centre x and bottom edge on screen: just above the title strip. */
export function toolbarAnchor(box: Rect, vp: ViewportLike): { centerX: number; bottom: number } {
  return {
    centerX: (box.x + box.w / 2) * vp.zoom + vp.x,
    bottom: box.y * vp.zoom + vp.y - ((TITLE_H + TITLE_GAP) * vp.zoom + 8),
  };
}

export const BAR_DEFAULT_SIZE = { width: 84, height: 32 };

/** The selection bar's top-left on screen: centred over the selection, 8 px above its top. */
export function multiSelectBarPos(
  selected: readonly GeoNode[],
  vp: ViewportLike,
  size: { width: number; height: number },
): Point | null {
  if (selected.length === 0) return null;
  const left = Math.min(...selected.map((n) => n.position.x));
  const right = Math.max(
    ...selected.map((n) => n.position.x + (n.measured?.width || DEFAULT_NODE_W)),
  );
  const top = Math.min(...selected.map((n) => n.position.y));
  return {
    x: ((left + right) / 2) * vp.zoom + vp.x - size.width / 2,
    y: top * vp.zoom + vp.y - 8 - size.height,
  };
}

// ---- membership on drag stop ----

/** The box of a group's members outside the dragged set, grown by 16; null when none is left. */
function memberBox(
  nodes: readonly GeoNode[],
  groupId: string,
  dragged: ReadonlySet<string>,
): Rect | null {
  const rest = nodes.filter((n) => n.groupId === groupId && !dragged.has(n.id));
  const b = boundsOf(rest.map(nodeRect));
  return b ? grow(b, FRAME_MARGIN) : null;
}

/**
 * The group each dragged node ends in, for the nodes whose group changes: an ungrouped node
 * joins the smallest normal group whose other members' box covers half its area; the
 * long-pressed node leaves its normal group when its centre ends 20 units beyond that box.
 */
export function membershipChanges(
  nodes: readonly GeoNode[],
  groups: readonly CanvasGroup[],
  draggedIds: readonly string[],
  longPressedId: string | null,
): Map<string, string | null> {
  const dragged = new Set(draggedIds);
  const kinds = new Map(groups.map((g) => [g.id, kindOf(g)]));
  const boxes = new Map<string, Rect | null>();
  const boxOf = (gid: string) => {
    if (!boxes.has(gid)) boxes.set(gid, memberBox(nodes, gid, dragged));
    return boxes.get(gid)!;
  };
  const changes = new Map<string, string | null>();
  for (const n of nodes) {
    if (!dragged.has(n.id)) continue;
    const kind = n.groupId != null ? kinds.get(n.groupId) : undefined;
    if (kind === "storyboard") continue;
    if (kind === undefined) {
      const r = nodeRect(n);
      const area = r.w * r.h;
      let best: { id: string; area: number } | null = null;
      for (const g of groups) {
        if (kinds.get(g.id) !== "normal") continue;
        const mb = boxOf(g.id);
        if (!mb || overlapArea(r, mb) < area / 2) continue;
        const a = mb.w * mb.h;
        if (!best || a < best.area) best = { id: g.id, area: a };
      }
      if (best) changes.set(n.id, best.id);
      continue;
    }
    if (n.id !== longPressedId) continue;
    const mb = boxOf(n.groupId!);
    const r = nodeRect(n);
    const cx = r.x + r.w / 2;
    const cy = r.y + r.h / 2;
    const out =
      !mb ||
      cx < mb.x - LEAVE_SLACK ||
      cx > mb.x + mb.w + LEAVE_SLACK ||
      cy < mb.y - LEAVE_SLACK ||
      cy > mb.y + mb.h + LEAVE_SLACK;
    if (out) changes.set(n.id, null);
  }
  return changes;
}

export type StoryboardDrop = "none" | "back" | "detach";

/**
 * A storyboard image let go: back to its cell when its centre is still on the grid the other
 * images make with it, else out of the storyboard; nothing for a move of 2 units or less.
 */
export function storyboardDrop(
  node: GeoNode,
  start: Point,
  group: Pick<CanvasGroup, "grid">,
  others: readonly GeoNode[],
): StoryboardDrop {
  const moved = Math.abs(node.position.x - start.x) > 2 || Math.abs(node.position.y - start.y) > 2;
  if (!moved) return "none";
  if (others.length === 0) return "detach";
  const { cols, rows } = sbGrid(group, others.length + 1);
  const ox = Math.min(...others.map((n) => n.position.x));
  const oy = Math.min(...others.map((n) => n.position.y));
  const cx = node.position.x + SB_CELL / 2;
  const cy = node.position.y + SB_CELL / 2;
  const inside = cx >= ox && cx <= ox + cols * SB_CELL && cy >= oy && cy <= oy + rows * SB_CELL;
  return inside ? "back" : "detach";
}
