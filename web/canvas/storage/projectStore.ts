// Project folders: create, bind, save, load and open. Every file goes through the file access
// layer; every project-relative value read from a file goes through `projectPath`. The phone
// writes the same folders through the data service, so a save writes only the files with
// unsaved edits, and a file changed on disk meanwhile is merged or kept beside ours, never lost.
import { makeCanvas, makeProject, newId, type Canvas, type Project } from "../model/records";
import { normalizeStudio } from "../../studio/studioRecord";
import {
  cachedText,
  checkDisk,
  readRemembered,
  recall,
  remember,
  type FileMemory,
} from "./diskMemory";
import { fsExists, fsMkdir, jsonText, readJSONSafe, writeTextAtomic } from "./fileAccess";
import { joinPath, normPath, projectPath, sanitizeDirName } from "./paths";
import {
  PROJECT_FILE,
  canvasEntry,
  canvasFileOf,
  canvasFileRecord,
  canvasFromFile,
  isCanvasFile,
  isProjectFile,
  normalizeAssetCategories,
  normalizeFavorites,
  normalizeFolders,
  projectFileRecord,
  projectFromFile,
  type LoadedProject,
  type UnreadableCanvas,
} from "./projectFormat";
import {
  FIRST_CANVAS_NAME,
  NOT_A_PROJECT,
  PROJECT_FILE_INVALID,
  UNNAMED_PROJECT,
  canvasConflict,
} from "./storageTexts";

export type { LoadedProject };

export const ASSET_KINDS = ["images", "video", "audio", "docs"] as const;

type Stored = Record<string, unknown>;

// ---- notices ----

async function showNotice(text: string): Promise<void> {
  console.warn("[storage]", text);
  try {
    const { useAppStore } = await import("../model/appStore");
    useAppStore.getState().showToast(text);
  } catch {
    // without the store (tests of this layer alone) the console line is the notice
  }
}

/** Local time as yyyymmdd-HHMMSS, for the names of the other side's kept versions. */
export function conflictStamp(at = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return (
    `${at.getFullYear()}${two(at.getMonth() + 1)}${two(at.getDate())}-` +
    `${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`
  );
}

// ---- loading ----

const canvasText = (canvas: Canvas) => cachedText(canvas, () => canvasFileRecord(canvas));
const projectText = (project: LoadedProject) => jsonText(projectFileRecord(project));

interface CanvasRead {
  canvas: Canvas | null;
  entry: Stored;
}

/** One canvas of the project file; null canvas when it cannot be had (the entry is kept). */
async function readCanvas(folder: string, entry: Stored): Promise<CanvasRead> {
  const file = entry.file;
  if (!isCanvasFile(file)) {
    console.warn("[storage] 画布文件名无效已跳过", file);
    return { canvas: null, entry };
  }
  const path = projectPath(folder, file);
  try {
    const read = await readRemembered(path, () => readJSONSafe(path));
    const canvas = canvasFromFile(read.data, entry);
    if (!canvas) return { canvas: null, entry };
    if (read.recovered) console.warn("[storage] 画布已从 .bak 恢复", file);
    // A canvas whose id had to be replaced is saved under its new file.
    if (canvasFileOf(canvas.id) === file) read.keep(canvasText(canvas));
    return { canvas, entry };
  } catch (error) {
    console.warn("[storage] 画布文件损坏已跳过", file, error);
    return { canvas: null, entry };
  }
}

/** The entry as written back: its own texts only. */
function keptEntry(entry: Stored): Stored {
  const out: Stored = {};
  for (const key of ["id", "name", "file", "folder"])
    if (typeof entry[key] === "string") out[key] = entry[key];
  return out;
}

async function readCanvases(
  folder: string,
  entries: unknown[],
  after: string | null,
  taken: Set<string>,
) {
  const canvases: Canvas[] = [];
  const unreadable: UnreadableCanvas[] = [];
  let previous = after;
  // A canvas that moved to another file changes the project file's entry.
  let moved = false;
  for (const raw of entries) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) continue;
    const { canvas, entry } = await readCanvas(folder, raw as Stored);
    if (canvas && taken.has(canvas.id)) continue;
    if (canvas) {
      if (canvasFileOf(canvas.id) !== entry.file) moved = true;
      taken.add(canvas.id);
      canvases.push(canvas);
      previous = canvas.id;
    } else {
      const kept = keptEntry(entry);
      unreadable.push({ entry: kept, after: previous });
      previous = String(kept.id ?? "");
    }
  }
  return { canvases, unreadable, moved };
}

