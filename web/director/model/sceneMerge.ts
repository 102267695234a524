// Two versions of one scene made from a common one (this page's and the other side's, the
// phone's or a second window's) put together record by record: whatever only one side changed
// lands, and a record both changed differently makes the merge unclean, for the caller to keep
// the other side's whole version aside.
import { normalizeProject } from "./project";
import type { DirectorProject } from "./records";

export interface SceneMerge {
  project: DirectorProject;
  /** False when some record or setting was changed on both sides in different ways. */
  clean: boolean;
}

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/** One value of three: the side that changed it, or ours when both did (unclean). */
function pick<T>(base: T | undefined, mine: T, theirs: T): { value: T; clean: boolean } {
  if (same(mine, theirs)) return { value: mine, clean: true };
  if (base !== undefined && same(base, mine)) return { value: theirs, clean: true };
  if (base !== undefined && same(base, theirs)) return { value: mine, clean: true };
  return { value: mine, clean: false };
}

/**
 * Records merged by id, in our order with the other side's new ones after. A record removed on
 * one side stays removed unless the other side changed it, which is a conflict (ours is kept).
 */
function mergeById<T extends { id: string }>(
  base: readonly T[] | null,
  mine: readonly T[],
  theirs: readonly T[],
): { list: T[]; clean: boolean } {
  const before = new Map((base ?? []).map((x) => [x.id, x]));
  const there = new Map(theirs.map((x) => [x.id, x]));
  const here = new Set(mine.map((x) => x.id));
  let clean = true;
  const list: T[] = [];
  for (const x of mine) {
    const b = before.get(x.id);
    const t = there.get(x.id);
    if (t === undefined) {
      if (b === undefined) list.push(x);
      else if (!same(b, x)) {
        clean = false;
        list.push(x);
      }
      continue;
    }
    const chosen = pick(b, x, t);
    if (!chosen.clean) clean = false;
    list.push(chosen.value);
  }
  for (const t of theirs) {
    if (here.has(t.id)) continue;
    const b = before.get(t.id);
    if (b === undefined) list.push(t);
    else if (!same(b, t)) clean = false;
  }
  return { list, clean };
}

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
  const objects = mergeById(base?.objects ?? null, mine.objects, theirs.objects);
  const cameras = mergeById(base?.cameras ?? null, mine.cameras, theirs.cameras);
  const assets = mergeById(base?.assets ?? null, mine.assets, theirs.assets);
  const animations = mergeById(
    base?.animationAssets ?? null,
    mine.animationAssets,
    theirs.animationAssets,
  );
  const scene = pick(base?.scene, mine.scene, theirs.scene);
  const panorama = pick(base?.panoramaAssetId, mine.panoramaAssetId, theirs.panoramaAssetId);
  // The active camera is where this page looks through, not an edit of the scene.
  const cameraIds = new Set(cameras.list.map((c) => c.id));
  const active =
    mine.activeCameraId && cameraIds.has(mine.activeCameraId)
      ? mine.activeCameraId
      : theirs.activeCameraId;
  const project = normalizeProject({
    version: 1,
    scene: scene.value,
    assets: assets.list,
    animationAssets: animations.list,
    objects: objects.list,
    cameras: cameras.list,
    activeCameraId: active,
    panoramaAssetId: panorama.value,
  });
  return {
    project,
    clean:
      objects.clean &&
      cameras.clean &&
      assets.clean &&
      animations.clean &&
      scene.clean &&
      panorama.clean,
  };
}
