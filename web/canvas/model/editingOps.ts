// The editing rules as functions of the canvas: what an added node, an inserted chain, a synced or
// reordered reference list and a focus leave behind, and when a reference may be picked. The
// editing slice only wires them to the store and its undo steps.
import type { RefCapability, RefKind } from "./generationSeam";
import { MODEL_TEXTS } from "./modelTexts";
import {
  makeNode,
  mediaTypeOf,
  newId,
  nextNodeTitle,
  NODE_FIELDS,
  NODE_TYPES,
  type Canvas,
  type CanvasEdge,
  type CanvasGroup,
  type CanvasNode,
  type GroupKind,
  type NodeOutput,
  type Project,
} from "./records";
import { mapNodes, withSelected } from "./canvasChange";
import { isRefKind, MEDIA_TYPE_NAMES, REF_KINDS } from "./refKinds";

export interface NodeLink {
  direction: "source" | "target" | string;
  nodeId: string;
  handleId: string;
}

export interface ChainNode {
  key?: string;
  type: string;
  position?: { x: number; y: number };
  title?: string;
  prompt?: string;
  params?: Record<string, unknown>;
  output?: NodeOutput;
  isUpload?: boolean;
}

export interface Chain {
  nodes: ChainNode[];
  edges?: [string, string][];
  group?: { id?: string; name?: string; kind?: GroupKind };
}

/** What a model's reference slots are: the catalogue's answer, handed in. */
export type CapabilityOf = (model: string | undefined, kind: RefKind) => RefCapability;

const STORED_KEYS = NODE_FIELDS.filter((f) => f.persist !== false).map((f) => f.key);

/** Whether a stored field differs; selection and measured sizes are not stored fields. */
function storedFieldsDiffer(a: CanvasNode, b: CanvasNode): boolean {
  for (const key of STORED_KEYS) {
    const x = a[key] as unknown;
    const y = b[key] as unknown;
    if (x === y) continue;
    if (key === "position") {
      if (a.position?.x === b.position?.x && a.position?.y === b.position?.y) continue;
    }
    return true;
  }
  return false;
}

export function nodesChangedStored(before: CanvasNode[], after: CanvasNode[]): boolean {
  if (before.length !== after.length) return true;
  return after.some(
    (n, i) => n !== before[i] && (n.id !== before[i].id || storedFieldsDiffer(before[i], n)),
  );
}

export function edge(
  source: string,
  sourceHandle: string,
  target: string,
  targetHandle: string,
): CanvasEdge {
  return { id: newId(), source, sourceHandle, target, targetHandle };
}

const isText = (v: unknown): v is string => typeof v === "string";

function refList(params: Record<string, unknown> | undefined, kind: RefKind): string[] {
  const def = REF_KINDS[kind];
  const list = params?.[def.listKey];
  return Array.isArray(list) ? list.filter((p): p is string => isText(p) && p !== "") : [];
}

function hasRefs(params: Record<string, unknown> | undefined, kind: RefKind): boolean {
  const single = params?.[REF_KINDS[kind].singleKey];
  return (isText(single) && single !== "") || refList(params, kind).length > 0;
}

function firstOutput(output: NodeOutput | undefined): string {
  const v = Array.isArray(output) ? output[0] : output;
  return isText(v) ? v : "";
}

/** A new node of the type, titled against the canvas, selected, and linked to `link` if given. */
export function newLinkedNode(
  canvas: Canvas,
  type: string,
  position: { x: number; y: number },
  link?: NodeLink | null,
): { node: CanvasNode; added: CanvasEdge | null } {
  const node: CanvasNode = {
    ...makeNode(type, position),
    title: nextNodeTitle(type, canvas),
    selected: true,
  };
  const def = NODE_TYPES[node.type];
  let added: CanvasEdge | null = null;
  if (link) {
    added =
      link.direction === "source"
        ? edge(link.nodeId, link.handleId, node.id, def.inputs[0]?.id ?? "in")
        : edge(node.id, def.outputs[0]?.id ?? "out", link.nodeId, link.handleId);
  }
  return { node, added };
}

