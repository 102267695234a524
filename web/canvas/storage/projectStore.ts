// Project folders: create, bind, save, load and open. Every file goes through the file access
// layer; every project-relative value read from a file goes through `projectPath`. The phone
// writes the same folders through the data service, so a save writes only the files with
// unsaved edits, and a file changed on disk meanwhile is merged or kept beside ours, never lost.
// The merge (fileMerge), the side copies (sideCopies) and reading back what the other side
// changed (diskChanges) are modules of their own over the records both read (folderRecords).
import {
  isSafeId,
  makeCanvas,
  makeProject,
  newId,
  type Canvas,
  type Project,
} from "../model/records";
import {
  readRemembered,
  readTaggedJSON,
  recall,
  remember,
  writeOver,
  type FileMemory,
} from "./diskMemory";
import {
  fsCleanTemps,
  fsExists,
  fsMkdir,
  fsMkdirIn,
  fsReadText,
  jsonText,
  readJSONSafe,
} from "./fileAccess";
import { saveFailureText } from "./saveFailure";
import { hasHeldRunFields, withHeldRunFields } from "./heldRunFields";
import { isDesktopShell } from "./modeFlags";
import { joinPath, normPath, sanitizeDirName, suffixedDirName } from "./paths";
import {
  PROJECT_FILE,
  canvasFileOf,
  canvasFileRecord,
  isCanvasFile,
  isProjectFile,
  projectFromFile,
  type LoadedProject,
} from "./projectFormat";
import {
  FIRST_CANVAS_NAME,
  NOT_A_PROJECT,
  PROJECT_FILE_INVALID,
  RESTORED_FROM_BAK,
  UNNAMED_PROJECT,
  canvasConflict,
  projectPartsConflict,
  SAVE_FAILURE_TEXTS,
} from "./storageTexts";
import {
  canvasText,
  isStoredCanvas,
  parsed,
  parseOrNull,
  projectText,
  readCanvases,
  showNotice,
  withFileKeys,
  type Stored,
} from "./folderRecords";
import { keepView } from "./studioViewKept";
import { keepBeside, noteLoaded } from "./sideCopies";
import { mergeCanvasFile, mergeProjectFile } from "./fileMerge";
import { canvasFromStretch } from "./canvasStretch";
import { assertOurs, ensureOurFolder, isNotOurFolder, NotOurFolderError } from "./folderOwner";

export type { LoadedProject };
export { viewAheadOfFile } from "./studioViewKept";
export {
  conflictStamp,
  keepSavedAside,
  loadProjectSideCopy,
  loadSideCopy,
  onConflictCopy,
  projectSideCopyKeys,
  tellConflict,
  type ConflictCopy,
} from "./sideCopies";
export { mergeCanvasEdits, mergeCanvasFile } from "./fileMerge";
export { readChangedFiles, type DiskChanges } from "./diskChanges";

export const ASSET_KINDS = ["images", "video", "audio", "docs"] as const;

// ---- loading ----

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

/** A project file that lists canvases but lost its id takes it from its ".bak" or the registry. */
async function withKnownId(data: unknown, path: string, options: LoadOptions): Promise<unknown> {
  if (!listsCanvases(data) || isSafeId((data as Stored).id)) return data;
  const id = (await idFromBak(path)) ?? (isSafeId(options.knownId) ? options.knownId : null);
  if (!id) return data;
  console.warn("[storage] project.json 缺少 id，已从备份或项目列表找回", path);
  return { ...(data as Stored), id };
}

