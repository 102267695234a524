// The geometry of the cut control: the curve sampled at evenly spaced lengths, and the sample
// nearest a point.
export const CUT_SAMPLES = 61;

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
