// Camera and object paths: their normalisation, and what a camera or an object does at a
// normalised time on its path's timeline.
import { normalizeBodyPart, normalizeFollowMode } from "./poses";
import type {
  Bezier,
  CameraKeyframe,
  CameraMotionPath,
  CameraSnapshot,
  DirectorCamera,
  ObjectMotionKeyframe,
  ObjectMotionPath,
  SceneObject,
  SpeedMode,
  Transform,
} from "./records";
import {
  buildMotionTimeline,
  curvePoint,
  LINEAR_CURVE,
  motionPositionAt,
  motionStateAt,
  normalizeCurve,
  smoothstep,
  valueSpline,
  type MotionState,
  type MotionTimeline,
  type TimelinePoint,
} from "./motionTimeline";
import { clamp, distance, isFiniteNumber, lerp, round3, sub, type Vec3 } from "./vec";

const isObject = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === "string" && v ? v : null);
const SPEED_MODES: readonly SpeedMode[] = ["uniform", "soft", "custom"];

/** A three-entry array keeps its finite entries; anything else takes the whole fallback. */
export function triple(value: unknown, fallback: readonly number[]): Vec3 {
  if (!Array.isArray(value) || value.length !== 3) return [fallback[0], fallback[1], fallback[2]];
  return [0, 1, 2].map((i) => (isFiniteNumber(value[i]) ? value[i] : fallback[i])) as Vec3;
}

const normalizeSpeedMode = (v: unknown): SpeedMode | undefined =>
  SPEED_MODES.includes(v as SpeedMode) ? (v as SpeedMode) : undefined;
const timeOf = (v: unknown, index: number) => clamp(isFiniteNumber(v) ? v : index, 0, 1);
const holdOf = (v: unknown) => (isFiniteNumber(v) ? Math.max(0, v) : 0);
const byTime = <T extends { time: number }>(list: T[]) =>
  list
    .map((k, i) => [k, i] as const)
    .sort((a, b) => a[0].time - b[0].time || a[1] - b[1])
    .map(([k]) => k);

export const defaultCameraMotionPath = (): CameraMotionPath => ({
  duration: 6,
  loop: false,
  interpolation: "smooth",
  easing: "ease-in-out",
  speedMode: "soft",
  customEasing: [...LINEAR_CURVE],
  keyframes: [],
});

type CameraLike = Partial<Pick<DirectorCamera, "target" | "targetMode" | "targetObjectId">>;

function normalizeCameraKeyframe(
  raw: Record<string, unknown>,
  index: number,
  fallbackTarget: Vec3,
  camera?: CameraLike,
): CameraKeyframe {
  const hasMode = raw.targetMode === "object" || raw.targetMode === "manual";
  const targetMode = hasMode
    ? (raw.targetMode as "object" | "manual")
    : camera?.targetMode === "object"
      ? "object"
      : "manual";
  let targetObjectId: string | null;
  if (hasMode) targetObjectId = targetMode === "object" ? text(raw.targetObjectId) : null;
  else targetObjectId = camera?.targetMode === "object" ? (camera.targetObjectId ?? null) : null;
  return {
    id: text(raw.id) ?? `motion_key_${index + 1}`,
    time: timeOf(raw.time, index),
    position: triple(raw.position, [0, 2, 8]),
    target: triple(raw.target, fallbackTarget),
    fov: clamp(isFiniteNumber(raw.fov) ? raw.fov : 50, 10, 120),
    targetMode,
    targetObjectId,
    targetBodyPart: normalizeBodyPart(raw.targetBodyPart),
    targetFollowMode: normalizeFollowMode(raw.targetFollowMode),
    targetStabilizationEnabled: raw.targetStabilizationEnabled === true,
    pointBehavior: raw.pointBehavior === "hold" ? "hold" : "pass",
    holdSeconds: holdOf(raw.holdSeconds),
  };
}

// Camera and object paths read their speed mode, custom easing and keyframes alike; only the
// keyframe itself differs.
function withPathParts<K extends { time: number }, P extends PathParts<K>>(
  path: P,
  value: Record<string, unknown>,
  keyframe: (raw: Record<string, unknown>, index: number) => K,
): P {
  const speedMode = normalizeSpeedMode(value.speedMode);
  if (speedMode) path.speedMode = speedMode;
  const curve = normalizeCurve(value.customEasing);
  if (curve) path.customEasing = curve;
  const raw = Array.isArray(value.keyframes) ? value.keyframes.filter(isObject) : [];
  path.keyframes = byTime(raw.map(keyframe));
  return path;
}
interface PathParts<K> {
  speedMode?: SpeedMode;
  customEasing?: Bezier;
  keyframes: K[];
}