export async function loadProjectFromDir(dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  const path = joinPath(folder, PROJECT_FILE);
  const read = await readRemembered(path, () => readJSONSafe(path));
  if (!isProjectFile(read.data)) throw new Error(PROJECT_FILE_INVALID);
  if (read.recovered) console.warn("[storage] project.json 已从 .bak 恢复", folder);
  const { canvases, unreadable, moved } = await readCanvases(
    folder,
    read.data.canvases as unknown[],
    null,
    new Set(),
  );
  // Nothing loaded: an empty canvas stands in, and the unreadable entries stay to be retried.
  const standIn = canvases.length === 0;
  if (standIn) canvases.push(makeCanvas(FIRST_CANVAS_NAME));
  const project = projectFromFile(read.data, canvases, unreadable);
  // What the load had to repair counts as an unsaved edit of the project file.
  const repaired = standIn || moved || project.id !== read.data.id;
  read.keep(repaired ? null : projectText(project));
  return project;
}

/**
 * The project as its "project.json" alone describes it: its own keys, and its canvases as the
 * file lists them, empty. What the workbench draws its card from before the canvases are read;
 * never to be saved (it would write the canvases empty). Throws as `loadProjectFromDir` does
 * when the file cannot be read or is not a project file.
 */
export async function readProjectSummary(dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  const read = await readJSONSafe(joinPath(folder, PROJECT_FILE));
  if (!isProjectFile(read.data)) throw new Error(PROJECT_FILE_INVALID);
  const canvases: Canvas[] = [];
  const taken = new Set<string>();
  for (const raw of read.data.canvases as unknown[]) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) continue;
    const entry = raw as Stored;
    const file = entry.file;
    if (!isCanvasFile(file)) continue;
    const id = file.slice(file.lastIndexOf("/") + 1).replace(/\.json$/, "");
    if (taken.has(id)) continue;
    taken.add(id);
    const name = typeof entry.name === "string" ? entry.name : FIRST_CANVAS_NAME;
    const canvas = { ...makeCanvas(name), id };
    if (typeof entry.folder === "string") canvas.folder = entry.folder;
    canvases.push(canvas);
  }
  if (canvases.length === 0) canvases.push(makeCanvas(FIRST_CANVAS_NAME));
  return projectFromFile(read.data, canvases, []);
}

export async function openProjectDir(dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  if (!(await fsExists(joinPath(folder, PROJECT_FILE)))) throw new Error(NOT_A_PROJECT);
  return loadProjectFromDir(folder);
}

// ---- saving ----

async function saveCanvas(folder: string, canvas: Canvas): Promise<void> {
  const path = joinPath(folder, canvasFileOf(canvas.id));
  const text = canvasText(canvas);
  const seen = recall(path);
  if (seen && seen.mine === text) return;
  if (seen) {
    const disk = await checkDisk(path, seen);
    if (disk.changed && disk.text !== null) {
      const side = `canvases/${canvas.id}.conflict-${conflictStamp()}.json`;
      await writeTextAtomic(joinPath(folder, side), disk.text);
      await showNotice(canvasConflict(canvas.name, side));
    }
  }
  await writeTextAtomic(path, text);
  await remember(path, text, text);
}

const PROJECT_KEYS = [
  "name",
  "createdAt",
  "activeCanvasId",
  "folders",
  "favorites",
  "assetCategories",
  "studio",
];
const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const parsed = (text: string | null): Stored | null => {
  try {
    const v = text === null ? null : JSON.parse(text);
    return isProjectFile(v) ? v : null;
  } catch {
    return null;
  }
};

/** The project's own keys taken from a file record, around the given canvases. */
function withFileKeys(project: LoadedProject, record: Stored, canvases: Canvas[]): LoadedProject {
  const active = canvases.some((c) => c.id === record.activeCanvasId)
    ? (record.activeCanvasId as string)
    : project.activeCanvasId;
  const time = (v: unknown, own: number) =>
    typeof v === "number" && Number.isFinite(v) && v !== 0 ? v : own;
  return {
    ...project,
    name: typeof record.name === "string" ? record.name : project.name,
    createdAt: time(record.createdAt, project.createdAt),
    updatedAt: time(record.updatedAt, project.updatedAt),
    activeCanvasId: canvases.some((c) => c.id === active) ? active : canvases[0].id,
    folders: normalizeFolders(record.folders),
    favorites: normalizeFavorites(record.favorites),
    assetCategories: normalizeAssetCategories(record.assetCategories),
    studio: normalizeStudio(record.studio),
    canvases,
  };
}

