// The store's project operations: the project list of the mode at start, opening, creating,
// binding, deleting, renaming and saving projects. Projects are loaded and saved one after
// another; after every wait the store is read again, never values taken before it.
import { invoke } from "../../bridge/ipc";
import { isDesktopShell, isDiskMode, isRemoteFileMode } from "../storage/modeFlags";
import { joinPath, normPath, projectPath, REMOTE_PREFIX } from "../storage/paths";
import { fsListDir, fsReadText, fsRemove } from "../storage/fileAccess";
import { remoteFetch } from "../storage/relayDataChannel";
import {
  bindProjectAt,
  createProjectAt,
  loadProjectFromDir,
  openProjectDir,
  readProjectSummary,
  reloadChangedFiles,
  saveProjectToDir,
  type LoadedProject,
} from "../storage/projectStore";
import { PROJECT_FILE } from "../storage/projectFormat";
import { PENDING_TASKS_FILE } from "../storage/pendingTasks";
import {
  loadRegistry,
  registryRefresh,
  registryRemove,
  registrySetActive,
  registryUpsert,
} from "../storage/registry";
import "../storage/assets";
import { LOCAL_STATE_KEY } from "./browserStart";
import { EMPTY_HISTORY, followActive } from "./canvasChange";
import { makeCanvas, makeProject, newId, saveJSON, type CanvasNode, type Project } from "./records";
import type { AppStore, StoreGet, StoreSet } from "./appStore";

export const PROJECT_TEXTS = {
  unnamed: "未命名项目",
  openTitle: "打开 Kelbo 项目文件夹",
  bindTitle: "选择项目存放位置（将在其中创建项目文件夹）",
  createFailed: "创建项目失败（电脑端未响应）",
  noDesktop: "电脑未连接",
  remoteListFailed: "[storage] 远程项目列表读取失败（电脑可能未开启远程服务）：",
  remoteLoadFailed: "[storage] 远程项目加载失败：",
  loadFailed: "[storage] 项目加载失败（可能已移动/删除）：",
  deleteFailed: "[project] 磁盘目录删除失败（继续移除列表项）",
  notThisProject: "文件夹里的 project.json 不属于这个项目，未删除任何文件",
  saveFailed: "[storage] 项目保存失败",
  remoteSaveFailed: "[storage] 远程保存失败",
  persistFailed: "[storage] 保存失败",
  someNotSaved: (names: string[]) => `有项目未能保存：${names.join("、")}`,
};

export const REMOTE_CACHE_KEY = "kelbo:remoteProjectsCache";
export const REMOTE_RETRY_WAITS_MS = [0, 1000, 2000, 4000];
const CACHED_COVER_ID = "__cached_cover";

export interface ProjectOpsActions {
  bootstrapFromDisk: () => Promise<void>;
  openProject: (id: string) => void;
  openLocalProject: () => Promise<string | null>;
  createProject: (name: string, parentDir?: string | null) => Promise<void>;
  bindProjectDir: () => Promise<string | null>;
  deleteProject: (id: string) => void;
  hardDeleteProject: (id: string) => Promise<void>;
  renameProject: (id: string, name: string) => void;
  setProjectName: (name: string) => void;
  saveAllToDisk: () => Promise<void>;
  persist: () => Promise<void>;
  /** Reads back what changed on disk and has no unsaved edits here; true when anything came in. */
  reloadFromDisk: (projectId?: string | null) => Promise<boolean>;
}

// ---- what was last written or read, per project ----

// The project objects as they are on disk: a pass whose projects are all among them has nothing
// to write. Stand-by projects of the phone's cache are never written.
const onDisk = new WeakSet<Project>();
const standBy = new WeakSet<Project>();
export const markOnDisk = (p: Project) => void onDisk.add(p);
export const isStandBy = (p: Project) => standBy.has(p);

// Desktop projects shown from their project file alone, their canvases not read yet: by id, so
// that a rename on the workbench (a new object) is not taken for a project to write either.
const unread = new Set<string>();
/** Whether the project's canvases have not been read yet (its card comes from its project file). */
export const isUnread = (id: string) => unread.has(id);
let canvasesRead: Promise<void> = Promise.resolve();
/** Settles when the canvases of every project the start listed have been read (or failed to). */
export const whenCanvasesRead = () => canvasesRead;