export async function loadProjectFromDir(
  dir: string,
  options: LoadOptions = {},
): Promise<LoadedProject> {
  const folder = normPath(dir);
  const path = joinPath(folder, PROJECT_FILE);
  noteLoaded(folder);
  // What a write cut off by a crash left behind goes as the folder is opened (desktop only).
  await fsCleanTemps(folder);
  const read = await readRemembered(path, () => readTaggedJSON(path, listsCanvases));
  read.data = await withKnownId(read.data, path, options);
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
  // So is studio data that its repair changed (a file without any keeps its plain default).
  const studioRepaired =
    read.data.studio !== undefined &&
    JSON.stringify(project.studio) !== JSON.stringify(read.data.studio);
  const repaired = standIn || moved || project.id !== read.data.id || studioRepaired;
  read.keep(repaired ? null : projectText(project));
  keepView(path, recall(path)?.mine ?? null, project);
  return project;
}

/**
 * The project as its "project.json" alone describes it: its own keys, and its canvases as the
 * file lists them, empty. What the workbench draws its card from before the canvases are read;
 * never to be saved (it would write the canvases empty). Throws as `loadProjectFromDir` does
 * when the file cannot be read or is not a project file.
 */
export async function readProjectSummary(
  dir: string,
  options: LoadOptions = {},
): Promise<LoadedProject> {
  const folder = normPath(dir);
  const path = joinPath(folder, PROJECT_FILE);
  // The same reading as a whole load (its ".bak" and its id recovered), so the card shown is the
  // project the load will open; the load that follows tells the user of a ".bak" used.
  const read = await readJSONSafe(path, listsCanvases);
  read.data = await withKnownId(read.data, path, options);
  if (!isProjectFile(read.data)) throw new Error(PROJECT_FILE_INVALID);
  const canvases = listedCanvases(read.data);
  if (canvases.length === 0) canvases.push(makeCanvas(FIRST_CANVAS_NAME));
  return projectFromFile(read.data, canvases, []);
}

