// An object's route: keyframes added where the object stands, route points walked on from the
// last, keyframes inserted, edited and deleted. As with a camera's path, each operation tells
// which keyframe it made or chose and where playback goes.
import {
  cameraPath,
  nextCharacterRoutePoint,
  normalizeObjectMotionPath,
  objectPath,
  objectTransformAt,
} from "../paths";
import type {
  DirectorProject,
  ObjectMotionKeyframe,
  ObjectMotionPath,
  SceneObject,
  Transform,
} from "../records";
import { clamp, isFiniteNumber, round3, type Vec3 } from "../vec";
import type { PathEdit, PathOutcome } from "./cameraPaths";
import { speedModeSwitch } from "./cameraPaths";
import { mapIf, nextMotionKeyId, patchTransform, sameValue, withObjects } from "./shared";

type ObjectPathChange = (PathOutcome & { path: ObjectMotionPath }) | null;

/** An object's route edit (characters and props only): the route made sound, the object replaced only when it changed. */
export function editObjectPath(
  p: DirectorProject,
  objectId: string,
  fn: (path: ObjectMotionPath, object: SceneObject) => ObjectPathChange,
): PathEdit | null {
  const object = p.objects.find((o) => o.id === objectId);
  if (!object || (object.kind !== "character" && object.kind !== "prop")) return null;
  const current = objectPath(object) ?? normalizeObjectMotionPath(null, object.transform);
  const result = fn(current, object);
  if (!result) return null;
  const { path: raw, ...outcome } = result;
  const path = normalizeObjectMotionPath(raw, object.transform);
  const next = sameValue(path, object.motionPath) ? object : { ...object, motionPath: path };
  return {
    project: withObjects(
      p,
      mapIf(
        p.objects,
        (o) => o.id === objectId,
        () => next,
      ),
    ),
    ...outcome,
  };
}

/** The timeline's length: the active camera's path (6 s without one). */
export const activeDuration = (p: DirectorProject) => {
  const cam = p.cameras.find((c) => c.id === p.activeCameraId);
  return cam ? cameraPath(cam).duration : 6;
};

const copyTransform = (t: Transform): Transform => ({
  position: [...t.position] as Vec3,
  rotation: [...t.rotation] as Vec3,
  scale: [...t.scale] as Vec3,
});

/** A keyframe of where the object stands now at `t` (0..1); one already that close takes it. */
export const addObjectKeyframe = (p: DirectorProject, objectId: string, t: number) =>
  editObjectPath(p, objectId, (path, object) => {
    const time = clamp(isFiniteNumber(t) ? t : 0, 0, 1);
    const rigAction = object.characterRig?.actionPresetId ?? null;
    const near = path.keyframes.find((k) => Math.abs(k.time - time) <= 0.005);
    const transform = copyTransform(object.transform);
    if (near)
      return {
        path: {
          ...path,
          keyframes: path.keyframes.map((k) =>
            k === near ? { ...k, transform, actionPresetId: k.actionPresetId || rigAction } : k,
          ),
        },
        made: near.id,
      };
    const id = nextMotionKeyId(objectId, path.keyframes);
    const keyframe: ObjectMotionKeyframe = {
      id,
      time,
      transform,
      actionPresetId: rigAction,
      facingMode: object.kind === "character" ? "path" : "manual",
      pointBehavior: "pass",
      holdSeconds: 0,
      holdAction: "current",
      holdActionPresetId: null,
    };
    return { path: { ...path, keyframes: [...path.keyframes, keyframe] }, made: id };
  });

/** A character's next route point, a step on from its last; the points spread evenly over time. */
export function addRoutePoint(p: DirectorProject, objectId: string): PathEdit | null {
  if (p.objects.find((o) => o.id === objectId)?.kind !== "character") return null;
  return editObjectPath(p, objectId, (path, o) => {
    const id = nextMotionKeyId(objectId, path.keyframes);
    const n = path.keyframes.length;
    const point: ObjectMotionKeyframe = {
      id,
      time: 1,
      transform: nextCharacterRoutePoint({ ...o, motionPath: path }),
      actionPresetId: o.characterRig?.actionPresetId ?? null,
      facingMode: "path",
      pointBehavior: "pass",
      holdSeconds: 0,
      holdAction: "current",
      holdActionPresetId: null,
    };
    const keyframes =
      n === 0
        ? [{ ...point, time: 0 }]
        : [...path.keyframes.map((k, i) => (k.time === i / n ? k : { ...k, time: i / n })), point];
    return {
      path: { ...path, keyframes },
      made: id,
      select: id,
      progress: keyframes[keyframes.length - 1].time,
      stop: true,
    };
  });
}