/** Whether a save pass would write anything: a project with a folder changed since its last read or write. */
export function hasUnsavedProjects(s: Pick<AppStore, "projects" | "projectDirs">): boolean {
  return s.projects.some(
    (p) => !!s.projectDirs[p.id] && !onDisk.has(p) && !standBy.has(p) && !unread.has(p.id),
  );
}

// Desktop passes that wrote something: the data service then receives the list again.
type PassListener = () => void;
const passListeners = new Set<PassListener>();
export function onDesktopPassWrote(listener: PassListener): () => void {
  passListeners.add(listener);
  return () => passListeners.delete(listener);
}

const wait = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const entryOf = (p: Project, dir: string) => ({
  id: p.id,
  name: p.name,
  dir,
  updatedAt: p.updatedAt,
});

async function pickFolder(title: string): Promise<string | null> {
  const picked = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: true, title },
  });
  const one = Array.isArray(picked) ? picked[0] : picked;
  return typeof one === "string" && one ? normPath(one) : null;
}

/**
 * A project as loaded for the page: a folder holding a copy of a project already loaded from
 * another folder gets an id of its own, so that the two never write over each other.
 */
function asOwnProject(
  loaded: LoadedProject,
  dir: string,
  s: Pick<AppStore, "projects" | "projectDirs">,
): LoadedProject {
  const other = s.projectDirs[loaded.id];
  const known = s.projects.some((p) => p.id === loaded.id);
  if (!known || !other || normPath(other) === normPath(dir)) {
    markOnDisk(loaded);
    return loaded;
  }
  // Not marked as on disk: the next pass writes the new id into the copy's project file.
  return { ...loaded, id: newId() };
}

// ---- phone cache ----

interface CachedItem {
  id: string;
  name: string;
  createdAt: number | null;
  updatedAt: number;
  canvasCount: number;
  cover: { path: string; type: "image" | "video" } | null;
}

function coverOf(p: Project): CachedItem["cover"] {
  for (let c = p.canvases.length - 1; c >= 0; c--) {
    const nodes = p.canvases[c].nodes;
    for (let n = nodes.length - 1; n >= 0; n--) {
      const node = nodes[n];
      const out = Array.isArray(node.output) ? node.output[0] : node.output;
      if (out && (node.type === "image" || node.type === "video"))
        return { path: out, type: node.type };
    }
  }
  return null;
}

function writeRemoteCache(projects: Project[]): void {
  const items: CachedItem[] = projects.map((p) => ({
    id: p.id,
    name: p.name,
    createdAt: p.createdAt ?? null,
    updatedAt: p.updatedAt ?? 0,
    canvasCount: p.canvases.length,
    cover: coverOf(p),
  }));
  try {
    localStorage.setItem(REMOTE_CACHE_KEY, JSON.stringify({ ts: Date.now(), items }));
  } catch {
    // the cache only speeds up the next start
  }
}

export function readRemoteCache(): CachedItem[] {
  try {
    const v = JSON.parse(localStorage.getItem(REMOTE_CACHE_KEY) ?? "null") as { items?: unknown };
    return Array.isArray(v?.items) ? (v.items as CachedItem[]) : [];
  } catch {
    return [];
  }
}

function standByProject(item: CachedItem): Project {
  const base = makeProject(String(item.name ?? ""));
  const count = Math.max(0, Number(item.canvasCount) || 0);
  const canvases = Array.from({ length: count }, (_, i) => makeCanvas(`画布 ${i + 1}`));
  if (item.cover && canvases.length > 0) {
    const cover = {
      id: CACHED_COVER_ID,
      type: item.cover.type,
      output: item.cover.path,
    } as unknown as CanvasNode;
    canvases[canvases.length - 1] = { ...canvases[canvases.length - 1], nodes: [cover] };
  }
  const project: Project = {
    ...base,
    id: String(item.id),
    createdAt: item.createdAt ?? 0,
    updatedAt: item.updatedAt ?? 0,
    canvases,
    activeCanvasId: canvases[0]?.id ?? base.activeCanvasId,
  };
  standBy.add(project);
  return project;
}

