// A test page for the project lifecycle: the real store, autosave and remote-run code, on a
// fake desktop shell whose disk outlives a reload (kept in session storage), or, with
// "?mobile=1", on the phone's relay channel that the test routes to a fake data service.
import { MemoryDisk } from "../../support/memoryDisk";
import { installPageMode } from "../pageMode";

const DISK_KEY = "kelbo-test-disk";

declare global {
  interface Window {
    __lifecycle?: Record<string, unknown>;
  }
}

async function boot() {
  const { shell, disk } = installPageMode(() => {
    const saved = sessionStorage.getItem(DISK_KEY);
    const disk = new MemoryDisk();
    for (const dir of saved ? (JSON.parse(saved).dirs as string[]) : []) disk.mkdirp(dir);
    for (const [path, text] of Object.entries(saved ? JSON.parse(saved).files : {}))
      disk.put(path, text as string);
    return disk;
  });
  // The mode is fixed when the page's modules load: after the channel or the bridge is in place.
  const { useAppStore } = await import("../../../canvas/model/appStore");
  const autosave = await import("../../../canvas/autosave");
  const remoteRun = await import("../../../canvas/remoteRun");
  const stop = autosave.installAutosave();
  await useAppStore.getState().bootstrapFromDisk();
  window.__lifecycle = {
    store: useAppStore,
    autosave,
    remoteRun,
    stop,
    shell,
    disk,
    keepDisk() {
      if (!disk) return;
      const files = Object.fromEntries([...disk.files.keys()].map((p) => [p, disk.readText(p)]));
      sessionStorage.setItem(DISK_KEY, JSON.stringify({ files, dirs: [...disk.dirs] }));
    },
    ready: true,
  };
}

void boot();
