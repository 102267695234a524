// Edits change the store in memory; the autosave writes them out 1500 ms after the last change,
// holds the desktop window's close until a last save has run, and brings in what the other
// side changed on disk when the window comes back into focus, and every 5 s while it is shown.
import { isDesktopMode } from "../frame/runMode";
import { installCloseFlow, saveEverythingNow } from "../frame/closeFlow";
import { isDiskMode, isRemoteFileMode } from "./storage/modeFlags";
import { useAppStore } from "./model/appStore";
import { LOCAL_STATE_KEY } from "./model/browserStart";
import { hasUnsavedProjects, letViewsDue, unsavedProjectNames } from "./model/projectOps";
import { PROJECT_TEXTS } from "./model/projectTexts";
import { projectSave } from "./model/saveState";
import { saveJSON } from "./model/records";
import { retryWait, saveFailureText } from "./storage/saveFailure";

export const AUTOSAVE_DELAY_MS = 1500;
/** How often a shown page takes what the other side changed on disk, focus or not. */
export const RELOAD_EVERY_MS = 5000;

type DiskSaver = () => Promise<void>;

// Disk mode writes through the store's project operations; a test or a host may put another
// writer in their place.
let diskSaver: DiskSaver = () => useAppStore.getState().saveAllToDisk();
export function setDiskSaver(saver: DiskSaver): void {
  diskSaver = saver;
}

let timer: ReturnType<typeof setTimeout> | null = null;
let current: Promise<void> | null = null;
let suspended = 0;
let deferred = false;

/** Writes the projects to local storage; false when the write failed (full or refused storage). */
function writeLocal(): boolean {
  const { projects, activeProjectId } = useAppStore.getState();
  return saveJSON(LOCAL_STATE_KEY, { projects, activeProjectId });
}

async function saveOnce(): Promise<void> {
  const store = useAppStore.getState();
  if (!store.storageReady) return;
  // Nothing changed since the last write: no file and no indicator is touched.
  if (isDiskMode() && !hasUnsavedProjects(store)) return;
  store.setSaveInfo({ saveState: "saving" });
  try {
    if (isDiskMode()) await diskSaver();
    else if (!writeLocal()) throw new Error("保存失败");
    useAppStore
      .getState()
      .setSaveInfo({ saveState: "saved", lastSavedAt: Date.now(), saveError: "" });
    failures = 0;
  } catch (error) {
    useAppStore.getState().setSaveInfo({ saveState: "error", saveError: saveFailureText(error) });
    retryLater();
    throw error;
  }
}

// A failed pass is tried again by itself (a folder back, a disk freed, the computer reachable
// again), a few seconds later and then less often, until one lands: the edits would otherwise
// wait in memory for the next edit, and a kill meanwhile would lose them.
let failures = 0;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
let installed = 0;
function retryLater(): void {
  if (retryTimer || installed === 0) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    if (suspended > 0) {
      deferred = true;
      return;
    }
    save().catch((error: unknown) => console.warn("[storage] 自动保存失败", error));
  }, retryWait(failures++));
}

// Save passes never overlap: a new one starts after the one that is writing.
function save(): Promise<void> {
  const previous = current ?? Promise.resolve();
  const next = previous.catch(() => {}).then(saveOnce);
  const tracked = next.finally(() => {
    if (current === tracked) current = null;
  });
  // The caller handles the failure of `next`; this copy is only watched for its end.
  tracked.catch(() => {});
  current = tracked;
  return next;
}

/** The save that is writing now, if any. */
export function savingNow(): Promise<void> | null {
  return current;
}

/**
 * Cancels the timer and saves at once (also Ctrl+S, the close path and a phone page put away).
 * While the autosave is suspended the save is only deferred to the end of the suspension, as a
 * timed one is: a phone that follows a run on the desktop must not write its view of the canvas
 * meanwhile. `whileSuspended` saves anyway: the phone's own save before it asks for a run.
 */
export async function flushAutosave(options: { whileSuspended?: boolean } = {}): Promise<void> {
  if (!useAppStore.getState().storageReady) return;
  // Where the studios were left goes out too: the window may be about to close.
  if (isDiskMode()) letViewsDue(useAppStore.getState());
  if (timer) {
    clearTimeout(timer);
    timer = null;
  }
  if (suspended > 0 && !options.whileSuspended) {
    deferred = true;
    return;
  }
  await save();
}

