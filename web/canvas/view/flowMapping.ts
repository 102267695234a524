// Store records to React Flow elements and back, as pure functions. The view keeps one cache per
// mounted canvas so that a store node that did not change keeps its flow node object: React Flow
// and the memoised card then leave it alone.
import type { Edge, Node } from "@xyflow/react";
import { sbGrid } from "../model/groupLayout";
import {
  mediaTypeOf,
  type Canvas,
  type CanvasEdge,
  type CanvasGroup,
  type CanvasNode,
} from "../model/records";
import type { GroupAddPick, RefPick } from "../model/appStore";
import { cardHandles, type CardBox } from "../nodes/handleBoxes";

export const NODE_W = 202;
export const NODE_H = 280;
const EDGE_WIDTH = 1.2;
const EDGE_Z = 5;

type FlowData = CanvasNode & Record<string, unknown>;
export type FlowNode = Node<FlowData, "thumb">;
export type FlowEdge = Edge & { className?: string };

export const GRADIENT_STOPS: readonly [string, string][] = [
  ["0%", "#a78bfa"],
  ["34%", "#60a5fa"],
  ["67%", "#34d399"],
  ["100%", "#fb923c"],
];
export const SHARED_GRADIENT_ID = "edgeFlowGradient";
const gradientId = (edgeId: string) => `edgeFlowGrad-${edgeId}`;

export function nodeSize(n: Pick<CanvasNode, "measured">): { w: number; h: number } {
  return { w: n.measured?.width || NODE_W, h: n.measured?.height || NODE_H };
}

// ---- storyboard corner classes ----

const CORNERS: [string, (r: number, c: number, rows: number, cols: number) => boolean][] = [
  ["sb-tl", (r, c) => r === 0 && c === 0],
  ["sb-tr", (r, c, _rows, cols) => r === 0 && c === cols - 1],
  ["sb-bl", (r, c, rows) => r === rows - 1 && c === 0],
  ["sb-br", (r, c, rows, cols) => r === rows - 1 && c === cols - 1],
];

export interface StoryboardClasses {
  /** Image members of storyboard groups. */
  members: Set<string>;
  /** The corner classes of the members that sit on a corner of their grid. */
  corners: Map<string, string>;
}

/** Each storyboard's image members in reading order laid on its grid; the corner cells marked. */
export function storyboardClasses(
  nodes: readonly CanvasNode[],
  groups: readonly CanvasGroup[] | undefined,
): StoryboardClasses {
  const members = new Set<string>();
  const corners = new Map<string, string>();
  const boards = (groups ?? []).filter((g) => g.kind === "storyboard");
  if (boards.length === 0) return { members, corners };
  const byGroup = new Map<string, CanvasNode[]>(boards.map((g) => [g.id, []]));
  for (const n of nodes) {
    if (n.groupId == null || mediaTypeOf(n.type) !== "image") continue;
    byGroup.get(n.groupId)?.push(n);
  }
  for (const g of boards) {
    const list = byGroup.get(g.id)!;
    list.sort((a, b) => a.position.y - b.position.y || a.position.x - b.position.x);
    const { cols, rows } = sbGrid(g, list.length);
    list.forEach((n, i) => {
      members.add(n.id);
      const r = Math.floor(i / cols);
      const c = i % cols;
      const cls = CORNERS.filter(([, at]) => at(r, c, rows, cols)).map(([name]) => name);
      if (cls.length) corners.set(n.id, cls.join(" "));
    });
  }
  return { members, corners };
}

/** Whether two answers of `storyboardClasses` mark the same nodes the same way. */
export function sameStoryboardClasses(a: StoryboardClasses, b: StoryboardClasses): boolean {
  if (a.members.size !== b.members.size || a.corners.size !== b.corners.size) return false;
  for (const id of a.members) if (!b.members.has(id)) return false;
  for (const [id, cls] of a.corners) if (b.corners.get(id) !== cls) return false;
  return true;
}

// ---- picks ----

export interface PickState {
  refPick: RefPick | null;
  groupAddPick: GroupAddPick | null;
}

export function canvasPickActive(p: PickState): boolean {
  return p.refPick?.mode === "canvas" || p.groupAddPick?.mode === "canvas";
}

/** "pick-ok", "pick-dim", or "" when no canvas pick is on. */
export function pickClass(n: CanvasNode, p: PickState): string {
  if (p.refPick?.mode === "canvas") {
    const ok =
      n.id !== p.refPick.nodeId && mediaTypeOf(n.type) === p.refPick.kind && hasOutput(n.output);
    return ok ? "pick-ok" : "pick-dim";
  }
  if (p.groupAddPick?.mode === "canvas")
    return mediaTypeOf(n.type) === "image" ? "pick-ok" : "pick-dim";
  return "";
}

