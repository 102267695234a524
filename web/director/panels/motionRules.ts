// The workbench's and the transport's rules over path times.
import {
  cameraPath,
  cameraTimeline,
  keyframeArrivalProgress,
  objectTransformAt,
  reachedKeyframeIndex,
} from "../model/paths";
import { motionStateAt, type MotionTimeline } from "../model/motionTimeline";
import {
  objectFocusPoint,
  type CameraKeyframe,
  type DirectorCamera,
  type SceneObject,
  type Vec3,
} from "../model/records";
import { trackingTargetAt } from "../model/tracking";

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

const TRACK_STATUS = {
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

// ---- the workbench's route strip and per-point settings ----

/**
 * How far playback has come along the route: the held point, else the point that starts the
 * current segment, else the last point already passed. Past the last arrival every point counts
 * as reached, so a finished run lights the whole strip.
 */
export function routeProgress(
  camera: DirectorCamera,
  position: number,
  playing: boolean,
): { reached: number; approaching: number | null } {
  const n = cameraPath(camera).keyframes.length;
  if (n === 0 || (!playing && position <= 0.0001)) return { reached: -1, approaching: null };
  const passed = reachedKeyframeIndex(camera, position);
  const tl = cameraTimeline(camera);
  let reached = passed;
  if (tl) {
    const state = motionStateAt(tl, position);
    reached = state.holdingPointIndex ?? Math.max(state.segment, passed);
  }
  return { reached, approaching: reached + 1 < n ? reached + 1 : null };
}

/** The multi-selection after a click on one point: added at the end, or taken out. */
export const toggledSelection = (ids: readonly string[], id: string): string[] =>
  ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];

/** The object a point looks at, when it tracks one that still exists. */
export function trackedObjectOf(
  keyframe: Pick<CameraKeyframe, "targetMode" | "targetObjectId">,
  objects: readonly SceneObject[],
): SceneObject | null {
  if (keyframe.targetMode !== "object" || !keyframe.targetObjectId) return null;
  return objects.find((o) => o.id === keyframe.targetObjectId) ?? null;
}

/**
 * The change to point `index` when its tracking subject is chosen. Letting go of a subject keeps
 * the camera looking where it looked at that moment; taking one stores the subject's focus point
 * there, so the fixed direction is sensible if the subject is removed later.
 */
export function trackingChoicePatch(
  camera: DirectorCamera,
  objects: readonly SceneObject[],
  index: number,
  objectId: string,
): Partial<CameraKeyframe> | null {
  const path = cameraPath(camera);
  const keyframe = path.keyframes[index];
  if (!keyframe) return null;
  const t = keyframeArrivalProgress(camera, index);
  const common = { targetFollowMode: "immediate", targetStabilizationEnabled: false } as const;
  const object = objectId ? objects.find((o) => o.id === objectId) : undefined;
  if (!object) {
    const target = trackingTargetAt(camera, objects, t) ?? keyframe.target;
    return {
      ...common,
      targetMode: "manual",
      targetObjectId: null,
      targetBodyPart: "center",
      target: [...target] as Vec3,
    };
  }
  const moved = { ...object, transform: objectTransformAt(object, t, path.duration) };
  return {
    ...common,
    targetMode: "object",
    targetObjectId: object.id,
    targetBodyPart: object.kind === "character" ? "chest" : "center",
    target: objectFocusPoint(moved),
  };
}

/** How many points keep their tracking steady, as the whole-route row reports it. */
export function stabilisedCount(keyframes: readonly CameraKeyframe[]): number {
  return keyframes.filter((k) => k.targetStabilizationEnabled === true).length;
}
