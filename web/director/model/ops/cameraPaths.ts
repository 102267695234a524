// A camera's path: its keyframes added, inserted, recorded from a view, edited, reordered, moved
// and replaced. Each operation tells, beside the scene, which keyframe it chose and where the
// playback position goes, for the editor to follow.
import { cameraPath, cameraPoseAt, normalizeCameraMotionPath, respace, triple } from "../paths";
import { clampOr, LIMITS } from "../project";
import type {
  CameraKeyframe,
  CameraMotionPath,
  CameraSnapshot,
  DirectorCamera,
  DirectorProject,
} from "../records";
import { clamp, isFiniteNumber, round, round3 } from "../vec";
import { mapIf, nextMotionKeyId, sameValue, withCameras } from "./shared";

/** What a path edit asks of the editor beside the scene. */
export interface PathOutcome {
  /** The keyframe made or edited (the one an adding operation answers with). */
  made?: string | null;
  /** The keyframe to select (null: none); absent: the selection stays. */
  select?: string | null;
  /** The playback position to go to. */
  progress?: number;
  /** Playback stops. */
  stop?: boolean;
}
export interface PathEdit extends PathOutcome {
  project: DirectorProject;
}
type CameraPathChange = (PathOutcome & { path: CameraMotionPath }) | null;

/** A camera's path edit: the path made sound, the camera replaced only when it changed. */
export function editCameraPath(
  p: DirectorProject,
  cameraId: string,
  fn: (path: CameraMotionPath, camera: DirectorCamera) => CameraPathChange,
): PathEdit | null {
  const camera = p.cameras.find((c) => c.id === cameraId);
  if (!camera) return null;
  const result = fn(cameraPath(camera), camera);
  if (!result) return null;
  const { path: raw, ...outcome } = result;
  const path = normalizeCameraMotionPath(raw, camera.target, camera);
  const nextCamera = sameValue(path, camera.motionPath) ? camera : { ...camera, motionPath: path };
  const project = withCameras(
    p,
    mapIf(
      p.cameras,
      (c) => c.id === cameraId,
      () => nextCamera,
    ),
  );
  return { project, ...outcome };
}

/** A keyframe looking as the camera does now (or as `view`), at `time`. */
export const defaultKeyframe = (
  id: string,
  time: number,
  camera: DirectorCamera,
  view?: CameraSnapshot,
): CameraKeyframe => ({
  id,
  time,
  position: round3(view?.position ?? camera.transform.position),
  target: round3(view?.target ?? camera.target),
  fov: clampOr(view?.fov ?? camera.fov, LIMITS.fov, 50),
  targetMode: camera.targetMode === "object" ? "object" : "manual",
  targetObjectId: camera.targetMode === "object" ? camera.targetObjectId : null,
  targetBodyPart: "center",
  targetFollowMode: "immediate",
  targetStabilizationEnabled: false,
  pointBehavior: "pass",
  holdSeconds: 0,
});

// A keyframe added at the end of a path with no time of its own: the path's keyframes are spread
// evenly again, and the new one is selected at its place with playback stopped.
const atEnd = (path: CameraMotionPath, keyframe: CameraKeyframe): CameraPathChange => {
  const keyframes = respace([...path.keyframes, keyframe]);
  return {
    path: { ...path, keyframes },
    made: keyframe.id,
    select: keyframe.id,
    progress: keyframes[keyframes.length - 1].time,
    stop: true,
  };
};

/** A keyframe where the camera is now, at the end of its path. */
export const addCameraKeyframe = (p: DirectorProject, cameraId: string) =>
  editCameraPath(p, cameraId, (path, camera) =>
    atEnd(path, defaultKeyframe(nextMotionKeyId(cameraId, path.keyframes), 1, camera)),
  );

