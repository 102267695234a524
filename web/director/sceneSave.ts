// Writing the scene: edits coalesced to one write a second, by the project's one saver loop over
// the version last seen, merged by record with the other side's when it wrote meanwhile, and
// tried again by themselves after a failure.
import { useAppStore } from "../canvas/model/appStore";
import { type FileTag } from "../canvas/storage/fileAccess";
import { retryWait, saveFailureText } from "../canvas/storage/saveFailure";
import { joinPath } from "../canvas/storage/paths";
import { ensureOurFolder } from "../canvas/storage/folderOwner";
import { saveFile, type FoundOnDisk } from "../canvas/storage/saver";
import { type EditorSnapshot } from "./model/records";
import { mergeScenes } from "./model/sceneMerge";
import { snapshotOf, useDirectorStore } from "./store";
import {
  fileStates,
  isQuota,
  sameOrigin,
  sceneText,
  session,
  stateOf,
  SCENE_FILE,
  SCENE_TEXTS,
  SCENE_WRITE_EVERY_MS,
  type FileState,
  type Origin,
} from "./sceneSession";
import { cacheText, sceneVersionOf } from "./sceneCache";
import { keepUnreadable, tell, sceneFolderReady, writeSideCopy } from "./sceneSideCopies";
import { parseScene, readTagged } from "./sceneLoad";
import { messageOf } from "../frame/messageOf";

const WRITE_ROUNDS = 5;

/** Puts a scene that came from the file on the stage, keeping this page's own view of it. */
export function showFromFile(snapshot: EditorSnapshot): void {
  const s = useDirectorStore.getState();
  const ids = new Set(snapshot.project.objects.map((o) => o.id));
  const mine = snapshotOf(s);
  const selectedObjectIds = mine.selectedObjectIds.filter((id) => ids.has(id));
  session.applyingRead = true;
  try {
    // The other side's changes: no undo step, and undo leaves what they changed.
    s.applyFromFile({
      ...mine,
      project: snapshot.project,
      selectedObjectIds,
      selectedCrowdId: null,
    });
  } finally {
    session.applyingRead = false;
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
  // Another project's folder at this one's path gets nothing of this scene.
  if (at.projectId) await ensureOurFolder(dir, at.projectId);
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
  if (sameOrigin(at, session.live)) {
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

export async function writeNow(job: { snapshot: EditorSnapshot; origin: Origin }): Promise<void> {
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
    tellProject("", job.origin);
  } catch (error) {
    // A write that left for the folder the project has since been carried away from is no
    // failure of the project's: it goes again, to where the project is now.
    const now = session.origin;
    if (now?.projectId && now.projectId === job.origin.projectId && !sameOrigin(now, job.origin)) {
      session.pending ??= { ...job, origin: now };
      void flushScene();
      return;
    }
    console.warn("[director] 场景保存失败", error);
    const reason = messageOf(error);
    const text = isQuota(error)
      ? SCENE_TEXTS.quotaFull
      : reason.startsWith("导演台场景保存失败")
        ? reason
        : SCENE_TEXTS.saveFailed(saveFailureText(error));
    useDirectorStore.getState().setPersistenceError(text);
    tellProject(text, job.origin);
    // Kept for the next pass unless a newer edit replaced it, and tried again by itself.
    if (!session.pending) session.pending = job;
    retryLater();
    return;
  }
  session.failures = 0;
  if (session.retryTimer) clearTimeout(session.retryTimer);
  session.retryTimer = null;
}

/** The scene's write is one of the project's saves: the top bar tells of it as of the canvas's. */
function tellProject(error: string, origin: Origin): void {
  const app = useAppStore.getState();
  if (app.sceneSaveError !== error || app.sceneSaveProject !== origin.projectId)
    app.setSaveInfo({ sceneSaveError: error, sceneSaveProject: origin.projectId });
}

function retryLater(): void {
  if (session.retryTimer || !session.installed) return;
  session.retryTimer = setTimeout(() => {
    session.retryTimer = null;
    void flushScene();
  }, retryWait(session.failures++));
}

/** Runs after every write and look at the file before it: they never overlap. */
export function serial(task: () => Promise<void>): Promise<void> {
  const next = (session.writing ?? Promise.resolve()).then(task);
  session.writing = next;
  void next
    .finally(() => {
      if (session.writing === next) session.writing = null;
    })
    .catch(() => {});
  return next;
}

/** The pending write (of that origin only, when given), taken off the queue. */
function takePending(of?: Origin): { snapshot: EditorSnapshot; origin: Origin } | null {
  if (!session.pending || (of && !sameOrigin(session.pending.origin, of))) return null;
  if (session.timer) {
    clearTimeout(session.timer);
    session.timer = null;
  }
  const job = session.pending;
  session.pending = null;
  return job;
}

/** Writes what is pending at once; passes never overlap. */
export function flushScene(): Promise<void> {
  if (session.suspended) return session.writing ?? Promise.resolve();
  const job = takePending();
  if (!job) return session.writing ?? Promise.resolve();
  return serial(() => writeNow(job));
}

export function changed(snapshot: EditorSnapshot): void {
  if (!session.origin || session.suspended || session.applyingRead) return;
  // An edit of another scene than the one waiting is its own write: the waiting one goes first.
  if (session.pending && !sameOrigin(session.pending.origin, session.origin)) void flushScene();
  session.pending = { snapshot, origin: session.origin };
  session.timer ??= setTimeout(() => {
    session.timer = null;
    void flushScene();
  }, SCENE_WRITE_EVERY_MS);
}
