// Where a tool's result node goes: right of its source, moved further right past any node in
// the source's band, so a result never lands on top of another node.
import type { CanvasNode } from "../model/records";

export const PLACE_NODE_W = 202;
const PLACE_GAP = 40;
const PLACE_BAND = 280;
const PLACE_PASSES = 50;

export type Placed = Pick<CanvasNode, "id" | "position" | "measured">;

const widthOf = (n: Placed) => n.measured?.width || PLACE_NODE_W;

/** The stored nodes with the graph view's live positions and measured sizes where it has them. */
export function withLive(stored: readonly Placed[], live?: readonly Placed[] | null): Placed[] {
  if (!live || live.length === 0) return [...stored];
  const byId = new Map(live.map((n) => [n.id, n]));
  return stored.map((n) => {
    const l = byId.get(n.id);
    return l ? { id: n.id, position: l.position, measured: l.measured ?? n.measured } : n;
  });
}

/** The spot right of the source, its gap away, before any search for room. */
export function besideSpot(source: Placed, gap = PLACE_GAP): { x: number; y: number } {
  return { x: source.position.x + widthOf(source) + gap, y: source.position.y };
}

/** `gap` keeps the result that far from the source and from every node it is moved past. */
export function placeBesideNode(
  source: Placed,
  nodes: readonly Placed[],
  gap = PLACE_GAP,
): { x: number; y: number } {
  let { x } = besideSpot(source, gap);
  const { y } = besideSpot(source, gap);
  for (let pass = 0; pass < PLACE_PASSES; pass++) {
    const hit = nodes.find(
      (n) =>
        n.id !== source.id &&
        Math.abs(n.position.y - y) < PLACE_BAND &&
        n.position.x < x + PLACE_NODE_W &&
        n.position.x + widthOf(n) > x,
    );
    if (!hit) break;
    x = Math.max(x, hit.position.x + widthOf(hit) + gap);
  }
  return { x, y };
}