export function normalizeCameraMotionPath(
  value: unknown,
  fallbackTarget?: readonly number[],
  camera?: CameraLike,
): CameraMotionPath {
  const target = triple(fallbackTarget ?? camera?.target, [0, 0, 0]);
  if (!isObject(value)) return defaultCameraMotionPath();
  const path: CameraMotionPath = {
    duration: isFiniteNumber(value.duration) ? clamp(value.duration, 0.5, 30) : 6,
    loop: value.loop === true,
    interpolation: value.interpolation === "linear" ? "linear" : "smooth",
    easing: value.easing === "linear" ? "linear" : "ease-in-out",
    keyframes: [],
  };
  return withPathParts(path, value, (k, i) => normalizeCameraKeyframe(k, i, target, camera));
}

function normalizeObjectKeyframe(
  raw: Record<string, unknown>,
  index: number,
  fallback: Transform,
): ObjectMotionKeyframe {
  const t = isObject(raw.transform) ? raw.transform : {};
  return {
    id: text(raw.id) ?? `object_motion_${index + 1}`,
    time: timeOf(raw.time, index),
    transform: {
      position: triple(t.position, fallback.position),
      rotation: triple(t.rotation, fallback.rotation),
      scale: triple(t.scale, fallback.scale),
    },
    actionPresetId: typeof raw.actionPresetId === "string" ? raw.actionPresetId : null,
    facingMode: raw.facingMode === "path" ? "path" : "manual",
    pointBehavior: raw.pointBehavior === "hold" ? "hold" : "pass",
    holdSeconds: holdOf(raw.holdSeconds),
    holdAction:
      raw.holdAction === "stand" || raw.holdAction === "custom" ? raw.holdAction : "current",
    holdActionPresetId: typeof raw.holdActionPresetId === "string" ? raw.holdActionPresetId : null,
  };
}

export function normalizeObjectMotionPath(value: unknown, fallback: Transform): ObjectMotionPath {
  if (!isObject(value))
    return {
      interpolation: "smooth",
      speedMode: "uniform",
      customEasing: [...LINEAR_CURVE],
      keyframes: [],
    };
  const path: ObjectMotionPath = {
    interpolation: value.interpolation === "linear" ? "linear" : "smooth",
    keyframes: [],
  };
  return withPathParts(path, value, (k, i) => normalizeObjectKeyframe(k, i, fallback));
}

/** Gives n keyframes the times 0, 1/(n − 1), ..., 1 in list order. */
export function respace<T extends { time: number }>(keyframes: readonly T[]): T[] {
  const n = keyframes.length;
  return keyframes.map((k, i) => {
    const time = n < 2 ? 0 : i / (n - 1);
    return k.time === time ? k : { ...k, time };
  });
}

// ---- cameras ----

// Normalised paths and their timelines are kept per path object: the stage evaluates routes
// many times a frame, and the store replaces a path object whenever it changes.
const normalizedCameraPaths = new WeakMap<object, { camera: CameraLike; path: CameraMotionPath }>();
const cameraTimelines = new WeakMap<object, MotionTimeline | null>();

type PathCamera = Pick<
  DirectorCamera,
  "motionPath" | "target" | "targetMode" | "targetObjectId" | "fov" | "transform"
>;

export function cameraPath(camera: PathCamera): CameraMotionPath {
  const raw = camera.motionPath as unknown;
  if (!isObject(raw)) return normalizeCameraMotionPath(raw, camera.target, camera);
  const hit = normalizedCameraPaths.get(raw);
  if (
    hit &&
    hit.camera.target === camera.target &&
    hit.camera.targetMode === camera.targetMode &&
    hit.camera.targetObjectId === camera.targetObjectId
  )
    return hit.path;
  const path = normalizeCameraMotionPath(raw, camera.target, camera);
  normalizedCameraPaths.set(raw, {
    camera: {
      target: camera.target,
      targetMode: camera.targetMode,
      targetObjectId: camera.targetObjectId,
    },
    path,
  });
  normalizedCameraPaths.set(path, {
    camera: {
      target: camera.target,
      targetMode: camera.targetMode,
      targetObjectId: camera.targetObjectId,
    },
    path,
  });
  return path;
}

