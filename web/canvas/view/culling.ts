// Which cards and edges the view mounts. React Flow's own "visible elements only" mode works the
// set out again at every frame of a pan or a zoom, and renders its whole node and edge lists each
// time to do it. Here the set is worked out for the view grown by a margin on every side, and
// again only when the view leaves that area or has shrunk well inside it (a zoom in): a pan or a
// zoom inside the area moves the viewport and renders nothing. React Flow is given only what
// touches the area (see `FlowCulling`): what reads the whole canvas (the minimap, a fit of the
// view) reads it from the store.
import type { FlowEdge, FlowNode } from "./flowMapping";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The margin on each side of the view, as a share of the view's width and height. */
export const CULL_MARGIN = 0.35;
// An area more than this many times the view's width (after a zoom in) is worked out again.
const SHRINK = 1.5 * (1 + 2 * CULL_MARGIN);

/** The canvas area a pane of this size shows at this transform, or null before it has a size. */
export function viewRect(
  [x, y, zoom]: readonly number[],
  width: number,
  height: number,
): Rect | null {
  if (!(width > 0 && height > 0 && zoom > 0)) return null;
  return { x: -x / zoom, y: -y / zoom, width: width / zoom, height: height / zoom };
}

/** The area mounted around this view. */
export function cullArea(view: Rect, margin = CULL_MARGIN): Rect {
  const dx = view.width * margin;
  const dy = view.height * margin;
  return {
    x: view.x - dx,
    y: view.y - dy,
    width: view.width + 2 * dx,
    height: view.height + 2 * dy,
  };
}

/** Whether the area mounted for an earlier view still serves this one. */
export function areaServes(area: Rect, view: Rect): boolean {
  return (
    view.x >= area.x &&
    view.y >= area.y &&
    view.x + view.width <= area.x + area.width &&
    view.y + view.height <= area.y + area.height &&
    view.width * SHRINK >= area.width
  );
}

/** The next area for this view: the one given while it still serves, a new one otherwise. */
export function nextCullArea(
  area: Rect | null,
  view: Rect | null,
  margin = CULL_MARGIN,
): Rect | null {
  if (!view) return area;
  return area && areaServes(area, view) ? area : cullArea(view, margin);
}

const overlaps = (a: Rect, x: number, y: number, w: number, h: number) =>
  x < a.x + a.width && x + w > a.x && y < a.y + a.height && y + h > a.y;

/** A node's box, when it has a size; one without is mounted so that React Flow can measure it. */
function boxOf(n: FlowNode): Rect | null {
  const w = n.measured?.width;
  const h = n.measured?.height;
  return w && h ? { x: n.position.x, y: n.position.y, width: w, height: h } : null;
}

export interface CulledFlow {
  nodes: FlowNode[];
  edges: FlowEdge[];
}

/**
 * The flow nodes and edges given to React Flow for a mounted area:
 * - an edge when its ends' box touches the area, or it is selected;
 * - a node inside the area, or without a size yet, as it is;
 * - a node outside it, hidden, when it is selected (a deletion or a drag of the selection takes
 *   it too) or at the end of an edge given, and left out otherwise.
 * One hidden copy is kept per flow node, and an answer that gives React Flow the same nodes and
 * edges as the last is the last one, so that a drag of one card leaves the others alone.
 */
export class FlowCulling {
  private hiddenOf = new WeakMap<FlowNode, FlowNode>();
  private last: {
    nodes: readonly FlowNode[];
    edges: readonly FlowEdge[];
    area: Rect | null;
    out: CulledFlow;
  } | null = null;

  apply(nodes: readonly FlowNode[], edges: readonly FlowEdge[], area: Rect | null): CulledFlow {
    const last = this.last;
    if (last && last.nodes === nodes && last.edges === edges && last.area === area) return last.out;
    let out: CulledFlow = area
      ? this.cull(nodes, edges, area)
      : { nodes: nodes as FlowNode[], edges: edges as FlowEdge[] };
    if (last) {
      const sameNodes = sameList(last.out.nodes, out.nodes);
      const sameEdges = sameList(last.out.edges, out.edges);
      if (sameNodes && sameEdges) out = last.out;
      else if (sameNodes) out = { nodes: last.out.nodes, edges: out.edges };
      else if (sameEdges) out = { nodes: out.nodes, edges: last.out.edges };
    }
    this.last = { nodes, edges, area, out };
    return out;
  }

  private cull(nodes: readonly FlowNode[], edges: readonly FlowEdge[], area: Rect): CulledFlow {
    const byId = new Map<string, FlowNode>();
    for (const n of nodes) byId.set(n.id, n);
    const ends = new Set<string>();
    const shownEdges: FlowEdge[] = [];
    for (const e of edges) {
      const a = byId.get(e.source);
      const b = byId.get(e.target);
      const box = a && b ? edgeBox(a, b) : null;
      if (!e.selected && box && !overlaps(area, box.x, box.y, box.width, box.height)) continue;
      shownEdges.push(e);
      ends.add(e.source);
      ends.add(e.target);
    }
    const shownNodes: FlowNode[] = [];
    for (const n of nodes) {
      const box = boxOf(n);
      if (!box || overlaps(area, box.x, box.y, box.width, box.height)) shownNodes.push(n);
      else if (n.selected || ends.has(n.id)) shownNodes.push(this.hidden(n));
    }
    return { nodes: shownNodes, edges: shownEdges };
  }

  private hidden(n: FlowNode): FlowNode {
    let h = this.hiddenOf.get(n);
    if (!h) {
      h = { ...n, hidden: true };
      this.hiddenOf.set(n, h);
    }
    return h;
  }
}

/** The box holding both ends of an edge, or null while either has no size. */
function edgeBox(a: FlowNode, b: FlowNode): Rect | null {
  const ab = boxOf(a);
  const bb = boxOf(b);
  if (!ab || !bb) return null;
  const x = Math.min(ab.x, bb.x);
  const y = Math.min(ab.y, bb.y);
  const width = Math.max(ab.x + ab.width, bb.x + bb.width) - x;
  const height = Math.max(ab.y + ab.height, bb.y + bb.height) - y;
  return { x, y, width: Math.max(width, 1), height: Math.max(height, 1) };
}

function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
