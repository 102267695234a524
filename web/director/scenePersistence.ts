// The director's scene belongs to its project. With a project folder it is the file
// "director/scene.json" (the local snapshot is only its cache); without one it is the local
// snapshot alone. Writes are coalesced to at most one a second into the project the scene on the
// stage came from; `flushScene` writes what is pending at once (project change, window close,
// desk close).
//
// The folder has a second writer (the phone through the data service, or another window), so
// each write is conditional on the version this page last read or wrote. A refused write reads
// the other version and merges the two by record; records changed on both sides keep the other
// version whole beside the file, and the user is told of it and can load it. A file this page
// cannot read is kept aside the same way and never written over unasked. While a scene with a
// folder is open its file is looked at every few seconds, and a version the other side wrote is
// taken when nothing here waits to be saved.
import { useAppStore } from "../canvas/model/appStore";
import { onProjectRemoved } from "../canvas/model/projectOps";
import {
  fsExists,
  fsListDir,
  fsMkdir,
  fsReadText,
  fsReadTextTagged,
  fsWriteTextIf,
  jsonText,
  type FileTag,
} from "../canvas/storage/fileAccess";
import { isDesktopShell, isRemoteFileMode } from "../canvas/storage/modeFlags";
import { retryWait, saveFailureText } from "../canvas/storage/saveFailure";
import { SAVE_FAILURE_TEXTS } from "../canvas/storage/storageTexts";
import { joinPath } from "../canvas/storage/paths";
import { saveFile, type FoundOnDisk } from "../canvas/storage/saver";
import { conflictStamp } from "../canvas/storage/projectStore";
import { installCloseFlow } from "../frame/closeFlow";
import { frameHost } from "../frame/frameHost";
import { isDesktopMode } from "../frame/runMode";
import {
  decodeDataUrl,
  directorFileStore,
  newStorageKey,
  type DirectorFileStore,
} from "./fileStore";
import { readLocalModelLibrary } from "./localLibrary";
import { followSceneFolder, sceneStoreFor, type SceneFileStore } from "./sceneFiles";
import {
  createDefaultProject,
  defaultEditorSnapshot,
  parseEditorSnapshot,
  storedSnapshot,
} from "./model/project";
import {
  assetUrl,
  SCENE_STORAGE_KEY,
  sceneStorageKey,
  storageKeyOfUrl,
  type EditorSnapshot,
} from "./model/records";
import { mergeScenes } from "./model/sceneMerge";
import {
  setSceneWriter,
  snapshotOf,
  useDirectorStore,
  type SceneNotice,
  type SceneProjectRef,
} from "./store";

export const SCENE_FOLDER = "director";
export const SCENE_FILE = "director/scene.json";
export const SCENE_WRITE_EVERY_MS = 1000;
/** How often an open scene's file is looked at for the other side's saves. */
export const SCENE_PICK_UP_EVERY_MS = 5000;