/** A keyframe halfway between `keyframeId` and the next one, where the path passes there. */
export const insertCameraKeyframeAfter = (
  p: DirectorProject,
  cameraId: string,
  keyframeId: string,
) =>
  editCameraPath(p, cameraId, (path, camera) => {
    const i = path.keyframes.findIndex((k) => k.id === keyframeId);
    if (i < 0 || i >= path.keyframes.length - 1) return null;
    const a = path.keyframes[i];
    const b = path.keyframes[i + 1];
    const time = (a.time + b.time) / 2;
    const pose = cameraPoseAt({ ...camera, motionPath: path }, time);
    const sameObject =
      a.targetMode === "object" &&
      b.targetMode === "object" &&
      a.targetObjectId === b.targetObjectId &&
      !!a.targetObjectId;
    const id = nextMotionKeyId(cameraId, path.keyframes);
    const keyframe: CameraKeyframe = {
      id,
      time,
      position: round3(pose.position),
      target: round3(pose.target),
      fov: round(pose.fov),
      targetMode: sameObject ? "object" : "manual",
      targetObjectId: sameObject ? a.targetObjectId : null,
      targetBodyPart:
        sameObject && a.targetBodyPart === b.targetBodyPart ? a.targetBodyPart : "center",
      targetFollowMode:
        a.targetFollowMode === b.targetFollowMode ? a.targetFollowMode : "immediate",
      targetStabilizationEnabled:
        a.targetStabilizationEnabled === b.targetStabilizationEnabled
          ? a.targetStabilizationEnabled
          : false,
      pointBehavior: "pass",
      holdSeconds: 0,
    };
    const keyframes = [...path.keyframes.slice(0, i + 1), keyframe, ...path.keyframes.slice(i + 1)];
    return { path: { ...path, keyframes }, made: id, select: id, progress: time, stop: true };
  });

/**
 * A view recorded on the path: into `editKeyframeId` when the path has it, else as a new
 * keyframe at `time` (0..1) or, without a time, at the end. Recording at a time keeps playing.
 */
export const recordCameraSnapshot = (
  p: DirectorProject,
  cameraId: string,
  snapshot: CameraSnapshot,
  editKeyframeId: string | null = null,
  time: number | null = null,
) =>
  editCameraPath(p, cameraId, (path, camera) => {
    const edited = editKeyframeId ? path.keyframes.find((k) => k.id === editKeyframeId) : undefined;
    if (edited) {
      const keyframes = path.keyframes.map((k) =>
        k === edited
          ? {
              ...k,
              position: triple(snapshot.position, k.position),
              target: triple(snapshot.target, k.target),
              fov: clampOr(snapshot.fov, LIMITS.fov, k.fov),
            }
          : k,
      );
      return {
        path: { ...path, keyframes },
        made: edited.id,
        select: edited.id,
        progress: edited.time,
        stop: !isFiniteNumber(time),
      };
    }
    const id = nextMotionKeyId(cameraId, path.keyframes);
    const view = {
      fov: snapshot.fov,
      position: triple(snapshot.position, camera.transform.position),
      target: triple(snapshot.target, camera.target),
    };
    if (isFiniteNumber(time)) {
      const at = clamp(time, 0, 1);
      const keyframes = [...path.keyframes, defaultKeyframe(id, at, camera, view)];
      return { path: { ...path, keyframes }, made: id, select: id, progress: at };
    }
    return atEnd(path, defaultKeyframe(id, 1, camera, view));
  });

/** Whether an edit of these fields makes the path's timing the user's own. */
export const speedModeSwitch = (path: { speedMode?: string }, patch: Record<string, unknown>) =>
  "time" in patch || (!path.speedMode && ("pointBehavior" in patch || "holdSeconds" in patch));