/** A chain's nodes, edges and group as they land on the canvas, and the ids its keys got. */
export function chainPlan(chain: Chain, canvas: Canvas) {
  const ids: Record<string, string> = {};
  const made = chain.nodes.map((spec, i) => {
    const base = makeNode(spec.type, spec.position ?? { x: 0, y: 0 });
    const node: CanvasNode = {
      ...base,
      // Titles are counted against the canvas as it was before the chain.
      title: spec.title ?? nextNodeTitle(spec.type, canvas),
      prompt: spec.prompt ?? "",
      params: { ...base.params, ...(spec.params ?? {}) },
      output: spec.output ?? null,
      isUpload: !!spec.isUpload,
      selected: false,
    };
    ids[spec.key ?? String(i)] = node.id;
    return node;
  });
  const edges = (chain.edges ?? [])
    .filter(([from, to]) => ids[from] !== undefined && ids[to] !== undefined)
    .map(([from, to]) => edge(ids[from], "out", ids[to], "in"));
  let groupId: string | null = null;
  let newGroup: CanvasGroup | null = null;
  if (chain.group) {
    const g = chain.group;
    if (g.id && canvas.groups.some((x) => x.id === g.id)) {
      groupId = g.id;
    } else {
      const kind: GroupKind = g.kind === "storyboard" ? "storyboard" : "normal";
      const name =
        g.name ||
        (kind === "storyboard" ? MODEL_TEXTS.storyboardGroupName : MODEL_TEXTS.normalGroupName);
      newGroup = { id: newId(), name, kind, color: null };
      groupId = newGroup.id;
    }
  }
  const nodes = groupId ? made.map((n) => ({ ...n, groupId })) : made;
  return { ids, nodes, edges, groupId, newGroup };
}

/** The node's image inputs replaced by one edge from each of `kept`. */
export function withImageRefEdges(c: Canvas, nodeId: string, kept: string[]): Canvas {
  const types = new Map(c.nodes.map((n) => [n.id, mediaTypeOf(n.type)]));
  const others = c.edges.filter((e) => !(e.target === nodeId && types.get(e.source) === "image"));
  return { ...c, edges: [...others, ...kept.map((id) => edge(id, "out", nodeId, "in"))] };
}

/**
 * A new model that takes no references of a kind the node holds: that kind's slots emptied, and a
 * note for each. Null when the model keeps them all.
 */
export function refsClearedByModel(
  node: CanvasNode,
  params: Record<string, unknown>,
  capOf: CapabilityOf,
): { params: Record<string, unknown>; notes: string[] } | null {
  const cleared = { ...params };
  const notes: string[] = [];
  for (const kind of ["image", "video", "audio"] as const) {
    if (capOf(params.model as string, kind).on) continue;
    const held =
      hasRefs(params, kind) ||
      hasRefs(node.params, kind) ||
      (kind === "video" && isText(params.ref_video) && params.ref_video !== "");
    if (!held) continue;
    cleared[REF_KINDS[kind].singleKey] = "";
    cleared[REF_KINDS[kind].listKey] = [];
    notes.push(MODEL_TEXTS.modelLacksRef(REF_KINDS[kind].name));
  }
  return notes.length > 0 ? { params: cleared, notes } : null;
}

/**
 * The node's own reference list with `path` added, or why it may not be: the model takes no such
 * reference, or the upstream nodes that fill the slot and the node's own list are at its limit.
 */
