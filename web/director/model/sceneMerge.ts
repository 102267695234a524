// The director's scene put together from two versions made from a common one (this page's and
// the other side's, the phone's or a second window's) by the project's one merge: its records
// by id, its settings as values. A record named by the merge (changed on both sides, kept for
// an edit against a removal, or brought back as the home of one kept) makes the merge unclean,
// for the caller to keep the other side's whole version aside and tell the user.
import {
  mergeRecords,
  mergeValue,
  type ListRule,
  type Stored,
} from "../../canvas/storage/recordMerge";
import { normalizeProject } from "./project";
import type { DirectorProject } from "./records";

export interface SceneMerge {
  project: DirectorProject;
  /** False when some record or setting was changed on both sides in different ways. */
  clean: boolean;
}

// A camera's body lives with its camera; an object shown from an asset with that asset.
const SCENE_LISTS: ListRule[] = [
  { key: "assets" },
  { key: "animationAssets" },
  { key: "cameras" },
  {
    key: "objects",
    livesIn: [
      { field: "linkedCameraId", list: "cameras" },
      { field: "assetRefId", list: "assets" },
    ],
  },
];

const listsOf = (p: DirectorProject) =>
  Object.fromEntries(
    SCENE_LISTS.map(({ key }) => [
      key,
      (p[key as keyof DirectorProject] ?? []) as unknown as Stored[],
    ]),
  );

/**
 * Our scene and theirs over the version both came from (null when it is not known: then every
 * record that differs is a conflict). The result is normalised, so that links to records the
 * other side removed are dropped as a load would drop them.
 */
export function mergeScenes(
  base: DirectorProject | null,
  mine: DirectorProject,
  theirs: DirectorProject,
): SceneMerge {
  const lists = mergeRecords(base && listsOf(base), listsOf(mine), listsOf(theirs), SCENE_LISTS);
  // Without a base a setting that differs counts as changed on both sides.
  const scene = mergeValue(base?.scene, mine.scene, theirs.scene);
  const panorama = mergeValue(base?.panoramaAssetId, mine.panoramaAssetId, theirs.panoramaAssetId);
  const cameras = lists.lists.cameras as unknown as DirectorProject["cameras"];
  // The active camera is where this page looks through, not an edit of the scene.
  const cameraIds = new Set(cameras.map((c) => c.id));
  const active =
    mine.activeCameraId && cameraIds.has(mine.activeCameraId)
      ? mine.activeCameraId
      : theirs.activeCameraId;
  const project = normalizeProject({
    version: 1,
    scene: scene.value ?? mine.scene,
    assets: lists.lists.assets,
    animationAssets: lists.lists.animationAssets,
    objects: lists.lists.objects,
    cameras,
    activeCameraId: active,
    panoramaAssetId: panorama.value ?? null,
  });
  return { project, clean: lists.named.length === 0 && !scene.conflict && !panorama.conflict };
}
