// The side copies the storage layer keeps of the other side's versions: each listed until the
// user dismisses it, opened to look at, or restored in place of this side's version.
import { normPath } from "../storage/paths";
import {
  loadProjectSideCopy,
  loadSideCopy,
  onConflictCopy,
  projectSideCopyKeys,
  type ConflictCopy,
} from "../storage/sideCopies";
import { restoredParts } from "../storage/storageTexts";
import { takeNamed, type NamedRef } from "../storage/studioMerge";
import { followActive, sameValue } from "./canvasChange";
import { newId, withId, withoutId, type Project } from "./records";
import { PROJECT_TEXTS } from "./projectTexts";
import type { OpsContext } from "./projectTrack";

/**
 * A side copy of the other side's version, shown until the user dismisses it: the copy as the
 * storage layer told of it, under its project. Its `records` are what "恢复此版本" takes from
 * the copy, and nothing else.
 */
export interface ConflictNotice extends Omit<ConflictCopy, "folder"> {
  id: string;
  projectId: string;
}

/**
 * The project with the copy's version of the named records and keys only: a key of the project
 * file, a record of the studio, a canvas's entry in the canvas list (its name and folder; the
 * canvas's nodes have their own file and side copy).
 */
function withNamedFrom(
  project: Project,
  copy: Awaited<ReturnType<typeof projectSideCopyKeys>>,
  records: NamedRef[],
): Project {
  const next: Record<string, unknown> = { ...project };
  const keys = copy.keys;
  for (const r of records)
    if (r.list === "project" && r.id in keys) next[r.id] = keys[r.id as keyof typeof keys];
  const entries = new Map(
    records
      .filter((r) => r.list === "canvases")
      .map((r) => [r.id, copy.canvasEntries.find((e) => e.id === r.id)]),
  );
  if (entries.size > 0)
    next.canvases = project.canvases.map((c) => {
      const e = entries.get(c.id);
      return e && (e.name !== c.name || e.folder !== (c.folder ?? ""))
        ? { ...c, name: e.name, folder: e.folder }
        : c;
    });
  const studioRefs = records.filter((r) => r.list !== "project" && r.list !== "canvases");
  if (studioRefs.length > 0) next.studio = takeNamed(project.studio, keys.studio, studioRefs);
  return next as unknown as Project;
}

/** Lists every side copy the storage layer keeps until the user dismisses it. */
export function listenForConflictCopies(ctx: OpsContext): void {
  const { set, get } = ctx;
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
}

export function dismissConflictCopy(ctx: OpsContext, noticeId: string): void {
  ctx.set((s) => ({ conflictCopies: s.conflictCopies.filter((n) => n.id !== noticeId) }));
}

export async function openConflictCopy(ctx: OpsContext, noticeId: string): Promise<void> {
  const { set, get } = ctx;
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
}

export async function restoreConflictCopy(ctx: OpsContext, noticeId: string): Promise<void> {
  const { set, get } = ctx;
  const notice = get().conflictCopies.find((n) => n.id === noticeId);
  if (!notice || notice.canvasId || !notice.file.startsWith("project.conflict-")) return;
  const dir = get().projectDirs[notice.projectId];
  if (!dir || !get().projects.some((p) => p.id === notice.projectId))
    throw new Error(PROJECT_TEXTS.copyProjectGone);
  const copy = await projectSideCopyKeys(dir, notice.file);
  set((s) => {
    const project = s.projects.find((p) => p.id === notice.projectId);
    if (!project) return {};
    // The canvases stay: their own files and side copies speak for them. A copy whose
    // named records are known gives back those only; the rest of this side stays.
    const taken = notice.records
      ? withNamedFrom(project, copy, notice.records)
      : { ...project, ...copy.keys };
    const next = { ...taken, updatedAt: Date.now() };
    const copies = Object.keys(s.viewOnlyProjects).filter(
      (id) => s.viewOnlyProjects[id] === project.id,
    );
    return followActive(s, {
      projects: s.projects
        .filter((p) => !copies.includes(p.id))
        .map((p) => (p === project ? next : p)),
      viewOnlyProjects: copies.reduce((m, id) => withoutId(m, id), s.viewOnlyProjects),
      activeProjectId: copies.includes(s.activeProjectId ?? "") ? project.id : s.activeProjectId,
      conflictCopies: s.conflictCopies.filter((n) => n.id !== noticeId),
    });
  });
  if (notice.records)
    get().showToast(restoredParts([...new Set(notice.records.map((r) => r.label))]));
}

export function closeViewOnlyProject(ctx: OpsContext, id: string): void {
  ctx.set((s) => {
    const of = s.viewOnlyProjects[id];
    if (!of) return {};
    return followActive(s, {
      projects: s.projects.filter((p) => p.id !== id),
      viewOnlyProjects: withoutId(s.viewOnlyProjects, id),
      activeProjectId: s.activeProjectId === id ? of : s.activeProjectId,
    });
  });
}
