// Saving: one pass over the projects with unsaved edits in either mode, each project written in
// its turn and the answer put back over whatever the user did meanwhile; the browser keeps its
// projects in local storage instead.
import { isDesktopShell, isDiskMode, isRemoteFileMode } from "../storage/modeFlags";
import { logError } from "../../frame/logging/logStore";
import { saveProjectToDir } from "../storage/projectStore";
import { keepSavedAside } from "../storage/sideCopies";
import { normalizeStudio } from "../../studio/model/studioRecord";
import { defaultStudio } from "../../studio/model/studioMakers";
import type { Studio } from "../../studio/model/studioTypes";
import { rebaseOverEdits } from "../storage/saveRebase";
import { saveFailureText } from "../storage/saveFailure";
import { registryRefresh } from "../storage/registry";
import { LOCAL_STATE_KEY } from "./browserStart";
import { saveJSON, type Project } from "./records";
import { PROJECT_TEXTS } from "./projectTexts";
import {
  entryOf,
  inTurn,
  markOnDisk,
  onDisk,
  standBy,
  tellDesktopPassWrote,
  unread,
  type OpsContext,
} from "./projectTrack";
import { messageOf } from "../../frame/messageOf";

/** Each failed save in the log, with what made it fail. */
function logSaveFailure(project: Project, dir: string, error: unknown): void {
  const cause =
    error instanceof Error && error.cause !== undefined
      ? messageOf(error.cause, String(error.cause))
      : "";
  logError("storage.save", error, { projectId: project.id, project: project.name, dir, cause });
}

/** The pass's failure: each project that failed, with its reason. */
function throwIfFailed(failed: { name: string; reason: string }[]): void {
  if (failed.length === 0) return;
  throw new Error(
    PROJECT_TEXTS.someNotSaved(failed.map((f) => PROJECT_TEXTS.notSaved(f.name, f.reason))),
  );
}

/** Puts a save's answer back, keeping edits made while it was writing. */
function putBack(ctx: OpsContext, before: Project, saved: Project): void {
  const { set, get } = ctx;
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

/**
 * One save pass of every project with unsaved edits, one after another: on the desktop each
 * project with a folder (and its registry entry), on the phone each project the desktop
 * served (every changed file: edits on a canvas left a moment ago are not lost).
 */
async function save(ctx: OpsContext, mode: "desktop" | "phone"): Promise<void> {
  const { get } = ctx;
  const failed: { name: string; reason: string }[] = [];
  let wrote = false;
  for (const id of ctx.loadedIds()) {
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
        putBack(ctx, now, out);
        return out;
      });
      wrote = true;
      if (mode === "desktop") registryRefresh(entryOf(saved, dir), ctx.loadedIds());
    } catch (error) {
      const log = mode === "desktop" ? PROJECT_TEXTS.saveFailed : PROJECT_TEXTS.remoteSaveFailed;
      console.error(log, project.name, dir, error);
      logSaveFailure(project, dir, error);
      failed.push({ name: project.name, reason: saveFailureText(error) });
    }
  }
  if (wrote && mode === "desktop") tellDesktopPassWrote();
  throwIfFailed(failed);
}

export async function saveAllToDisk(ctx: OpsContext): Promise<void> {
  if (isRemoteFileMode()) return save(ctx, "phone");
  if (isDesktopShell) return save(ctx, "desktop");
}

export function keepStudioView(ctx: OpsContext, view: NonNullable<Studio["lastView"]>): void {
  ctx.set((s) => {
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
  });
}

export async function persist(ctx: OpsContext): Promise<void> {
  if (!isDiskMode()) {
    const { projects, activeProjectId } = ctx.get();
    saveJSON(LOCAL_STATE_KEY, { projects, activeProjectId });
    return;
  }
  try {
    await ctx.get().saveAllToDisk();
  } catch (error) {
    console.warn(PROJECT_TEXTS.persistFailed, error);
  }
}
