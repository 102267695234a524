// The store's project operations: the project list of the mode at start, opening, creating,
// binding, deleting, renaming and saving projects. Projects are loaded and saved one after
// another; after every wait the store is read again, never values taken before it.
import { open as openDialog } from "../../bridge/dialog";
import { isDesktopShell, isDiskMode, isRemoteFileMode } from "../storage/modeFlags";
import { joinPath, normPath, projectPath, REMOTE_PREFIX } from "../storage/paths";
import { fsExists, fsListDir, fsReadText, fsRemove } from "../storage/fileAccess";
import { logError } from "../../frame/logging/logStore";
import { remoteFetch } from "../storage/relayDataChannel";
import {
  bindProjectAt,
  createProjectAt,
  loadProjectFromDir,
  loadProjectSideCopy,
  loadSideCopy,
  keepSavedAside,
  onConflictCopy,
  openProjectDir,
  projectSideCopyKeys,
  readChangedFiles,
  readProjectSummary,
  saveProjectToDir,
  viewAheadOfFile,
  type ConflictCopy,
  type LoadedProject,
} from "../storage/projectStore";
import { PROJECT_FILE } from "../storage/projectFormat";
import { defaultStudio, normalizeStudio, type Studio } from "../../studio/model/studioRecord";
import { rebaseOverEdits } from "../storage/saveRebase";
import { restoredParts } from "../storage/storageTexts";
import { takeNamed, type NamedRef } from "../storage/studioMerge";
import { saveFailureText } from "../storage/saveFailure";
import { PENDING_TASKS_FILE } from "../storage/pendingTasks";
import {
  loadRegistry,
  registryRefresh,
  registryRemove,
  registrySetActive,
  registryUpsert,
  type RegistryItem,
} from "../storage/registry";
import "../storage/assets";
import { LOCAL_STATE_KEY } from "./browserStart";
import { VIEW_ONLY_TEXTS } from "./actionTexts";
import { EMPTY_HISTORY, followActive, sameValue } from "./canvasChange";
import {
  idMap,
  makeCanvas,
  makeProject,
  newId,
  saveJSON,
  withId,
  withoutId,
  type CanvasNode,
  type Project,
} from "./records";
import type { AppStore, StoreGet, StoreSet } from "./storeTypes";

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
  saveAsTitle: "另存到…（将在其中创建项目文件夹）",
  remoteSaveFailed: "[storage] 远程保存失败",
  persistFailed: "[storage] 保存失败",
  someNotSaved: (names: string[]) => `有项目未能保存：${names.join("、")}`,
  reloadFailed: "[storage] 读取磁盘变更失败",
  copyProjectGone: "这个版本所在的项目已不在列表中",
  notSaved: (name: string, reason: string) => `${name}（${reason}）`,
};

/** A side copy of the other side's version, shown until the user dismisses it. */
export interface ConflictNotice {
  id: string;
  projectId: string;
  /** The copy, relative to the project folder. */
  file: string;
  /** The canvas it is a version of; null for the project file. */
  canvasId: string | null;
  canvasName: string | null;
  /** For the project file: the parts both sides changed. */
  parts?: string[];
  /** The same as references: what "恢复此版本" takes from the copy, and nothing else. */
  records?: NamedRef[];
  text: string;
}

/** The project with the copy's version of the named records and keys only. */
function withNamedFrom(
  project: Project,
  copy: Awaited<ReturnType<typeof projectSideCopyKeys>>,
  records: NamedRef[],
): Project {
  const next: Record<string, unknown> = { ...project };
  for (const r of records)
    if (r.list === "project" && r.id in copy) next[r.id] = copy[r.id as keyof typeof copy];
  const studioRefs = records.filter((r) => r.list !== "project");
  if (studioRefs.length > 0) next.studio = takeNamed(project.studio, copy.studio, studioRefs);
  return next as unknown as Project;
}

/** A listed project folder whose project file could not be read: shown, not opened. */
export interface DamagedProject {
  id: string;
  name: string;
  dir: string;
  reason: string;
}

