// What the store knows of each project's files between its project operations: which project
// objects are as on disk, which are stand-ins not read yet, the one turn per project that reloads
// and saves take, and who listens for passes and removals. The operations' modules share it.
import { open as openDialog } from "../../bridge/dialog";
import { isDesktopShell } from "../storage/modeFlags";
import { normPath } from "../storage/paths";
import type { LoadedProject } from "../storage/projectStore";
import { viewAheadOfFile } from "../storage/studioViewKept";
import { followActive } from "./canvasChange";
import { newId, type Project } from "./records";
import { PROJECT_TEXTS } from "./projectTexts";
import type { AppStore, StoreGet, StoreSet } from "./storeTypes";

// ---- what was last written or read, per project ----

// The project objects as they are on disk: a pass whose projects are all among them has nothing
// to write. Stand-by projects of the phone's cache are never written.
export const onDisk = new WeakSet<Project>();
export const standBy = new WeakSet<Project>();
export const markOnDisk = (p: Project) => void onDisk.add(p);
export const isStandBy = (p: Project) => standBy.has(p);

// Desktop projects shown from their project file alone, their canvases not read yet: by id, so
// that a rename on the workbench (a new object) is not taken for a project to write either.
export const unread = new Set<string>();
let canvasesRead: Promise<void> = Promise.resolve();
/** Settles when the canvases of every project the start listed have been read (or failed to). */
export const whenCanvasesRead = () => canvasesRead;
export const setCanvasesRead = (reads: Promise<void>) => void (canvasesRead = reads);

/** Whether a save pass would write anything: a project with a folder changed since its last read or write. */
const unsavedIn = (s: Pick<AppStore, "projectDirs">) => (p: Project) =>
  !!s.projectDirs[p.id] && !onDisk.has(p) && !standBy.has(p) && !unread.has(p.id);

export function hasUnsavedProjects(s: Pick<AppStore, "projects" | "projectDirs">): boolean {
  return s.projects.some(unsavedIn(s));
}

/** The names of the projects with edits not on disk, as the close question names them. */
export function unsavedProjectNames(s: Pick<AppStore, "projects" | "projectDirs">): string[] {
  return s.projects.filter(unsavedIn(s)).map((p) => PROJECT_TEXTS.unsavedProject(p.name));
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

export function tellDesktopPassWrote(): void {
  for (const listener of passListeners) listener();
}
// What other parts of the page keep of a project (the director's scene cache and files) goes
// with it when the project is deleted; the folder's own entries are removed here.
type RemovalListener = (project: { id: string; dir: string | null }) => Promise<void> | void;
const removalListeners = new Set<RemovalListener>();
export function onProjectRemoved(listener: RemovalListener): () => void {
  removalListeners.add(listener);
  return () => removalListeners.delete(listener);
}
export async function tellRemoved(id: string, dir: string | null): Promise<void> {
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
export function inTurn<T>(projectId: string, work: () => Promise<T>): Promise<T> {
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
export const waitingReloads = new Map<string, Promise<boolean>>();
export const pickUp: { openWhenLoaded: string | null } = { openWhenLoaded: null };

export const entryOf = (p: Project, dir: string) => ({
  id: p.id,
  name: p.name,
  dir,
  updatedAt: p.updatedAt,
});

export async function pickFolder(title: string): Promise<string | null> {
  // The dialog plugin reads its options at the top level of the arguments.
  const picked = await openDialog({ directory: true, title });
  const one = Array.isArray(picked) ? picked[0] : picked;
  return typeof one === "string" && one ? normPath(one) : null;
}

/**
 * A project as loaded for the page: a folder holding a copy of a project already loaded from
 * another folder gets an id of its own, so that the two never write over each other.
 */
export function asOwnProject(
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

/** The store and the few steps every project operation takes with it. */
export interface OpsContext {
  set: StoreSet;
  get: StoreGet;
  /** Follows the active project's pending tasks again. */
  resume: () => void;
  /** Shows a project's canvas. */
  activate: (id: string) => void;
  loadedIds: () => string[];
}

export function opsContext(set: StoreSet, get: StoreGet): OpsContext {
  return {
    set,
    get,
    resume: () => {
      // The phone would follow the desktop's tasks a second time.
      if (isDesktopShell) void get().resumePendingTasks();
    },
    activate: (id: string) =>
      set((s) =>
        followActive(s, {
          view: "canvas",
          activeProjectId: id,
          selectedNodeId: null,
          directorView: false,
          studioView: false,
        }),
      ),
    loadedIds: () => get().projects.map((p) => p.id),
  };
}