/** The canvases a project file lists, as entries only (no nodes read), in its order. */
function listedCanvases(record: Stored): Canvas[] {
  const canvases: Canvas[] = [];
  const taken = new Set<string>();
  for (const raw of (record.canvases as unknown[]) ?? []) {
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
  return canvases;
}

export async function openProjectDir(dir: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  if (!(await fsExists(joinPath(folder, PROJECT_FILE)))) throw new Error(NOT_A_PROJECT);
  return loadProjectFromDir(folder);
}

// ---- saving ----
/**
 * Writes the canvas file when it has unsaved edits, or always when `again` (its file is gone),
 * over the version last seen of it only. When the other side wrote it meanwhile, its changes
 * are merged in; what both sides changed keeps ours, and their file is kept beside with a
 * notice. Answers the canvas as written: the same object, or one with the other side's changes.
 */
async function saveCanvas(
  folder: string,
  projectId: string,
  canvas: Canvas,
  again = false,
): Promise<Canvas> {
  const path = joinPath(folder, canvasFileOf(canvas.id));
  const seen = again ? undefined : recall(path);
  if (seen && seen.mine === canvasText(canvas)) return canvas;
  // A file that lands without meeting one of the folder's (new, or found gone) is written only
  // into this project's folder.
  if (!seen) await ensureOurFolder(folder, projectId);
  const held = hasHeldRunFields(folder, canvas.id);
  // Nodes whose run is the desktop's keep the run fields of the file they are written over.
  const fileText = (c: Canvas, onDisk: string | null) =>
    held ? jsonText(withHeldRunFields(folder, c, canvasFileRecord(c), onDisk)) : canvasText(c);
  let result = canvas;
  // The base of a merge, made only when a write is refused: the canvas this page last wrote
  // gives it without reading its text again (its nodes' stored forms are kept).
  let base: Stored | null | undefined;
  const baseOf = (): Stored | null => {
    if (base !== undefined) return base;
    const last = lastWritten.get(path);
    if (last && seen?.mine === canvasText(last)) return (base = canvasFileRecord(last));
    return (base = seen?.mine ? (parseOrNull(seen.mine) as Stored | null) : null);
  };
  // Whether the base is the records of the file's text as last seen, node for node: written from
  // the canvas here, with no run fields of the file's own kept in it.
  const baseIsFile = () => {
    const last = lastWritten.get(path);
    if (!last || held || base !== undefined || !seen) return false;
    const text = canvasText(last);
    return seen.disk === text && seen.mine === text;
  };
  const wrote = await writeOver(path, fileText(canvas, seen?.disk ?? null), seen, async (found) => {
    if (found.text === null) {
      await ensureOurFolder(folder, projectId);
      return fileText(result, null);
    }
    const written = fileText(result, found.text);
    // The other side wrote just what we hold: nothing to write and nothing to keep beside.
    if (found.text === written) return null;
    await letPageRun(result);
    // Sent as the stretch that differs from our last text: only the nodes it touches are parsed.
    const fromStretch =
      found.stretch && seen?.disk && baseIsFile()
        ? canvasFromStretch(seen.disk, baseOf()!, found.text, found.stretch)
        : null;
    const theirs = fromStretch ?? parseOrNull(found.text);
    await letPageRun(result);
    // Another canvas's file at this canvas's path: the folder is not this project's any more.
    if (isStoredCanvas(theirs) && theirs.id !== canvas.id) throw new NotOurFolderError(folder);
    const merged =
      isStoredCanvas(theirs) && theirs.id === canvas.id
        ? mergeCanvasFile(baseOf(), result, theirs)
        : null;
    if (!merged || merged.conflicts > 0) {
      await keepBeside(folder, `canvases/${canvas.id}`, found.text, (file) => ({
        canvasId: canvas.id,
        canvasName: canvas.name,
        text: canvasConflict(canvas.name, file),
      }));
    }
    if (merged) {
      await letPageRun(result);
      result = merged.canvas;
      // Refused again: what we hold now has their version in it, which is the new base.
      base = theirs as Stored;
    }
    const next = fileText(result, found.text);
    return next === found.text ? null : next;
  });
  // The records as we hold them match what was written: held run fields are the file's own.
  await remember(path, wrote.text, canvasText(result), wrote.tag);
  lastWritten.set(path, result);
  return result;
}

// A merge of a large canvas reads, merges and writes its text in steps, each a turn of the
// page's thread of its own, so that the page keeps drawing and taking input meanwhile.
const LARGE_CANVAS = 1000;
function letPageRun(canvas: Canvas): Promise<void> {
  if (canvas.nodes.length < LARGE_CANVAS || typeof MessageChannel === "undefined")
    return Promise.resolve();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The canvas each canvas file was last written from, by path: the base of the next merge. */
const lastWritten = new Map<string, Canvas>();

/**
 * Writes the project file when it has unsaved edits, over the version last seen of it only. When
 * the other side wrote it meanwhile, the two are merged by their parts; the parts both changed
 * keep ours, and their file is kept beside with a notice that names those parts.
 */
async function saveProjectFile(
  folder: string,
  project: LoadedProject,
  edited: ReadonlySet<string>,
): Promise<LoadedProject> {
  const path = joinPath(folder, PROJECT_FILE);
  const seen = recall(path);
  if (seen && seen.mine === projectText(project)) return project;
  let against: FileMemory = seen ?? { disk: null, mine: null };
  const wrote = await writeOver(path, projectText(project), seen, async (found) => {
    if (found.text === null) return projectText(project);
    if (found.text === projectText(project)) return null;
    // Another project's file is never merged into nor written over.
    assertOurs(folder, project.id, found.text);
    const merged = await mergeProjectFile(folder, project, against, found.text, edited);
    if (merged.conflicts.length > 0) {
      await keepBeside(folder, "project", found.text, (file) => ({
        canvasId: null,
        canvasName: null,
        parts: merged.conflicts,
        records: merged.named,
        text: projectPartsConflict(merged.conflicts, file),
      }));
    }
    project = merged.project;
    // Refused again: their version just merged is the base of the next merge, its canvas list
    // included. Ours in its place would count the canvases only we hold as theirs once and
    // removed since, and a canvas added here during the save as changed on both sides.
    const record = parsed(found.text);
    const listed = record ? listedCanvases(record) : [];
    against = {
      disk: found.text,
      mine: !record
        ? null
        : listed.length > 0
          ? projectText({ ...withFileKeys(project, record, listed), unreadableCanvases: [] })
          : projectText(withFileKeys(project, record, project.canvases)),
    };
    const next = projectText(project);
    return next === found.text ? null : next;
  });
  await remember(path, wrote.text, projectText(project), wrote.tag);
  keepView(path, recall(path)?.mine ?? null, project);
  return project;
}

/**
 * Writes the canvases with unsaved edits in canvas order, then the project file last (so that
 * it never lists a canvas whose file is not written). Answers the project as saved: the same
 * object, or a new one when the other side's changes to the project file were merged in.
 */
// The phone's folders whose canvases folder was made once; the data service makes a file's
// folders as it writes it, and a folder cannot be looked at from the phone.
const madeOnPhone = new Set<string>();

/**
 * Makes the "canvases" folder when it is missing, as the user may remove it while the project
 * is open; true when it had to be made, and every canvas file is to be written again.
 */
async function ensureCanvasFolder(folder: string, projectId: string): Promise<boolean> {
  const path = joinPath(folder, "canvases");
  if (!isDesktopShell) {
    if (!madeOnPhone.has(folder)) await fsMkdir(path);
    madeOnPhone.add(folder);
    return false;
  }
  if (await fsExists(path)) return false;
  // A folder that now holds another project gets nothing of this one, not even a folder.
  await ensureOurFolder(folder, projectId);
  await fsMkdirIn(folder, "canvases");
  return true;
}

/**
 * Runs a save into the project folder. The project folder itself is never made again: a
 * project whose folder went away is saved elsewhere by the user's choice, not recreated in a
 * place that may no longer mean anything. A failure that comes from the folder says so.
 */
async function intoFolder<T>(
  folder: string,
  projectId: string,
  write: (remade: boolean) => Promise<T>,
): Promise<T> {
  const gone = () => new Error(SAVE_FAILURE_TEXTS.folderGoneAt(folder));
  if (isDesktopShell && !(await fsExists(folder))) throw gone();
  try {
    return await write(await ensureCanvasFolder(folder, projectId));
  } catch (error) {
    if (!isDesktopShell || isNotOurFolder(error)) throw error;
    if (!(await fsExists(folder).catch(() => false))) throw Object.assign(gone(), { cause: error });
    throw new Error(saveFailureText(error), { cause: error });
  }
}

/** The project with the canvases as their saves answered them, and those that had edits. */
async function savedCanvases(
  folder: string,
  project: Project,
  which: (c: Canvas) => boolean,
  remade: boolean,
): Promise<{ project: Project; edited: Set<string> }> {
  let changed = false;
  const canvases: Canvas[] = [];
  const edited = new Set<string>();
  for (const canvas of project.canvases) {
    if (!which(canvas)) {
      canvases.push(canvas);
      continue;
    }
    if (recall(joinPath(folder, canvasFileOf(canvas.id)))?.mine !== canvasText(canvas))
      edited.add(canvas.id);
    const saved = await saveCanvas(folder, project.id, canvas, remade);
    if (saved !== canvas) changed = true;
    canvases.push(saved);
  }
  return { project: changed ? { ...project, canvases } : project, edited };
}

async function saveInto(folder: string, project: Project, which: (c: Canvas) => boolean) {
  return intoFolder(folder, project.id, async (remade) => {
    const saved = await savedCanvases(folder, project, which, remade);
    return saveProjectFile(folder, saved.project, saved.edited);
  });
}

export async function saveProjectToDir(project: Project, dir: string): Promise<LoadedProject> {
  return saveInto(normPath(dir), project, () => true);
}

/** The open canvas and the project file only: what the phone can change. */
export async function saveActiveCanvasToDir(project: Project, dir: string): Promise<LoadedProject> {
  return saveInto(normPath(dir), project, (c) => c.id === project.activeCanvasId);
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