// A camera path and an object path time their keyframes alike once they have a speed mode and
// two keyframes; only where a keyframe's position lies differs.
function speedTimeline<K extends Omit<TimelinePoint, "position">>(
  path: PathParts<K> & { interpolation: string },
  position: (k: K) => readonly number[],
  duration: number,
): MotionTimeline | null {
  return !path.speedMode || path.keyframes.length < 2
    ? null
    : buildMotionTimeline({
        points: path.keyframes.map((k) => ({
          time: k.time,
          position: position(k),
          pointBehavior: k.pointBehavior,
          holdSeconds: k.holdSeconds,
        })),
        duration,
        interpolation: path.interpolation,
        speedMode: path.speedMode,
        customEasing: path.customEasing,
      });
}

/**
 * What playback has to move: the camera along its own path (two points at least), and objects:
 * one along its path, a figure's action set on its rig, or an action being previewed. The
 * transport, the motion bench and the stage all play by this one rule.
 */
export function motionToPlay(
  camera: PathCamera | null,
  objects: readonly SceneObject[],
  actionPreview: unknown,
): { cameraMoves: boolean; objectMotion: boolean; playable: boolean } {
  const cameraMoves = !!camera && cameraPath(camera).keyframes.length >= 2;
  const objectMotion =
    !!actionPreview ||
    objects.some(
      (o) => (o.motionPath?.keyframes.length ?? 0) >= 2 || !!o.characterRig?.actionPresetId,
    );
  return { cameraMoves, objectMotion, playable: cameraMoves || objectMotion };
}

export function cameraPathTimeline(path: CameraMotionPath): MotionTimeline | null {
  if (cameraTimelines.has(path)) return cameraTimelines.get(path) ?? null;
  const tl = speedTimeline(path, (k) => k.position, path.duration);
  cameraTimelines.set(path, tl);
  return tl;
}

export const cameraTimeline = (camera: PathCamera) => cameraPathTimeline(cameraPath(camera));

export function keyframeArrivalProgress(camera: PathCamera, index: number): number {
  const path = cameraPath(camera);
  if (index < 0 || index >= path.keyframes.length) return 0;
  const tl = cameraPathTimeline(path);
  return tl ? tl.arrivals[index] : path.keyframes[index].time;
}

export function reachedKeyframeIndex(camera: PathCamera, t: number): number {
  const n = cameraPath(camera).keyframes.length;
  let reached = -1;
  for (let i = 0; i < n; i++) if (keyframeArrivalProgress(camera, i) <= t + 0.0001) reached = i;
  return reached;
}

function legacySegment(times: readonly number[], t: number) {
  const n = times.length;
  let x = 0;
  while (x < n - 2 && t > times[x + 1]) x++;
  const local = clamp((t - times[x]) / Math.max(0.000001, times[x + 1] - times[x]), 0, 1);
  return { x, local };
}

export function cameraPoseAt(camera: PathCamera, time: number): CameraSnapshot {
  const path = cameraPath(camera);
  const keys = path.keyframes;
  const t = clamp(isFiniteNumber(time) ? time : 0, 0, 1);
  if (keys.length < 2)
    return {
      fov: camera.fov,
      position: [...camera.transform.position] as Vec3,
      target: [...camera.target] as Vec3,
    };
  const first = keys[0];
  const last = keys[keys.length - 1];
  const pose = (k: CameraKeyframe) => ({
    fov: k.fov,
    position: [...k.position] as Vec3,
    target: [...k.target] as Vec3,
  });
  if (t <= first.time) return pose(first);
  if (t >= last.time) return pose(last);
  const tl = cameraPathTimeline(path);
  const eyes = keys.map((k) => k.position);
  const targets = keys.map((k) => k.target);
  if (!tl) {
    const { x, local } = legacySegment(
      keys.map((k) => k.time),
      t,
    );
    const s = path.easing === "linear" ? local : smoothstep(local);
    return {
      fov: lerp(keys[x].fov, keys[x + 1].fov, s),
      position: valueSpline(eyes, path.interpolation, x, s),
      target: valueSpline(targets, path.interpolation, x, s),
    };
  }
  const state = motionStateAt(tl, t);
  const x = state.segment;
  return {
    fov: lerp(keys[x].fov, keys[x + 1].fov, state.local),
    position: motionPositionAt(tl, t),
    target: valueSpline(targets, path.interpolation, x, state.local),
  };
}

export function sampleCameraPath(camera: PathCamera, count = 64): Vec3[] {
  if (count < 2) return [cameraPoseAt(camera, 0).position];
  return Array.from({ length: count }, (_, i) => cameraPoseAt(camera, i / (count - 1)).position);
}