export const updateCameraKeyframe = (
  p: DirectorProject,
  cameraId: string,
  keyframeId: string,
  patch: Partial<CameraKeyframe>,
) =>
  editCameraPath(p, cameraId, (path) => {
    const k = path.keyframes.find((x) => x.id === keyframeId);
    if (!k) return null;
    const merged = {
      ...k,
      ...patch,
      id: k.id,
      position: patch.position ?? k.position,
      target: patch.target ?? k.target,
    };
    const next = { ...path, keyframes: path.keyframes.map((x) => (x === k ? merged : x)) };
    if (speedModeSwitch(path, patch as Record<string, unknown>)) next.speedMode = "custom";
    return { path: next };
  });

/** A keyframe gone, the rest spread evenly; the one in its place (or the last) is selected. */
export const deleteCameraKeyframe = (p: DirectorProject, cameraId: string, keyframeId: string) =>
  editCameraPath(p, cameraId, (path) => {
    const i = path.keyframes.findIndex((k) => k.id === keyframeId);
    // An unknown id changes nothing: respacing would erase custom times for no reason.
    if (i < 0) return null;
    const keyframes = respace(path.keyframes.filter((_, j) => j !== i));
    const chosen = keyframes[Math.min(i, keyframes.length - 1)] ?? null;
    return {
      path: { ...path, keyframes },
      select: chosen?.id ?? null,
      progress: chosen?.time ?? 0,
      stop: true,
    };
  });

/** A keyframe moved `step` places along the path (within it), the keyframes spread evenly. */
export const moveCameraKeyframe = (
  p: DirectorProject,
  cameraId: string,
  keyframeId: string,
  step: number,
) =>
  editCameraPath(p, cameraId, (path) => {
    const i = path.keyframes.findIndex((k) => k.id === keyframeId);
    if (i < 0) return null;
    const j = clamp(i + Math.trunc(isFiniteNumber(step) ? step : 0), 0, path.keyframes.length - 1);
    if (j === i) return null;
    const list = path.keyframes.filter((_, x) => x !== i);
    list.splice(j, 0, path.keyframes[i]);
    const keyframes = respace(list);
    return { path: { ...path, keyframes }, progress: keyframes[j].time, stop: true };
  });

/** The given keyframes (positions and targets alike) moved by `delta`. */
export function translateCameraKeyframes(
  p: DirectorProject,
  cameraId: string,
  keyframeIds: readonly string[],
  delta: readonly number[],
): PathEdit | null {
  const d = [0, 1, 2].map((i) => (isFiniteNumber(delta?.[i]) ? delta[i] : 0));
  if (keyframeIds.length === 0 || d.every((v) => Math.abs(v) <= 0.000001)) return null;
  const chosen = new Set(keyframeIds);
  return editCameraPath(p, cameraId, (path) => {
    if (!path.keyframes.some((k) => chosen.has(k.id))) return null;
    const keyframes = path.keyframes.map((k) =>
      chosen.has(k.id)
        ? {
            ...k,
            position: round3([0, 1, 2].map((i) => k.position[i] + d[i])),
            target: round3([0, 1, 2].map((i) => k.target[i] + d[i])),
          }
        : k,
    );
    return { path: { ...path, keyframes }, stop: true };
  });
}

/** The path's keyframes (and duration) replaced; the first is selected at the start. */
export const replaceCameraKeyframes = (
  p: DirectorProject,
  cameraId: string,
  keyframes: Partial<CameraKeyframe>[],
  duration?: number,
) =>
  editCameraPath(p, cameraId, (path, camera) => {
    const next = normalizeCameraMotionPath(
      { ...path, keyframes, ...(duration !== undefined ? { duration } : {}) },
      camera.target,
      camera,
    );
    return { path: next, select: next.keyframes[0]?.id ?? null, progress: 0, stop: true };
  });

export const updateCameraPath = (
  p: DirectorProject,
  cameraId: string,
  patch: Partial<CameraMotionPath> | { keyframes?: Partial<CameraKeyframe>[] },
) =>
  editCameraPath(p, cameraId, (path) => ({
    path: { ...path, ...(patch as Partial<CameraMotionPath>) },
  }));
