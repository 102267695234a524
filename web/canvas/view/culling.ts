// Which cards and edges the view mounts. React Flow's own "visible elements only" mode works the
// set out again at every frame of a pan or a zoom, and renders its whole node and edge lists each
// time to do it. Here the set is worked out for the view grown by a margin on every side, and
// again only when the view leaves that area or has shrunk well inside it (a zoom in): a pan or a
// zoom inside the area moves the viewport and renders nothing. React Flow is given only what
// touches the area (see `FlowCulling`): what reads the whole canvas (the minimap, a fit of the
// view) reads it from the store.
import type { FlowEdge, FlowNode } from "./flowMapping";
import { visibleRect, type Rect } from "./dock/minimapGeometry";

export type { Rect };

/** The margin on each side of the view, as a share of the view's width and height. */
export const CULL_MARGIN = 0.35;
// An area more than this many times the view's width (after a zoom in) is worked out again.
const SHRINK = 1.5 * (1 + 2 * CULL_MARGIN);

/** The canvas area a pane of this size shows at React Flow's transform; null without a size. */
export function viewRect(
  [x, y, zoom]: readonly number[],
  width: number,
  height: number,
): Rect | null {
  return visibleRect({ x, y, zoom }, { width, height });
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
function areaServes(area: Rect, view: Rect): boolean {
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

/** Whether a node lies (partly) in the area; one without a size yet counts as in it, so that
 * React Flow mounts and measures it. */
function nodeIn(area: Rect, n: FlowNode): boolean {
  const w = n.measured?.width;
  const h = n.measured?.height;
  return !(w && h) || overlaps(area, n.position.x, n.position.y, w, h);
}

/** Whether the box around an edge's two ends lies (partly) in the area; one whose ends have no
 * size yet counts as in it. */
function edgeIn(area: Rect, a: FlowNode, b: FlowNode): boolean {
  const aw = a.measured?.width;
  const ah = a.measured?.height;
  const bw = b.measured?.width;
  const bh = b.measured?.height;
  if (!(aw && ah && bw && bh)) return true;
  const x = Math.min(a.position.x, b.position.x);
  const y = Math.min(a.position.y, b.position.y);
  const width = Math.max(a.position.x + aw, b.position.x + bw) - x;
  const height = Math.max(a.position.y + ah, b.position.y + bh) - y;
  return overlaps(area, x, y, Math.max(width, 1), Math.max(height, 1));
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
      if (!e.selected && a && b && !edgeIn(area, a, b)) continue;
      shownEdges.push(e);
      ends.add(e.source);
      ends.add(e.target);
    }
    const shownNodes: FlowNode[] = [];
    for (const n of nodes) {
      if (nodeIn(area, n)) shownNodes.push(n);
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

function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
