// Project folders: create, bind, save, load and open. Every file goes through the file access
// layer; every project-relative value read from a file goes through `projectPath`. The phone
// writes the same folders through the data service, so a save writes only the files with
// unsaved edits, and a file changed on disk meanwhile is merged or kept beside ours, never lost.
import {
  isSafeId,
  makeCanvas,
  makeProject,
  newId,
  type Canvas,
  type Project,
} from "../model/records";
import { normalizeStudio } from "../../studio/studioRecord";
import {
  cachedText,
  checkDisk,
  readRemembered,
  recall,
  remember,
  type FileMemory,
} from "./diskMemory";
import {
  fsExists,
  fsMkdir,
  fsReadText,
  jsonText,
  readJSONSafe,
  writeTextAtomic,
} from "./fileAccess";
import { isDesktopShell } from "./modeFlags";
import { joinPath, normPath, projectPath, sanitizeDirName, suffixedDirName } from "./paths";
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
  RESTORED_FROM_BAK,
  UNNAMED_PROJECT,
  canvasConflict,
  folderUnwritable,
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
    if (read.recovered) {
      console.warn("[storage] 画布已从 .bak 恢复", file);
      void showNotice(RESTORED_FROM_BAK);
    }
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

// A project file that parses and lists its canvases is read as it is, even without its id: the
// id is taken from elsewhere, so that the latest save is not traded for the one before it.
const listsCanvases = (data: unknown) =>
  !!data && typeof data === "object" && Array.isArray((data as Stored).canvases);

/** The id kept in the project file's ".bak", if it has a usable one. */
async function idFromBak(path: string): Promise<string | null> {
  try {
    const id = (JSON.parse(await fsReadText(`${path}.bak`)) as Stored | null)?.id;
    return isSafeId(id) ? id : null;
  } catch {
    return null;
  }
}

export interface LoadOptions {
  /** The id the project is known by elsewhere (its registry entry): used when its file lost it. */
  knownId?: string | null;
}

export async function loadProjectFromDir(
  dir: string,
  options: LoadOptions = {},
): Promise<LoadedProject> {
  const folder = normPath(dir);
  const path = joinPath(folder, PROJECT_FILE);
  const read = await readRemembered(path, () => readJSONSafe(path, listsCanvases));
  if (listsCanvases(read.data) && !isSafeId((read.data as Stored).id)) {
    const id = (await idFromBak(path)) ?? (isSafeId(options.knownId) ? options.knownId : null);
    if (id) {
      console.warn("[storage] project.json 缺少 id，已从备份或项目列表找回", folder);
      read.data = { ...(read.data as Stored), id };
    }
  }
  if (!isProjectFile(read.data)) throw new Error(PROJECT_FILE_INVALID);
  if (read.recovered) {
    console.warn("[storage] project.json 已从 .bak 恢复", folder);
    void showNotice(RESTORED_FROM_BAK);
  }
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

export async function openProjectDir(dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  if (!(await fsExists(joinPath(folder, PROJECT_FILE)))) throw new Error(NOT_A_PROJECT);
  return loadProjectFromDir(folder);
}

// ---- saving ----

/** Writes the canvas file when it has unsaved edits, or always when `again` (its file is gone). */
async function saveCanvas(folder: string, canvas: Canvas, again = false): Promise<void> {
  const path = joinPath(folder, canvasFileOf(canvas.id));
  const text = canvasText(canvas);
  const seen = again ? undefined : recall(path);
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
// An error text the file-system plugin gives for a folder that refuses writes.
const REFUSED = /permission denied|read-only|os error (13|30)\b|EACCES|EROFS|EPERM/i;

// The phone's folders whose canvases folder was made once; the data service makes a file's
// folders as it writes it, and a folder cannot be looked at from the phone.
const madeOnPhone = new Set<string>();

/**
 * Makes the "canvases" folder when it is missing, as the user may remove it while the project
 * is open; true when it had to be made, and every canvas file is to be written again.
 */
async function ensureCanvasFolder(folder: string): Promise<boolean> {
  const path = joinPath(folder, "canvases");
  if (!isDesktopShell) {
    if (!madeOnPhone.has(folder)) await fsMkdir(path);
    madeOnPhone.add(folder);
    return false;
  }
  if (await fsExists(path)) return false;
  await fsMkdir(path);
  return true;
}

/**
 * Runs a save into the project folder. The project folder itself is never made again: a
 * project whose folder went away is saved elsewhere by the user's choice, not recreated in a
 * place that may no longer mean anything. A failure that comes from the folder says so.
 */
async function intoFolder<T>(folder: string, write: (remade: boolean) => Promise<T>): Promise<T> {
  if (isDesktopShell && !(await fsExists(folder))) throw new Error(folderUnwritable(folder));
  try {
    return await write(await ensureCanvasFolder(folder));
  } catch (error) {
    if (!isDesktopShell) throw error;
    const text = error instanceof Error ? error.message : String(error);
    const gone = !(await fsExists(folder).catch(() => false));
    if (gone || REFUSED.test(text)) throw new Error(folderUnwritable(folder), { cause: error });
    throw error;
  }
}

export async function saveProjectToDir(project: Project, dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  return intoFolder(folder, async (remade) => {
    for (const canvas of project.canvases) await saveCanvas(folder, canvas, remade);
    return saveProjectFile(folder, project);
  });
}

/** The open canvas and the project file only: what the phone can change. */
export async function saveActiveCanvasToDir(project: Project, dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  const active = project.canvases.find((c) => c.id === project.activeCanvasId);
  return intoFolder(folder, async (remade) => {
    if (active) await saveCanvas(folder, active, remade);
    return saveProjectFile(folder, project);
  });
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
async function freeFolder(
  parent: string,
  name: string,
  suffix: (attempt: number) => string,
): Promise<string> {
  const base = normPath(parent);
  const first = joinPath(base, name);
  if (!(await fsExists(first))) return first;
  for (let attempt = 0; attempt < 50; attempt++) {
    const candidate = joinPath(base, suffixedDirName(name, suffix(attempt)));
    if (!(await fsExists(candidate))) return candidate;
  }
  throw new Error(`项目文件夹已存在：${first}`);
}

// The suffixes of new projects' folders, drawn once per folder name and attempt: the dialog
// that plans a folder and the creation that makes it then arrive at the same folder.
const drawnSuffixes = new Map<string, string>();
const newProjectSuffix = (first: string) => (attempt: number) => {
  const key = `${first}\n${attempt}`;
  let suffix = drawnSuffixes.get(key);
  if (suffix === undefined) drawnSuffixes.set(key, (suffix = idPart(newId())));
  return suffix;
};

/** The folder that creating a project of this name in the parent folder would make. */
export function plannedProjectDir(parent: string, name: string): Promise<string> {
  const folderName = sanitizeDirName(name);
  return freeFolder(parent, folderName, newProjectSuffix(joinPath(normPath(parent), folderName)));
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
  const dir = await plannedProjectDir(parent, name);
  // Made: the next project of the same name plans with suffixes of its own.
  for (const key of [...drawnSuffixes.keys()])
    if (key.startsWith(`${joinPath(normPath(parent), sanitizeDirName(name))}\n`))
      drawnSuffixes.delete(key);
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
