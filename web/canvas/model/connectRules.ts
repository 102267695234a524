// Which nodes may feed which: the media-type table checked while a connection is dragged, and
// the store's `onConnect`, which also asks the target's model whether it takes that kind of
// reference and how many.
import type { StoreGet, StoreSet } from "./storeTypes";
import { activeCanvas, changeCanvas } from "./canvasChange";
import { CONNECT_TEXTS } from "./actionTexts";
import { refCapability, type RefKind } from "./generationSeam";
import { mediaTypeOf, newId, type CanvasNode, type MediaType } from "./records";
import { MEDIA_TYPE_NAMES, REF_KINDS } from "./refKinds";

/** Target media type → the source media types it accepts, in table order. */
export const CONNECT_RULES: Readonly<Record<MediaType, readonly MediaType[]>> = {
  image: ["image", "text"],
  video: ["image", "video", "audio", "text"],
  audio: ["audio", "text"],
  text: ["image", "video", "audio", "text"],
};

interface Connection {
  source: string | null;
  sourceHandle?: string | null;
  target: string | null;
  targetHandle?: string | null;
}

/** Whether a target of media type `target` takes a source of media type `source`. */
function accepts(target: string, source: string): boolean {
  const list = (CONNECT_RULES as Record<string, readonly string[] | undefined>)[target];
  return list ? list.includes(source) : source === target;
}

/** The check while dragging: unknown types always pass, the others by the table. */
export function canConnectTypes(sourceType: unknown, targetType: unknown): boolean {
  const s = mediaTypeOf(sourceType);
  const t = mediaTypeOf(targetType);
  if (!s || !t) return true;
  return accepts(t, s);
}

const mediaName = (m: string) => (MEDIA_TYPE_NAMES as Record<string, string>)[m] ?? m;

/** The reference kind an edge from a source of media type s makes on a target node. */
function refKindOf(s: MediaType, target: CanvasNode): RefKind {
  if (s !== "text") return s;
  const model = target.params?.model as string | undefined;
  return refCapability(model, "text").on ? "text" : (mediaTypeOf(target.type) as RefKind);
}

/** The toast that refuses the connection, or null when it may be made. */
function connectRefusal(
  nodes: readonly CanvasNode[],
  edges: readonly { source: string; target: string }[],
  c: Connection,
): string | null {
  const S = nodes.find((n) => n.id === c.source);
  const T = nodes.find((n) => n.id === c.target);
  const s = S && mediaTypeOf(S.type);
  const t = T && mediaTypeOf(T.type);
  if (!S || !T || !s || !t) return null;
  if (!accepts(t, s)) {
    const list = (CONNECT_RULES[t] ?? [t]).map(mediaName).join(CONNECT_TEXTS.acceptedJoin);
    return CONNECT_TEXTS.refused(mediaName(t), mediaName(s), list);
  }
  const kind = refKindOf(s, T);
  const cap = refCapability(T.params?.model as string | undefined, kind);
  if (!cap.on) return CONNECT_TEXTS.noCapability(REF_KINDS[kind].name, kind);
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const held = edges.filter((e) => {
    if (e.target !== T.id) return false;
    const src = byId.get(e.source);
    const m = src && mediaTypeOf(src.type);
    return !!m && refKindOf(m, T) === kind;
  }).length;
  const max = cap.max >= 1 ? cap.max : 1;
  return held >= max ? CONNECT_TEXTS.limit(max, REF_KINDS[kind].name) : null;
}

export interface ConnectActions {
  onConnect: (connection: Connection) => void;
}

declare module "./storeTypes" {
  interface StoreSlices {
    connect: ConnectActions;
  }
}

export function createConnectSlice(set: StoreSet, get: StoreGet): ConnectActions {
  return {
    onConnect: (c) => {
      const canvas = activeCanvas(get());
      if (!canvas || !c) return;
      const refusal = connectRefusal(canvas.nodes, canvas.edges, c);
      if (refusal) {
        get().showToast(refusal);
        return;
      }
      const S = canvas.nodes.find((n) => n.id === c.source);
      const T = canvas.nodes.find((n) => n.id === c.target);
      const out = S?.outputs?.find((h) => h.id === c.sourceHandle);
      const inp = T?.inputs?.find((h) => h.id === c.targetHandle);
      // The undo step only for an edge really appended: a refused port pair leaves no empty step.
      if (!S || !T || !out || !inp || out.mediaType !== inp.mediaType) return;
      const added = {
        id: newId(),
        source: S.id,
        sourceHandle: out.id,
        target: T.id,
        targetHandle: inp.id,
      };
      get().batch(() =>
        set((s) => changeCanvas(s, (cv) => ({ ...cv, edges: [...cv.edges, added] }), true)),
      );
    },
  };
}