export const REMOTE_CACHE_KEY = "kelbo:remoteProjectsCache";
export const REMOTE_RETRY_WAITS_MS = [0, 1000, 2000, 4000];
const CACHED_COVER_ID = "__cached_cover";
// Project files asked of the shell at once while the start reads the registry's projects.
const SUMMARIES_IN_FLIGHT = 8;

export interface ProjectOpsActions {
  bootstrapFromDisk: () => Promise<void>;
  openProject: (id: string) => void;
  openLocalProject: () => Promise<string | null>;
  createProject: (name: string, parentDir?: string | null) => Promise<void>;
  bindProjectDir: () => Promise<string | null>;
  /** Saves the active project into a new folder under a parent folder the user picks. */
  saveProjectElsewhere: () => Promise<string | null>;
  /** Drops a project whose file could not be read from the list (its folder stays). */
  forgetDamagedProject: (dir: string) => void;
  deleteProject: (id: string) => void;
  hardDeleteProject: (id: string) => Promise<void>;
  renameProject: (id: string, name: string) => void;
  setProjectName: (name: string) => void;
  saveAllToDisk: () => Promise<void>;
  persist: () => Promise<void>;
  /**
   * Puts where the user is in the active project's studio (its tab and episode) into its studio
   * record. Moving around is no edit of the project: one with nothing else unsaved stays saved,
   * and the view goes out with its next save, when the project is left, and at close.
   */
  keepStudioView: (view: NonNullable<Studio["lastView"]>) => void;
  /** Reads back what changed on disk and has no unsaved edits here; true when anything came in. */
  reloadFromDisk: (projectId?: string | null) => Promise<boolean>;
  dismissConflictCopy: (id: string) => void;
  /**
   * Opens a side copy: a canvas's as a new canvas of its project, a project file's as a project
   * of its own beside it, to look at (never written). Throws with a text for the user.
   */
  openConflictCopy: (id: string) => Promise<void>;
  /** Puts a project file's side copy in place of the project's own keys and studio. */
  restoreConflictCopy: (id: string) => Promise<void>;
  /** Closes a side copy opened to look at, back to its project. */
  closeViewOnlyProject: (id: string) => void;
}

