// The director's scene belongs to its project. With a project folder it is the file
// "director/scene.json" (the local snapshot is only its cache); without one it is the local
// snapshot alone. Writes are coalesced to at most one a second into the project the scene came
// from; `flushScene` writes what is pending at once (project change, window close, desk close).
import { useAppStore } from "../canvas/model/appStore";
import { onProjectRemoved } from "../canvas/model/projectOps";
import { checkDisk, readRemembered, recall, remember } from "../canvas/storage/diskMemory";
import {
  fsExists,
  fsMkdir,
  fsReadText,
  jsonText,
  readJSONSafe,
  writeTextAtomic,
} from "../canvas/storage/fileAccess";
import { isRemoteFileMode } from "../canvas/storage/modeFlags";
import { joinPath } from "../canvas/storage/paths";
import { conflictStamp } from "../canvas/storage/projectStore";
import { installCloseFlow } from "../frame/closeFlow";
import { isDesktopMode } from "../frame/runMode";
import { decodeDataUrl, directorFileStore, newStorageKey } from "./fileStore";
import { readLocalModelLibrary } from "./localLibrary";
import { followSceneFolder, type SceneFileStore } from "./sceneFiles";
import { createDefaultProject, defaultEditorSnapshot, parseEditorSnapshot } from "./model/project";
import {
  assetUrl,
  SCENE_STORAGE_KEY,
  sceneStorageKey,
  storageKeyOfUrl,
  type EditorSnapshot,
} from "./model/records";
import { setSceneWriter, snapshotOf, useDirectorStore, type SceneProjectRef } from "./store";

export const SCENE_FOLDER = "director";
export const SCENE_FILE = "director/scene.json";
export const SCENE_WRITE_EVERY_MS = 1000;

export const SCENE_TEXTS = {
  saveFailed: (reason: string) => `导演台场景保存失败：${reason}`,
  quotaFull: "本地存储空间已满，导演台场景未能保存",
  conflictKept: (file: string) => `导演台场景在别处被修改，那一版已另存为 ${file}`,
} as const;

/** Where the scene on the stage is written: its project's folder and its cache key. */
interface Origin {
  projectId: string | null;
  dir: string | null;
  cacheKey: string;
}

const urlScope = () => {
  try {
    return new URLSearchParams(globalThis.location?.search ?? "").get("instanceId")?.trim() ?? "";
  } catch {
    return "";
  }
};

// The scope of a page without a project is read once, when the page loads.
let origin: Origin | null = { projectId: null, dir: null, cacheKey: sceneStorageKey(urlScope()) };
/** The origin whose scene is on the stage, once one was opened. */
let live: Origin | null = null;
let pending: { snapshot: EditorSnapshot; origin: Origin } | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let writing: Promise<void> | null = null;

const sameOrigin = (a: Origin | null, b: Origin | null) =>
  !!a && !!b && a.projectId === b.projectId && a.dir === b.dir && a.cacheKey === b.cacheKey;

function originOf(instanceId: string | null | undefined, project: SceneProjectRef | null): Origin {
  if (project?.dir)
    return { projectId: project.id, dir: project.dir, cacheKey: sceneStorageKey(project.id) };
  const scope = (instanceId ?? "").trim() || project?.id || "";
  return { projectId: project?.id ?? null, dir: null, cacheKey: sceneStorageKey(scope) };
}

const isQuota = (error: unknown) => {
  const e = error as { name?: string; code?: number } | null;
  return (
    e?.name === "QuotaExceededError" ||
    e?.name === "NS_ERROR_DOM_QUOTA_REACHED" ||
    e?.code === 22 ||
    e?.code === 1014
  );
};
const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

// ---- reading ----

interface Found {
  snapshot: EditorSnapshot;
  savedAt: number;
}
const savedAtOf = (value: unknown) => {
  const t = (value as { savedAt?: unknown } | null)?.savedAt;
  return typeof t === "number" && Number.isFinite(t) ? t : 0;
};

function readCache(key: string, withLibrary = true): Found | null {
  try {
    const text = globalThis.localStorage?.getItem(key);
    if (!text) return null;
    const value = JSON.parse(text) as unknown;
    const snapshot = parseEditorSnapshot(value, withLibrary ? readLocalModelLibrary() : []);
    return snapshot ? { snapshot, savedAt: savedAtOf(value) } : null;
  } catch {
    return null;
  }
}

