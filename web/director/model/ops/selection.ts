// The editor's selection. Objects are selected as one list in selection order; the primary
// object (what the inspector shows) is always the last of it, read through `primaryObjectId`
// and never kept beside the list. The camera path points are a list the same way.
import type { DirectorProject, EditorFields } from "../records";
import type { PathEdit } from "./cameraPaths";
import { crowdMembers } from "./crowds";
import { ids } from "./shared";

type Selecting = Partial<
  Pick<EditorFields, "selectedObjectIds" | "selectedCrowdId" | "directorInspectorMode">
>;

/** `list` as the whole selection, outside any crowd, with the inspector following it. */
export const selectOnly = (list: readonly string[], crowdId: string | null = null): Selecting => ({
  selectedObjectIds: [...list],
  selectedCrowdId: crowdId,
  directorInspectorMode: "auto",
});

/** Nothing selected. */
export const cleared = (): Selecting => ({ selectedObjectIds: [], selectedCrowdId: null });

/** A crowd's members selected (the crowd as such); null for a crowd with no members. */
export function selectCrowd(p: DirectorProject, crowdId: string): Selecting | null {
  const members = crowdMembers(p, crowdId);
  return members.length === 0 ? null : selectOnly(ids(members), crowdId);
}

/** `id` added to the selection (becoming the primary) or taken out of it. */
export function toggle(list: readonly string[], id: string): Selecting {
  const next = list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
  return selectOnly(next);
}

/** The selection without objects that are gone (the crowd goes with them). */
export const without = (list: readonly string[], gone: Set<string>): Selecting => ({
  selectedObjectIds: list.filter((id) => !gone.has(id)),
  selectedCrowdId: null,
});

/** The primary camera path point: the last selected. */
export const primaryCameraKeyframeId = (s: { selectedCameraKeyframeIds: readonly string[] }) =>
  s.selectedCameraKeyframeIds[s.selectedCameraKeyframeIds.length - 1] ?? null;

/** Camera path points as a selection: distinct ids in order, empty ones left out. */
export const cameraKeyframes = (list: readonly (string | null | undefined)[] | null) => ({
  selectedCameraKeyframeIds: [
    ...new Set((list ?? []).filter((x): x is string => typeof x === "string" && !!x)),
  ],
});

// ---- choosing a camera ----

/** The camera a camera body stands for, when `id` is the body of one in the scene. */
function cameraOfBody(p: DirectorProject, id: string | null): string | null {
  const object = id === null ? undefined : p.objects.find((o) => o.id === id);
  return object?.kind === "camera" &&
    object.linkedCameraId &&
    p.cameras.some((c) => c.id === object.linkedCameraId)
    ? object.linkedCameraId
    : null;
}

const withActive = (p: DirectorProject, cameraId: string | null) =>
  !cameraId || p.activeCameraId === cameraId ? p : { ...p, activeCameraId: cameraId };

/** A camera's path as it opens: no point chosen, playback stopped at its start. */
export const startOfPath = () => ({
  ...cameraKeyframes([]),
  cameraMotionProgress: 0,
  cameraMotionPlaying: false as const,
});

/**
 * `id` (or nothing) as the whole selection; a camera body makes its camera the active one and
 * opens its path at the start. Null for an object the scene does not hold.
 */
export function chooseObject(p: DirectorProject, id: string | null) {
  if (id !== null && !p.objects.some((o) => o.id === id)) return null;
  const camera = cameraOfBody(p, id);
  return {
    ...selectOnly(id ? [id] : []),
    selectedObjectMotionKeyframeId: null,
    cameraMotionPlaying: false as const,
    ...(camera ? { project: withActive(p, camera), ...startOfPath() } : {}),
  };
}

/** `id` toggled in the selection; a camera body added makes its camera the active one. */
export function toggleChosen(p: DirectorProject, list: readonly string[], id: string) {
  if (!p.objects.some((o) => o.id === id)) return null;
  const camera = cameraOfBody(p, id);
  return { ...toggle(list, id), ...(camera ? { project: withActive(p, camera) } : {}) };
}

/** A camera made the active one, its body (if it has one) selected and its path at the start. */
export function chooseCamera(p: DirectorProject, cameraId: string) {
  if (!p.cameras.some((c) => c.id === cameraId)) return null;
  const body = p.objects.find((o) => o.kind === "camera" && o.linkedCameraId === cameraId);
  // the chosen camera is what the inspector shows, also after the scene's was opened
  return {
    project: withActive(p, cameraId),
    ...selectOnly(body ? [body.id] : []),
    ...startOfPath(),
  };
}

/** What a path edit chose for the editor: the point selected, the playback position, a stop. */
export function afterPathEdit(e: PathEdit, owner: "camera" | "object") {
  return {
    project: e.project,
    ...(e.select === undefined
      ? {}
      : owner === "camera"
        ? cameraKeyframes([e.select])
        : { selectedObjectMotionKeyframeId: e.select }),
    ...(e.progress === undefined ? {} : { cameraMotionProgress: e.progress }),
    ...(e.stop ? { cameraMotionPlaying: false as const } : {}),
  };
}
