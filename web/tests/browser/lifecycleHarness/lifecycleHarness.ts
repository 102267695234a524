// A test page for the project lifecycle: the real store, autosave and remote-run code, on a
// fake desktop shell whose disk outlives a reload (kept in session storage), or, with
// "?mobile=1", on the phone's relay channel that the test routes to a fake data service. A
// desktop page can serve its own disk as the desktop's data service does (`serve`), so that a
// phone page in the same browser writes the same folder.
import { createFakeDataService, type ServedProject } from "../../support/fakeDataService";
import { MemoryDisk } from "../../support/memoryDisk";
import { installPageMode } from "../pageMode";

const DISK_KEY = "kelbo-test-disk";

declare global {
  interface Window {
    __lifecycle?: LifecycleHandle;
  }
}

/** What the page hands its test on `window.__lifecycle`. */
export type LifecycleHandle = Awaited<ReturnType<typeof boot>>;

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
  // The seams the page's boot fills (app/seams.ts), as the page has them.
  (await import("../../support/bootSeams")).fillPageSeams();
  const autosave = await import("../../../canvas/autosave");
  const remoteRun = await import("../../../canvas/remoteRun");
  const stop = autosave.installAutosave();
  await useAppStore.getState().bootstrapFromDisk();
  let service: ReturnType<typeof createFakeDataService> | null = null;
  const bytes = (b64: string | null) =>
    b64 === null ? undefined : Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const b64 = (body: Uint8Array) => {
    let text = "";
    for (const b of body) text += String.fromCharCode(b);
    return btoa(text);
  };
  const handle = {
    /** The desktop's data service over this page's disk, listing the given projects. */
    startService(projects: ServedProject[]) {
      if (!disk) throw new Error("only a desktop page serves its disk");
      service = createFakeDataService({ disk, projects });
    },
    /** One request of the phone (body in Base64), answered as the data service answers it. */
    async serve(req: {
      method: string;
      path: string;
      body: string | null;
      headers?: Record<string, string>;
    }) {
      if (!service) throw new Error("the data service is not started");
      const out = await service.handle({
        method: req.method,
        path: req.path,
        body: bytes(req.body),
        headers: req.headers ?? {},
      });
      return { status: out.status, headers: out.headers, body: b64(out.body) };
    },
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
  window.__lifecycle = handle;
  return handle;
}

void boot();
