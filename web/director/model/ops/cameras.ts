// Cameras: shots with their bodies on the stage, the camera automatic motion makes when the scene
// has none, captures and camera edits.
import { normalizeCameraMotionPath, triple } from "../paths";
import { clampOr, LIMITS } from "../project";
import {
  cameraBodyFromView,
  nextNumberedId,
  numberedName,
  type CameraCapture,
  type CameraSnapshot,
  type DirectorCamera,
  type DirectorProject,
  type SceneObject,
  type Transform,
} from "../records";
import { round, round3, type Vec3 } from "../vec";
import { ids, mapIf, patchTransform, sameValue, withCameras, withObjects } from "./shared";

/**
 * A new camera with its body, made the active one: looking as `snapshot` does, else from the
 * next place of the row behind the stage. The id made is the camera's; `bodyId` is its body's.
 */
export function addCameraShot(
  p: DirectorProject,
  snapshot?: CameraSnapshot,
): { project: DirectorProject; id: string; bodyId: string } {
  const c = p.cameras.length + 1;
  const id = nextNumberedId(ids(p.cameras), "cam_", c);
  const view = snapshot
    ? {
        ...snapshot,
        fov: clampOr(snapshot.fov, LIMITS.fov, 50),
        position: triple(snapshot.position, [0, 1.55, 5.4]),
        target: triple(snapshot.target, [0, 1.05, 0]),
      }
    : null;
  const body: Vec3 = view ? cameraBodyFromView(view) : [round(1.2 * c), 2.2, 9];
  const transform: Transform = { position: body, rotation: [0, 0, 0], scale: [1, 1, 1] };
  const camera: DirectorCamera = {
    id,
    name: numberedName("机位", c),
    fov: view?.fov ?? 50,
    transform,
    targetMode: "manual",
    target: view ? round3(view.target) : [0, 1.2, 0],
    targetObjectId: null,
    lastCaptureUrl: null,
    captures: [],
    motionPath: normalizeCameraMotionPath(undefined),
  };
  const body3d: SceneObject = {
    id: nextNumberedId(ids(p.objects), "cam_object_", c),
    name: camera.name,
    kind: "camera",
    visible: true,
    locked: false,
    transform,
    color: "#ffffff",
    linkedCameraId: id,
  };
  return {
    project: {
      ...p,
      cameras: [...p.cameras, camera],
      objects: [...p.objects, body3d],
      activeCameraId: id,
    },
    id,
    bodyId: body3d.id,
  };
}

/**
 * The camera automatic motion drives: the active one (else the first, made active), or, in a
 * scene without cameras, a virtual one without a body looking as `snapshot` does.
 */
export function motionCamera(p: DirectorProject, snapshot?: CameraSnapshot) {
  if (p.cameras.length > 0) {
    const id = p.cameras.find((c) => c.id === p.activeCameraId)?.id ?? p.cameras[0].id;
    return { project: p.activeCameraId === id ? p : { ...p, activeCameraId: id }, id };
  }
  const id = nextNumberedId([], "motion_cam_", 1);
  const view = snapshot ?? {
    fov: 50,
    position: [0, 1.55, 5.4] as Vec3,
    target: [0, 1.05, 0] as Vec3,
  };
  const camera: DirectorCamera = {
    id,
    name: "自动运镜镜头",
    fov: clampOr(view.fov, LIMITS.fov, 50),
    transform: { position: cameraBodyFromView(view), rotation: [0, 0, 0], scale: [1, 1, 1] },
    targetMode: "manual",
    target: round3(view.target),
    targetObjectId: null,
    lastCaptureUrl: null,
    captures: [],
    motionPath: normalizeCameraMotionPath(undefined),
    isVirtual: true,
  };
  return { project: { ...p, cameras: [camera], activeCameraId: id }, id };
}

/**
 * Stored captures added to a camera (null: the active one, else the first), numbered on from its
 * largest index; captures without a stored address (or only an inline one) are left out.
 */
export function addCaptures(
  p: DirectorProject,
  cameraId: string | null,
  captures: readonly Pick<CameraCapture, "url" | "storageKey">[] | null | undefined,
): DirectorProject {
  const list = (captures ?? []).filter(
    (c) => c && typeof c.url === "string" && c.url && !c.url.startsWith("data:"),
  );
  if (list.length === 0) return p;
  const camera =
    (cameraId ? p.cameras.find((c) => c.id === cameraId) : null) ??
    (cameraId ? undefined : (p.cameras.find((c) => c.id === p.activeCameraId) ?? p.cameras[0]));
  if (!camera) return p;
  // Numbered on from the largest index: counting would reuse the number of a deleted one.
  let index = camera.captures.reduce((m, c) => Math.max(m, c.index), 0);
  const added = list.map((c) => {
    index += 1;
    const two = String(index).padStart(2, "0");
    return {
      id: `${camera.id}-capture-${two}`,
      index,
      name: `${camera.name}-截图${two}`,
      url: c.url,
      storageKey: c.storageKey,
    };
  });
  return withCameras(
    p,
    mapIf(
      p.cameras,
      (c) => c.id === camera.id,
      (c) => ({
        ...c,
        captures: [...c.captures, ...added],
        lastCaptureUrl: added[added.length - 1].url,
      }),
    ),
  );
}

/** A camera's fields patched (its id kept, its path made sound); its body follows its transform. */
export function updateCamera(
  p: DirectorProject,
  cameraId: string,
  patch: Partial<DirectorCamera>,
): DirectorProject {
  const camera = p.cameras.find((c) => c.id === cameraId);
  if (!camera) return p;
  const next: DirectorCamera = { ...camera, ...patch, id: camera.id };
  next.transform = patch.transform
    ? patchTransform(camera.transform, patch.transform)
    : camera.transform;
  next.target = patch.target ? triple(patch.target, camera.target) : camera.target;
  if ("fov" in patch) next.fov = clampOr(patch.fov, LIMITS.fov, camera.fov);
  if ("motionPath" in patch)
    next.motionPath = normalizeCameraMotionPath(patch.motionPath, next.target, next);
  if (sameValue(next, camera)) return p;
  let out = withCameras(
    p,
    mapIf(
      p.cameras,
      (c) => c.id === cameraId,
      () => next,
    ),
  );
  if (patch.transform && next.transform !== camera.transform)
    out = withObjects(
      out,
      mapIf(
        out.objects,
        (o) => o.kind === "camera" && o.linkedCameraId === cameraId,
        (o) => ({ ...o, transform: next.transform }),
      ),
    );
  return out;
}