declare module "./storeTypes" {
  interface AppState {
    /** Listed project folders whose project file could not be read (desktop). */
    damagedProjects: DamagedProject[];
    /** The other side's versions kept beside ours, each shown until dismissed. */
    conflictCopies: ConflictNotice[];
  }
  interface StoreSlices {
    projectOps: ProjectOpsActions;
  }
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
let canvasesRead: Promise<void> = Promise.resolve();
/** Settles when the canvases of every project the start listed have been read (or failed to). */
export const whenCanvasesRead = () => canvasesRead;

/** Whether a save pass would write anything: a project with a folder changed since its last read or write. */
export function hasUnsavedProjects(s: Pick<AppStore, "projects" | "projectDirs">): boolean {
  return s.projects.some(
    (p) => !!s.projectDirs[p.id] && !onDisk.has(p) && !standBy.has(p) && !unread.has(p.id),
  );
}

/**
 * Makes the projects whose only change not on disk is their studio's view due for the next pass
 * (the view was left there: the project closed, the window closing). `ids`: those projects only.
 * True when any became due.
 */
export function letViewsDue(
  s: Pick<AppStore, "projects" | "projectDirs">,
  ids?: readonly (string | null)[],
): boolean {
  let due = false;
  for (const p of s.projects) {
    const dir = s.projectDirs[p.id];
    if (ids && !ids.includes(p.id)) continue;
    if (!dir || !onDisk.has(p) || standBy.has(p) || unread.has(p.id)) continue;
    if (!viewAheadOfFile(p, dir)) continue;
    onDisk.delete(p);
    due = true;
  }
  return due;
}

// Desktop passes that wrote something: the data service then receives the list again.
type PassListener = () => void;
const passListeners = new Set<PassListener>();
export function onDesktopPassWrote(listener: PassListener): () => void {
  passListeners.add(listener);
  return () => passListeners.delete(listener);
}

// What other parts of the page keep of a project (the director's scene cache and files) goes
// with it when the project is deleted; the folder's own entries are removed here.
type RemovalListener = (project: { id: string; dir: string | null }) => Promise<void> | void;
const removalListeners = new Set<RemovalListener>();
export function onProjectRemoved(listener: RemovalListener): () => void {
  removalListeners.add(listener);
  return () => removalListeners.delete(listener);
}
async function tellRemoved(id: string, dir: string | null): Promise<void> {
  for (const listener of [...removalListeners]) {
    try {
      await listener({ id, dir });
    } catch (error) {
      console.warn(PROJECT_TEXTS.deleteFailed, id, error);
    }
  }
}

// Reloads and saves of one project run one at a time: both compare the files with what was last
// seen of them and record what they took, and two of them at once would each see half.
const projectTurns = new Map<string, Promise<unknown>>();
function inTurn<T>(projectId: string, work: () => Promise<T>): Promise<T> {
  const before = projectTurns.get(projectId) ?? Promise.resolve();
  const run = before.catch(() => {}).then(work);
  const tail = run.catch(() => {});
  projectTurns.set(projectId, tail);
  void tail.then(() => {
    if (projectTurns.get(projectId) === tail) projectTurns.delete(projectId);
  });
  return run;
}

// A reload asked for while one is waiting for its turn joins it: it would read the same files.
const waitingReloads = new Map<string, Promise<boolean>>();

// On the phone, the stand-by project the user chose before its files could be read: it opens
// once the desktop's list has loaded it.
let openWhenLoaded: string | null = null;

const wait = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const entryOf = (p: Project, dir: string) => ({
  id: p.id,
  name: p.name,
  dir,
  updatedAt: p.updatedAt,
});

async function pickFolder(title: string): Promise<string | null> {
  // The dialog plugin reads its options at the top level of the arguments.
  const picked = await openDialog({ directory: true, title });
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

async function hasProjectFile(dir: string): Promise<boolean> {
  const file = joinPath(normPath(dir), PROJECT_FILE);
  try {
    return (await fsExists(file)) || (await fsExists(`${file}.bak`));
  } catch {
    return false;
  }
}

const reasonOf = (error: unknown) =>
  error instanceof Error && error.message ? error.message : String(error);

/** Each failed save in the log, with what made it fail. */
function logSaveFailure(project: Project, dir: string, error: unknown): void {
  const cause = error instanceof Error && error.cause !== undefined ? reasonOf(error.cause) : "";
  logError("storage.save", error, { projectId: project.id, project: project.name, dir, cause });
}

/** The pass's failure: each project that failed, with its reason. */
function throwIfFailed(failed: { name: string; reason: string }[]): void {
  if (failed.length === 0) return;
  throw new Error(
    PROJECT_TEXTS.someNotSaved(failed.map((f) => PROJECT_TEXTS.notSaved(f.name, f.reason))),
  );
}

// ---- the slice ----

export function createProjectOpsSlice(set: StoreSet, get: StoreGet): ProjectOpsActions {
  // Every side copy the storage layer keeps is listed until the user dismisses it.
  onConflictCopy((copy: ConflictCopy) => {
    const dirs = get().projectDirs;
    const projectId = Object.keys(dirs).find((id) => normPath(dirs[id]) === normPath(copy.folder));
    if (!projectId) return;
    const notice: ConflictNotice = {
      id: newId(),
      projectId,
      file: copy.file,
      canvasId: copy.canvasId,
      canvasName: copy.canvasName,
      text: copy.text,
    };
    if (copy.parts) notice.parts = copy.parts;
    if (copy.records?.length) notice.records = copy.records;
    set((s) => ({ conflictCopies: [...s.conflictCopies, notice] }));
  });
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
    // What the answer brings of the other side is theirs: no step, and undo leaves it.
    get().applyUnrecorded(() =>
      set((s) => {
        const current = s.projects.find((p) => p.id === before.id);
        if (!current) return {};
        if (current === before) {
          return { projects: s.projects.map((p) => (p === before ? saved : p)) };
        }
        // The user went on editing during the save: those edits go over its answer.
        const rebased = rebaseOverEdits(before, current, saved);
        const dir = s.projectDirs[before.id];
        if (dir)
          for (const aside of rebased.asides)
            void keepSavedAside(dir, saved, aside.canvasId, aside.parts, aside.records).catch(
              (error: unknown) => console.warn(PROJECT_TEXTS.saveFailed, dir, error),
            );
        return { projects: s.projects.map((p) => (p === current ? rebased.project : p)) };
      }),
    );
  }

  /** A new folder for the project under a parent folder the user picks; null when cancelled. */
  async function bindInto(project: Project, title: string): Promise<string | null> {
    // A version opened to look at never becomes a project of its own.
    if (get().viewOnlyProjects[project.id]) {
      get().showToast(VIEW_ONLY_TEXTS.reason);
      return null;
    }
    const parent = await pickFolder(title);
    if (!parent) return null;
    const current = get().projects.find((p) => p.id === project.id) ?? project;
    const dir = await bindProjectAt(current, parent);
    set((s) => ({ projectDirs: withId(s.projectDirs, project.id, dir) }));
    if (get().projects.find((p) => p.id === project.id) === current) markOnDisk(current);
    registryUpsert(entryOf(current, dir), loadedIds());
    registrySetActive(project.id);
    return dir;
  }

  async function bootstrapPhone(): Promise<void> {
    set({ remoteListStatus: "loading", remoteListError: "" });
    if (get().projects.length === 0) {
      const cached = readRemoteCache().map(standByProject);
      if (cached.length > 0) {
        const projectDirs = idMap(cached.map((p) => [p.id, remotePath(p.id)] as const));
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
        const chosen = openWhenLoaded;
        openWhenLoaded = null;
        set((s) => {
          const active = projects.some((p) => p.id === s.activeProjectId)
            ? s.activeProjectId
            : (projects[0]?.id ?? null);
          return followActive(s, {
            projects,
            projectDirs: idMap(projects.map((p) => [p.id, remotePath(p.id)] as const)),
            activeProjectId: active,
            storageReady: true,
            remoteListStatus: "ok",
            remoteListError: "",
          });
        });
        if (chosen && projects.some((p) => p.id === chosen)) get().openProject(chosen);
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

  // The registry's project files, read a few at a time: one after another, each read waited for
  // the shell's answer before the next was asked for, and a hundred projects held the first draw
  // back by a fifth of a second. Each answer is taken in the registry's order all the same.
  function readSummaries(items: readonly RegistryItem[]): Promise<LoadedProject>[] {
    let inFlight = 0;
    const waiting: (() => void)[] = [];
    const read = (item: RegistryItem) =>
      new Promise<LoadedProject>((resolve, reject) => {
        const start = () => {
          inFlight++;
          readProjectSummary(item.dir, { knownId: item.id })
            .then(resolve, reject)
            .finally(() => {
              inFlight--;
              waiting.shift()?.();
            });
        };
        if (inFlight < SUMMARIES_IN_FLIGHT) start();
        else waiting.push(start);
      });
    // A folder listed twice under one id is read once.
    const byKey = new Map<string, Promise<LoadedProject>>();
    const out = items.map((item) => {
      const key = `${normPath(item.dir)}\n${item.id}`;
      if (!byKey.has(key)) byKey.set(key, read(item));
      return byKey.get(key)!;
    });
    // Settled without a reader until their turn comes: a read that fails is not left unhandled.
    for (const p of out) p.catch(() => {});
    return out;
  }

  // The start reads every project's "project.json" only, so that the workbench is drawn in the
  // same time however many canvases the projects hold; the canvases are read after the first
  // draw, one project after another, the last active one first, and at once for a project the
  // user opens before its turn.
  async function bootstrapDesktop(): Promise<void> {
    const registry = loadRegistry();
    const projects: Project[] = [];
    const projectDirs = idMap<string>();
    const damagedProjects: DamagedProject[] = [];
    unread.clear();
    const summaries = readSummaries(registry.items);
    for (const [i, item] of registry.items.entries()) {
      // A copy given an id of its own is listed again under it: one folder loads once.
      if (Object.values(projectDirs).includes(normPath(item.dir))) continue;
      try {
        const shown = asOwnProject(await summaries[i], item.dir, { projects, projectDirs });
        projects.push(shown);
        projectDirs[shown.id] = normPath(item.dir);
        unread.add(shown.id);
      } catch (error) {
        console.warn(PROJECT_TEXTS.loadFailed, item.dir, error);
        // A folder that is gone is passed over; a project file that is there but cannot be read
        // is shown, so that its project does not look lost.
        if (await hasProjectFile(item.dir))
          damagedProjects.push({
            id: String(item.id ?? ""),
            name: String(item.name ?? ""),
            dir: normPath(item.dir),
            reason: error instanceof Error ? error.message : String(error),
          });
      }
    }
    const last = registry.lastActiveId;
    const activeProjectId = projects.some((p) => p.id === last) ? last : (projects[0]?.id ?? null);
    set((s) =>
      followActive(s, {
        projects,
        projectDirs,
        activeProjectId,
        damagedProjects,
        storageReady: true,
      }),
    );
    const order = [...projects].sort(
      (a, b) => Number(b.id === activeProjectId) - Number(a.id === activeProjectId),
    );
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
        loaded = await loadProjectFromDir(dir, { knownId: id });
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
          shown.name === loaded.name
            ? { ...loaded, id }
            : { ...loaded, id, name: shown.name, updatedAt: shown.updatedAt };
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

  /**
   * One save pass of every project with unsaved edits, one after another: on the desktop each
   * project with a folder (and its registry entry), on the phone each project the desktop
   * served (every changed file: edits on a canvas left a moment ago are not lost).
   */
  async function save(mode: "desktop" | "phone"): Promise<void> {
    const failed: { name: string; reason: string }[] = [];
    let wrote = false;
    for (const id of loadedIds()) {
      const s = get();
      const project = s.projects.find((p) => p.id === id);
      const dir = s.projectDirs[id];
      if (!project || !dir || onDisk.has(project) || s.viewOnlyProjects[id]) continue;
      if (mode === "desktop" ? unread.has(id) : standBy.has(project)) continue;
      try {
        const saved = await inTurn(id, async () => {
          // The project as it is once its turn has come: a reload may have taken files.
          const now = get().projects.find((p) => p.id === id) ?? project;
          const out = await saveProjectToDir(now, dir);
          putBack(now, out);
          return out;
        });
        wrote = true;
        if (mode === "desktop") registryRefresh(entryOf(saved, dir), loadedIds());
      } catch (error) {
        const log = mode === "desktop" ? PROJECT_TEXTS.saveFailed : PROJECT_TEXTS.remoteSaveFailed;
        console.error(log, project.name, dir, error);
        logSaveFailure(project, dir, error);
        failed.push({ name: project.name, reason: saveFailureText(error) });
      }
    }
    if (wrote && mode === "desktop") for (const listener of passListeners) listener();
    throwIfFailed(failed);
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
    // Side copies, and the temp files of writes the shell was killed in.
    const ours = [/^project\.conflict-[^/]*\.json$/, /^[^/]+\.json\.[0-9a-f]{16}\.tmp$/];
    for (const name of names) if (ours.some((r) => r.test(name))) files.push(name);
    for (const f of files) if (names.has(f)) await fsRemove(projectPath(dir, f));
    for (const folder of ["canvases", "assets", ".media-tmp", "director"])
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
      const chosen = get().projects.find((p) => p.id === id);
      // A project known only from the phone's cache has no files read yet: opened now it would
      // show empty canvases, and edits there would vanish when the list arrives.
      if (chosen && standBy.has(chosen)) {
        openWhenLoaded = id;
        return;
      }
      openWhenLoaded = null;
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
          projectDirs: withId(s.projectDirs, loaded.id, dir),
          damagedProjects: s.damagedProjects.filter((d) => normPath(d.dir) !== dir),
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
            projectDirs: withId(s.projectDirs, loaded.id, dir),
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
          projectDirs: withId(s.projectDirs, project.id, dir),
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
      return bindInto(project, PROJECT_TEXTS.bindTitle);
    },

    saveProjectElsewhere: async () => {
      if (!isDesktopShell) return null;
      const project = get().getActiveProject();
      if (!project) return null;
      const dir = await bindInto(project, PROJECT_TEXTS.saveAsTitle);
      if (dir) get().setSaveInfo({ saveState: "saved", lastSavedAt: Date.now(), saveError: "" });
      return dir;
    },

    forgetDamagedProject: (dir) => {
      const folder = normPath(dir);
      const entry = get().damagedProjects.find((d) => d.dir === folder);
      // The entry goes from the registry only when no loaded project answers to its id.
      if (entry && !get().projects.some((p) => p.id === entry.id)) registryRemove(entry.id);
      set((s) => ({ damagedProjects: s.damagedProjects.filter((d) => d.dir !== folder) }));
    },

    deleteProject: (id) => {
      if (isDesktopShell) registryRemove(id);
      // In the browser the list is where a project lives: leaving it is its deletion.
      else if (!isRemoteFileMode()) void tellRemoved(id, null);
      set((s) => {
        const projectDirs = withoutId(s.projectDirs, id);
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
      if (isDesktopShell) await tellRemoved(id, dir ?? null);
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
      if (isRemoteFileMode()) return save("phone");
      if (isDesktopShell) return save("desktop");
    },

    keepStudioView: (view) =>
      set((s) => {
        const project = s.projects.find((p) => p.id === s.activeProjectId);
        if (!project) return {};
        const current =
          project.studio && typeof project.studio === "object"
            ? normalizeStudio(project.studio, { keepRuns: true })
            : defaultStudio();
        // Not a change of the project: its time stays, and so does whether it is on disk.
        const next: Project = { ...project, studio: { ...current, lastView: view } };
        if (onDisk.has(project)) markOnDisk(next);
        if (standBy.has(project)) standBy.add(next);
        return { projects: s.projects.map((p) => (p === project ? next : p)) };
      }),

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

    reloadFromDisk: (projectId) => {
      if (!isDiskMode() || !get().storageReady) return Promise.resolve(false);
      const id = projectId ?? get().activeProjectId;
      if (!id) return Promise.resolve(false);
      // A project still shown from its project file alone is read whole instead.
      if (unread.has(id)) return readCanvasesOf(id).then(() => !unread.has(id));
      const waiting = waitingReloads.get(id);
      if (waiting) return waiting;
      const reload = inTurn(id, async () => {
        waitingReloads.delete(id);
        const project = get().projects.find((p) => p.id === id);
        const dir = get().projectDirs[id];
        if (!project || !dir || standBy.has(project) || unread.has(project.id)) return false;
        let changes: Awaited<ReturnType<typeof readChangedFiles>>;
        try {
          changes = await readChangedFiles(project, dir);
        } catch (error) {
          console.warn(PROJECT_TEXTS.reloadFailed, dir, error);
          return false;
        }
        let took = false;
        // The files' changes come from elsewhere: no step, and the history keeps its own.
        get().applyUnrecorded(() =>
          set((s) => {
            const current = s.projects.find((p) => p.id === id);
            if (!current || s.projectDirs[id] !== dir) return {};
            // What changed here meanwhile stays; only files still matching what was compared come in.
            const got = changes.applyTo(current);
            if (!got) return {};
            took = true;
            got.commit();
            if (onDisk.has(current)) markOnDisk(got.project);
            const projects = s.projects.map((p) => (p === current ? got.project : p));
            return followActive(s, { projects });
          }),
        );
        return took;
      });
      waitingReloads.set(id, reload);
      void reload.finally(() => {
        if (waitingReloads.get(id) === reload) waitingReloads.delete(id);
      });
      return reload;
    },

    dismissConflictCopy: (noticeId) =>
      set((s) => ({ conflictCopies: s.conflictCopies.filter((n) => n.id !== noticeId) })),

    openConflictCopy: async (noticeId) => {
      const notice = get().conflictCopies.find((n) => n.id === noticeId);
      if (!notice) return;
      const dir = get().projectDirs[notice.projectId];
      if (!dir || !get().projects.some((p) => p.id === notice.projectId))
        throw new Error(PROJECT_TEXTS.copyProjectGone);
      if (!notice.canvasId) {
        if (!notice.file.startsWith("project.conflict-")) return;
        // Beside the project, without a folder: nothing of it is ever written. The notice stays,
        // so that the version can still be restored once looked at.
        const copy = await loadProjectSideCopy(dir, notice.file);
        set((s) => {
          const at = s.projects.findIndex((p) => p.id === notice.projectId);
          if (at < 0) return {};
          // It opens where it differs: the studio, when the studio is what the sides changed.
          const studioDiffers = !sameValue(copy.studio, s.projects[at].studio);
          const projects = [...s.projects];
          projects.splice(at + 1, 0, copy);
          return followActive(s, {
            projects,
            viewOnlyProjects: withId(s.viewOnlyProjects, copy.id, notice.projectId),
            activeProjectId: copy.id,
            view: "canvas",
            selectedNodeId: null,
            selectedGroupId: null,
            directorView: false,
            studioView: studioDiffers,
          });
        });
        return;
      }
      const copy = await loadSideCopy(dir, notice.file, notice.canvasName ?? "");
      set((s) => {
        const project = s.projects.find((p) => p.id === notice.projectId);
        if (!project) return {};
        const at = project.canvases.findIndex((c) => c.id === notice.canvasId);
        const canvases = [...project.canvases];
        canvases.splice(at < 0 ? canvases.length : at + 1, 0, copy);
        const next = { ...project, canvases, activeCanvasId: copy.id, updatedAt: Date.now() };
        return followActive(s, {
          projects: s.projects.map((p) => (p === project ? next : p)),
          activeProjectId: project.id,
          view: "canvas",
          selectedNodeId: null,
          selectedGroupId: null,
          conflictCopies: s.conflictCopies.filter((n) => n.id !== noticeId),
        });
      });
    },

    restoreConflictCopy: async (noticeId) => {
      const notice = get().conflictCopies.find((n) => n.id === noticeId);
      if (!notice || notice.canvasId || !notice.file.startsWith("project.conflict-")) return;
      const dir = get().projectDirs[notice.projectId];
      if (!dir || !get().projects.some((p) => p.id === notice.projectId))
        throw new Error(PROJECT_TEXTS.copyProjectGone);
      const keys = await projectSideCopyKeys(dir, notice.file);
      set((s) => {
        const project = s.projects.find((p) => p.id === notice.projectId);
        if (!project) return {};
        // The canvases stay: their own files and side copies speak for them. A copy whose
        // named records are known gives back those only; the rest of this side stays.
        const taken = notice.records
          ? withNamedFrom(project, keys, notice.records)
          : { ...project, ...keys };
        const next = { ...taken, updatedAt: Date.now() };
        const copies = Object.keys(s.viewOnlyProjects).filter(
          (id) => s.viewOnlyProjects[id] === project.id,
        );
        return followActive(s, {
          projects: s.projects
            .filter((p) => !copies.includes(p.id))
            .map((p) => (p === project ? next : p)),
          viewOnlyProjects: copies.reduce((m, id) => withoutId(m, id), s.viewOnlyProjects),
          activeProjectId: copies.includes(s.activeProjectId ?? "")
            ? project.id
            : s.activeProjectId,
          conflictCopies: s.conflictCopies.filter((n) => n.id !== noticeId),
        });
      });
      if (notice.records)
        get().showToast(restoredParts([...new Set(notice.records.map((r) => r.label))]));
    },

    closeViewOnlyProject: (id) =>
      set((s) => {
        const of = s.viewOnlyProjects[id];
        if (!of) return {};
        return followActive(s, {
          projects: s.projects.filter((p) => p.id !== id),
          viewOnlyProjects: withoutId(s.viewOnlyProjects, id),
          activeProjectId: s.activeProjectId === id ? of : s.activeProjectId,
        });
      }),
  };
}