// ---- objects ----

const normalizedObjectPaths = new WeakMap<
  object,
  { transform: Transform; path: ObjectMotionPath }
>();
const objectTimelines = new WeakMap<object, Map<number, MotionTimeline | null>>();

export function objectPath(object: SceneObject): ObjectMotionPath | null {
  const raw = object.motionPath as unknown;
  if (raw === undefined || raw === null) return null;
  if (!isObject(raw)) return normalizeObjectMotionPath(raw, object.transform);
  const hit = normalizedObjectPaths.get(raw);
  if (hit && hit.transform === object.transform) return hit.path;
  const path = normalizeObjectMotionPath(raw, object.transform);
  normalizedObjectPaths.set(raw, { transform: object.transform, path });
  normalizedObjectPaths.set(path, { transform: object.transform, path });
  return path;
}

function pathTimeline(path: ObjectMotionPath, duration: number): MotionTimeline | null {
  let byDuration = objectTimelines.get(path);
  if (!byDuration) objectTimelines.set(path, (byDuration = new Map()));
  if (byDuration.has(duration)) return byDuration.get(duration) ?? null;
  const tl = speedTimeline(path, (k) => k.transform.position, duration);
  byDuration.set(duration, tl);
  return tl;
}

export function objectTimeline(object: SceneObject, duration = 6): MotionTimeline | null {
  const path = objectPath(object);
  return path ? pathTimeline(path, duration) : null;
}

export function objectMotionStateAt(
  object: SceneObject,
  t: number,
  duration = 6,
): MotionState | null {
  const path = objectPath(object);
  if (!path || path.keyframes.length < 2) return null;
  const tl = pathTimeline(path, duration);
  if (tl) return motionStateAt(tl, t);
  const { x, local } = legacySegment(
    path.keyframes.map((k) => k.time),
    clamp(t, 0, 1),
  );
  return { segment: x, local, holdingPointIndex: null };
}

function routePositionAt(path: ObjectMotionPath, tl: MotionTimeline | null, time: number): Vec3 {
  const keys = path.keyframes;
  const t = clamp(time, keys[0].time, keys[keys.length - 1].time);
  if (keys.length < 2) return [...keys[0].transform.position] as Vec3;
  if (tl) return motionPositionAt(tl, t);
  const { x, local } = legacySegment(
    keys.map((k) => k.time),
    t,
  );
  return curvePoint(
    keys.map((k) => k.transform.position),
    path.interpolation,
    x,
    local,
  );
}

function headingAt(path: ObjectMotionPath, tl: MotionTimeline | null, t: number): number | null {
  const keys = path.keyframes;
  const a = routePositionAt(path, tl, Math.max(keys[0].time, t - 0.001));
  const b = routePositionAt(path, tl, Math.min(keys[keys.length - 1].time, t + 0.001));
  const dx = b[0] - a[0];
  const dz = b[2] - a[2];
  return Math.hypot(dx, dz) > 0.000001 ? Math.atan2(dx, dz) : null;
}

const wrapAngle = (a: number) => a - 2 * Math.PI * Math.round(a / (2 * Math.PI));
const copyTransform = (t: Transform): Transform => ({
  position: [...t.position] as Vec3,
  rotation: [...t.rotation] as Vec3,
  scale: [...t.scale] as Vec3,
});

export function objectTransformAt(object: SceneObject, time: number, duration = 6): Transform {
  const path = objectPath(object);
  if (!path || path.keyframes.length === 0) return copyTransform(object.transform);
  const keys = path.keyframes;
  const t = clamp(isFiniteNumber(time) ? time : 0, 0, 1);
  const tl = pathTimeline(path, duration);
  const isCharacter = object.kind === "character";
  const facing = (out: Transform, k: ObjectMotionKeyframe | undefined) => {
    if (!isCharacter || k?.facingMode !== "path" || keys.length < 2) return out;
    const h = headingAt(path, tl, t);
    if (h !== null) out.rotation = [out.rotation[0], h, out.rotation[2]];
    return out;
  };
  const first = keys[0];
  const last = keys[keys.length - 1];
  if (t <= first.time) return facing(copyTransform(first.transform), first);
  if (t >= last.time) return facing(copyTransform(last.transform), keys[keys.length - 2]);
  const state = objectMotionStateAt(object, t, duration) ?? {
    segment: 0,
    local: 0,
    holdingPointIndex: null,
  };
  const a = keys[state.segment];
  const b = keys[state.segment + 1];
  const s = state.local;
  const out: Transform = {
    position: routePositionAt(path, tl, t),
    rotation: [0, 1, 2].map(
      (i) =>
        a.transform.rotation[i] + wrapAngle(b.transform.rotation[i] - a.transform.rotation[i]) * s,
    ) as Vec3,
    scale: [0, 1, 2].map((i) => lerp(a.transform.scale[i], b.transform.scale[i], s)) as Vec3,
  };
  return facing(out, a);
}

