// A late result for a scene that is no longer on the stage goes into that scene's own file (and
// its cache), by the same saver the stage's edits go through, after every write before it: the
// scene is read as its project holds it now, changed and written back over that version.
import { readLocalModelLibrary } from "./localLibrary";
import { createDefaultProject, defaultEditorSnapshot } from "./model/project";
import type { DirectorProject } from "./model/records";
import { loadScene } from "./sceneLoad";
import { flushScene, serial, writeNow } from "./sceneSave";
import type { DirectorFileStore } from "./fileStore";
import { sameOrigin, session, type Origin } from "./sceneSession";

const ELSEWHERE_TEXTS = {
  unreadable: "原场景文件无法读取，结果没有写入：请先打开那个项目的导演台查看",
} as const;

export async function writeSceneElsewhere(
  target: { origin: Origin | null; files: DirectorFileStore | null },
  /** Whether the target's scene is on the stage (again) by the time its turn comes. */
  shown: () => boolean,
  onTheStage: () => void,
  inFile: (project: DirectorProject) => DirectorProject | null,
): Promise<"stage" | "file" | "gone"> {
  // What the stage left of that scene is written first: the result goes on top of it.
  await flushScene();
  let landed: "stage" | "file" | "gone" = "gone";
  await serial(async () => {
    // The user is going back to it: the result joins it on the stage.
    const opening = session.opening;
    if (opening && sameOrigin(opening.origin, target.origin)) await opening.done;
    // The user went back to it meanwhile.
    if (shown()) {
      onTheStage();
      landed = "stage";
      return;
    }
    const at = target.origin;
    if (!at) return;
    const loaded = await loadScene(at, target.files);
    if (!loaded.snapshot && loaded.unreadable) throw new Error(ELSEWHERE_TEXTS.unreadable);
    const base =
      loaded.snapshot ??
      defaultEditorSnapshot(
        createDefaultProject({ includeLocalModels: true, localModels: readLocalModelLibrary() }),
      );
    const project = inFile(base.project);
    if (!project) return;
    await writeNow({ snapshot: { ...base, project }, origin: at });
    landed = "file";
  });
  return landed;
}
