// What the panel shows, worked out from the canvas and the node: the strip's slots, the numbered
// references, what the send button does, and the params a change of the node's own references
// writes. Which references count comes from the run's own rule, so the panel never offers one
// the run would not send.
import { mediaTypeOf, type Canvas, type CanvasNode } from "../../../canvas/model/records";
import { orderRefs } from "../../catalogue/dialects";
import { refCapability } from "../../catalogue/paramSchema";
import { REF_KINDS, refDisplayName, type PanelRef, type RefKindDef } from "../promptEditor";
import {
  MEDIA_KINDS,
  ownRefs,
  referencePlan,
  type MediaKind,
  type UpstreamRef,
} from "../references";

export type Params = Record<string, unknown>;

const KIND_DEFS = new Map(REF_KINDS.map((d) => [d.kind, d]));
export const kindDef = (kind: MediaKind): RefKindDef => KIND_DEFS.get(kind)!;

export interface StripGroup {
  kind: MediaKind;
  def: RefKindDef;
  max: number;
  ups: UpstreamRef[];
  locals: string[];
  hasRoom: boolean;
  /** False when upstream references of the kind replace the node's own in a run. */
  ownSent: boolean;
}

export const modelOf = (node: CanvasNode): string =>
  typeof node.params?.model === "string" ? node.params.model : "";

/** The strip's groups, image, video, audio, for the kinds the model takes references of. */
export function stripGroups(canvas: Canvas, node: CanvasNode): StripGroup[] {
  const model = modelOf(node);
  const out: StripGroup[] = [];
  for (const kind of MEDIA_KINDS) {
    const cap = refCapability(model, kind);
    if (!cap.on) continue;
    const plan = referencePlan(canvas, node, kind);
    const max = Math.max(1, cap.max);
    const ups = plan.upstream;
    const locals = plan.own.slice(0, Math.max(0, max - ups.length));
    out.push({
      kind,
      def: kindDef(kind),
      max,
      ups,
      locals,
      hasRoom: ups.length + locals.length < max,
      ownSent: plan.ownSent,
    });
  }
  return out;
}

/** The references a run sends, numbered as its "@n" marks count them. */
export function panelRefs(canvas: Canvas, node: CanvasNode): PanelRef[] {
  const lists = MEDIA_KINDS.map((kind) => {
    const plan = referencePlan(canvas, node, kind);
    const named = plan.ownSent
      ? plan.own.map((src) => ({ src, name: refDisplayName(src) }))
      : plan.upstream.map((u) => ({ src: u.src, name: u.title }));
    return named.filter((r) => r.src !== "");
  });
  const [images, videos, audios] = lists;
  const queues = lists.map((l) => [...l]);
  return orderRefs(images, videos, audios).map((o) => {
    const entry = queues[MEDIA_KINDS.indexOf(o.kind as MediaKind)].shift()!;
    return { kind: o.kind, n: o.n, perType: o.perType, src: entry.src, name: entry.name };
  });
}

/** How many audio references a run of the node would send; text sources give none. */
export const audioRefCount = (canvas: Canvas, node: CanvasNode): number =>
  referencePlan(canvas, node, "audio").sent.filter((r) => r !== "").length;

export type SendAction = "remoteStop" | "remoteRun" | "cancelTask" | "stop" | "refuse" | "run";

export interface SendState {
  phone: boolean;
  running: boolean;
  hasTask: boolean;
  nodeType: string;
  model: string;
  audioRefs: number;
}

/** The media panel's send button: the first rule that applies. */
export function sendAction(s: SendState): SendAction {
  if (s.phone) return s.running ? "remoteStop" : "remoteRun";
  if (s.hasTask) return "cancelTask";
  if (s.running) return "stop";
  if (s.nodeType === "audio" && /indextts/i.test(s.model) && s.audioRefs === 0) return "refuse";
  return "run";
}

/** The text panel's send button. */
export function textSendAction(s: Pick<SendState, "phone" | "running">): SendAction {
  if (s.phone) return s.running ? "remoteStop" : "remoteRun";
  return s.running ? "stop" : "run";
}

const ownList = (node: CanvasNode, kind: MediaKind): string[] => [...ownRefs(node, kind)];

function withOwn(node: CanvasNode, kind: MediaKind, list: string[]): Params {
  const def = kindDef(kind);
  const kept = list.filter((r) => typeof r === "string" && r !== "");
  return { ...(node.params ?? {}), [def.field]: kept, [def.single]: kept[0] ?? "" };
}

export const addedRefParams = (node: CanvasNode, kind: MediaKind, ref: string): Params =>
  withOwn(node, kind, [...ownList(node, kind), ref]);

export const removedRefParams = (node: CanvasNode, kind: MediaKind, index: number): Params =>
  withOwn(
    node,
    kind,
    ownList(node, kind).filter((_, i) => i !== index),
  );

export function movedRefParams(
  node: CanvasNode,
  kind: MediaKind,
  from: number,
  to: number,
): Params {
  const list = ownList(node, kind);
  const [moved] = list.splice(from, 1);
  list.splice(to, 0, moved);
  return withOwn(node, kind, list);
}

/** Where a dragged slot lands: whole slot steps of its width and the 4 px gap, kept in range. */
export function dropIndex(start: number, dx: number, width: number, count: number): number {
  const shift = Math.round(dx / (width + 4));
  return Math.min(Math.max(start + shift, 0), Math.max(0, count - 1));
}

/**
 * The store orders a kind's edges counting every source of that media type, also those without
 * an output, which the strip does not show: a slot's place there is found by its edge.
 */
export function edgeRank(canvas: Canvas, nodeId: string, kind: MediaKind, edgeId: string): number {
  const types = new Map(canvas.nodes.map((n) => [n.id, mediaTypeOf(n.type)]));
  return canvas.edges
    .filter((e) => e.target === nodeId && types.get(e.source) === kind)
    .findIndex((e) => e.id === edgeId);
}