const entryIds = (record: Stored | null) =>
  new Set(((record?.canvases as Stored[] | undefined) ?? []).map((e) => e?.id));

/**
 * Both sides changed the project file: key by key, a key changed here wins, else the disk's;
 * the later `updatedAt`; our canvases plus those the other side added (loaded from their files).
 * `conflict` when one key changed on both sides to different values.
 */
async function mergeProjectFile(
  folder: string,
  project: LoadedProject,
  seen: FileMemory,
  diskText: string,
) {
  const disk = parsed(diskText);
  if (!disk) return { project, conflict: true };
  const ours = projectFileRecord(project);
  const base = parsed(seen.mine) ?? {};
  const lastDisk = parsed(seen.disk) ?? {};
  const merged: Stored = { ...ours };
  let conflict = false;
  for (const key of PROJECT_KEYS) {
    const here = !same(ours[key], base[key]);
    const there = !same(disk[key], lastDisk[key]);
    if (here && there && !same(ours[key], disk[key])) conflict = true;
    if (!here && there) merged[key] = disk[key];
  }
  merged.updatedAt = Math.max(
    project.updatedAt,
    typeof disk.updatedAt === "number" ? disk.updatedAt : 0,
  );
  const known = new Set([...entryIds(ours), ...entryIds(lastDisk)]);
  const added = (disk.canvases as unknown[]).filter(
    (e) => !!e && typeof e === "object" && !known.has((e as Stored).id),
  );
  const taken = new Set(project.canvases.map((c) => c.id));
  const last = project.canvases[project.canvases.length - 1]?.id ?? null;
  const more = await readCanvases(folder, added, last, taken);
  const next = withFileKeys(project, merged, [...project.canvases, ...more.canvases]);
  if (more.unreadable.length > 0)
    next.unreadableCanvases = [...(project.unreadableCanvases ?? []), ...more.unreadable];
  return { project: next, conflict };
}

async function saveProjectFile(folder: string, project: LoadedProject): Promise<LoadedProject> {
  const path = joinPath(folder, PROJECT_FILE);
  let text = projectText(project);
  const seen = recall(path);
  if (seen && seen.mine === text) return project;
  if (seen) {
    const disk = await checkDisk(path, seen);
    if (disk.changed && disk.text !== null) {
      const merged = await mergeProjectFile(folder, project, seen, disk.text);
      if (merged.conflict)
        await writeTextAtomic(
          joinPath(folder, `project.conflict-${conflictStamp()}.json`),
          disk.text,
        );
      project = merged.project;
      text = projectText(project);
    }
  }
  await writeTextAtomic(path, text);
  await remember(path, text, text);
  return project;
}

/**
 * Writes the canvases with unsaved edits in canvas order, then the project file last (so that
 * it never lists a canvas whose file is not written). Answers the project as saved: the same
 * object, or a new one when the other side's changes to the project file were merged in.
 */
// Folders whose "canvases" folder this page has made sure of: a folder whose canvases folder was
// removed would otherwise fail every save.
const ensured = new Set<string>();
async function ensureCanvasFolder(folder: string): Promise<void> {
  if (ensured.has(folder)) return;
  await fsMkdir(joinPath(folder, "canvases"));
  ensured.add(folder);
}

export async function saveProjectToDir(project: Project, dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  await ensureCanvasFolder(folder);
  for (const canvas of project.canvases) await saveCanvas(folder, canvas);
  return saveProjectFile(folder, project);
}

/** The open canvas and the project file only: what the phone can change. */
export async function saveActiveCanvasToDir(project: Project, dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  const active = project.canvases.find((c) => c.id === project.activeCanvasId);
  await ensureCanvasFolder(folder);
  if (active) await saveCanvas(folder, active);
  return saveProjectFile(folder, project);
}

// ---- the other side's changes ----

/**
 * The project with the files that changed on disk and have no unsaved edits read again; the same
 * object when nothing changed. Files with unsaved edits are left to the next save.
 */
