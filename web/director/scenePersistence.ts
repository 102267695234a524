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
//
// Each job is a module of its own beside this one: the shared state (sceneSession), the cache
// (sceneCache), reading (sceneLoad), writing (sceneSave), following the other side
// (scenePickUp), side copies (sceneSideCopies) and the file store's unused files
// (sceneFileCleanup). This one opens scenes and puts the persistence in place.
import { useAppStore } from "../canvas/model/appStore";
import { onProjectRemoved } from "../canvas/model/projectOps";
import { registerFolderCarrier } from "../canvas/model/projectFolders";
import { carrySceneTo } from "./sceneCarry";
import { isRemoteFileMode } from "../canvas/storage/modeFlags";
import { joinPath } from "../canvas/storage/paths";
import { installCloseFlow } from "../frame/closeFlow";
import { isDesktopMode } from "../frame/runMode";
import { directorFileStore } from "./fileStore";
import { readLocalModelLibrary } from "./localLibrary";
import { followSceneFolder, sceneStoreFor } from "./sceneFiles";
import { createDefaultProject, defaultEditorSnapshot } from "./model/project";
import { sceneStorageKey } from "./model/records";
import { setSceneWriter, snapshotOf, useDirectorStore, type SceneProjectRef } from "./store";
import {
  fileStates,
  originOf,
  sameOrigin,
  sceneText,
  session,
  stateOf,
  unknownState,
  urlScope,
  SCENE_FILE,
  SCENE_PICK_UP_EVERY_MS,
  SCENE_TEXTS,
  type Origin,
} from "./sceneSession";
import { cacheText, sceneVersionOf } from "./sceneCache";
import { tell } from "./sceneSideCopies";
import { loadScene, type Loaded } from "./sceneLoad";
import { changed, flushScene } from "./sceneSave";
import { pickUpScene } from "./scenePickUp";
import { dropUnusedFiles, removeProjectScene } from "./sceneFileCleanup";
import { messageOf } from "../frame/messageOf";
import { FRAME_TEXTS } from "../frame/frameTexts";

export {
  SCENE_FILE,
  SCENE_FOLDER,
  SCENE_PICK_UP_EVERY_MS,
  SCENE_TEXTS,
  SCENE_WRITE_EVERY_MS,
} from "./sceneSession";
export {
  loadEditorSnapshot,
  saveEditorSnapshot,
  sceneVersionOf,
  setSceneStorageScope,
} from "./sceneCache";
export { loadSceneCopy } from "./sceneLoad";
export { flushScene } from "./sceneSave";
export { pickUpScene } from "./scenePickUp";
export { removeProjectScene } from "./sceneFileCleanup";

// ---- opening ----

let openings = 0;

async function openScopedScene(
  instanceId: string | null | undefined,
  project: SceneProjectRef | null = null,
): Promise<void> {
  const next = originOf(instanceId, project);
  // The scene on the stage and its history stay when its own project is opened again; what
  // the other side saved meanwhile is taken or merged.
  if (sameOrigin(next, session.live) && sameOrigin(next, session.origin)) return pickUpScene();
  const mine = ++openings;
  await flushScene();
  // A late result for this scene that comes meanwhile waits for it to be on the stage: written
  // into the file after it was read, the stage would never show it and write over it.
  let opened = () => {};
  const opening = { origin: next, done: new Promise<void>((r) => (opened = r)) };
  session.opening = opening;
  try {
    await putOnStage(next, mine);
  } finally {
    if (session.opening === opening) session.opening = null;
    opened();
  }
}

/** Reads the scene and puts it on the stage, unless a later opening took over meanwhile. */
async function putOnStage(next: Origin, mine: number): Promise<void> {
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
        text: SCENE_TEXTS.readFailed(messageOf(error, FRAME_TEXTS.unknownReason)),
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
  session.origin = next;
  session.live = next;
  session.applyingRead = loaded.asOnDisk || hold;
  try {
    useDirectorStore.getState().applyLoadedSnapshot(snapshot);
  } finally {
    session.applyingRead = false;
  }
  // A scene that could not be read says nothing about which files are still wanted.
  if (loaded.snapshot) await dropUnusedFiles(loaded.snapshot, next.dir);
}