/** Whether a node holds a result: any non-empty output entry. */
export function hasOutput(output: CanvasNode["output"]): boolean {
  if (Array.isArray(output)) return output.some((o) => !!o);
  return !!output;
}

// ---- nodes ----

export interface NodeContext extends PickState {
  storyboard: StoryboardClasses;
  longPressId: string | null;
  selectedGroupId: string | null;
  /** The drawn card's fixed sizes; without them React Flow measures every card. */
  cardBox?: CardBox | null;
}

function nodeClassName(n: CanvasNode, ctx: NodeContext): string {
  // Built by hand: this runs for every node whenever the context changes.
  let out = ctx.storyboard.members.has(n.id) ? "sb-member" : "";
  const add = (cls: string) => {
    if (cls) out = out ? `${out} ${cls}` : cls;
  };
  add(ctx.storyboard.corners.get(n.id) ?? "");
  add(pickClass(n, ctx));
  if (ctx.longPressId === n.id) add("node-lp");
  return out;
}

function nodeZIndex(n: CanvasNode, ctx: NodeContext): number {
  if (n.selected) return 1000;
  if (ctx.longPressId === n.id) return 1500;
  if (ctx.selectedGroupId != null && n.groupId === ctx.selectedGroupId) return 4;
  return 2;
}

export function toFlowNode(n: CanvasNode, ctx: NodeContext): FlowNode {
  const flow: FlowNode = {
    id: n.id,
    type: "thumb",
    position: n.position,
    data: n as FlowData,
    selected: !!n.selected,
    className: nodeClassName(n, ctx),
    zIndex: nodeZIndex(n, ctx),
  };
  if (n.measured) flow.measured = n.measured;
  // A card of a fixed size comes measured, its handles where the card puts them: React Flow
  // then mounts it only when it is on view. Its last measurement, when it has one, is the size
  // (another font may make the card taller than the styles say).
  // A box that is `current` wins over a size measured before (a card given one box until what
  // it shows has loaded keeps that box as its measured size, and the card has since grown).
  const box = ctx.cardBox?.(n);
  if (box) {
    const m = n.measured;
    const size = m?.width && m.height && !box.current ? { width: m.width, height: m.height } : box;
    // React Flow measures whole pixels; the handles lie where the card's exact height puts them.
    flow.measured = { width: size.width, height: Math.round(size.height) };
    flow.handles = cardHandles(n, size);
  }
  return flow;
}

const sameHandles = (a: FlowNode["handles"], b: FlowNode["handles"]) =>
  a === b ||
  (!!a &&
    !!b &&
    a.length === b.length &&
    a.every((h, i) => {
      const o = b[i];
      return h.id === o.id && h.type === o.type && h.x === o.x && h.y === o.y;
    }));

/** Whether two flow nodes of one store node give React Flow the same node. */
function sameFlowNode(a: FlowNode, b: FlowNode): boolean {
  return (
    a.className === b.className &&
    a.zIndex === b.zIndex &&
    a.selected === b.selected &&
    a.measured?.width === b.measured?.width &&
    a.measured?.height === b.measured?.height &&
    sameHandles(a.handles, b.handles)
  );
}

/**
 * A cache of flow nodes keyed by node id: a store node seen before with the same class and
 * stacking gets the flow node it got then. A node drag maps the whole list on every move, so a
 * node that is the same object under the same context is taken as it is, and nothing is made
 * for it.
 */
export class FlowNodeCache {
  private byId = new Map<string, FlowNode>();
  private cardBox: CardBox | null | undefined;
  private lastNodes: readonly CanvasNode[] | null = null;
  private lastCtx: NodeContext | null = null;
  private lastOut: FlowNode[] = [];