const remotePath = (id: string) => `${REMOTE_PREFIX}${id}`;

// ---- the slice ----

export function createProjectOpsSlice(set: StoreSet, get: StoreGet): ProjectOpsActions {
  const resume = () => {
    // The phone would follow the desktop's tasks a second time.
    if (isDesktopShell) void get().resumePendingTasks();
  };
  const activate = (id: string) =>
    set((s) =>
      followActive(s, {
        view: "canvas",
        activeProjectId: id,
        selectedNodeId: null,
        directorView: false,
        studioView: false,
      }),
    );
  const loadedIds = () => get().projects.map((p) => p.id);

  /** Puts a save's answer back, keeping edits made while it was writing. */
  function putBack(before: Project, saved: Project): void {
    markOnDisk(saved);
    if (saved === before) return;
    set((s) => {
      const current = s.projects.find((p) => p.id === before.id);
      if (!current) return {};
      if (current === before) {
        return { projects: s.projects.map((p) => (p === before ? saved : p)) };
      }
      // The other side's keys came in while the user went on editing: take those the user did
      // not touch meanwhile, and the canvases the other side added.
      const patch: Record<string, unknown> = {};
      for (const key of Object.keys(saved) as (keyof Project)[]) {
        if (key === "canvases") continue;
        if (saved[key] !== before[key] && current[key] === before[key]) patch[key] = saved[key];
      }
      const have = new Set(current.canvases.map((c) => c.id));
      const added = saved.canvases.filter((c) => !have.has(c.id) && !before.canvases.includes(c));
      const next = { ...current, ...patch, canvases: [...current.canvases, ...added] } as Project;
      return { projects: s.projects.map((p) => (p === current ? next : p)) };
    });
  }

  async function bootstrapPhone(): Promise<void> {
    set({ remoteListStatus: "loading", remoteListError: "" });
    if (get().projects.length === 0) {
      const cached = readRemoteCache().map(standByProject);
      if (cached.length > 0) {
        const projectDirs = Object.fromEntries(cached.map((p) => [p.id, remotePath(p.id)]));
        set({ projects: cached, projectDirs });
      }
    }
    let lastError: unknown = null;
    for (const ms of REMOTE_RETRY_WAITS_MS) {
      if (ms > 0) await wait(ms);
      try {
        const res = await remoteFetch("/v1/projects");
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        const body = (await res.json().catch(() => ({}))) as { projects?: { id?: unknown }[] };
        const ids = (Array.isArray(body?.projects) ? body.projects : [])
          .map((p) => (typeof p?.id === "string" ? p.id : ""))
          .filter(Boolean);
        const projects: Project[] = [];
        for (const id of ids) {
          try {
            const loaded = await loadProjectFromDir(remotePath(id));
            markOnDisk(loaded);
            projects.push(loaded);
          } catch (error) {
            console.warn(PROJECT_TEXTS.remoteLoadFailed, id, error);
          }
        }
        writeRemoteCache(projects);
        set((s) => {
          const active = projects.some((p) => p.id === s.activeProjectId)
            ? s.activeProjectId
            : (projects[0]?.id ?? null);
          return followActive(s, {
            projects,
            projectDirs: Object.fromEntries(projects.map((p) => [p.id, remotePath(p.id)])),
            activeProjectId: active,
            storageReady: true,
            remoteListStatus: "ok",
            remoteListError: "",
          });
        });
        return;
      } catch (error) {
        lastError = error;
      }
    }
    console.warn(PROJECT_TEXTS.remoteListFailed, lastError);
    const message = lastError instanceof Error && lastError.message ? lastError.message : "";
    set({
      storageReady: true,
      remoteListStatus: "error",
      remoteListError: message || PROJECT_TEXTS.noDesktop,
    });
  }

  // The start reads every project's "project.json" only, so that the workbench is drawn in the
  // same time however many canvases the projects hold; the canvases are read after the first
  // draw, one project after another, the last active one first, and at once for a project the
  // user opens before its turn.
  async function bootstrapDesktop(): Promise<void> {
    const registry = loadRegistry();
    const projects: Project[] = [];
    const projectDirs: Record<string, string> = {};
    unread.clear();
    for (const item of registry.items) {
      // A copy given an id of its own is listed again under it: one folder loads once.
      if (Object.values(projectDirs).includes(normPath(item.dir))) continue;
      try {
        const shown = asOwnProject(await readProjectSummary(item.dir), item.dir, {
          projects,
          projectDirs,
        });
        projects.push(shown);
        projectDirs[shown.id] = normPath(item.dir);
        unread.add(shown.id);
      } catch (error) {
        console.warn(PROJECT_TEXTS.loadFailed, item.dir, error);
      }
    }
    const last = registry.lastActiveId;
    const activeProjectId = projects.some((p) => p.id === last) ? last : (projects[0]?.id ?? null);
    set((s) => followActive(s, { projects, projectDirs, activeProjectId, storageReady: true }));
    const order = [...projects].sort((a, b) => Number(b.id === activeProjectId) - Number(a.id === activeProjectId));
    // After the first draw, without holding it.
    canvasesRead = new Promise((done) =>
      setTimeout(() => void readInTurn(order.map((p) => p.id)).then(done), 0),
    );
  }

  const reading = new Map<string, Promise<void>>();

  /** Reads the canvases of a project shown from its project file; settles once it is whole. */
  function readCanvasesOf(id: string): Promise<void> {
    if (!unread.has(id)) return Promise.resolve();
    const pending = reading.get(id);
    if (pending) return pending;
    const run = (async () => {
      const dir = get().projectDirs[id];
      if (!dir) return;
      let loaded: LoadedProject;
      try {
        loaded = await loadProjectFromDir(dir);
      } catch (error) {
        // The card stays as its project file describes it; opening it tries again.
        console.warn(PROJECT_TEXTS.loadFailed, dir, error);
        return;
      } finally {
        reading.delete(id);
      }
      unread.delete(id);
      set((s) => {
        const shown = s.projects.find((p) => p.id === id);
        if (!shown) return {};
        // What was changed on the card meanwhile (its name) stays; the rest is the folder's.
        const whole: Project =
          shown.name === loaded.name ? { ...loaded, id } : { ...loaded, id, name: shown.name, updatedAt: shown.updatedAt };
        if (whole.name === loaded.name && loaded.id === id) markOnDisk(whole);
        return followActive(s, { projects: s.projects.map((p) => (p === shown ? whole : p)) });
      });
      if (get().activeProjectId === id) resume();
    })();
    reading.set(id, run);
    return run;
  }

  async function readInTurn(ids: string[]): Promise<void> {
    for (const id of ids) await readCanvasesOf(id);
  }

  async function saveDesktop(): Promise<void> {
    const failed: string[] = [];
    let wrote = false;
    for (const id of loadedIds()) {
      const s = get();
      const project = s.projects.find((p) => p.id === id);
      const dir = s.projectDirs[id];
      if (!project || !dir) continue;
      if (onDisk.has(project) || unread.has(id)) continue;
      try {
        const saved = await saveProjectToDir(project, dir);
        wrote = true;
        putBack(project, saved);
        registryRefresh(entryOf(saved, dir), loadedIds());
      } catch (error) {
        console.error(PROJECT_TEXTS.saveFailed, project.name, dir, error);
        failed.push(project.name);
      }
    }
    if (wrote) for (const listener of passListeners) listener();
    if (failed.length > 0) throw new Error(PROJECT_TEXTS.someNotSaved(failed));
  }

  async function savePhone(): Promise<void> {
    const failed: string[] = [];
    for (const id of loadedIds()) {
      const s = get();
      const project = s.projects.find((p) => p.id === id);
      const dir = s.projectDirs[id];
      if (!project || !dir || onDisk.has(project) || standBy.has(project)) continue;
      try {
        // Every changed file: edits on a canvas left a moment ago are not lost.
        putBack(project, await saveProjectToDir(project, dir));
      } catch (error) {
        console.error(PROJECT_TEXTS.remoteSaveFailed, project.name, dir, error);
        failed.push(project.name);
      }
    }
    if (failed.length > 0) throw new Error(PROJECT_TEXTS.someNotSaved(failed));
  }

  /**
   * Removes what the folder format consists of, and the folder itself only when that leaves it
   * empty: the folder may be any folder the user opened, holding files of their own.
   */
  async function removeProjectFiles(id: string, dir: string): Promise<void> {
    const record = JSON.parse(await fsReadText(joinPath(dir, PROJECT_FILE))) as { id?: unknown };
    if (record?.id !== id) throw new Error(PROJECT_TEXTS.notThisProject);
    const files = [PROJECT_FILE, PENDING_TASKS_FILE].flatMap((f) => [f, `${f}.bak`, `${f}.tmp`]);
    const names = new Set((await fsListDir(dir)).map((e) => e.name));
    for (const name of names) if (/^project\.conflict-[^/]*\.json$/.test(name)) files.push(name);
    for (const f of files) if (names.has(f)) await fsRemove(projectPath(dir, f));
    for (const folder of ["canvases", "assets", ".media-tmp"])
      if (names.has(folder)) await fsRemove(projectPath(dir, folder), true);
    if ((await fsListDir(dir)).length === 0) await fsRemove(dir);
  }

  return {
    bootstrapFromDisk: async () => {
      if (isRemoteFileMode()) return bootstrapPhone();
      if (!isDesktopShell) {
        set({ storageReady: true });
        return;
      }
      return bootstrapDesktop();
    },

    openProject: (id) => {
      if (isDesktopShell) registrySetActive(id);
      if (unread.has(id)) {
        // Shown once its canvases are in: an empty stand-in is never offered for editing.
        void readCanvasesOf(id).then(() => {
          if (unread.has(id) || !get().projects.some((p) => p.id === id)) return;
          activate(id);
          resume();
        });
        return;
      }
      activate(id);
      resume();
      void get().reloadFromDisk(id);
    },

    openLocalProject: async () => {
      if (!isDesktopShell) return null;
      const dir = await pickFolder(PROJECT_TEXTS.openTitle);
      if (!dir) return null;
      const open = Object.entries(get().projectDirs).find(([, d]) => normPath(d) === dir);
      if (open) await readCanvasesOf(open[0]);
      if (open && get().projects.some((p) => p.id === open[0]) && !unread.has(open[0])) {
        registrySetActive(open[0]);
        activate(open[0]);
        resume();
        return open[0];
      }
      const loaded = asOwnProject(await openProjectDir(dir), dir, get());
      set((s) =>
        followActive(s, {
          projects: [...s.projects.filter((p) => p.id !== loaded.id), loaded],
          projectDirs: { ...s.projectDirs, [loaded.id]: dir },
          activeProjectId: loaded.id,
          view: "canvas",
          selectedNodeId: null,
          ...EMPTY_HISTORY,
        }),
      );
      registryUpsert(entryOf(loaded, dir), loadedIds());
      resume();
      return loaded.id;
    },

    createProject: async (rawName, parentDir) => {
      const name = String(rawName ?? "").trim() || PROJECT_TEXTS.unnamed;
      if (isRemoteFileMode()) {
        const res = await remoteFetch("/v1/projects", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ name }),
        });
        const body = (await res.json().catch(() => ({}))) as { id?: unknown; error?: unknown };
        if (!res.ok || typeof body?.id !== "string" || !body.id)
          throw new Error(
            typeof body?.error === "string" && body.error ? body.error : PROJECT_TEXTS.createFailed,
          );
        const dir = remotePath(body.id);
        const loaded = await loadProjectFromDir(dir);
        markOnDisk(loaded);
        set((s) =>
          followActive(s, {
            projects: [...s.projects.filter((p) => p.id !== loaded.id), loaded],
            projectDirs: { ...s.projectDirs, [loaded.id]: dir },
            activeProjectId: loaded.id,
            view: "canvas",
          }),
        );
        return;
      }
      if (!isDesktopShell) {
        const project = makeProject(name);
        set((s) =>
          followActive(s, {
            projects: [...s.projects, project],
            activeProjectId: project.id,
            view: "canvas",
          }),
        );
        return;
      }
      if (!parentDir) return;
      const { project, dir } = await createProjectAt(parentDir, name);
      markOnDisk(project);
      set((s) =>
        followActive(s, {
          projects: [...s.projects, project],
          projectDirs: { ...s.projectDirs, [project.id]: dir },
          activeProjectId: project.id,
          view: "canvas",
        }),
      );
      registryUpsert(entryOf(project, dir), loadedIds());
    },

    bindProjectDir: async () => {
      if (!isDesktopShell) return null;
      const project = get().getActiveProject();
      if (!project) return null;
      const have = get().projectDirs[project.id];
      if (have) return have;
      const parent = await pickFolder(PROJECT_TEXTS.bindTitle);
      if (!parent) return null;
      const current = get().projects.find((p) => p.id === project.id) ?? project;
      const dir = await bindProjectAt(current, parent);
      set((s) => ({ projectDirs: { ...s.projectDirs, [project.id]: dir } }));
      if (get().projects.find((p) => p.id === project.id) === current) markOnDisk(current);
      registryUpsert(entryOf(current, dir), loadedIds());
      registrySetActive(project.id);
      return dir;
    },

    deleteProject: (id) => {
      if (isDesktopShell) registryRemove(id);
      set((s) => {
        const projectDirs = { ...s.projectDirs };
        delete projectDirs[id];
        const wasActive = s.activeProjectId === id;
        return followActive(s, {
          projects: s.projects.filter((p) => p.id !== id),
          projectDirs,
          ...(wasActive ? { activeProjectId: null, view: "workbench" as const } : {}),
        });
      });
    },

    hardDeleteProject: async (id) => {
      const dir = get().projectDirs[id];
      if (isDesktopShell && dir) {
        try {
          await removeProjectFiles(id, dir);
        } catch (error) {
          console.warn(PROJECT_TEXTS.deleteFailed, dir, error);
        }
      }
      get().deleteProject(id);
    },

    renameProject: (id, rawName) => {
      const name = String(rawName ?? "").trim();
      if (!name) return;
      set((s) => ({
        projects: s.projects.map((p) => (p.id === id ? { ...p, name, updatedAt: Date.now() } : p)),
      }));
    },

    setProjectName: (name) =>
      set((s) => ({
        projects: s.projects.map((p) =>
          p.id === s.activeProjectId ? { ...p, name, updatedAt: Date.now() } : p,
        ),
      })),

    saveAllToDisk: async () => {
      if (isRemoteFileMode()) return savePhone();
      if (isDesktopShell) return saveDesktop();
    },

    persist: async () => {
      if (!isDiskMode()) {
        const { projects, activeProjectId } = get();
        saveJSON(LOCAL_STATE_KEY, { projects, activeProjectId });
        return;
      }
      try {
        await get().saveAllToDisk();
      } catch (error) {
        console.warn(PROJECT_TEXTS.persistFailed, error);
      }
    },

    reloadFromDisk: async (projectId) => {
      if (!isDiskMode() || !get().storageReady) return false;
      const id = projectId ?? get().activeProjectId;
      if (id && unread.has(id)) {
        await readCanvasesOf(id);
        return !unread.has(id);
      }
      const project = get().projects.find((p) => p.id === id);
      const dir = id ? get().projectDirs[id] : undefined;
      if (!project || !dir || standBy.has(project) || unread.has(project.id)) return false;
      let fresh: LoadedProject;
      try {
        fresh = await reloadChangedFiles(project, dir);
      } catch (error) {
        console.warn("[storage] 读取磁盘变更失败", dir, error);
        return false;
      }
      if (fresh === project) return false;
      let took = false;
      set((s) => {
        // An edit made while the files were read wins; the next reload tries again.
        if (!s.projects.includes(project)) return {};
        took = true;
        if (onDisk.has(project)) markOnDisk(fresh);
        const projects = s.projects.map((p) => (p === project ? fresh : p));
        const activeCanvas = (p: Project) => p.canvases.find((c) => c.id === p.activeCanvasId);
        const replaced = s.activeProjectId === id && activeCanvas(project) !== activeCanvas(fresh);
        return { ...followActive(s, { projects }), ...(replaced ? EMPTY_HISTORY : {}) };
      });
      return took;
    },
  };
}
