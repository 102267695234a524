// The arc-length timeline a path is travelled on: its points' arrival and departure times with
// holds and speed modes, the curve through the points, and where along it a normalised time is.
import type { Bezier, SpeedMode } from "./records";
import { clamp, distance, isFiniteNumber, lerp, type Vec3 } from "./vec";

export const LINEAR_CURVE: Bezier = [0, 0, 1, 1];

export function normalizeCurve(value: unknown): Bezier | undefined {
  if (!Array.isArray(value) || value.length !== 4) return undefined;
  return value.map((v, i) =>
    typeof v === "number" && !Number.isNaN(v) ? clamp(v, 0, 1) : LINEAR_CURVE[i],
  ) as Bezier;
}

// ---- curves and easing ----

export const smoothstep = (e: number) => e * e * (3 - 2 * e);

function catmullRom(p0: number, p1: number, p2: number, p3: number, s: number) {
  return (
    0.5 *
    (2 * p1 +
      (-p0 + p2) * s +
      (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s +
      (-p0 + 3 * p1 - 3 * p2 + p3) * s * s * s)
  );
}

/** The position on the curve through the points at segment r and parameter s. */
export function curvePoint(
  points: readonly (readonly number[])[],
  interpolation: string,
  r: number,
  s: number,
): Vec3 {
  const n = points.length;
  if (n === 0) return [0, 0, 0];
  if (n === 1) return [points[0][0], points[0][1], points[0][2]];
  const seg = clamp(Math.floor(r), 0, n - 2);
  const t = clamp(s, 0, 1);
  const a = points[seg];
  const b = points[seg + 1];
  if (interpolation === "linear" || n < 3)
    return [lerp(a[0], b[0], t), lerp(a[1], b[1], t), lerp(a[2], b[2], t)];
  const p0 = points[Math.max(0, seg - 1)];
  const p3 = points[Math.min(n - 1, seg + 2)];
  return [0, 1, 2].map((i) => catmullRom(p0[i], a[i], b[i], p3[i], t)) as Vec3;
}

/** Keyframe values (targets, legacy eyes): Catmull-Rom with repeated ends even for two values. */
export function valueSpline(
  values: readonly (readonly number[])[],
  interpolation: string,
  x: number,
  s: number,
): Vec3 {
  const n = values.length;
  const a = values[x];
  const b = values[Math.min(n - 1, x + 1)];
  if (interpolation === "linear")
    return [lerp(a[0], b[0], s), lerp(a[1], b[1], s), lerp(a[2], b[2], s)];
  const p0 = values[Math.max(0, x - 1)];
  const p3 = values[Math.min(n - 1, x + 2)];
  return [0, 1, 2].map((i) => catmullRom(p0[i], a[i], b[i], p3[i], s)) as Vec3;
}

export function cubicBezierEase(curve: readonly number[], s: number): number {
  const [x1, y1, x2, y2] = curve;
  const X = (u: number) => 3 * (1 - u) * (1 - u) * u * x1 + 3 * (1 - u) * u * u * x2 + u * u * u;
  const Y = (u: number) => 3 * (1 - u) * (1 - u) * u * y1 + 3 * (1 - u) * u * u * y2 + u * u * u;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 18; i++) {
    const mid = (lo + hi) / 2;
    if (X(mid) < s) lo = mid;
    else hi = mid;
  }
  return clamp(Y((lo + hi) / 2), 0, 1);
}

function inverseEase(ease: (e: number) => number, x: number): number {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 20; i++) {
    const mid = (lo + hi) / 2;
    if (ease(mid) < x) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2;
}

// ---- timeline ----

export interface TimelinePoint {
  time: number;
  position: readonly number[];
  pointBehavior?: string;
  holdSeconds?: number;
}
export interface MotionTimeline {
  points: { time: number; position: Vec3; pointBehavior: "hold" | "pass"; holdSeconds: number }[];
  duration: number;
  interpolation: string;
  speedMode: SpeedMode;
  customEasing: Bezier;
  segmentLengths: number[];
  segmentSamples: number[][];
  cumulativeDistances: number[];
  totalDistance: number;
  effectiveHoldSeconds: number[];
  movingSeconds: number;
  arrivals: number[];
  departures: number[];
}
export interface MotionState {
  segment: number;
  local: number;
  holdingPointIndex: number | null;
}

