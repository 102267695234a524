import { isDesktopMode } from "../frame/runMode";
import { installCloseFlow } from "../frame/closeFlow";
import { isDiskMode } from "./modeFlags";
import { useAppStore } from "./model/appStore";
import { LOCAL_STATE_KEY } from "./model/browserStart";
import { saveJSON } from "./model/records";

export const AUTOSAVE_DELAY_MS = 1500;

type DiskSaver = () => Promise<void>;

// The project store registers how disk mode writes its projects; until then there is nothing
// on disk to write.
let diskSaver: DiskSaver = async () => {};
export function setDiskSaver(saver: DiskSaver): void {
  diskSaver = saver;
}

let timer: ReturnType<typeof setTimeout> | null = null;
let current: Promise<void> | null = null;

/** Writes the projects to local storage; false when the write failed (full or refused storage). */
function writeLocal(): boolean {
  const { projects, activeProjectId } = useAppStore.getState();
  return saveJSON(LOCAL_STATE_KEY, { projects, activeProjectId });
}

async function saveOnce(): Promise<void> {
  const store = useAppStore.getState();
  store.setSaveInfo({ saveState: "saving" });
  try {
    if (isDiskMode()) await diskSaver();
    else if (!writeLocal()) throw new Error("保存失败");
    useAppStore.getState().setSaveInfo({ saveState: "saved", lastSavedAt: Date.now() });
  } catch (error) {
    useAppStore.getState().setSaveInfo({ saveState: "error" });
    throw error;
  }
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

export async function flushAutosave(): Promise<void> {
  if (!useAppStore.getState().storageReady) return;
  if (timer) {
    clearTimeout(timer);
    timer = null;
  }
  await save();
}

export function startAutosave(): () => void {
  const unsubscribe = useAppStore.subscribe((s, prev) => {
    if (!s.storageReady) return;
    if (s.projects === prev.projects && s.activeProjectId === prev.activeProjectId) return;
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      save().catch((error: unknown) => console.warn("[storage] 自动保存失败", error));
    }, AUTOSAVE_DELAY_MS);
  });
  let stopClose = () => {};
  const onUnload = () => {
    if (useAppStore.getState().storageReady) writeLocal();
  };
  if (isDesktopMode) {
    stopClose = installCloseFlow({ flush: flushAutosave, writing: savingNow });
  } else if (!isDiskMode()) {
    window.addEventListener("beforeunload", onUnload);
  }
  return () => {
    unsubscribe();
    if (timer) clearTimeout(timer);
    timer = null;
    stopClose();
    window.removeEventListener("beforeunload", onUnload);
  };
}