/** The scene file, else its ".bak"; null when neither holds a scene. */
async function readSceneFile(dir: string): Promise<Found | null> {
  const path = joinPath(dir, SCENE_FILE);
  const parse = (text: string): Found | null => {
    try {
      const value = JSON.parse(text) as unknown;
      const snapshot = parseEditorSnapshot(value, readLocalModelLibrary());
      return snapshot ? { snapshot, savedAt: savedAtOf(value) } : null;
    } catch {
      return null;
    }
  };
  try {
    const read = await readRemembered(path, () => readJSONSafe(path));
    const found = parse(read.text);
    read.keep(read.text);
    if (found) return found;
  } catch {
    return null;
  }
  // A file that is JSON but no scene: its previous version may still be one.
  try {
    return parse(await fsReadText(`${path}.bak`));
  } catch {
    return null;
  }
}

/**
 * Pictures and files held inline (scenes saved before the file store) go to the file store and
 * are replaced by their keys: a scene of data URLs fills the store's memory and the snapshot.
 */
async function storeInlineFiles(snapshot: EditorSnapshot): Promise<EditorSnapshot> {
  const files = directorFileStore();
  if (!files) return snapshot;
  const moved = new Map<string, string>();
  const keep = async (url: string, kind: string): Promise<string | null> => {
    if (moved.has(url)) return moved.get(url)!;
    const blob = decodeDataUrl(url);
    if (!blob) return null;
    const key = newStorageKey(kind);
    await files.put(key, blob);
    moved.set(url, key);
    return key;
  };
  const p = snapshot.project;
  let changed = false;
  const cameras = [];
  for (const camera of p.cameras) {
    let next = camera;
    if (
      camera.captures.some((c) => c.url.startsWith("data:")) ||
      camera.lastCaptureUrl?.startsWith("data:")
    ) {
      const captures = [];
      for (const c of camera.captures) {
        const key = c.url.startsWith("data:") ? await keep(c.url, "capture") : null;
        captures.push(key ? { ...c, url: assetUrl(key), storageKey: key } : c);
      }
      let last = camera.lastCaptureUrl;
      if (last?.startsWith("data:")) {
        const key = await keep(last, "capture");
        last = key ? assetUrl(key) : null;
      }
      next = { ...camera, captures, lastCaptureUrl: last };
      changed = true;
    }
    cameras.push(next);
  }
  const assets = [];
  for (const a of p.assets) {
    if (a.url.startsWith("data:")) {
      const key = await keep(a.url, "asset");
      if (key) {
        assets.push({ ...a, url: assetUrl(key), storageKey: key });
        changed = true;
        continue;
      }
    }
    assets.push(a);
  }
  return changed ? { ...snapshot, project: { ...p, cameras, assets } } : snapshot;
}

/** The stored snapshot of a scope, with the local model library merged when asked for. */
export function loadEditorSnapshot(
  options: { scope?: string | null; includeLocalModels?: boolean } = {},
): EditorSnapshot | null {
  const key = sceneStorageKey(options.scope ?? currentScope());
  return readCache(key, options.includeLocalModels === true)?.snapshot ?? null;
}

/**
 * Writes the snapshot under the current scope's key at once. Unlike the coalesced writes it
 * throws when local storage refuses (full or missing), for the caller to report.
 */
export function saveEditorSnapshot(snapshot: EditorSnapshot): void {
  if (!globalThis.localStorage) throw new Error("本地存储不可用");
  globalThis.localStorage.setItem(
    origin?.cacheKey ?? sceneStorageKey(currentScope()),
    jsonText({ ...snapshot, savedAt: Date.now() }),
  );
}

/** The scope of a scene without a project folder (trimmed; empty means none). */
export function setSceneStorageScope(id: string | null | undefined): void {
  origin = { projectId: null, dir: null, cacheKey: sceneStorageKey(id ?? "") };
}
const currentScope = () => {
  const key = origin?.cacheKey ?? SCENE_STORAGE_KEY;
  return key.startsWith(`${SCENE_STORAGE_KEY}:`) ? key.slice(SCENE_STORAGE_KEY.length + 1) : "";
};

async function loadScene(at: Origin): Promise<EditorSnapshot | null> {
  const cache = readCache(at.cacheKey);
  const file = at.dir ? await readSceneFile(at.dir) : null;
  const found = file && cache ? (cache.savedAt > file.savedAt ? cache : file) : (file ?? cache);
  return found ? storeInlineFiles(found.snapshot) : null;
}

// ---- writing ----

const madeFolders = new Set<string>();

async function freeConflictName(dir: string): Promise<string> {
  const stamp = conflictStamp();
  for (let n = 1; n < 100; n++) {
    const name = `${SCENE_FOLDER}/scene.conflict-${stamp}${n === 1 ? "" : `-${n}`}.json`;
    if (!(await fsExists(joinPath(dir, name)))) return name;
  }
  return `${SCENE_FOLDER}/scene.conflict-${stamp}-${newStorageKey("copy")}.json`;
}

