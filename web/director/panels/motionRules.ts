// The workbench's and the transport's rules over path times.
import type { MotionTimeline } from "../model/paths";

export const TRANSPORT_TOLERANCE = 0.005;

export interface Span {
  start: number;
  end: number;
  index: number;
}

/** Holds and moves of a path from its keyframe times and, when it has one, its timeline. */
export function trackSpans(
  times: readonly number[],
  timeline?: Pick<MotionTimeline, "arrivals" | "departures"> | null,
): { holds: Span[]; moves: Span[] } {
  const arrivals = timeline?.arrivals ?? times;
  const departures = timeline?.departures ?? times;
  const holds: Span[] = [];
  const moves: Span[] = [];
  for (let i = 0; i < times.length; i++) {
    if (i < times.length - 1 && departures[i] - arrivals[i] > 0.0001) {
      holds.push({ start: arrivals[i], end: departures[i], index: i });
    }
    if (i < times.length - 1) moves.push({ start: departures[i], end: arrivals[i + 1], index: i });
  }
  return { holds, moves };
}

export const TRACK_STATUS = {
  none: "无路线",
  holding: "停留中",
  moving: "移动中",
  ended: "已结束",
  waiting: "等待",
  arrived: "已到点",
} as const;

const inside = (s: Span, t: number) => s.start <= t && t < s.end;

export function trackStatus(spans: { holds: Span[]; moves: Span[] }, t: number): string {
  if (spans.holds.length === 0 && spans.moves.length === 0) return TRACK_STATUS.none;
  if (spans.holds.some((s) => inside(s, t))) return TRACK_STATUS.holding;
  if (spans.moves.some((s) => inside(s, t))) return TRACK_STATUS.moving;
  const last = Math.max(...spans.moves.map((s) => s.end), ...spans.holds.map((s) => s.end));
  if (t >= last - TRANSPORT_TOLERANCE) return TRACK_STATUS.ended;
  if (t <= TRANSPORT_TOLERANCE) return TRACK_STATUS.waiting;
  return TRACK_STATUS.arrived;
}

interface TimedPoint {
  time: number;
  pointBehavior?: string;
  holdSeconds?: number;
}

/** The seconds a middle point may arrive at: after the previous one's hold, before the next. */
export function arrivalBounds(
  points: readonly TimedPoint[],
  index: number,
  duration: number,
): { min: number; max: number } | null {
  if (index <= 0 || index >= points.length - 1) return null;
  const prev = points[index - 1];
  const hold = prev.pointBehavior === "hold" ? (prev.holdSeconds ?? 0) : 0;
  const min = prev.time * duration + hold + 0.1;
  const max = points[index + 1].time * duration - 0.1;
  return { min: Math.round(min * 1e6) / 1e6, max: Math.round(max * 1e6) / 1e6 };
}

/** A typed arrival clamped into its bounds, as a normalised time; null keeps the old one. */
export function clampArrival(
  text: string,
  bounds: { min: number; max: number },
  duration: number,
): number | null {
  const v = text.trim() === "" ? NaN : Number(text);
  if (!Number.isFinite(v) || duration <= 0) return null;
  return Math.min(bounds.max, Math.max(bounds.min, v)) / duration;
}

export const transportSeconds = (s: number) => `${s.toFixed(1)} 秒`;
