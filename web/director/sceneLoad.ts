// Reading a scene: its file (else the file's ".bak"), the cache when it sits on the file as it
// is now, and a kept version the user asks for; inline pictures move to the file store.
import {
  fsExists,
  fsReadText,
  fsReadTextTagged,
  type FileTag,
  type HeldVersion,
} from "../canvas/storage/fileAccess";
import { joinPath } from "../canvas/storage/paths";
import {
  decodeDataUrl,
  directorFileStore,
  newStorageKey,
  type DirectorFileStore,
} from "./fileStore";
import { readLocalModelLibrary } from "./localLibrary";
import { parseEditorSnapshot } from "./model/project";
import { assetUrl, type EditorSnapshot } from "./model/records";
import { useDirectorStore } from "./store";
import {
  fileStates,
  session,
  stateOf,
  unknownState,
  SCENE_FILE,
  SCENE_TEXTS,
  type Origin,
} from "./sceneSession";
import { savedAtOf, readCache, sceneVersionOf, type Found } from "./sceneCache";
import { keepUnreadable, tell, writeSideCopy } from "./sceneSideCopies";
import { messageOf } from "../frame/messageOf";
import { FRAME_TEXTS } from "../frame/frameTexts";

/** A scene file's text as a scene, or why it is none. */
export function parseScene(text: string): Found | { reason: string } {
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

export async function readTagged(path: string, held?: HeldVersion | null): Promise<FileRead> {
  try {
    const read = await fsReadTextTagged(path, held);
    return { state: "read", text: read.text, tag: read.tag };
  } catch (error) {
    const exists = await fsExists(path).catch(() => true);
    return exists
      ? { state: "failed", reason: messageOf(error, FRAME_TEXTS.unknownReason) }
      : { state: "missing" };
  }
}

/** What opening found in a folder: the scene (if any) and what the user must be told. */
interface SceneFileRead {
  found: Found | null;
  /** The main file could not be read: its text and why (kept aside by the caller). */
  unreadable: { text: string | null; reason: string } | null;
}

/** The scene file, else its ".bak"; remembers the version read for the next write. */
export async function readSceneFile(dir: string): Promise<SceneFileRead> {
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
export async function storeInlineFiles(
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

export interface Loaded {
  snapshot: EditorSnapshot | null;
  /** The scene came from the folder's file as it is now: nothing to write back. */
  asOnDisk: boolean;
  /** The folder's file is there but was not read: kept aside, it is not written over unasked. */
  unreadable: boolean;
}

export async function loadScene(at: Origin, files: DirectorFileStore | null): Promise<Loaded> {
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

/**
 * Loads a kept version of the open scene into the desk, as one edit the user can undo. The
 * caller has asked the user first: the stage's scene is replaced.
 */
export async function loadSceneCopy(noticeId: string): Promise<void> {
  const s = useDirectorStore.getState();
  const notice = s.sceneNotices.find((n) => n.id === noticeId);
  if (!notice) return;
  if (!session.live?.dir || session.live.dir !== notice.dir)
    throw new Error(SCENE_TEXTS.copyElsewhere);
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
