// The geometry of the cut control: the curve sampled at evenly spaced lengths, and the sample
// nearest a point.
const CUT_SAMPLES = 61;

export interface Pt {
  x: number;
  y: number;
}

/** 61 points at 0, 1/60, …, 60/60 of the path's length. */
export function samplePath(
  path: Pick<SVGPathElement, "getTotalLength" | "getPointAtLength">,
): Pt[] {
  const total = path.getTotalLength();
  const out: Pt[] = [];
  for (let i = 0; i < CUT_SAMPLES; i++) {
    const p = path.getPointAtLength((total * i) / (CUT_SAMPLES - 1));
    out.push({ x: p.x, y: p.y });
  }
  return out;
}

/** The sample with the smallest squared distance to p; the first one on a tie. */
export function nearestSample(samples: readonly Pt[], p: Pt): Pt | null {
  let best: Pt | null = null;
  let bestD = Infinity;
  for (const s of samples) {
    const d = (s.x - p.x) ** 2 + (s.y - p.y) ** 2;
    if (d < bestD) {
      bestD = d;
      best = s;
    }
  }
  return best;
}

/** Whether a key press belongs to a text field rather than the canvas. */
export function typingTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toLowerCase();
  return tag === "input" || tag === "textarea" || el.isContentEditable;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * A box, in whole canvas units, around every point of an SVG path of absolute coordinates (a
 * curve lies within its control points) and a stroke of the given width: where the edge draws.
 */
export function edgeBox(path: string, strokeWidth: number): Box {
  const n = path.match(/-?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?/gi)?.map(Number) ?? [];
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i + 1 < n.length; i += 2) {
    minX = Math.min(minX, n[i]);
    maxX = Math.max(maxX, n[i]);
    minY = Math.min(minY, n[i + 1]);
    maxY = Math.max(maxY, n[i + 1]);
  }
  if (!Number.isFinite(minX + minY + maxX + maxY)) return { x: 0, y: 0, width: 0, height: 0 };
  const pad = strokeWidth / 2;
  const x = Math.floor(minX - pad);
  const y = Math.floor(minY - pad);
  return { x, y, width: Math.ceil(maxX + pad) - x, height: Math.ceil(maxY + pad) - y };
}