export function scheduleAutosave(): void {
  if (suspended > 0) {
    deferred = true;
    return;
  }
  if (timer) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    save().catch((error: unknown) => console.warn("[storage] 自动保存失败", error));
  }, AUTOSAVE_DELAY_MS);
}

/** true: one more suspension; false: one less, and a save deferred meanwhile is scheduled. */
export function suspendAutosave(on: boolean): void {
  if (on) {
    suspended++;
    return;
  }
  suspended = Math.max(0, suspended - 1);
  if (suspended === 0 && deferred) {
    deferred = false;
    scheduleAutosave();
  }
}

function reloadActive(): void {
  void useAppStore.getState().reloadFromDisk();
}

/** Ctrl+S: all the page's saves at once, then one line that says whether the project is on disk. */
export async function saveNowAndSay(): Promise<void> {
  try {
    await (isDesktopMode ? saveEverythingNow() : flushAutosave());
  } catch (error) {
    console.warn("[storage] 保存失败", error);
  }
  const s = useAppStore.getState();
  const save = projectSave(s);
  s.showToast(save.state === "error" && save.error ? save.error : PROJECT_TEXTS.savedNow);
}

export function installAutosave(): () => void {
  installed++;
  const unsubscribe = useAppStore.subscribe((s, prev) => {
    if (!s.storageReady) return;
    if (s.projects === prev.projects && s.activeProjectId === prev.activeProjectId) return;
    if (s.activeProjectId !== prev.activeProjectId) {
      // The indicator speaks of the project on screen: a time saved for another one would say
      // this one was written when nothing was. The pass that follows sets it again when it writes.
      if (s.saveState !== "saving") s.setSaveInfo({ saveState: "idle", lastSavedAt: null });
      // The project left takes where its studio was left with it.
      if (isDiskMode()) letViewsDue(s, [prev.activeProjectId]);
    } else if (isDiskMode()) {
      // A change that leaves nothing to write (moving around the studio, a save's answer put
      // back) starts no pass and holds back none already waiting.
      const before = new Set(prev.projects);
      const changed = s.projects.filter((p) => !before.has(p));
      if (!hasUnsavedProjects({ projects: changed, projectDirs: s.projectDirs })) return;
    }
    scheduleAutosave();
  });
  const stops: Array<() => void> = [];
  const on = (target: EventTarget, event: string, fn: (e: Event) => void) => {
    target.addEventListener(event, fn);
    stops.push(() => target.removeEventListener(event, fn));
  };
  if (isDesktopMode) {
    stops.push(
      installCloseFlow({
        flush: flushAutosave,
        writing: savingNow,
        unsaved: () => isDiskMode() && hasUnsavedProjects(useAppStore.getState()),
        unsavedWhat: () => unsavedProjectNames(useAppStore.getState()),
      }),
    );
  } else if (!isDiskMode()) {
    on(window, "beforeunload", () => {
      if (useAppStore.getState().storageReady) writeLocal();
    });
  }
  if (isRemoteFileMode()) {
    // A phone page may be closed or put away at any moment: what is pending goes out at once.
    const flush = () =>
      void flushAutosave().catch((e) => console.warn("[storage] 自动保存失败", e));
    on(document, "visibilitychange", () => {
      if (document.visibilityState === "hidden") flush();
    });
    on(window, "pagehide", flush);
  }
  if (isDiskMode()) {
    on(window, "focus", reloadActive);
    // A window that keeps the focus gets no focus event: the other side's edits still come in.
    const every = setInterval(() => {
      if (typeof document === "undefined" || document.visibilityState !== "hidden") reloadActive();
    }, RELOAD_EVERY_MS);
    stops.push(() => clearInterval(every));
  }
  // Ctrl+S (Cmd+S) saves at once instead of the browser's "save page": every file of the
  // project (the director's scene too, wherever the user is), and says how it went.
  on(window, "keydown", (event) => {
    const e = event as KeyboardEvent;
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== "s") return;
    e.preventDefault();
    void saveNowAndSay();
  });
  return () => {
    unsubscribe();
    if (timer) clearTimeout(timer);
    timer = null;
    installed--;
    if (retryTimer) clearTimeout(retryTimer);
    retryTimer = null;
    failures = 0;
    for (const stop of stops.splice(0)) stop();
  };
}

/** The frame's name for the install. */
export const startAutosave = installAutosave;