export const SCENE_TEXTS = {
  saveFailed: (reason: string) => `导演台场景保存失败：${reason}`,
  quotaFull: "本地存储空间已满，导演台场景未能保存",
  conflictKept: (file: string) =>
    `导演台场景在另一端也有修改，两边改了同一处，对方的版本已另存为 ${file}，可载入查看`,
  unreadableKept: (reason: string, file: string) =>
    `导演台场景文件无法读取（${reason}），原文件已另存为 ${file}，不会被覆盖`,
  readFailed: (reason: string) => `导演台场景文件读取失败：${reason}`,
  cacheKept: (file: string) =>
    `这台设备上未保存的导演台修改与另一端后来保存的版本不同，这边的版本已另存为 ${file}，可载入查看`,
  newerVersion: (version: unknown) => `由更新版本的程序保存，版本 ${String(version)}`,
  damaged: "文件已损坏",
  notScene: "内容不是导演台场景",
  copyUnreadable: (file: string) => `无法载入 ${file}：文件已无法读取`,
  copyElsewhere: "这份副本属于另一个项目，请先打开该项目的导演台",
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
/** While a snapshot read from the file is put on the stage: it needs no writing back. */
let applyingRead = false;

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

// ---- what this page knows of each scene file ----

/**
 * The version of a scene file this page last read or wrote. `expected` conditions the next
 * write: a tag; null when the file was known to be absent; undefined when the other side sends
 * no versions (an older desktop), where the text last seen is compared instead.
 */
interface FileState {
  known: boolean;
  expected: FileTag | null | undefined;
  /** The file's text as last read or written. */
  seen: string | null;
  /** The scene of that text: what both sides' edits are merged over. */
  base: EditorSnapshot | null;
  /** The main file could not be read and its ".bak" served: the next write keeps that ".bak". */
  fromBak: boolean;
}
const fileStates = new Map<string, FileState>();
const unknownState = (): FileState => ({
  known: false,
  expected: undefined,
  seen: null,
  base: null,
  fromBak: false,
});
const stateOf = (path: string) => {
  let state = fileStates.get(path);
  if (!state) fileStates.set(path, (state = unknownState()));
  return state;
};

/** A snapshot as the text of the scene's file and cache, stamped with when it was written. */
const sceneText = (snapshot: EditorSnapshot) =>
  jsonText({ ...storedSnapshot(snapshot), savedAt: Date.now() });

/**
 * Which version of a scene file a text is: the local cache names the version of the file its
 * scene sits on, so that it is picked over the file by version, never by the two sides' clocks.
 */
export function sceneVersionOf(text: string | null): string | null {
  if (text === null) return null;
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  return `${text.length}:${(h >>> 0).toString(16)}`;
}

/**
 * The cache's text: the scene, the version of the file it sits on (null: none was there) and
 * whether it holds edits that file does not.
 */
function cacheText(sceneFileText: string, over: string | null, unsaved: boolean): string {
  // The scene's text with two keys more, without parsing a large scene again at every write.
  const end = sceneFileText.lastIndexOf("}");
  const meta = `"over":${JSON.stringify(over)},"unsaved":${unsaved}`;
  const empty = /^\s*\{\s*$/.test(sceneFileText.slice(0, end));
  return `${sceneFileText.slice(0, end)}${empty ? "" : ","}${meta}}`;
}

// ---- reading ----

interface Found {
  snapshot: EditorSnapshot;
  savedAt: number;
  /** Cache only: the version of the file its scene sits on; undefined when it does not say. */
  over?: string | null;
  unsaved?: boolean;
  text?: string;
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
    if (!snapshot) return null;
    const meta = value as { over?: unknown; unsaved?: unknown };
    const over =
      typeof meta.over === "string" || meta.over === null
        ? (meta.over as string | null)
        : undefined;
    return { snapshot, savedAt: savedAtOf(value), over, unsaved: meta.unsaved === true, text };
  } catch {
    return null;
  }
}

/** A scene file's text as a scene, or why it is none. */
function parseScene(text: string): Found | { reason: string } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { reason: SCENE_TEXTS.damaged };
  }
  const v = value as { version?: unknown; project?: { version?: unknown } } | null;
  const version = v?.project?.version ?? v?.version;
  if (typeof version === "number" && version > 1)
    return { reason: SCENE_TEXTS.newerVersion(version) };
  try {
    const snapshot = parseEditorSnapshot(value, readLocalModelLibrary());
    if (snapshot) return { snapshot, savedAt: savedAtOf(value) };
  } catch {
    // a record the checks did not foresee: no scene, and the file is kept as it is
  }
  return { reason: SCENE_TEXTS.notScene };
}

type FileRead =
  | { state: "missing" }
  | { state: "failed"; reason: string }
  | { state: "read"; text: string; tag: FileTag | null };

async function readTagged(path: string): Promise<FileRead> {
  try {
    const read = await fsReadTextTagged(path);
    return { state: "read", text: read.text, tag: read.tag };
  } catch (error) {
    const exists = await fsExists(path).catch(() => true);
    return exists ? { state: "failed", reason: reasonOf(error) } : { state: "missing" };
  }
}

/** What opening found in a folder: the scene (if any) and what the user must be told. */
interface SceneFileRead {
  found: Found | null;
  /** The main file could not be read: its text and why (kept aside by the caller). */
  unreadable: { text: string | null; reason: string } | null;
}