async function saveLatestSnapshot(): Promise<void> {
  changed(snapshotOf(useDirectorStore.getState()));
  await flushScene();
}

async function restoreLatestSnapshot(): Promise<void> {
  if (!session.origin) return;
  const at = session.origin;
  await flushScene();
  const loaded = await loadScene(at, directorFileStore());
  if (!loaded.snapshot || !sameOrigin(at, session.origin)) return;
  useDirectorStore.getState().applyLoadedSnapshot(loaded.snapshot);
  await dropUnusedFiles(loaded.snapshot, at.dir);
}

// ---- installation ----

const writer = { changed, openScopedScene, saveLatestSnapshot, restoreLatestSnapshot };

/** Puts the scene's persistence in place; the page's frame calls it once at start. */
export function installScenePersistence(): () => void {
  setSceneWriter(writer);
  session.installed = true;
  const stops: (() => void)[] = [];
  stops.push(
    useAppStore.subscribe((s, prev) => {
      if (s.activeProjectId !== prev.activeProjectId) void flushScene();
    }),
  );
  // "另存到…" takes the scene and its files along, and the stage's writes follow.
  stops.push(registerFolderCarrier(carrySceneTo));
  stops.push(
    onProjectRemoved(({ id, dir }) => removeProjectScene(id, isRemoteFileMode() ? null : dir)),
  );
  // A hidden page looks again when it is shown: the desk's opening, or the next tick after.
  const look = setInterval(() => {
    if (session.live?.dir && globalThis.document?.visibilityState !== "hidden") void pickUpScene();
  }, SCENE_PICK_UP_EVERY_MS);
  stops.push(() => clearInterval(look));
  if (isDesktopMode)
    stops.push(
      installCloseFlow({
        flush: flushScene,
        writing: () => session.writing,
        unsaved: () => !!session.pending,
        unsavedWhat: () => [SCENE_TEXTS.unsavedName],
      }),
    );
  else if (typeof window !== "undefined") {
    // A browser page may go away within the second a write waits: the cache is written at once
    // (local storage is synchronous), and a folder's file is started.
    const away = () => {
      if (session.pending) {
        const { dir, cacheKey } = session.pending.origin;
        const text = sceneText(session.pending.snapshot);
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
    // An edit waiting for its second is written now, to the scene it was made on; no timer of this
    // install outlives it, so a persistence installed again (the desk reopened, another project)
    // never gets a late write of the old one.
    if (session.timer) clearTimeout(session.timer);
    session.timer = null;
    void flushScene();
    setSceneWriter(null);
    session.installed = false;
    if (session.retryTimer) clearTimeout(session.retryTimer);
    session.retryTimer = null;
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
  if (session.timer) clearTimeout(session.timer);
  session.timer = null;
  session.pending = null;
  session.writing = null;
  session.live = null;
  session.origin = { projectId: null, dir: null, cacheKey: sceneStorageKey(urlScope()) };
  fileStates.clear();
  session.failures = 0;
  if (session.retryTimer) clearTimeout(session.retryTimer);
  session.retryTimer = null;
  session.suspended = false;
  session.applyingRead = false;
  opening = Promise.resolve();
}

let opening: Promise<void> = Promise.resolve();

/** The desk's opening: the scene of the project on screen (its instance when the page has one). */
export function openDeskScene(): Promise<void> {
  if (session.suspended) return Promise.resolve();
  const run = useDirectorStore.getState().openScopedScene(urlScope() || null, activeSceneProject());
  opening = run.catch(() => {});
  return run;
}

/**
 * Stops every scene write for the rest of the page's life, once an opening under way has
 * landed (a benchmark's stage must never replace a saved scene, nor be replaced by it).
 */
export async function suspendScenePersistence(): Promise<void> {
  session.suspended = true;
  if (session.timer) clearTimeout(session.timer);
  session.timer = null;
  session.pending = null;
  await opening;
  await (session.writing ?? Promise.resolve()).catch(() => {});
}
