// What a camera looks at while it tracks an object, how that point is smoothed, and how routes
// and camera eyes stay out of solid props and above the ground.
import { normalizeBodyPart, normalizeFollowMode } from "./poses";
import {
  cameraPath,
  cameraPathTimeline,
  cameraPoseAt,
  objectPath,
  objectTransformAt,
} from "./paths";
import { motionStateAt } from "./motionTimeline";
import type {
  CameraSnapshot,
  DirectorCamera,
  SceneObject,
  SceneSettings,
  Transform,
} from "./records";
import { objectFocusPoint } from "./records";
import { clamp, lengthSq, lerp3, round3, sub, type Vec3 } from "./vec";

export type ResolveBodyPart = (object: SceneObject, bodyPart: string) => Vec3 | null;

export interface TrackingInfo {
  target: Vec3;
  followMode: "immediate" | "smooth";
  stabilizationEnabled: boolean;
}

type TrackCamera = Pick<
  DirectorCamera,
  "id" | "motionPath" | "target" | "targetMode" | "targetObjectId" | "fov" | "transform"
>;

function trackedPoint(
  objects: readonly SceneObject[],
  id: string | null,
  bodyPart: string,
  t: number,
  duration: number,
  resolve?: ResolveBodyPart,
): Vec3 | null {
  if (!id) return null;
  const object = objects.find((o) => o.id === id);
  if (!object) return null;
  const moved: SceneObject = { ...object, transform: objectTransformAt(object, t, duration) };
  const part = resolve ? resolve(moved, bodyPart) : null;
  return part ?? objectFocusPoint(moved);
}

const smoothstep = (e: number) => e * e * (3 - 2 * e);

export function trackingInfoAt(
  camera: TrackCamera,
  objects: readonly SceneObject[],
  time: number,
  resolveBodyPart?: ResolveBodyPart,
): TrackingInfo | null {
  const path = cameraPath(camera);
  const keys = path.keyframes;
  const t = clamp(Number.isFinite(time) ? time : 0, 0, 1);
  const duration = path.duration;
  if (keys.length === 0) {
    if (camera.targetMode !== "object") return null;
    const target = trackedPoint(
      objects,
      camera.targetObjectId,
      "center",
      t,
      duration,
      resolveBodyPart,
    );
    return target ? { target, followMode: "immediate", stabilizationEnabled: false } : null;
  }
  const info = keys.map((k) => {
    const point =
      k.targetMode === "object"
        ? trackedPoint(
            objects,
            k.targetObjectId,
            normalizeBodyPart(k.targetBodyPart),
            t,
            duration,
            resolveBodyPart,
          )
        : null;
    return {
      tracked: point !== null,
      target: point ?? ([...k.target] as Vec3),
      followMode: normalizeFollowMode(k.targetFollowMode),
      stabilizationEnabled: k.targetStabilizationEnabled === true,
    };
  });
  const strip = (i: (typeof info)[number]): TrackingInfo | null =>
    i.tracked
      ? { target: i.target, followMode: i.followMode, stabilizationEnabled: i.stabilizationEnabled }
      : null;
  if (keys.length === 1 || t <= keys[0].time) return strip(info[0]);
  if (t >= keys[keys.length - 1].time) return strip(info[info.length - 1]);
  const tl = cameraPathTimeline(path);
  let segment: number;
  let s: number;
  if (tl) {
    const state = motionStateAt(tl, t);
    segment = state.segment;
    s = state.local;
  } else {
    segment = 0;
    while (segment < keys.length - 2 && t > keys[segment + 1].time) segment++;
    const local = clamp(
      (t - keys[segment].time) / Math.max(0.000001, keys[segment + 1].time - keys[segment].time),
      0,
      1,
    );
    s = path.easing === "linear" ? local : smoothstep(local);
  }
  const a = info[segment];
  const b = info[segment + 1];
  if (!a.tracked && !b.tracked) return null;
  const from = a.tracked ? a : b;
  return {
    target: round3(lerp3(a.target, b.target, s)),
    followMode: from.followMode,
    stabilizationEnabled: from.stabilizationEnabled,
  };
}

export const trackingTargetAt = (
  camera: TrackCamera,
  objects: readonly SceneObject[],
  t: number,
  resolveBodyPart?: ResolveBodyPart,
): Vec3 | null => trackingInfoAt(camera, objects, t, resolveBodyPart)?.target ?? null;

// ---- collision ----

interface Box {
  min: Vec3;
  max: Vec3;
}

/** The visible props without route keyframes stand in the way, as boxes of their placement. */
function obstacleBoxes(objects: readonly SceneObject[], except?: string): Box[] {
  const out: Box[] = [];
  for (const o of objects) {
    if (o.id === except || o.kind !== "prop" || !o.visible) continue;
    if ((objectPath(o)?.keyframes.length ?? 0) > 0) continue;
    const [x, y, z] = o.transform.position;
    const [sx, sy, sz] = o.transform.scale.map((v) => Math.max(0.05, Math.abs(v)));
    const h = o.geometryType === "sphere" ? 1 : 1.2;
    out.push({
      min: [x - 0.55 * sx, y, z - 0.55 * sz],
      max: [x + 0.55 * sx, y + sy * h, z + 0.55 * sz],
    });
  }
  return out;
}