/** The scene file, else its ".bak"; remembers the version read for the next write. */
async function readSceneFile(dir: string): Promise<SceneFileRead> {
  const path = joinPath(dir, SCENE_FILE);
  const state = stateOf(path);
  const read = await readTagged(path);
  if (read.state === "failed") {
    // Nothing is known of what is there: the next write looks again first.
    fileStates.set(path, unknownState());
    return { found: null, unreadable: { text: null, reason: read.reason } };
  }
  if (read.state === "read") {
    const parsed = parseScene(read.text);
    Object.assign(state, {
      known: true,
      expected: read.tag ?? undefined,
      seen: read.text,
      fromBak: false,
      base: "snapshot" in parsed ? parsed.snapshot : null,
    });
    if ("snapshot" in parsed) return { found: parsed, unreadable: null };
  } else Object.assign(state, { ...unknownState(), known: true, expected: null });
  // A file that is gone or no scene: its previous version may still be one.
  let fromBak: Found | null = null;
  try {
    const parsed = parseScene(await fsReadText(`${path}.bak`));
    if ("snapshot" in parsed) fromBak = parsed;
  } catch {
    // no previous version
  }
  if (fromBak) state.fromBak = true;
  if (read.state === "missing") return { found: fromBak, unreadable: null };
  const reason = (parseScene(read.text) as { reason: string }).reason;
  return { found: fromBak, unreadable: { text: read.text, reason } };
}

/**
 * Pictures and files held inline (scenes saved before the file store) go to the file store and
 * are replaced by their keys: a scene of data URLs fills the store's memory and the snapshot.
 */