async function writeSceneFile(dir: string, text: string): Promise<void> {
  const path = joinPath(dir, SCENE_FILE);
  if (!madeFolders.has(dir)) {
    await fsMkdir(joinPath(dir, SCENE_FOLDER));
    madeFolders.add(dir);
  }
  const seen = recall(path);
  if (seen?.mine === text) return;
  if (seen) {
    // The other side (the phone, or a second window) wrote the scene since we last saw it.
    const disk = await checkDisk(path, seen);
    if (disk.changed && disk.text !== null && disk.text !== text) {
      const side = await freeConflictName(dir);
      await writeTextAtomic(joinPath(dir, side), disk.text);
      console.warn("[director]", SCENE_TEXTS.conflictKept(side));
    }
  }
  await writeTextAtomic(path, text);
  await remember(path, text, text);
}

async function writeNow(job: { snapshot: EditorSnapshot; origin: Origin }): Promise<void> {
  const text = jsonText({ ...job.snapshot, savedAt: Date.now() });
  const { dir, cacheKey } = job.origin;
  let cacheError: unknown = null;
  try {
    globalThis.localStorage?.setItem(cacheKey, text);
  } catch (error) {
    cacheError = error;
  }
  const store = useDirectorStore.getState();
  try {
    if (dir) await writeSceneFile(dir, text);
    else if (cacheError) throw cacheError;
    store.setPersistenceError(null);
  } catch (error) {
    console.warn("[director] 场景保存失败", error);
    useDirectorStore
      .getState()
      .setPersistenceError(
        isQuota(error) ? SCENE_TEXTS.quotaFull : SCENE_TEXTS.saveFailed(reasonOf(error)),
      );
    // Kept for the next pass unless a newer edit replaced it.
    if (!pending) pending = job;
  }
}

/** Writes what is pending at once; passes never overlap. */
export function flushScene(): Promise<void> {
  if (suspended) return writing ?? Promise.resolve();
  if (timer) {
    clearTimeout(timer);
    timer = null;
  }
  const job = pending;
  pending = null;
  const previous = writing ?? Promise.resolve();
  if (!job) return previous;
  const next = previous.then(() => writeNow(job));
  writing = next;
  void next.finally(() => {
    if (writing === next) writing = null;
  });
  return next;
}

function changed(snapshot: EditorSnapshot): void {
  if (!origin || suspended) return;
  pending = { snapshot, origin };
  timer ??= setTimeout(() => {
    timer = null;
    void flushScene();
  }, SCENE_WRITE_EVERY_MS);
}

async function openScopedScene(
  instanceId: string | null | undefined,
  project: SceneProjectRef | null = null,
): Promise<void> {
  const next = originOf(instanceId, project);
  // The scene on the stage and its history stay when its own project is opened again.
  if (sameOrigin(next, live) && sameOrigin(next, origin)) return;
  await flushScene();
  origin = next;
  followSceneFolder(next.dir);
  const loaded = await loadScene(next);
  const snapshot =
    loaded ??
    defaultEditorSnapshot(
      createDefaultProject({ includeLocalModels: true, localModels: readLocalModelLibrary() }),
    );
  live = next;
  useDirectorStore.getState().applyLoadedSnapshot(snapshot);
  // A scene that could not be read says nothing about which files are still wanted.
  if (loaded) await dropUnusedFiles(loaded);
}

async function saveLatestSnapshot(): Promise<void> {
  changed(snapshotOf(useDirectorStore.getState()));
  await flushScene();
}

async function restoreLatestSnapshot(): Promise<void> {
  if (!origin) return;
  await flushScene();
  const loaded = await loadScene(origin);
  if (!loaded) return;
  useDirectorStore.getState().applyLoadedSnapshot(loaded);
  await dropUnusedFiles(loaded);
}

/**
 * Once a scene is loaded or replaced its history is gone, so its store's files that neither it
 * nor the library names can never come back. The browser's database also serves the scenes
 * cached in local storage, so it keeps what any of them names. Deleting at removal instead
 * would break the undo of that removal.
 */
async function dropUnusedFiles(snapshot: EditorSnapshot): Promise<void> {
  const files = directorFileStore();
  if (!files) return;
  const used = keysOf(snapshot);
  for (const a of readLocalModelLibrary()) if (a.storageKey) used.add(a.storageKey);
  if (!(files as Partial<SceneFileStore>).folder) {
    for (const scene of cachedScenes("")) for (const k of keysOf(scene)) used.add(k);
  }
  const held = await files.keys().catch(() => [] as string[]);
  for (const key of held) {
    if (used.has(key)) continue;
    await files
      .delete(key)
      .catch((error: unknown) => console.warn("[director] 文件删除失败", key, error));
  }
}

