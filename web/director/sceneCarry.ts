// The scene's part of "另存到…": the scene and its files go to the project's new folder, and the
// stage's writes follow it there. The scene comes from memory when this page holds it (the
// stage, a write waiting, the cache): that is what the user sees, and the old folder may be
// gone. Its files come from the old folder when the folder walk copied them, else from the
// store that still holds them (the browser's database keeps what was imported or captured here).
import { fsWriteTextIf } from "../canvas/storage/fileAccess";
import { joinPath } from "../canvas/storage/paths";
import { useAppStore } from "../canvas/model/appStore";
import { directorFileStore } from "./fileStore";
import { createFolderFileStore } from "./folderFileStore";
import { sceneFileStore, followSceneFolder } from "./sceneFiles";
import { keysOf } from "./sceneFileCleanup";
import { readCache, cacheText, sceneVersionOf } from "./sceneCache";
import { readTagged } from "./sceneLoad";
import { sceneFolderReady } from "./sceneSideCopies";
import { sceneStorageKey, type EditorSnapshot } from "./model/records";
import { snapshotOf, useDirectorStore } from "./store";
import { fileStates, originOf, sceneText, session, SCENE_FILE, type Origin } from "./sceneSession";
import { flushScene } from "./sceneSave";

/** The newest scene of the project this page holds, or null when it holds none. */
function sceneInMemory(projectId: string): EditorSnapshot | null {
  if (session.live?.projectId === projectId) return snapshotOf(useDirectorStore.getState());
  if (session.pending?.origin.projectId === projectId) return session.pending.snapshot;
  return readCache(sceneStorageKey(projectId), false)?.snapshot ?? null;
}

/** The names of the scene's files (models, panoramas, captures) by their keys. */
function namesByKey(snapshot: EditorSnapshot): Map<string, string> {
  const out = new Map<string, string>();
  for (const key of keysOf(snapshot)) out.set(key, key);
  const p = snapshot.project;
  for (const a of [...p.assets, ...(p.animationAssets ?? [])])
    if (a.storageKey) out.set(a.storageKey, a.fileName || a.name || a.storageKey);
  return out;
}

export async function carrySceneTo(job: {
  projectId: string;
  from: string | null;
  to: string;
}): Promise<string[]> {
  const { projectId, from, to } = job;
  const snapshot = sceneInMemory(projectId);
  const wasOrigin = session.origin?.projectId === projectId;
  if (!snapshot) return [];
  // The scene as the stage holds it, over whatever the folder walk copied.
  await sceneFolderReady(to);
  const path = joinPath(to, SCENE_FILE);
  const text = sceneText(snapshot);
  const there = await readTagged(path);
  // Written over what the walk copied, or where nothing is: never over a file unseen.
  const expected = there.state === "read" ? (there.tag ?? undefined) : null;
  const wrote = await fsWriteTextIf(path, text, expected, { backup: false });
  if (!wrote.written) throw new Error(`写入 ${path} 未成功`);
  fileStates.set(path, {
    known: true,
    expected: wrote.tag ?? undefined,
    seen: text,
    base: snapshot,
    fromBak: false,
  });
  const missed: string[] = [];
  const target = createFolderFileStore(to);
  const held = new Set(await target.keys().catch(() => [] as string[]));
  const source = directorFileStore() ?? sceneFileStore(from);
  for (const [key, name] of namesByKey(snapshot)) {
    if (held.has(key)) continue;
    const blob = await source.get(key).catch(() => null);
    if (!blob) {
      missed.push(name);
      continue;
    }
    try {
      await target.put(key, blob);
    } catch {
      missed.push(name);
    }
  }
  // The stage's writes go to the new folder from now on; one waiting goes there too.
  if (wasOrigin || session.live?.projectId === projectId) retarget(projectId, to, text);
  return missed;
}

function retarget(projectId: string, to: string, text: string): void {
  const next: Origin = originOf(null, { id: projectId, dir: to });
  const moved = (o: Origin | null) => (o?.projectId === projectId ? next : o);
  session.origin = moved(session.origin);
  session.live = moved(session.live);
  if (session.pending?.origin.projectId === projectId)
    session.pending = { ...session.pending, origin: next };
  followSceneFolder(to);
  try {
    globalThis.localStorage?.setItem(next.cacheKey, cacheText(text, sceneVersionOf(text), false));
  } catch {
    // the cache is only a cache
  }
  useDirectorStore.getState().setPersistenceError(null);
  useAppStore.getState().setSaveInfo({ sceneSaveError: "", sceneSaveProject: projectId });
  void flushScene();
}