  map(nodes: readonly CanvasNode[], ctx: NodeContext): FlowNode[] {
    if (nodes === this.lastNodes && ctx === this.lastCtx) return this.lastOut;
    // Other card sizes (another card, or a picture's shape that came in): every flow node is made
    // again, and one that comes out as it was is kept, so React Flow and its card leave it alone.
    const boxChanged = ctx.cardBox !== this.cardBox;
    this.cardBox = ctx.cardBox;
    const sameCtx = ctx === this.lastCtx;
    const before = this.lastOut;
    // Whether the nodes come in the order of the last list: then the map needs only the changes.
    let inOrder = nodes.length === before.length;
    const out = new Array<FlowNode>(nodes.length);
    for (let i = 0; i < nodes.length; i++) {
      const n = nodes[i];
      const at = before[i];
      const old = at !== undefined && at.id === n.id ? at : this.byId.get(n.id);
      if (old !== at) inOrder = false;
      let flow: FlowNode;
      if (old && old.data === n && sameCtx && !boxChanged) flow = old;
      else if (boxChanged) {
        const made = toFlowNode(n, ctx);
        flow = old && old.data === n && sameFlowNode(old, made) ? old : made;
      } else {
        const className = nodeClassName(n, ctx);
        const zIndex = nodeZIndex(n, ctx);
        flow =
          old && old.data === n && old.className === className && old.zIndex === zIndex
            ? old
            : toFlowNode(n, ctx);
      }
      if (inOrder && flow !== old) this.byId.set(n.id, flow);
      out[i] = flow;
    }
    if (!inOrder) this.byId = new Map(out.map((f) => [f.id, f]));
    this.lastNodes = nodes;
    this.lastCtx = ctx;
    this.lastOut = out;
    return out;
  }
}

/**
 * React Flow's answer to a change list, back in store form: only the nodes whose position,
 * selection or size changed become new objects.
 */
export function fromFlowNodes(
  flow: readonly FlowNode[],
  store: readonly CanvasNode[],
): CanvasNode[] {
  // Nodes are looked up by id only when the lists are not in the same order.
  let byId: Map<string, CanvasNode> | null = null;
  let same = flow.length === store.length;
  const out = new Array<CanvasNode>(flow.length);
  for (let i = 0; i < flow.length; i++) {
    const f = flow[i];
    let base = store[i]?.id === f.id ? store[i] : undefined;
    if (!base) {
      byId ??= new Map(store.map((n) => [n.id, n]));
      base = byId.get(f.id) ?? (f.data as CanvasNode);
    }
    const n = fromFlowNode(f, base);
    if (n !== store[i]) same = false;
    out[i] = n;
  }
  return same ? (store as CanvasNode[]) : out;
}

function fromFlowNode(f: FlowNode, base: CanvasNode): CanvasNode {
  const selected = !!f.selected;
  const w = f.measured?.width;
  const h = f.measured?.height;
  // Without a measurement of its own the node keeps the size it has. Nothing is made for a node
  // that did not change: a drag maps every node of the canvas on each move.
  const was = base.measured;
  const sameSize = !(w && h) || (!!was && was.width === w && was.height === h);
  const samePos = f.position.x === base.position.x && f.position.y === base.position.y;
  if (samePos && selected === !!base.selected && sameSize) return base;
  const n: CanvasNode = { ...base, position: f.position, selected };
  if (!sameSize) n.measured = { width: w!, height: h! };
  return n;
}

// ---- edges ----