async function storeInlineFiles(
  snapshot: EditorSnapshot,
  files: DirectorFileStore | null,
): Promise<EditorSnapshot> {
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
    sceneText(snapshot),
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

interface Loaded {
  snapshot: EditorSnapshot | null;
  /** The scene came from the folder's file as it is now: nothing to write back. */
  asOnDisk: boolean;
  /** The folder's file is there but was not read: kept aside, it is not written over unasked. */
  unreadable: boolean;
}

async function loadScene(at: Origin, files: DirectorFileStore | null): Promise<Loaded> {
  const cache = readCache(at.cacheKey);
  let file: Found | null = null;
  let fromFile = false;
  let unreadable = false;
  if (at.dir) {
    const read = await readSceneFile(at.dir);
    file = read.found;
    fromFile = !!file && !stateOf(joinPath(at.dir, SCENE_FILE)).fromBak;
    if (read.unreadable) {
      unreadable = true;
      await keepUnreadable(at.dir, read.unreadable);
    }
  }
  const useCache = !!cache && (await cacheOverFile(at, cache, file));
  const found = useCache ? cache : file;
  if (!found) return { snapshot: null, asOnDisk: false, unreadable };
  const snapshot = await storeInlineFiles(found.snapshot, files);
  return {
    snapshot,
    asOnDisk: fromFile && !useCache && snapshot === found.snapshot,
    unreadable,
  };
}

/**
 * Whether the cache is the scene to open rather than the file: only when it sits on the file's
 * version as it is now (its edits are on top of it), or no file is there. A file changed since
 * wins; edits of the cache it does not hold are kept beside it, and the user is told.
 */
async function cacheOverFile(at: Origin, cache: Found, file: Found | null): Promise<boolean> {
  if (!at.dir || !file) return true;
  const state = stateOf(joinPath(at.dir, SCENE_FILE));
  // The main file is gone (its ".bak" served): the cache is the latest this page knows.
  if (state.seen === null) return true;
  if (cache.over !== undefined && cache.over === sceneVersionOf(state.seen)) return true;
  const same = JSON.stringify(cache.snapshot.project) === JSON.stringify(file.snapshot.project);
  const held = cache.over === undefined ? !same : cache.unsaved && !same;
  if (held && cache.text) {
    const kept = await writeSideCopy(at.dir, "scene.conflict", cache.text);
    tell({ kind: "sideCopy", dir: at.dir, file: kept, text: SCENE_TEXTS.cacheKept(kept) });
  }
  return false;
}

// ---- telling the user ----

function tell(notice: Omit<SceneNotice, "id">): void {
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
async function sceneFolderReady(dir: string): Promise<void> {
  if (!isDesktopShell) return;
  if (!(await fsExists(dir))) throw new Error(SAVE_FAILURE_TEXTS.folderGoneAt(dir));
  const folder = joinPath(dir, SCENE_FOLDER);
  if (!(await fsExists(folder))) await fsMkdir(folder);
}

/** A name beside the scene file not yet taken, written only if still free: copies never replace each other. */
async function writeSideCopy(dir: string, stem: string, text: string): Promise<string> {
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
async function keepUnreadable(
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

// ---- writing ----

const WRITE_ROUNDS = 5;

/** Puts a scene that came from the file on the stage, keeping this page's own view of it. */
function showFromFile(snapshot: EditorSnapshot): void {
  const s = useDirectorStore.getState();
  const ids = new Set(snapshot.project.objects.map((o) => o.id));
  const mine = snapshotOf(s);
  const selectedObjectIds = mine.selectedObjectIds.filter((id) => ids.has(id));
  applyingRead = true;
  try {
    // The other side's changes: no undo step, and undo leaves what they changed.
    s.applyFromFile({
      ...mine,
      project: snapshot.project,
      selectedObjectIds,
      selectedCrowdId: null,
    });
  } finally {
    applyingRead = false;
  }
}

/**
 * Writes the scene by the project's one saver loop, over the version last seen. Otherwise the
 * other version is read and merged with ours: the merge is written (and shown, when this scene
 * is on the stage unchanged since); records changed on both sides keep the other version beside
 * the file. Answers the text the file holds.
 */
async function writeSceneFile(at: Origin, snapshot: EditorSnapshot, text: string): Promise<string> {
  const dir = at.dir!;
  const path = joinPath(dir, SCENE_FILE);
  await sceneFolderReady(dir);
  const state = stateOf(path);
  if (state.known && state.seen === text) return text;
  let mine = snapshot;
  // A read that fails (not a file gone) stops the save: what is there is not known.
  const readNow = async (): Promise<FoundOnDisk> => {
    const now = await readTagged(path);
    if (now.state === "failed") throw new Error(now.reason);
    return now.state === "missing" ? { text: null, tag: null } : now;
  };
  const wrote = await saveFile({
    path,
    text,
    // Unknown (a failed read) or an older desktop that sends no versions: looked at first.
    expected: state.known && state.expected !== undefined ? state.expected : undefined,
    backup: !state.fromBak,
    look: async () => {
      const now = await readNow();
      if (now.text === null) {
        Object.assign(stateOf(path), { known: true, expected: null, seen: null });
        return { found: null, expected: null };
      }
      const expected = now.tag ?? undefined;
      if (state.known && now.text === state.seen) return { found: null, expected };
      stateOf(path).known = true;
      return { found: now, expected };
    },
    read: readNow,
    resolve: async (found) => {
      if (found.text === null) {
        Object.assign(stateOf(path), { expected: null, seen: null });
        return sceneText(mine);
      }
      mine = await reconcile(at, stateOf(path), mine, found.text, found.tag);
      const out = sceneText(mine);
      return stateOf(path).seen === out ? null : out;
    },
    rounds: WRITE_ROUNDS,
    raced: () => new Error(SCENE_TEXTS.saveFailed("另一端一直在保存，稍后会再试")),
  });
  fileStates.set(path, {
    known: true,
    expected: wrote.tag ?? undefined,
    seen: wrote.text,
    base: mine,
    fromBak: false,
  });
  return wrote.text;
}

/**
 * The other side's text against ours: an unreadable one is kept aside; a scene is merged by
 * record over the version both came from. Returns what is to be written next.
 */
async function reconcile(
  at: Origin,
  state: FileState,
  mine: EditorSnapshot,
  text: string,
  tag: FileTag | null,
): Promise<EditorSnapshot> {
  const parsed = parseScene(text);
  const advance = (base: EditorSnapshot | null) =>
    Object.assign(state, { expected: tag ?? undefined, seen: text, base, fromBak: false });
  if (!("snapshot" in parsed)) {
    await keepUnreadable(at.dir!, { text, reason: parsed.reason });
    advance(null);
    return mine;
  }
  const theirs = parsed.snapshot;
  const merge = mergeScenes(state.base?.project ?? null, mine.project, theirs.project);
  advance(theirs);
  if (!merge.clean) {
    const file = await writeSideCopy(at.dir!, "scene.conflict", text);
    tell({ kind: "sideCopy", dir: at.dir!, file, text: SCENE_TEXTS.conflictKept(file) });
  }
  const merged: EditorSnapshot = { ...mine, project: merge.project };
  // The stage follows the merge while it still shows what was merged.
  if (sameOrigin(at, live)) {
    const now = snapshotOf(useDirectorStore.getState());
    if (JSON.stringify(now) === JSON.stringify(mine)) {
      if (JSON.stringify(merged.project) !== JSON.stringify(now.project)) showFromFile(merged);
    } else {
      // Edited again meanwhile: those edits go on top of the merge, with the next write. An
      // edit of a record the other side changed too keeps this side's, and theirs goes aside.
      const again = mergeScenes(mine.project, now.project, merge.project);
      if (!again.clean && merge.clean) {
        const file = await writeSideCopy(at.dir!, "scene.conflict", text);
        tell({ kind: "sideCopy", dir: at.dir!, file, text: SCENE_TEXTS.conflictKept(file) });
      }
      showFromFile({ ...now, project: again.project });
      changed(snapshotOf(useDirectorStore.getState()));
    }
  }
  return merged;
}

async function writeNow(job: { snapshot: EditorSnapshot; origin: Origin }): Promise<void> {
  const text = sceneText(job.snapshot);
  const { dir, cacheKey } = job.origin;
  const path = dir ? joinPath(dir, SCENE_FILE) : null;
  let cacheError: unknown = null;
  const toCache = (t: string) => {
    try {
      globalThis.localStorage?.setItem(cacheKey, t);
    } catch (error) {
      cacheError = error;
    }
  };
  toCache(path ? cacheText(text, sceneVersionOf(stateOf(path).seen), true) : text);
  const store = useDirectorStore.getState();
  try {
    if (path) {
      const written = await writeSceneFile(job.origin, job.snapshot, text);
      toCache(cacheText(written, sceneVersionOf(written), false));
    } else if (cacheError) throw cacheError;
    store.setPersistenceError(null);
  } catch (error) {
    console.warn("[director] 场景保存失败", error);
    const reason = reasonOf(error);
    useDirectorStore
      .getState()
      .setPersistenceError(
        isQuota(error)
          ? SCENE_TEXTS.quotaFull
          : reason.startsWith("导演台场景保存失败")
            ? reason
            : SCENE_TEXTS.saveFailed(saveFailureText(error)),
      );
    // Kept for the next pass unless a newer edit replaced it, and tried again by itself.
    if (!pending) pending = job;
    retryLater();
    return;
  }
  failures = 0;
  if (retryTimer) clearTimeout(retryTimer);
  retryTimer = null;
}

/** Failed writes in a row: the next try waits longer, until one lands. */
let failures = 0;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
let installed = false;
function retryLater(): void {
  if (retryTimer || !installed) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    void flushScene();
  }, retryWait(failures++));
}

/** Runs after every write and look at the file before it: they never overlap. */
function serial(task: () => Promise<void>): Promise<void> {
  const next = (writing ?? Promise.resolve()).then(task);
  writing = next;
  void next
    .finally(() => {
      if (writing === next) writing = null;
    })
    .catch(() => {});
  return next;
}

/** The pending write (of that origin only, when given), taken off the queue. */
function takePending(of?: Origin): { snapshot: EditorSnapshot; origin: Origin } | null {
  if (!pending || (of && !sameOrigin(pending.origin, of))) return null;
  if (timer) {
    clearTimeout(timer);
    timer = null;
  }
  const job = pending;
  pending = null;
  return job;
}

/** Writes what is pending at once; passes never overlap. */
export function flushScene(): Promise<void> {
  if (suspended) return writing ?? Promise.resolve();
  const job = takePending();
  if (!job) return writing ?? Promise.resolve();
  return serial(() => writeNow(job));
}

function changed(snapshot: EditorSnapshot): void {
  if (!origin || suspended || applyingRead) return;
  // An edit of another scene than the one waiting is its own write: the waiting one goes first.
  if (pending && !sameOrigin(pending.origin, origin)) void flushScene();
  pending = { snapshot, origin };
  timer ??= setTimeout(() => {
    timer = null;
    void flushScene();
  }, SCENE_WRITE_EVERY_MS);
}

// ---- following the other side ----

/**
 * Looks at the open scene's file: a version the other side wrote is taken when nothing here
 * waits to be saved; otherwise the waiting write goes now and merges with it.
 */
async function pickUp(): Promise<void> {
  const at = live;
  if (!at?.dir || suspended || !sameOrigin(at, origin)) return;
  // Edits waiting here are written within the second, and that write merges them with
  // whatever is there.
  const waiting = () => !!pending && sameOrigin(pending.origin, at);
  if (waiting()) return;
  const path = joinPath(at.dir, SCENE_FILE);
  const state = stateOf(path);
  const read = await readTagged(path);
  if (read.state !== "read" || !sameOrigin(at, live)) return;
  if (state.known && read.text === state.seen) {
    if (read.tag) state.expected = read.tag;
    return;
  }
  if (waiting()) return;
  const parsed = parseScene(read.text);
  if (!("snapshot" in parsed)) {
    await keepUnreadable(at.dir, { text: read.text, reason: parsed.reason });
    Object.assign(state, { known: true, expected: read.tag ?? undefined, seen: read.text });
    return;
  }
  const mine = snapshotOf(useDirectorStore.getState());
  if (
    state.known &&
    state.base &&
    JSON.stringify(mine.project) !== JSON.stringify(state.base.project)
  ) {
    // The stage differs from what was last saved without a write waiting (one failed):
    // merged as a write merges.
    return writeNow({ snapshot: mine, origin: at });
  }
  const shown = await storeInlineFiles(parsed.snapshot, directorFileStore());
  if (!sameOrigin(at, live)) return;
  // An edit made meanwhile is written over the version this page knew, and so merged.
  if (waiting()) return;
  Object.assign(state, {
    known: true,
    expected: read.tag ?? undefined,
    seen: read.text,
    base: parsed.snapshot,
    fromBak: false,
  });
  showFromFile(shown);
}

/** Looks at the open scene's file now, as the timer does (the desk's reopening, tests). */
export function pickUpScene(): Promise<void> {
  if (suspended) return Promise.resolve();
  return serial(() =>
    pickUp().catch((error: unknown) => console.warn("[director] 场景读取失败", error)),
  );
}

// ---- opening ----

let openings = 0;

async function openScopedScene(
  instanceId: string | null | undefined,
  project: SceneProjectRef | null = null,
): Promise<void> {
  const next = originOf(instanceId, project);
  // The scene on the stage and its history stay when its own project is opened again; what
  // the other side saved meanwhile is taken or merged.
  if (sameOrigin(next, live) && sameOrigin(next, origin)) return pickUpScene();
  const mine = ++openings;
  await flushScene();
  // Until the new scene is on the stage, edits and files belong to the scene still shown.
  const files = sceneStoreFor(next.dir);
  let loaded: Loaded;
  try {
    loaded = await loadScene(next, files);
  } catch (error) {
    // Whatever is there stays as it is until the user edits the default scene shown instead;
    // that write reads it again first, and keeps it beside if it is a scene.
    if (next.dir) fileStates.set(joinPath(next.dir, SCENE_FILE), unknownState());
    if (next.dir)
      tell({
        kind: "unreadable",
        dir: next.dir,
        file: SCENE_FILE,
        text: SCENE_TEXTS.readFailed(reasonOf(error)),
      });
    loaded = { snapshot: null, asOnDisk: false, unreadable: !!next.dir };
  }
  if (mine !== openings) return;
  const snapshot =
    loaded.snapshot ??
    defaultEditorSnapshot(
      createDefaultProject({ includeLocalModels: true, localModels: readLocalModelLibrary() }),
    );
  // A file that is there but was not read as a scene is not written over by merely opening.
  const hold = loaded.unreadable;
  followSceneFolder(next.dir);
  origin = next;
  live = next;
  applyingRead = loaded.asOnDisk || hold;
  try {
    useDirectorStore.getState().applyLoadedSnapshot(snapshot);
  } finally {
    applyingRead = false;
  }
  // A scene that could not be read says nothing about which files are still wanted.
  if (loaded.snapshot) await dropUnusedFiles(loaded.snapshot, next.dir);
}

async function saveLatestSnapshot(): Promise<void> {
  changed(snapshotOf(useDirectorStore.getState()));
  await flushScene();
}

async function restoreLatestSnapshot(): Promise<void> {
  if (!origin) return;
  const at = origin;
  await flushScene();
  const loaded = await loadScene(at, directorFileStore());
  if (!loaded.snapshot || !sameOrigin(at, origin)) return;
  useDirectorStore.getState().applyLoadedSnapshot(loaded.snapshot);
  await dropUnusedFiles(loaded.snapshot, at.dir);
}

/**
 * Loads a kept version of the open scene into the desk, as one edit the user can undo. The
 * caller has asked the user first: the stage's scene is replaced.
 */
export async function loadSceneCopy(noticeId: string): Promise<void> {
  const s = useDirectorStore.getState();
  const notice = s.sceneNotices.find((n) => n.id === noticeId);
  if (!notice) return;
  if (!live?.dir || live.dir !== notice.dir) throw new Error(SCENE_TEXTS.copyElsewhere);
  let text: string;
  try {
    text = await fsReadText(joinPath(notice.dir, notice.file));
  } catch {
    throw new Error(SCENE_TEXTS.copyUnreadable(notice.file));
  }
  const parsed = parseScene(text);
  if (!("snapshot" in parsed)) throw new Error(SCENE_TEXTS.copyUnreadable(notice.file));
  const shown = await storeInlineFiles(parsed.snapshot, directorFileStore());
  useDirectorStore.getState().replaceProject(shown.project);
  useDirectorStore.getState().dismissSceneNotice(noticeId);
}

/**
 * Once a scene is loaded or replaced its history is gone, so its store's files that neither it,
 * the library nor any scene file kept in its folder names can never come back. The browser's
 * database also serves the scenes cached in local storage, so it keeps what any of them names.
 * Deleting at removal instead would break the undo of that removal.
 */
async function dropUnusedFiles(snapshot: EditorSnapshot, dir: string | null): Promise<void> {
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
    if (used.has(key) || texts.some((t) => t.includes(key))) continue;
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
  if (dir) {
    const read = await readSceneFile(dir).catch(() => null);
    for (const k of keysOf(read?.found?.snapshot)) held.add(k);
    fileStates.delete(joinPath(dir, SCENE_FILE));
  }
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
  installed = true;
  const stops: (() => void)[] = [];
  stops.push(
    useAppStore.subscribe((s, prev) => {
      if (s.activeProjectId !== prev.activeProjectId) void flushScene();
    }),
  );
  stops.push(
    onProjectRemoved(({ id, dir }) => removeProjectScene(id, isRemoteFileMode() ? null : dir)),
  );
  // A hidden page looks again when it is shown: the desk's opening, or the next tick after.
  const look = setInterval(() => {
    if (live?.dir && globalThis.document?.visibilityState !== "hidden") void pickUpScene();
  }, SCENE_PICK_UP_EVERY_MS);
  stops.push(() => clearInterval(look));
  if (isDesktopMode)
    stops.push(
      installCloseFlow({ flush: flushScene, writing: () => writing, unsaved: () => !!pending }),
    );
  else if (typeof window !== "undefined") {
    // A browser page may go away within the second a write waits: the cache is written at once
    // (local storage is synchronous), and a folder's file is started.
    const away = () => {
      if (pending) {
        const { dir, cacheKey } = pending.origin;
        const text = sceneText(pending.snapshot);
        const over = dir ? sceneVersionOf(stateOf(joinPath(dir, SCENE_FILE)).seen) : null;
        try {
          globalThis.localStorage?.setItem(cacheKey, dir ? cacheText(text, over, true) : text);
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
    installed = false;
    if (retryTimer) clearTimeout(retryTimer);
    retryTimer = null;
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
  fileStates.clear();
  failures = 0;
  if (retryTimer) clearTimeout(retryTimer);
  retryTimer = null;
  suspended = false;
  applyingRead = false;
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