// ---- deletion ----

/** The file-store keys a scene refers to. */
function keysOf(snapshot: Pick<EditorSnapshot, "project"> | null | undefined): Set<string> {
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

function cachedScenes(except: string): EditorSnapshot[] {
  const out: EditorSnapshot[] = [];
  const storage = globalThis.localStorage;
  if (!storage) return out;
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (
      !key ||
      key === except ||
      !(key === SCENE_STORAGE_KEY || key.startsWith(`${SCENE_STORAGE_KEY}:`))
    )
      continue;
    const found = readCache(key);
    if (found) out.push(found.snapshot);
  }
  return out;
}

/** Removes a deleted project's scene: its pending write, its cache and the files only it holds. */
export async function removeProjectScene(projectId: string, dir: string | null): Promise<void> {
  const cacheKey = sceneStorageKey(projectId);
  const isLive = live?.projectId === projectId;
  if (pending?.origin.projectId === projectId) pending = null;
  if (origin?.projectId === projectId) {
    if (timer) clearTimeout(timer);
    timer = null;
    origin = null;
  }
  await (writing ?? Promise.resolve()).catch(() => {});
  const held = keysOf(readCache(cacheKey)?.snapshot);
  if (dir) for (const k of keysOf((await readSceneFile(dir))?.snapshot)) held.add(k);
  if (isLive) {
    for (const k of keysOf(useDirectorStore.getState())) held.add(k);
    live = null;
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

// ---- installation ----

const writer = { changed, openScopedScene, saveLatestSnapshot, restoreLatestSnapshot };

/** Puts the scene's persistence in place; the page's frame calls it once at start. */
export function installScenePersistence(): () => void {
  setSceneWriter(writer);
  const stops: (() => void)[] = [];
  stops.push(
    useAppStore.subscribe((s, prev) => {
      if (s.activeProjectId !== prev.activeProjectId) void flushScene();
    }),
  );
  stops.push(
    onProjectRemoved(({ id, dir }) => removeProjectScene(id, isRemoteFileMode() ? null : dir)),
  );
  if (isDesktopMode) stops.push(installCloseFlow({ flush: flushScene, writing: () => writing }));
  else if (typeof window !== "undefined") {
    // A browser page may go away within the second a write waits: the cache is written at once
    // (local storage is synchronous), and a folder's file is started.
    const away = () => {
      if (pending) {
        try {
          globalThis.localStorage?.setItem(
            pending.origin.cacheKey,
            jsonText({ ...pending.snapshot, savedAt: Date.now() }),
          );
        } catch {
          // the flush below reports the failure
        }
      }
      void flushScene();
    };
    const hidden = () => {
      if (document.visibilityState === "hidden") away();
    };
    window.addEventListener("pagehide", away);
    document.addEventListener("visibilitychange", hidden);
    stops.push(() => {
      window.removeEventListener("pagehide", away);
      document.removeEventListener("visibilitychange", hidden);
    });
  }
  return () => {
    for (const stop of stops.splice(0)) stop();
    setSceneWriter(null);
  };
}

/** The scene on the stage's project, for the desk's opening call. */
export function activeSceneProject(): SceneProjectRef | null {
  const s = useAppStore.getState();
  const id = s.activeProjectId;
  if (!id) return null;
  return { id, dir: s.projectDirs[id] ?? null };
}

export function resetScenePersistenceForTests(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  pending = null;
  writing = null;
  live = null;
  origin = { projectId: null, dir: null, cacheKey: sceneStorageKey(urlScope()) };
  madeFolders.clear();
  suspended = false;
  opening = Promise.resolve();
}

let suspended = false;
let opening: Promise<void> = Promise.resolve();

/** The desk's opening: the scene of the project on screen (its instance when the page has one). */
export function openDeskScene(): Promise<void> {
  if (suspended) return Promise.resolve();
  const run = useDirectorStore.getState().openScopedScene(urlScope() || null, activeSceneProject());
  opening = run.catch(() => {});
  return run;
}

/**
 * Stops every scene write for the rest of the page's life, once an opening under way has
 * landed (a benchmark's stage must never replace a saved scene, nor be replaced by it).
 */
export async function suspendScenePersistence(): Promise<void> {
  suspended = true;
  if (timer) clearTimeout(timer);
  timer = null;
  pending = null;
  await opening;
  await (writing ?? Promise.resolve()).catch(() => {});
}
