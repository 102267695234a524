// The store's project operations: the project list of the mode at start, opening, creating,
// binding, deleting, renaming and saving projects, reloading what changed on disk and the side
// copies of the other side's versions. Each job is a module of its own beside this one; the
// slice puts them together. Projects are loaded and saved one after another; after every wait
// the store is read again, never values taken before it.
import type { Studio } from "../../studio/model/studioTypes";
import "../storage/assets";
import * as copies from "./conflictCopies";
import type { ConflictNotice } from "./conflictCopies";
import * as folders from "./projectFolders";
import * as reload from "./projectReload";
import * as saving from "./projectSave";
import * as startup from "./projectStartup";
import type { DamagedProject } from "./projectStartup";
import { opsContext } from "./projectTrack";
import type { StoreGet, StoreSet } from "./storeTypes";

export type { ConflictNotice } from "./conflictCopies";
export type { DamagedProject } from "./projectStartup";
export {
  hasUnsavedProjects,
  unsavedProjectNames,
  isStandBy,
  letViewsDue,
  markOnDisk,
  onDesktopPassWrote,
  onProjectRemoved,
  whenCanvasesRead,
} from "./projectTrack";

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

export function createProjectOpsSlice(set: StoreSet, get: StoreGet): ProjectOpsActions {
  const ctx = opsContext(set, get);
  copies.listenForConflictCopies(ctx);
  return {
    bootstrapFromDisk: () => startup.bootstrap(ctx),
    openProject: (id) => reload.openProject(ctx, id),
    openLocalProject: () => folders.openLocalProject(ctx),
    createProject: (name, parentDir) => folders.createProject(ctx, name, parentDir),
    bindProjectDir: () => folders.bindProjectDir(ctx),
    saveProjectElsewhere: () => folders.saveProjectElsewhere(ctx),
    forgetDamagedProject: (dir) => folders.forgetDamagedProject(ctx, dir),
    deleteProject: (id) => folders.deleteProject(ctx, id),
    hardDeleteProject: (id) => folders.hardDeleteProject(ctx, id),
    renameProject: (id, name) => folders.renameProject(ctx, id, name),
    setProjectName: (name) => folders.setProjectName(ctx, name),
    saveAllToDisk: () => saving.saveAllToDisk(ctx),
    keepStudioView: (view) => saving.keepStudioView(ctx, view),
    persist: () => saving.persist(ctx),
    reloadFromDisk: (projectId) => reload.reloadFromDisk(ctx, projectId),
    dismissConflictCopy: (id) => copies.dismissConflictCopy(ctx, id),
    openConflictCopy: (id) => copies.openConflictCopy(ctx, id),
    restoreConflictCopy: (id) => copies.restoreConflictCopy(ctx, id),
    closeViewOnlyProject: (id) => copies.closeViewOnlyProject(ctx, id),
  };
}
