// A project's folder: opening one, creating, binding and saving elsewhere, renaming, and
// deleting a project with what the folder format consists of in its folder.
import { isDesktopShell, isRemoteFileMode } from "../storage/modeFlags";
import { isSafeRelativePath, joinPath, normPath, projectPath } from "../storage/paths";
import { fsExists, fsListDir, fsReadText, fsRemove } from "../storage/fileAccess";
import { carryFolder } from "../storage/projectCarry";
import { remoteFetch } from "../storage/relayDataChannel";
import {
  bindProjectAt,
  createProjectAt,
  loadProjectFromDir,
  openProjectDir,
} from "../storage/projectStore";
import { PROJECT_FILE } from "../storage/projectFormat";
import { PENDING_TASKS_FILE } from "../storage/pendingTasks";
import { registryRemove, registrySetActive, registryUpsert } from "../storage/registry";
import { VIEW_ONLY_TEXTS } from "./actionTexts";
import { EMPTY_HISTORY, followActive } from "./canvasChange";
import { makeProject, withId, withoutId, type Project } from "./records";
import { PROJECT_TEXTS } from "./projectTexts";
import { readCanvasesOf, remotePath } from "./projectStartup";
import {
  asOwnProject,
  entryOf,
  markOnDisk,
  pickFolder,
  tellRemoved,
  unread,
  type OpsContext,
} from "./projectTrack";

