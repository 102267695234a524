// The alignment guides of a dragged node: on each axis the closest pair of anchors (left, centre,
// right; top, centre, bottom) between it and another node within 5 screen px.
const GUIDE_PX = 5;
// Cards not yet measured count as the card's usual size.
const GUIDE_DEFAULT_W = 202;
const GUIDE_DEFAULT_H = 280;

export interface GuideNode {
  id?: string;
  position: { x: number; y: number };
  measured?: { width?: number; height?: number };
}

interface Guide {
  /** Distance before moving, in canvas units. */
  dist: number;
  /** Canvas x (vertical guide) or y (horizontal guide) of the line to show. */
  line: number;
  /** How far the dragged node must move on that axis to sit on the line. */
  offset: number;
}

export interface GuideResult {
  bestV: Guide | null;
  bestH: Guide | null;
}

const sized = (v: number | undefined, fallback: number) =>
  typeof v === "number" && Number.isFinite(v) && v > 0 ? v : fallback;

/** A node's left, centre and right into `v`, its top, middle and bottom into `h`. */
function anchorsInto(n: GuideNode, v: number[], h: number[]): void {
  const w = sized(n.measured?.width, GUIDE_DEFAULT_W);
  const ht = sized(n.measured?.height, GUIDE_DEFAULT_H);
  const { x, y } = n.position;
  v[0] = x;
  v[1] = x + w / 2;
  v[2] = x + w;
  h[0] = y;
  h[1] = y + ht / 2;
  h[2] = y + ht;
}

function closer(
  best: Guide | null,
  mine: readonly number[],
  theirs: readonly number[],
  max: number,
) {
  for (const a of mine) {
    for (const b of theirs) {
      const dist = Math.abs(b - a);
      // Strictly smaller only: the first pair found keeps a tie.
      if (dist <= max && (!best || dist < best.dist)) best = { dist, line: b, offset: b - a };
    }
  }
  return best;
}

export function SnapGuides(
  dragged: GuideNode,
  others: readonly GuideNode[],
  zoom: number,
): GuideResult {
  const max = GUIDE_PX / zoom;
  const ownV = [0, 0, 0];
  const ownH = [0, 0, 0];
  anchorsInto(dragged, ownV, ownH);
  let bestV: Guide | null = null;
  let bestH: Guide | null = null;
  // Runs on every move of a drag over every node: their anchors go through one pair of arrays.
  const v = [0, 0, 0];
  const h = [0, 0, 0];
  for (const other of others) {
    if (other === dragged || (dragged.id !== undefined && other.id === dragged.id)) continue;
    anchorsInto(other, v, h);
    bestV = closer(bestV, ownV, v, max);
    bestH = closer(bestH, ownH, h, max);
  }
  return { bestV, bestH };
}
