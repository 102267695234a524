// What is kept beside the scene file: the other side's version where both changed the same
// records, a file this page cannot read, and the notices that tell the user of them.
import {
  fsExists,
  fsListDir,
  fsMkdirIn,
  fsReadText,
  fsWriteTextIf,
} from "../canvas/storage/fileAccess";
import { isDesktopShell } from "../canvas/storage/modeFlags";
import { SAVE_FAILURE_TEXTS } from "../canvas/storage/storageTexts";
import { joinPath } from "../canvas/storage/paths";
import { conflictStamp } from "../canvas/storage/sideCopies";
import { frameHost } from "../frame/frameHost";
import { newStorageKey } from "./fileStore";
import { useDirectorStore, type SceneNotice } from "./store";
import { SCENE_FILE, SCENE_FOLDER, SCENE_TEXTS } from "./sceneSession";

// ---- telling the user ----

export function tell(notice: Omit<SceneNotice, "id">): void {
  console.warn("[director]", notice.text);
  useDirectorStore.getState().addSceneNotice({ ...notice, id: newStorageKey("notice") });
  // The desk shows its notices; elsewhere in the page a toast tells, and the desk keeps it.
  if (globalThis.document?.body.classList.contains("director-mode")) return;
  try {
    frameHost().getState().showToast(notice.text);
  } catch {
    // without the page's frame (tests of this layer alone) the notice in the desk stays
  }
}

/**
 * The scene's folder inside the project folder, made when it is missing. The project folder
 * itself is never made: one that vanished (moved, renamed, deleted) is not brought back as a
 * stub holding only the scene. On the phone the data service makes a file's folders inside the
 * project folder as it writes the file, and refuses when the project folder is gone.
 */
export async function sceneFolderReady(dir: string): Promise<void> {
  if (!isDesktopShell) return;
  const gone = () => new Error(SAVE_FAILURE_TEXTS.folderGoneAt(dir));
  if (!(await fsExists(dir))) throw gone();
  try {
    await fsMkdirIn(dir, SCENE_FOLDER);
  } catch (error) {
    if (!(await fsExists(dir).catch(() => false))) throw Object.assign(gone(), { cause: error });
    throw error;
  }
}

/** A name beside the scene file not yet taken, written only if still free: copies never replace each other. */
export async function writeSideCopy(dir: string, stem: string, text: string): Promise<string> {
  await sceneFolderReady(dir);
  const stamp = conflictStamp();
  for (let n = 1; n < 100; n++) {
    const name = `${SCENE_FOLDER}/${stem}-${stamp}${n === 1 ? "" : `-${n}`}.json`;
    const put = await fsWriteTextIf(joinPath(dir, name), text, null, { backup: false });
    if (put.written) return name;
  }
  const name = `${SCENE_FOLDER}/${stem}-${stamp}-${newStorageKey("copy")}.json`;
  await fsWriteTextIf(joinPath(dir, name), text, null, { backup: false });
  return name;
}

/**
 * A scene file this page cannot read is kept under a name of its own before anything may
 * replace it (once per text: the same file opened again is not copied again).
 */
export async function keepUnreadable(
  dir: string,
  what: { text: string | null; reason: string },
): Promise<void> {
  if (what.text === null) {
    tell({ kind: "unreadable", dir, file: SCENE_FILE, text: SCENE_TEXTS.readFailed(what.reason) });
    return;
  }
  let file: string | null = null;
  try {
    for (const e of await fsListDir(joinPath(dir, SCENE_FOLDER))) {
      if (!/^scene\.unreadable-.*\.json$/.test(e.name)) continue;
      const name = `${SCENE_FOLDER}/${e.name}`;
      const text = await fsReadText(joinPath(dir, name)).catch(() => null);
      if (text === what.text) file = name;
    }
  } catch {
    // no listing: a copy more is better than none
  }
  file ??= await writeSideCopy(dir, "scene.unreadable", what.text);
  tell({ kind: "unreadable", dir, file, text: SCENE_TEXTS.unreadableKept(what.reason, file) });
}