/** A new folder for the project under a parent folder the user picks; null when cancelled. */
async function bindInto(ctx: OpsContext, project: Project, title: string): Promise<string | null> {
  const { set, get } = ctx;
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
  registryUpsert(entryOf(current, dir), ctx.loadedIds());
  registrySetActive(project.id);
  return dir;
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

export async function openLocalProject(ctx: OpsContext): Promise<string | null> {
  const { set, get } = ctx;
  if (!isDesktopShell) return null;
  const dir = await pickFolder(PROJECT_TEXTS.openTitle);
  if (!dir) return null;
  const open = Object.entries(get().projectDirs).find(([, d]) => normPath(d) === dir);
  if (open) await readCanvasesOf(ctx, open[0]);
  if (open && get().projects.some((p) => p.id === open[0]) && !unread.has(open[0])) {
    registrySetActive(open[0]);
    ctx.activate(open[0]);
    ctx.resume();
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
  registryUpsert(entryOf(loaded, dir), ctx.loadedIds());
  ctx.resume();
  return loaded.id;
}

export async function createProject(
  ctx: OpsContext,
  rawName: string,
  parentDir?: string | null,
): Promise<void> {
  const { set } = ctx;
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
  registryUpsert(entryOf(project, dir), ctx.loadedIds());
}

export async function bindProjectDir(ctx: OpsContext): Promise<string | null> {
  if (!isDesktopShell) return null;
  const project = ctx.get().getActiveProject();
  if (!project) return null;
  const have = ctx.get().projectDirs[project.id];
  if (have) return have;
  return bindInto(ctx, project, PROJECT_TEXTS.bindTitle);
}

/**
 * What carries a part of a project that lives beside the project file (the director's scene and
 * its files) to the folder the project was saved elsewhere to: from the old folder where it is
 * still there, else from memory. Answers the names of what it could not carry.
 */
export type FolderCarrier = (job: {
  projectId: string;
  from: string | null;
  to: string;
}) => Promise<string[]>;

const carriers = new Set<FolderCarrier>();

export function registerFolderCarrier(carrier: FolderCarrier): () => void {
  carriers.add(carrier);
  return () => carriers.delete(carrier);
}

/** Every project-relative file path the project's records name (outputs, artifacts, favourites, the studio). */
function filesNamedBy(project: Project): Set<string> {
  const out = new Set<string>();
  const walk = (v: unknown): void => {
    if (typeof v === "string") {
      if (v.startsWith("assets/") && isSafeRelativePath(v)) out.add(v);
    } else if (Array.isArray(v)) for (const x of v) walk(x);
    else if (v && typeof v === "object") for (const x of Object.values(v)) walk(x);
  };
  walk(project.canvases.map((c) => c.nodes));
  walk(project.favorites);
  walk(project.studio);
  return out;
}

/**
 * "另存到…": the whole project goes to a new folder. The project file and the canvases are
 * written from memory; every other file of the old folder is copied where it is still there
 * (assets, the scene's files, pending tasks, kept versions); the scene comes from memory where
 * the old folder lost it. What neither holds is named to the user.
 */
export function saveProjectElsewhere(ctx: OpsContext): Promise<string | null> {
  // A second press while the first still copies waits for it: one new folder, not two.
  carrying ??= carryElsewhere(ctx).finally(() => (carrying = null));
  return carrying;
}

let carrying: Promise<string | null> | null = null;

async function carryElsewhere(ctx: OpsContext): Promise<string | null> {
  if (!isDesktopShell) return null;
  const project = ctx.get().getActiveProject();
  if (!project) return null;
  const from = ctx.get().projectDirs[project.id] ?? null;
  const dir = await bindInto(ctx, project, PROJECT_TEXTS.saveAsTitle);
  if (!dir) return null;
  // Copying the pictures and videos may take a while: the user sees it is under way.
  ctx.get().showToast(PROJECT_TEXTS.savingElsewhere(dir));
  const missed: string[] = [];
  if (from) await carryFolder(from, dir);
  for (const carrier of carriers) {
    try {
      missed.push(...(await carrier({ projectId: project.id, from, to: dir })));
    } catch (error) {
      console.warn("[project] 另存时未能带上的内容", error);
    }
  }
  for (const rel of filesNamedBy(project))
    if (!(await fsExists(projectPath(dir, rel)).catch(() => false)))
      missed.push(rel.slice(rel.lastIndexOf("/") + 1));
  ctx.get().setSaveInfo({ saveState: "saved", lastSavedAt: Date.now(), saveError: "" });
  // The pictures are asked for again, from the new folder.
  ctx.get().bumpAssets();
  ctx
    .get()
    .showToast(
      missed.length > 0 ? PROJECT_TEXTS.notCarried(dir, missed) : PROJECT_TEXTS.savedElsewhere(dir),
    );
  return dir;
}

export function forgetDamagedProject(ctx: OpsContext, dir: string): void {
  const { set, get } = ctx;
  const folder = normPath(dir);
  const entry = get().damagedProjects.find((d) => d.dir === folder);
  // The entry goes from the registry only when no loaded project answers to its id.
  if (entry && !get().projects.some((p) => p.id === entry.id)) registryRemove(entry.id);
  set((s) => ({ damagedProjects: s.damagedProjects.filter((d) => d.dir !== folder) }));
}

export function deleteProject(ctx: OpsContext, id: string): void {
  if (isDesktopShell) registryRemove(id);
  // In the browser the list is where a project lives: leaving it is its deletion.
  else if (!isRemoteFileMode()) void tellRemoved(id, null);
  ctx.set((s) => {
    const projectDirs = withoutId(s.projectDirs, id);
    const wasActive = s.activeProjectId === id;
    return followActive(s, {
      projects: s.projects.filter((p) => p.id !== id),
      projectDirs,
      ...(wasActive ? { activeProjectId: null, view: "workbench" as const } : {}),
    });
  });
}

export async function hardDeleteProject(ctx: OpsContext, id: string): Promise<void> {
  const dir = ctx.get().projectDirs[id];
  if (isDesktopShell) await tellRemoved(id, dir ?? null);
  if (isDesktopShell && dir) {
    try {
      await removeProjectFiles(id, dir);
    } catch (error) {
      console.warn(PROJECT_TEXTS.deleteFailed, dir, error);
    }
  }
  ctx.get().deleteProject(id);
}

export function renameProject(ctx: OpsContext, id: string, rawName: string): void {
  const name = String(rawName ?? "").trim();
  if (!name) return;
  ctx.set((s) => ({
    projects: s.projects.map((p) => (p.id === id ? { ...p, name, updatedAt: Date.now() } : p)),
  }));
}

export function setProjectName(ctx: OpsContext, name: string): void {
  ctx.set((s) => ({
    projects: s.projects.map((p) =>
      p.id === s.activeProjectId ? { ...p, name, updatedAt: Date.now() } : p,
    ),
  }));
}