export function refListWith(
  canvas: Canvas,
  node: CanvasNode,
  kind: RefKind,
  path: string,
  capOf: CapabilityOf,
): { list: string[] } | { refusal: string } {
  const def = REF_KINDS[kind];
  const cap = capOf(node.params?.model as string | undefined, kind);
  if (!cap.on) return { refusal: MODEL_TEXTS.currentModelLacks(def.name) };
  const byId = new Map(canvas.nodes.map((n) => [n.id, n]));
  const upstream = canvas.edges.filter((e) => {
    if (e.target !== node.id) return false;
    const src = byId.get(e.source);
    const media = src && mediaTypeOf(src.type);
    return !!src && !!media && def.fills.includes(media) && firstOutput(src.output) !== "";
  }).length;
  let own = refList(node.params, kind);
  const single = node.params?.[def.singleKey];
  if (own.length === 0 && isText(single) && single !== "") own = [single];
  const max = cap.max && cap.max > 0 ? cap.max : 1;
  if (upstream + own.length >= max) return { refusal: MODEL_TEXTS.refLimit(max, def.name) };
  return { list: [...own, path] };
}

/**
 * The output a node clicked during a canvas pick hands the picking node, or why it hands none
 * (null: nothing to tell the user).
 */
export function canvasPickOutput(
  pick: { nodeId: string; kind: string },
  clickedId: string,
  clicked: CanvasNode | undefined,
): { output: string; kind: RefKind } | { refusal: string | null } {
  if (clickedId === pick.nodeId) return { refusal: MODEL_TEXTS.pickSelf };
  const media = clicked && mediaTypeOf(clicked.type);
  if (!clicked || !media) return { refusal: MODEL_TEXTS.nodeNotFound };
  if (!isRefKind(pick.kind)) return { refusal: null };
  if (!REF_KINDS[pick.kind].fills.includes(media)) {
    const kindMedia = pick.kind as keyof typeof MEDIA_TYPE_NAMES;
    return {
      refusal: MODEL_TEXTS.cannotFill(
        MEDIA_TYPE_NAMES[media] ?? media,
        MEDIA_TYPE_NAMES[kindMedia] ?? pick.kind,
      ),
    };
  }
  const output = firstOutput(clicked.output);
  if (!output) return { refusal: MODEL_TEXTS.noOutputYet };
  return { output, kind: pick.kind };
}

/** The node's inputs from nodes of one media type, one of them moved from `from` to `to`. */
export function withUpstreamMoved(
  c: Canvas,
  nodeId: string,
  kind: string,
  from: number,
  to: number,
): Canvas {
  const types = new Map(c.nodes.map((n) => [n.id, mediaTypeOf(n.type)]));
  const positions: number[] = [];
  c.edges.forEach((e, i) => {
    if (e.target === nodeId && types.get(e.source) === kind) positions.push(i);
  });
  if (!Number.isInteger(from) || from < 0 || from >= positions.length) return c;
  const dest = Math.min(Math.max(Math.trunc(Number(to) || 0), 0), positions.length - 1);
  if (dest === from) return c;
  const run = positions.map((i) => c.edges[i]);
  const [moved] = run.splice(from, 1);
  run.splice(dest, 0, moved);
  const inRun = new Set(positions);
  const rest = c.edges.filter((_, i) => !inRun.has(i));
  // Nothing of the run stands before its first position, so that is where it goes back.
  const before = positions[0];
  return { ...c, edges: [...rest.slice(0, before), ...run, ...rest.slice(before)] };
}

/** The nodes of the canvas with only those `wanted` selected; the same canvas if none changes. */
export function withSelection(c: Canvas, wanted: (n: CanvasNode) => boolean): Canvas {
  const nodes = mapNodes(c.nodes, (n) => withSelected(n, wanted(n)));
  return nodes === c.nodes ? c : { ...c, nodes };
}

/**
 * The project with the node selected alone on every canvas and the canvas it is on shown (the
 * active one when the canvas is unknown); the same project when nothing changes.
 */
export function focusedProject(project: Project, canvasId: string, nodeId: string): Project {
  const canvases = project.canvases.map((c) => withSelection(c, (n) => n.id === nodeId));
  const switchTo = project.canvases.some((c) => c.id === canvasId)
    ? canvasId
    : project.activeCanvasId;
  const same =
    switchTo === project.activeCanvasId && canvases.every((c, i) => c === project.canvases[i]);
  return same ? project : { ...project, canvases, activeCanvasId: switchTo };
}
