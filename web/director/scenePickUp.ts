// Following the other side: the open scene's file is looked at, and a version the other side
// wrote is taken when nothing here waits to be saved.
import { joinPath } from "../canvas/storage/paths";
import { directorFileStore } from "./fileStore";
import { snapshotOf, useDirectorStore } from "./store";
import { sameOrigin, session, stateOf, SCENE_FILE, SCENE_TEXTS } from "./sceneSession";
import { ensureOurFolder, isNotOurFolder } from "../canvas/storage/folderOwner";
import { keepUnreadable } from "./sceneSideCopies";
import { parseScene, readTagged, storeInlineFiles } from "./sceneLoad";
import { serial, showFromFile, writeNow } from "./sceneSave";

/**
 * Looks at the open scene's file: a version the other side wrote is taken when nothing here
 * waits to be saved; otherwise the waiting write goes now and merges with it.
 */
async function pickUp(): Promise<void> {
  const at = session.live;
  if (!at?.dir || session.suspended || !sameOrigin(at, session.origin)) return;
  // Edits waiting here are written within the second, and that write merges them with
  // whatever is there.
  const waiting = () => !!session.pending && sameOrigin(session.pending.origin, at);
  if (waiting()) return;
  const path = joinPath(at.dir, SCENE_FILE);
  const state = stateOf(path);
  // The version last seen is named: unchanged, it is not sent again.
  const held =
    state.known && state.seen !== null && typeof state.expected === "string"
      ? { text: state.seen, tag: state.expected }
      : null;
  const read = await readTagged(path, held);
  if (read.state !== "read" || !sameOrigin(at, session.live)) return;
  if (state.known && read.text === state.seen) {
    if (read.tag) state.expected = read.tag;
    return;
  }
  if (waiting()) return;
  // A scene that changed may be another project's, in a folder put at this one's path.
  if (at.projectId) {
    try {
      await ensureOurFolder(at.dir, at.projectId);
    } catch (error) {
      if (!isNotOurFolder(error)) throw error;
      useDirectorStore.getState().setPersistenceError(SCENE_TEXTS.saveFailed(error.message));
      return;
    }
  }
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
  if (!sameOrigin(at, session.live)) return;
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
  if (session.suspended) return Promise.resolve();
  return serial(() =>
    pickUp().catch((error: unknown) => console.warn("[director] 场景读取失败", error)),
  );
}
