// Unit tests only: the storage modules loaded afresh in one run mode. The mode is fixed when the
// page's modules load, so every switch resets the module graph and imports again.
import { afterEach, beforeEach, vi } from "vitest";
import { createFakeDataService, type FakeDataServiceOptions } from "./fakeDataService";
import { installFakeShell, type FakeShellOptions } from "./fakeShell";
import { MemoryDisk } from "./memoryDisk";

export type StorageMode = "desktop" | "phone";

function resetPage(search: string) {
  vi.resetModules();
  delete window.__KELBO_IPC__;
  delete window.__KELBO_REMOTE_DATA__;
  window.history.replaceState(null, "", `/${search}`);
}

/** A desktop page on an in-memory disk. */
export function desktopPage(options: FakeShellOptions = {}) {
  resetPage("");
  return installFakeShell(options);
}

/** A phone page whose channel reaches a fake data service. */
export function phonePage(options: FakeDataServiceOptions = {}) {
  resetPage("?mobile=1");
  const service = createFakeDataService(options);
  window.__KELBO_REMOTE_DATA__ = { fetch: service.fetch };
  return service;
}

/**
 * One project folder seen from either side: on the desktop as `dir` on the disk, on the phone
 * as "remote:<id>" served from the same disk. `folder` is what the page's code is given.
 */
export function pageOn(
  mode: StorageMode,
  disk = new MemoryDisk(),
  dir = "/home/user/Kelbo/项目",
  id = "p1",
) {
  disk.mkdirp(dir);
  if (mode === "desktop") {
    const shell = desktopPage({ disk });
    return { mode, disk, dir, folder: dir, shell, service: null };
  }
  const service = phonePage({ disk, projects: [{ id, name: "项目", dir, updatedAt: 1 }] });
  return { mode, disk, dir, folder: `remote:${id}`, shell: null, service };
}

export const MODES: StorageMode[] = ["desktop", "phone"];

/** The desktop's list of recently opened project folders, as an earlier page left it. */
export function seedRecentProjects(
  items: { id: string; name: string; dir: string }[],
  lastActiveId: string | null,
) {
  localStorage.setItem(
    "qelvanto:recentProjects",
    JSON.stringify({ lastActiveId, items: items.map((i) => ({ ...i, updatedAt: 1 })) }),
  );
}

/**
 * Projects made under `parent` by an earlier desktop page on the disk (the first one the last
 * active), then a new page started on it: its store booted from the disk, its canvases read.
 * `load` imports what the test uses; it runs after the page reset, so it gets the new page's
 * modules.
 */
export async function desktopWith<M extends object>(
  names: string[],
  load: () => Promise<M>,
  { disk = new MemoryDisk(), parent = "/home/user/Kelbo" } = {},
) {
  desktopPage({ disk });
  const { createProjectAt } = await import("../../canvas/storage/projectStore");
  const made = [];
  for (const name of names) made.push(await createProjectAt(parent, name));
  seedRecentProjects(
    made.map(({ project, dir }) => ({ id: project.id, name: project.name, dir })),
    made[0]?.project.id ?? null,
  );
  const shell = desktopPage({ disk });
  const m = await load();
  const { useAppStore } = await import("../../canvas/model/appStore");
  await useAppStore.getState().bootstrapFromDisk();
  await (await import("../../canvas/model/projectOps")).whenCanvasesRead();
  return { ...m, shell, disk, made, store: useAppStore };
}

/**
 * For a whole test file: each test starts on empty local storage with the storage layer's
 * console reports silenced (still recorded, for tests that check them), and leaves real timers
 * and no mocks behind.
 */
export function freshStorageEachTest(
  silence: ("warn" | "info" | "error")[] = ["warn", "info", "error"],
) {
  beforeEach(() => {
    localStorage.clear();
    for (const level of silence) vi.spyOn(console, level).mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}
