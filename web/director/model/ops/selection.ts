// The editor's selection. Objects are selected as one list in selection order; the primary
// object (what the inspector shows) is always the last of it, read through `primaryObjectId`
// and never kept beside the list. The camera path points are a list the same way.
import type { DirectorProject, EditorFields } from "../records";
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
