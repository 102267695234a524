// Where the new view's node goes and what of the source's parameters it keeps.
import { placeBesideNode, type Placed } from "../../canvas/nodes/placeBesideNode";
import type { CanvasNode } from "../../canvas/model/records";

const NEW_VIEW_GAP = 48;

type Positioned = Pick<CanvasNode, "id" | "measured"> & {
  position?: { x?: number; y?: number } | null;
};

const placed = (n: Positioned): Placed => ({
  id: n.id,
  position: {
    x: Number.isFinite(n.position?.x) ? Number(n.position?.x) : 0,
    y: Number.isFinite(n.position?.y) ? Number(n.position?.y) : 0,
  },
  measured: n.measured,
});

/** Right of the source, moved further right past any node it would land on. */
export function findFreeSpotRight(
  source: Positioned,
  nodes: readonly Positioned[],
): { x: number; y: number } {
  return placeBesideNode(placed(source), nodes.map(placed), NEW_VIEW_GAP);
}

const REF_KEYS = new Set([
  "refImage",
  "refImages",
  "refVideo",
  "refVideos",
  "refAudio",
  "refAudios",
  "refText",
  "refTexts",
  "ref_image",
  "ref_video",
  "ref_audio",
  "ref_text",
]);

/**
 * The parameters without any reference: the new node's only reference is the source's picture,
 * which comes through its edge.
 */
export function stripRefParams(params: Record<string, unknown> | null | undefined) {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(params ?? {})) if (!REF_KEYS.has(k)) out[k] = v;
  return out;
}