export function collideObjectTransform(
  object: SceneObject,
  transform: Transform,
  sceneSettings: Pick<SceneSettings, "pathCollisionEnabled" | "groundHeight"> | null | undefined,
  objects: readonly SceneObject[],
): Transform {
  if (!sceneSettings?.pathCollisionEnabled) return transform;
  const p: Vec3 = [...transform.position] as Vec3;
  if (object.kind === "character") p[1] = sceneSettings.groundHeight;
  for (const box of obstacleBoxes(objects, object.id)) {
    const lo = [box.min[0] - 0.32, box.min[2] - 0.32];
    const hi = [box.max[0] + 0.32, box.max[2] + 0.32];
    if (!(p[0] > lo[0] && p[0] < hi[0] && p[2] > lo[1] && p[2] < hi[1])) continue;
    const faces: [number, number][] = [
      [0, lo[0]],
      [0, hi[0]],
      [2, lo[1]],
      [2, hi[1]],
    ];
    let best = faces[0];
    for (const f of faces) if (Math.abs(p[f[0]] - f[1]) < Math.abs(p[best[0]] - best[1])) best = f;
    p[best[0]] = best[1];
  }
  return { ...transform, position: p };
}

export function collideCameraPoint(
  point: readonly number[],
  sceneSettings: Pick<SceneSettings, "pathCollisionEnabled" | "groundHeight"> | null | undefined,
  objects: readonly SceneObject[],
): Vec3 {
  const p: Vec3 = [point[0], point[1], point[2]];
  if (!sceneSettings?.pathCollisionEnabled) return p;
  const floor = sceneSettings.groundHeight + 0.18;
  p[1] = Math.max(p[1], floor);
  for (const box of obstacleBoxes(objects)) {
    const lo = box.min.map((v) => v - 0.18);
    const hi = box.max.map((v) => v + 0.18);
    if (![0, 1, 2].every((i) => p[i] > lo[i] && p[i] < hi[i])) continue;
    const faces: [number, number][] = [
      [0, lo[0]],
      [0, hi[0]],
      [1, lo[1]],
      [1, hi[1]],
      [2, lo[2]],
      [2, hi[2]],
    ].filter(([axis, v]) => axis !== 1 || v >= floor) as [number, number][];
    let best: [number, number] | null = null;
    for (const f of faces)
      if (!best || Math.abs(p[f[0]] - f[1]) < Math.abs(p[best[0]] - best[1])) best = f;
    if (best) p[best[0]] = best[1];
  }
  return p;
}

// ---- the camera's view ----

export function cameraViewAt(
  camera: TrackCamera,
  objects: readonly SceneObject[],
  t: number,
  sceneSettings?: Pick<SceneSettings, "pathCollisionEnabled" | "groundHeight"> | null,
  resolveBodyPart?: ResolveBodyPart,
): CameraSnapshot {
  const path = cameraPath(camera);
  let pose: CameraSnapshot;
  if (path.keyframes.length >= 2) pose = cameraPoseAt(camera, t);
  else {
    const body = camera.transform.position;
    const d = sub(camera.target, body);
    const len = Math.sqrt(lengthSq(d));
    const dir: Vec3 = len > 0 ? [d[0] / len, d[1] / len, d[2] / len] : [0, 0, -1];
    pose = {
      fov: camera.fov,
      position: [body[0] + dir[0] * 1.82, body[1] + dir[1] * 1.82, body[2] + dir[2] * 1.82],
      target: [...camera.target] as Vec3,
    };
  }
  let tracking = objects;
  if (sceneSettings?.pathCollisionEnabled) {
    tracking = objects.map((o) =>
      (objectPath(o)?.keyframes.length ?? 0) > 0
        ? o
        : {
            ...o,
            transform: collideObjectTransform(
              o,
              objectTransformAt(o, t, path.duration),
              sceneSettings,
              objects,
            ),
          },
    );
  }
  const eye = sceneSettings
    ? collideCameraPoint(pose.position, sceneSettings, objects)
    : pose.position;
  const target = trackingTargetAt(camera, tracking, t, resolveBodyPart);
  return { fov: pose.fov, position: eye, target: target ?? pose.target };
}

export interface SmoothingState {
  cameraId: string | null;
  initialized: boolean;
  lastProgress: number;
  target: Vec3;
}
export const createSmoothingState = (): SmoothingState => ({
  cameraId: null,
  initialized: false,
  lastProgress: 0,
  target: [0, 0, 0],
});

/**
 * The view with its look-at point eased towards the tracked target. A jump (a step back, or
 * forward by more than a second of the shot) snaps: slow machines step the playback by large
 * fractions of a short path every frame, and must still be smoothed.
 */
export function smoothedCameraView(input: {
  camera: TrackCamera;
  objects: readonly SceneObject[];
  progress: number;
  sceneSettings?: Pick<SceneSettings, "pathCollisionEnabled" | "groundHeight"> | null;
  resolveBodyPart?: ResolveBodyPart;
  smoothingState: SmoothingState;
}): CameraSnapshot {
  const { camera, objects, progress, smoothingState: state } = input;
  const view = cameraViewAt(camera, objects, progress, input.sceneSettings, input.resolveBodyPart);
  const info = trackingInfoAt(camera, objects, progress, input.resolveBodyPart);
  const goal = view.target;
  const duration = cameraPath(camera).duration;
  const dp = progress - state.lastProgress;
  const elapsed = Math.max(0, dp * duration);
  const jump = dp < -0.0001 || dp * duration > 1;
  const stillEdit = Math.abs(dp) <= 0.000001 && lengthSq(sub(state.target, goal)) > 0.00000001;
  const smoothing = !!info && (info.followMode === "smooth" || info.stabilizationEnabled);
  if (!smoothing || !state.initialized || state.cameraId !== camera.id || jump || stillEdit) {
    state.target = [...goal] as Vec3;
    state.initialized = true;
  } else if (elapsed > 0) {
    const rate = info!.stabilizationEnabled ? 2.4 : 6;
    const f = 1 - Math.exp(-rate * elapsed);
    state.target = lerp3(state.target, goal, f);
  }
  state.cameraId = camera.id;
  state.lastProgress = progress;
  return smoothing ? { ...view, target: [...state.target] as Vec3 } : view;
}