export async function reloadChangedFiles(
  project: LoadedProject,
  dir: string,
): Promise<LoadedProject> {
  const folder = normPath(dir);
  let changed = false;
  const unsaved = (c: Canvas) =>
    recall(joinPath(folder, canvasFileOf(c.id)))?.mine !== canvasText(c);
  const canvases: Canvas[] = [];
  for (const c of project.canvases) {
    const path = joinPath(folder, canvasFileOf(c.id));
    const seen = recall(path);
    const disk = seen && seen.mine === canvasText(c) ? await checkDisk(path, seen) : null;
    const fresh =
      disk?.changed && disk.text !== null
        ? canvasFromFile(parseOrNull(disk.text), canvasEntry(c))
        : null;
    if (fresh && fresh.id === c.id) {
      await remember(path, (disk as { text: string }).text, canvasText(fresh));
      canvases.push(fresh);
      changed = true;
    } else canvases.push(c);
  }
  let next: LoadedProject = changed ? { ...project, canvases } : project;

  const path = joinPath(folder, PROJECT_FILE);
  const seen = recall(path);
  if (!seen || seen.mine !== projectText(project)) return next;
  const disk = await checkDisk(path, seen);
  const record = disk.changed ? parsed(disk.text) : null;
  if (!record) return next;
  const byId = new Map(next.canvases.map((c) => [c.id, c]));
  const listed: Stored[] = (record.canvases as unknown[]).filter(
    (e): e is Stored => !!e && typeof e === "object" && !Array.isArray(e),
  );
  // In the disk's order: our canvas objects where we have them, the others read from their files.
  const kept: Canvas[] = [];
  const unreadable: UnreadableCanvas[] = [];
  const taken = new Set<string>();
  // The entry before the next one, read or not, so that unreadable entries keep their places.
  let previous: string | null = null;
  for (const e of listed) {
    const own = byId.get(e.id as string);
    if (own) {
      const folderName = typeof e.folder === "string" ? e.folder : "";
      kept.push(own.folder === folderName ? own : { ...own, folder: folderName });
      taken.add(own.id);
      byId.delete(own.id);
      previous = own.id;
      continue;
    }
    const more = await readCanvases(folder, [e], previous, taken);
    kept.push(...more.canvases);
    unreadable.push(...more.unreadable);
    const lost = more.unreadable[0]?.entry.id;
    previous = more.canvases[0]?.id ?? (lost === undefined ? previous : String(lost));
  }
  // Canvases the other side dropped go too, unless they hold edits not yet saved.
  const stay = [...byId.values()].filter(unsaved);
  const all = [...kept, ...stay];
  if (all.length === 0) all.push(makeCanvas(FIRST_CANVAS_NAME));
  next = withFileKeys(next, record, all);
  if (unreadable.length > 0) next.unreadableCanvases = unreadable;
  else delete next.unreadableCanvases;
  await remember(path, (disk as { text: string }).text, stay.length > 0 ? null : projectText(next));
  return next;
}

function parseOrNull(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// ---- creating ----

const idPart = (id: string) => id.replace(/[-_]/g, "").slice(0, 4);

/** The first free folder: the name, then the name with suffixes; never an existing folder. */
async function freeFolder(parent: string, name: string, suffix: () => string): Promise<string> {
  const first = joinPath(normPath(parent), name);
  if (!(await fsExists(first))) return first;
  for (let attempt = 0; attempt < 50; attempt++) {
    const candidate = `${first}-${suffix()}`;
    if (!(await fsExists(candidate))) return candidate;
  }
  throw new Error(`项目文件夹已存在：${first}`);
}

async function makeFolders(folder: string, canvases: Canvas[]): Promise<void> {
  await fsMkdir(joinPath(folder, "canvases"));
  await fsMkdir(joinPath(folder, "assets"));
  for (const c of canvases)
    for (const kind of ASSET_KINDS) await fsMkdir(joinPath(folder, "assets", c.id, kind));
}

export async function createProjectAt(
  parent: string,
  name: string,
): Promise<{ project: LoadedProject; dir: string }> {
  const project = makeProject(name);
  const dir = await freeFolder(parent, sanitizeDirName(name), () => idPart(newId()));
  await makeFolders(dir, project.canvases);
  const saved = await saveProjectToDir(project, dir);
  return { project: saved, dir };
}

export async function bindProjectAt(project: Project, parent: string): Promise<string> {
  let n = 1;
  // The project's own id gives the first suffix; a second collision numbers it.
  const dir = await freeFolder(parent, sanitizeDirName(project.name || UNNAMED_PROJECT), () =>
    n++ === 1 ? idPart(project.id) : `${idPart(project.id)}-${n - 1}`,
  );
  await makeFolders(dir, project.canvases);
  await saveProjectToDir(project, dir);
  return dir;
}