export function sampleObjectRoute(object: SceneObject, count = 80, duration = 6): Vec3[] {
  const path = objectPath(object);
  if (!path || path.keyframes.length === 0) return [[...object.transform.position] as Vec3];
  const keys = path.keyframes;
  if (keys.length === 1 || count < 2) return [[...keys[0].transform.position] as Vec3];
  const tl = pathTimeline(path, duration);
  const a = keys[0].time;
  const b = keys[keys.length - 1].time;
  return Array.from({ length: count }, (_, i) =>
    routePositionAt(path, tl, a + ((b - a) * i) / (count - 1)),
  );
}

export interface ObjectActionState {
  actionPresetId: string | null;
  animationTimeSeconds: number;
  holdingPointIndex: number | null;
}

export function objectActionAt(object: SceneObject, time: number, duration = 6): ObjectActionState {
  const t = clamp(isFiniteNumber(time) ? time : 0, 0, 1);
  const seconds = t * duration;
  const rigAction = object.characterRig?.actionPresetId ?? null;
  const path = objectPath(object);
  const keys = path?.keyframes ?? [];
  if (keys.length === 0)
    return { actionPresetId: rigAction, animationTimeSeconds: seconds, holdingPointIndex: null };
  if (keys.length === 1)
    return {
      actionPresetId: keys[0].actionPresetId,
      animationTimeSeconds: seconds,
      holdingPointIndex: null,
    };
  const tl = pathTimeline(path!, duration);
  if (!tl) {
    const { x } = legacySegment(
      keys.map((k) => k.time),
      t,
    );
    return {
      actionPresetId: keys[x].actionPresetId,
      animationTimeSeconds: seconds,
      holdingPointIndex: null,
    };
  }
  const state = motionStateAt(tl, t);
  const k = state.holdingPointIndex;
  if (k !== null) {
    const held = keys[k];
    if (held.holdAction === "stand")
      return { actionPresetId: null, animationTimeSeconds: 0, holdingPointIndex: k };
    if (held.holdAction === "custom")
      return {
        actionPresetId: held.holdActionPresetId,
        animationTimeSeconds: Math.max(0, seconds - tl.arrivals[k] * duration),
        holdingPointIndex: k,
      };
    return {
      actionPresetId: keys[Math.max(0, k - 1)].actionPresetId,
      animationTimeSeconds: seconds,
      holdingPointIndex: k,
    };
  }
  return {
    actionPresetId: keys[state.segment].actionPresetId,
    animationTimeSeconds: seconds,
    holdingPointIndex: null,
  };
}

export function objectRouteSpeed(object: SceneObject, t: number, duration = 6): number {
  const a = objectTransformAt(object, clamp(t - 0.002, 0, 1), duration).position;
  const b = objectTransformAt(object, clamp(t + 0.002, 0, 1), duration).position;
  return distance(a, b) / 0.004;
}

/** The point a new character route point goes to, and the times of the route with it. */
export function nextCharacterRoutePoint(object: SceneObject): {
  position: Vec3;
  rotation: Vec3;
  scale: Vec3;
} {
  const keys = objectPath(object)?.keyframes ?? [];
  const lastT = keys.length > 0 ? keys[keys.length - 1].transform : object.transform;
  if (keys.length === 0) return copyTransform(object.transform);
  let dir: [number, number];
  if (keys.length >= 2) {
    const d = sub(lastT.position, keys[keys.length - 2].transform.position);
    dir = [d[0], d[2]];
  } else {
    dir = [Math.sin(lastT.rotation[1]), Math.cos(lastT.rotation[1])];
  }
  const l = Math.hypot(dir[0], dir[1]);
  if (l > 0) dir = [dir[0] / l, dir[1] / l];
  return {
    position: round3([
      lastT.position[0] + dir[0] * 1.5,
      lastT.position[1],
      lastT.position[2] + dir[1] * 1.5,
    ]),
    rotation: [...lastT.rotation] as Vec3,
    scale: [...lastT.scale] as Vec3,
  };
}