export interface EdgeGradient {
  id: string;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/** Selected, or touching a selected node while any node is selected. */
export function edgeHighlighted(
  e: CanvasEdge & { selected?: boolean },
  selectedNodes: ReadonlySet<string>,
): boolean {
  if (e.selected) return true;
  return selectedNodes.size > 0 && (selectedNodes.has(e.source) || selectedNodes.has(e.target));
}

/** From the source's right edge to the target's left edge, both at half height. */
function edgeGradient(edgeId: string, src: CanvasNode, dst: CanvasNode): EdgeGradient {
  const s = nodeSize(src);
  const d = nodeSize(dst);
  return {
    id: gradientId(edgeId),
    x1: src.position.x + s.w,
    y1: src.position.y + s.h / 2,
    x2: dst.position.x,
    y2: dst.position.y + d.h / 2,
  };
}

function toFlowEdge(
  e: CanvasEdge & { selected?: boolean },
  highlighted: boolean,
  gradient: EdgeGradient | null,
): FlowEdge {
  const flow: FlowEdge = {
    ...e,
    type: "cut",
    selected: !!e.selected,
    zIndex: EDGE_Z,
    style: { strokeWidth: EDGE_WIDTH },
  };
  if (highlighted) {
    flow.className = "edge-flow";
    if (gradient) flow.style = { strokeWidth: EDGE_WIDTH, stroke: `url(#${gradient.id})` };
  }
  return flow;
}

export function fromFlowEdge(f: Edge): CanvasEdge & { selected: boolean } {
  return {
    id: f.id,
    source: f.source,
    sourceHandle: f.sourceHandle ?? "",
    target: f.target,
    targetHandle: f.targetHandle ?? "",
    selected: !!f.selected,
  };
}

export interface FlowEdges {
  edges: FlowEdge[];
  gradients: EdgeGradient[];
}

/** The flow edges of a canvas, with gradients made only for the highlighted ones. */
export function toFlowEdges(
  canvas: Pick<Canvas, "nodes" | "edges">,
  cache?: FlowEdgeCache,
): FlowEdges {
  // Runs on every move of a node drag: nothing is made per node, only for the few nodes at the
  // ends of highlighted edges.
  const selected = new Set<string>();
  for (const n of canvas.nodes) if (n.selected) selected.add(n.id);
  // The same edges under the same selection give the same flow edges; only the gradients follow
  // the nodes that moved.
  const kept = cache?.keptFor(canvas.edges, selected);
  const lit = kept ? kept.lit : canvas.edges.filter((e) => edgeHighlighted(e, selected));
  const ends = new Map<string, CanvasNode | null>();
  for (const e of lit) {
    ends.set(e.source, null);
    ends.set(e.target, null);
  }
  if (ends.size > 0) for (const n of canvas.nodes) if (ends.has(n.id)) ends.set(n.id, n);
  const gradients: EdgeGradient[] = [];
  const byEdge = new Map<string, EdgeGradient>();
  for (const e of lit) {
    const src = ends.get(e.source);
    const dst = ends.get(e.target);
    if (!src || !dst) continue;
    const g = edgeGradient(e.id, src, dst);
    gradients.push(g);
    byEdge.set(e.id, g);
  }
  if (kept) return { edges: kept.edges, gradients };
  const edges = canvas.edges.map((e) => {
    const hl = edgeHighlighted(e, selected);
    const g = hl ? (byEdge.get(e.id) ?? null) : null;
    return cache ? cache.get(e, hl, g) : toFlowEdge(e, hl, g);
  });
  if (!cache) return { edges, gradients };
  cache.sweep();
  const list = cache.list(edges);
  cache.keep(canvas.edges, selected, lit, list);
  return { edges: list, gradients };
}

/**
 * Flow edges kept by edge id: a store edge seen before with the same highlight keeps its flow
 * edge, so that a node drag redraws only the edges whose ends moved (React Flow follows the
 * ends itself).
 */
export class FlowEdgeCache {
  private byId = new Map<string, { src: CanvasEdge; flow: FlowEdge }>();
  private seen = new Set<string>();
  private last: FlowEdge[] = [];
  private made: {
    from: readonly CanvasEdge[];
    selected: ReadonlySet<string>;
    lit: CanvasEdge[];
    edges: FlowEdge[];
  } | null = null;

  /** What was made last from these very edges under the same selected nodes, if it was. */
  keptFor(
    edges: readonly CanvasEdge[],
    selected: ReadonlySet<string>,
  ): { lit: CanvasEdge[]; edges: FlowEdge[] } | null {
    const m = this.made;
    if (!m || m.from !== edges || m.selected.size !== selected.size) return null;
    for (const id of selected) if (!m.selected.has(id)) return null;
    return m;
  }

  /** Remembers what these edges made under these selected nodes. */
  keep(
    from: readonly CanvasEdge[],
    selected: ReadonlySet<string>,
    lit: CanvasEdge[],
    edges: FlowEdge[],
  ): void {
    this.made = { from, selected, lit, edges };
  }

  /**
   * The list answered last time when it holds the very same flow edges: a node drag then hands
   * React Flow the edge list it has, and it does not take in every edge of the canvas again on
   * each move.
   */
  list(edges: FlowEdge[]): FlowEdge[] {
    const same = edges.length === this.last.length && edges.every((e, i) => e === this.last[i]);
    if (!same) this.last = edges;
    return this.last;
  }

  get(e: CanvasEdge, highlighted: boolean, gradient: EdgeGradient | null): FlowEdge {
    this.seen.add(e.id);
    const old = this.byId.get(e.id);
    const stroke = highlighted && gradient ? `url(#${gradient.id})` : undefined;
    if (
      old &&
      old.src === e &&
      (old.flow.className === "edge-flow") === highlighted &&
      old.flow.style?.stroke === stroke
    )
      return old.flow;
    const flow = toFlowEdge(e, highlighted, gradient);
    this.byId.set(e.id, { src: e, flow });
    return flow;
  }

  /** Forgets the edges not asked for since the last sweep. */
  sweep(): void {
    for (const id of this.byId.keys()) if (!this.seen.has(id)) this.byId.delete(id);
    this.seen.clear();
  }
}