/** A keyframe halfway between `keyframeId` and the next, where the route passes then. */
export function insertObjectKeyframeAfter(
  p: DirectorProject,
  objectId: string,
  keyframeId: string,
): PathEdit | null {
  return editObjectPath(p, objectId, (path, object) => {
    const i = path.keyframes.findIndex((k) => k.id === keyframeId);
    if (i < 0 || i >= path.keyframes.length - 1) return null;
    const a = path.keyframes[i];
    const time = (a.time + path.keyframes[i + 1].time) / 2;
    const t = objectTransformAt({ ...object, motionPath: path }, time, activeDuration(p));
    const id = nextMotionKeyId(objectId, path.keyframes);
    const keyframe: ObjectMotionKeyframe = {
      id,
      time,
      transform: {
        position: round3(t.position),
        rotation: round3(t.rotation),
        scale: round3(t.scale),
      },
      actionPresetId: a.actionPresetId,
      facingMode: a.facingMode,
      pointBehavior: "pass",
      holdSeconds: 0,
      holdAction: "current",
      holdActionPresetId: null,
    };
    const keyframes = [...path.keyframes.slice(0, i + 1), keyframe, ...path.keyframes.slice(i + 1)];
    return { path: { ...path, keyframes }, made: id, select: id };
  });
}

export interface ObjectKeyframePatch {
  actionPresetId?: string | null;
  facingMode?: "path" | "manual" | null;
  pointBehavior?: "hold" | "pass" | null;
  holdSeconds?: number;
  holdAction?: "stand" | "custom" | "current" | null;
  holdActionPresetId?: string | null;
  time?: number;
  transform?: Partial<Transform>;
}

/** A route keyframe's fields, each made sound; a time of its own makes the timing custom. */
export const updateObjectKeyframe = (
  p: DirectorProject,
  objectId: string,
  keyframeId: string,
  patch: ObjectKeyframePatch,
) =>
  editObjectPath(p, objectId, (path) => {
    const k = path.keyframes.find((x) => x.id === keyframeId);
    if (!k) return null;
    const next: ObjectMotionKeyframe = { ...k };
    if ("actionPresetId" in patch) next.actionPresetId = patch.actionPresetId ?? null;
    if ("facingMode" in patch) next.facingMode = patch.facingMode === "path" ? "path" : "manual";
    if ("pointBehavior" in patch)
      next.pointBehavior = patch.pointBehavior === "hold" ? "hold" : "pass";
    if ("holdSeconds" in patch)
      next.holdSeconds = isFiniteNumber(patch.holdSeconds) ? Math.max(0, patch.holdSeconds) : 0;
    if ("holdAction" in patch) next.holdAction = patch.holdAction ?? "current";
    if ("holdActionPresetId" in patch) next.holdActionPresetId = patch.holdActionPresetId ?? null;
    if ("time" in patch && isFiniteNumber(patch.time)) next.time = clamp(patch.time, 0, 1);
    if (patch.transform) next.transform = patchTransform(k.transform, patch.transform);
    const p2: ObjectMotionPath = {
      ...path,
      keyframes: path.keyframes.map((x) => (x === k ? next : x)),
    };
    if (speedModeSwitch(path, patch as Record<string, unknown>)) p2.speedMode = "custom";
    return { path: p2 };
  });

export const updateObjectPath = (
  p: DirectorProject,
  objectId: string,
  patch: Partial<ObjectMotionPath>,
) => editObjectPath(p, objectId, (path) => ({ path: { ...path, ...patch } }));

/** A route keyframe gone; null when the route has no such keyframe. */
export const deleteObjectKeyframe = (p: DirectorProject, objectId: string, keyframeId: string) =>
  editObjectPath(p, objectId, (path) =>
    path.keyframes.some((k) => k.id === keyframeId)
      ? { path: { ...path, keyframes: path.keyframes.filter((k) => k.id !== keyframeId) } }
      : null,
  );
