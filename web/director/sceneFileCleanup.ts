// The file store's pictures and files no scene can name again: dropped once a scene is loaded or
// replaced, and with a deleted project's scene.
import { fsListDir, fsReadText } from "../canvas/storage/fileAccess";
import { joinPath } from "../canvas/storage/paths";
import { directorFileStore } from "./fileStore";
import { readLocalModelLibrary } from "./localLibrary";
import { storedByThisPage, type SceneFileStore } from "./sceneFiles";
import { sceneStorageKey, storageKeyOfUrl, type EditorSnapshot } from "./model/records";
import { useDirectorStore } from "./store";
import { fileStates, session, SCENE_FILE, SCENE_FOLDER } from "./sceneSession";
import { cachedScenes, readCache } from "./sceneCache";
import { readSceneFile } from "./sceneLoad";

/**
 * Once a scene is loaded or replaced its history is gone, so its store's files that neither it,
 * the library nor any scene file kept in its folder names can never come back. The browser's
 * database also serves the scenes cached in local storage, so it keeps what any of them names.
 * Deleting at removal instead would break the undo of that removal.
 */
export async function dropUnusedFiles(snapshot: EditorSnapshot, dir: string | null): Promise<void> {
  const files = directorFileStore();
  if (!files) return;
  const used = keysOf(snapshot);
  for (const a of readLocalModelLibrary()) if (a.storageKey) used.add(a.storageKey);
  const folder = (files as Partial<SceneFileStore>).folder;
  if (!folder) {
    for (const scene of cachedScenes("")) for (const k of keysOf(scene)) used.add(k);
  }
  // Every scene file of the folder (its ".bak", the kept versions, one this page cannot read)
  // may be loaded again: a key any of their texts holds stays.
  const texts = folder ? await sceneTexts(folder) : dir ? await sceneTexts(dir) : [];
  if (texts === null) return;
  // Keys are plain names: the words of the texts, taken once, hold every key they name.
  for (const text of texts) for (const word of text.match(KEY_WORDS) ?? []) used.add(word);
  const held = await files.keys().catch(() => [] as string[]);
  for (const key of held) {
    // A text of a format this page does not know may name a key inside a longer word.
    if (used.has(key) || storedByThisPage(key) || texts.some((t) => t.includes(key))) continue;
    await files
      .delete(key)
      .catch((error: unknown) => console.warn("[director] 文件删除失败", key, error));
  }
}

const KEY_WORDS = /[A-Za-z0-9][A-Za-z0-9_-]*/g;

/** The texts of the folder's scene files; null when they cannot all be read (nothing goes then). */
async function sceneTexts(dir: string): Promise<string[] | null> {
  let names: string[];
  try {
    names = (await fsListDir(joinPath(dir, SCENE_FOLDER)))
      .filter((e) => !e.isDirectory && /^scene\..*\.json(\.bak)?$/.test(e.name))
      .map((e) => e.name);
  } catch {
    return [];
  }
  const out: string[] = [];
  for (const name of names) {
    try {
      out.push(await fsReadText(joinPath(dir, SCENE_FOLDER, name)));
    } catch {
      return null;
    }
  }
  return out;
}

// ---- deletion ----

/** The file-store keys a scene refers to. */
export function keysOf(snapshot: Pick<EditorSnapshot, "project"> | null | undefined): Set<string> {
  const out = new Set<string>();
  const p = snapshot?.project;
  if (!p) return out;
  const add = (k: unknown) => typeof k === "string" && k && out.add(k);
  for (const c of p.cameras ?? []) {
    for (const cap of c.captures ?? []) add(cap.storageKey || storageKeyOfUrl(cap.url));
    add(storageKeyOfUrl(c.lastCaptureUrl));
  }
  for (const a of [...(p.assets ?? []), ...(p.animationAssets ?? [])])
    add(a.storageKey || storageKeyOfUrl(a.url));
  return out;
}

/** Removes a deleted project's scene: its pending write, its cache and the files only it holds. */
export async function removeProjectScene(projectId: string, dir: string | null): Promise<void> {
  const cacheKey = sceneStorageKey(projectId);
  const isLive = session.live?.projectId === projectId;
  if (session.pending?.origin.projectId === projectId) session.pending = null;
  if (session.origin?.projectId === projectId) {
    if (session.timer) clearTimeout(session.timer);
    session.timer = null;
    session.origin = null;
  }
  await (session.writing ?? Promise.resolve()).catch(() => {});
  const held = keysOf(readCache(cacheKey)?.snapshot);
  if (dir) {
    const read = await readSceneFile(dir).catch(() => null);
    for (const k of keysOf(read?.found?.snapshot)) held.add(k);
    fileStates.delete(joinPath(dir, SCENE_FILE));
  }
  if (isLive) {
    for (const k of keysOf(useDirectorStore.getState())) held.add(k);
    session.live = null;
  }
  try {
    globalThis.localStorage?.removeItem(cacheKey);
  } catch {
    // nothing is left to lose: the project is gone
  }
  const files = directorFileStore();
  if (!files || held.size === 0) return;
  const used = new Set<string>();
  for (const scene of cachedScenes(cacheKey)) for (const k of keysOf(scene)) used.add(k);
  for (const a of readLocalModelLibrary()) if (a.storageKey) used.add(a.storageKey);
  if (!isLive) for (const k of keysOf(useDirectorStore.getState())) used.add(k);
  for (const key of held) {
    if (used.has(key)) continue;
    await files
      .delete(key)
      .catch((error: unknown) => console.warn("[director] 文件删除失败", key, error));
  }
}
