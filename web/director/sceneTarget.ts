// Work that ends later than it starts (an import, a capture, a motion file's check) belongs to
// the scene that was on the stage when the user asked for it. It takes that scene's address and
// file store along, and lands there when it ends: on the stage while that scene is still (or
// again) shown, else in that scene's own file, whatever project is open by then.
import { directorFileStore, type DirectorFileStore } from "./fileStore";
import type { DirectorProject } from "./model/records";
import { sameOrigin, session, type Origin } from "./sceneSession";

/** The scene a piece of work was asked for in, and the store its files go to. */
export interface SceneTarget {
  readonly origin: Origin | null;
  readonly files: DirectorFileStore | null;
}

// Before any scene is opened, the stage's edits go to the page's own scope.
const shownOrigin = () => session.live ?? session.origin;

/** The scene on the stage now, as work started now carries it. */
export function sceneTargetNow(): SceneTarget {
  return { origin: shownOrigin(), files: directorFileStore() };
}

/** Whether the target's scene is the one on the stage. */
export function onStage(target: SceneTarget): boolean {
  const shown = shownOrigin();
  return target.origin === null ? shown === null : sameOrigin(target.origin, shown);
}

/** A name for the target's scene, to keep per-scene panel state (ids repeat across scenes). */
export const sceneKeyOf = (target: SceneTarget) => target.origin?.cacheKey ?? "";

/** The scene on the stage's name, as `sceneKeyOf` gives it. */
export const shownSceneKey = () => shownOrigin()?.cacheKey ?? "";

/**
 * Lands a result in the target's scene: `onTheStage` while the scene is shown, else `inFile`
 * on the scene as its project holds it (read, changed and written back). `inFile` answers null
 * when the scene no longer has what the result was for. Answers where it landed.
 */
export async function landInScene(
  target: SceneTarget,
  onTheStage: () => void,
  inFile: (project: DirectorProject) => DirectorProject | null,
): Promise<"stage" | "file" | "gone"> {
  if (onStage(target)) {
    onTheStage();
    return "stage";
  }
  const { writeSceneElsewhere } = await import("./sceneElsewhere");
  return writeSceneElsewhere(target, () => onStage(target), onTheStage, inFile);
}