export function buildMotionTimeline(input: {
  points: readonly TimelinePoint[];
  duration?: number;
  interpolation?: string;
  speedMode?: SpeedMode;
  customEasing?: readonly number[];
}): MotionTimeline {
  const D = Math.max(0.001, isFiniteNumber(input.duration) ? input.duration : 1);
  const interpolation = input.interpolation === "linear" ? "linear" : "smooth";
  const speedMode = input.speedMode ?? "uniform";
  const n = input.points.length;
  const points = input.points.map((p) => ({
    time: clamp(isFiniteNumber(p.time) ? p.time : 0, 0, 1),
    position: [p.position[0], p.position[1], p.position[2]] as Vec3,
    pointBehavior: p.pointBehavior === "hold" ? ("hold" as const) : ("pass" as const),
    holdSeconds: 0,
  }));
  const holds = input.points.map((p, i) =>
    i === n - 1 || p.pointBehavior !== "hold"
      ? 0
      : clamp(isFiniteNumber(p.holdSeconds) ? p.holdSeconds : 0, 0, D),
  );
  const positions = points.map((p) => p.position);
  const segmentSamples: number[][] = [];
  const segmentLengths: number[] = [];
  for (let r = 0; r < n - 1; r++) {
    const samples = [0];
    let previous = curvePoint(positions, interpolation, r, 0);
    for (let k = 1; k <= 32; k++) {
      const next = curvePoint(positions, interpolation, r, k / 32);
      samples.push(samples[k - 1] + distance(previous, next));
      previous = next;
    }
    segmentSamples.push(samples);
    segmentLengths.push(samples[32]);
  }
  const cumulativeDistances = [0];
  for (let r = 0; r < n - 1; r++)
    cumulativeDistances.push(cumulativeDistances[r] + segmentLengths[r]);
  if (n === 0) cumulativeDistances.length = 0;
  const totalDistance = n > 0 ? cumulativeDistances[n - 1] : 0;
  const arrivals = points.map((p) => p.time);
  const departures = points.map((p, i) => Math.min(1, p.time + holds[i] / D));
  let movingSeconds = D;
  let effective = holds;
  if (n >= 2 && speedMode !== "custom") {
    const H = holds.reduce((a, b) => a + b, 0);
    const factor = H > D ? D / H : 1;
    effective = holds.map((h) => h * factor);
    movingSeconds = Math.max(0, D - H * factor);
    const ease = speedMode === "soft" ? smoothstep : (e: number) => e;
    let Y = 0;
    for (let i = 0; i < n; i++) {
      const x = totalDistance > 0 ? cumulativeDistances[i] / totalDistance : i / (n - 1);
      const M = inverseEase(ease, x);
      arrivals[i] = clamp((Y + M * movingSeconds) / D, 0, 1);
      departures[i] = clamp(arrivals[i] + effective[i] / D, 0, 1);
      Y += effective[i];
    }
    arrivals[0] = 0;
    arrivals[n - 1] = 1;
    departures[n - 1] = 1;
  }
  points.forEach((p, i) => (p.holdSeconds = effective[i]));
  return {
    points,
    duration: D,
    interpolation,
    speedMode,
    customEasing: (normalizeCurve(input.customEasing) ?? [...LINEAR_CURVE]) as Bezier,
    segmentLengths,
    segmentSamples,
    cumulativeDistances,
    totalDistance,
    effectiveHoldSeconds: effective,
    movingSeconds,
    arrivals,
    departures,
  };
}

function arcParameter(tl: MotionTimeline, r: number, f: number): number {
  const samples = tl.segmentSamples[r];
  const len = tl.segmentLengths[r] ?? 0;
  if (!samples || len <= 0.000001) return f;
  const d = f * len;
  let o = 0;
  while (o < 31 && samples[o + 1] < d) o++;
  return (o + (d - samples[o]) / Math.max(0.000001, samples[o + 1] - samples[o])) / 32;
}

export function motionStateAt(tl: MotionTimeline, time: number): MotionState {
  const t = clamp(isFiniteNumber(time) ? time : 0, 0, 1);
  const n = tl.points.length;
  if (n < 2) return { segment: 0, local: 0, holdingPointIndex: n === 1 ? 0 : null };
  let heldBefore = 0;
  for (let r = 0; r < n - 1; r++) {
    if (tl.arrivals[r] <= t && t < tl.departures[r])
      return { segment: r, local: 0, holdingPointIndex: r };
    heldBefore += tl.effectiveHoldSeconds[r];
    if (t < tl.arrivals[r + 1]) {
      let f: number;
      if (tl.speedMode === "custom") {
        const s = clamp(
          (t - tl.departures[r]) / Math.max(0.000001, tl.arrivals[r + 1] - tl.departures[r]),
          0,
          1,
        );
        f = cubicBezierEase(tl.customEasing, s);
      } else {
        const c = clamp(
          (t * tl.duration - heldBefore) / Math.max(0.000001, tl.movingSeconds),
          0,
          1,
        );
        const travelled = (tl.speedMode === "soft" ? smoothstep(c) : c) * tl.totalDistance;
        f = (travelled - tl.cumulativeDistances[r]) / Math.max(0.000001, tl.segmentLengths[r]);
      }
      return { segment: r, local: arcParameter(tl, r, f), holdingPointIndex: null };
    }
  }
  return { segment: n - 2, local: 1, holdingPointIndex: null };
}

export function motionPositionAt(tl: MotionTimeline, t: number): Vec3 {
  const state = motionStateAt(tl, t);
  if (state.holdingPointIndex !== null)
    return [...tl.points[state.holdingPointIndex].position] as Vec3;
  return curvePoint(
    tl.points.map((p) => p.position),
    tl.interpolation,
    state.segment,
    state.local,
  );
}
