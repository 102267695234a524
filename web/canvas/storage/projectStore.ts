// Project folders: create, bind, save, load and open. Every file goes through the file access
// layer; every project-relative value read from a file goes through `projectPath`. The phone
// writes the same folders through the data service, so a save writes only the files with
// unsaved edits, and a file changed on disk meanwhile is merged or kept beside ours, never lost.
import {
  RUNTIME_NODE_KEYS,
  isSafeId,
  makeCanvas,
  makeProject,
  newId,
  type Canvas,
  type CanvasNode,
  type Project,
} from "../model/records";
import { normalizeStudio, type Studio } from "../../studio/model/studioRecord";
import { frameHost } from "../../frame/frameHost";
import {
  cachedText,
  checkDisk,
  listedFiles,
  markSeen,
  readRemembered,
  readTaggedJSON,
  recall,
  remember,
  writeOver,
  type FileMemory,
  type StatTaken,
} from "./diskMemory";
import { mergeList, mergeRecords, mergeValue, type ListRule } from "./recordMerge";
import {
  fsCleanTemps,
  fsExists,
  fsListDir,
  fsMkdir,
  fsReadText,
  jsonText,
  fsWriteTextIf,
  readJSONSafe,
  type FileTag,
} from "./fileAccess";
import { indentedJson } from "./jsonWriter";
import { mergeStudio, type NamedRef } from "./studioMerge";
import { saveFailureText } from "./saveFailure";
import { hasHeldRunFields, withHeldRunFields } from "./heldRunFields";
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
  SIDE_COPY_UNREADABLE,
  canvasConflict,
  canvasPart,
  canvasCopyFound,
  projectCopyFound,
  PROJECT_PART_LABELS,
  projectPartsConflict,
  sideCopyName,
  SAVE_FAILURE_TEXTS,
  saveRaced,
} from "./storageTexts";

export type { LoadedProject };

export const ASSET_KINDS = ["images", "video", "audio", "docs"] as const;

type Stored = Record<string, unknown>;

// ---- notices ----

/** A version of the other side kept beside ours: what the user is told of. */
export interface ConflictCopy {
  /** The project folder as the page names it (a local path or "remote:<projectId>"). */
  folder: string;
  /** The side copy, relative to the folder. */
  file: string;
  /** The canvas the copy is a version of; null for the project file. */
  canvasId: string | null;
  canvasName: string | null;
  /** For the project file: the parts both sides changed, as the notice names them. */
  parts?: string[];
  /** The same parts as references, for taking the other side's version of those only. */
  records?: NamedRef[];
  text: string;
}

type ConflictListener = (copy: ConflictCopy) => void;
const conflictListeners = new Set<ConflictListener>();

/** The store listens here, so that every side copy is shown to the user until dismissed. */
export function onConflictCopy(listener: ConflictListener): () => void {
  conflictListeners.add(listener);
  return () => conflictListeners.delete(listener);
}

// The side copies of each folder this page made or told of, and when it first loaded the folder
// (as a side copy's name stamps it): a copy the other side makes later is told by the next look.
const knownCopies = new Map<string, Set<string>>();
const firstLoaded = new Map<string, string>();
const knownIn = (folder: string) => {
  let known = knownCopies.get(folder);
  if (!known) knownCopies.set(folder, (known = new Set()));
  return known;
};
const COPY_STAMP = /\.conflict-(\d{8}-\d{6})(?:-[^/]*)?\.json$/;

/** Tells the store (and the console) of a side copy kept: every saver's copies are told here. */
export function tellConflict(copy: ConflictCopy): void {
  knownIn(copy.folder).add(copy.file);
  console.warn("[storage]", copy.text);
  for (const listener of conflictListeners) listener(copy);
}

/** A passing word to the user (a toast), with the same line in the console. */
async function showNotice(text: string): Promise<void> {
  console.warn("[storage]", text);
  try {
    frameHost().getState().showToast(text);
  } catch {
    // without the store (tests of this layer alone) the console line is the notice
  }
}

/**
 * The time in UTC as yyyymmdd-HHMMSS, for the names of the other side's kept versions: the phone
 * and the desktop may be in different time zones, and their names must sort as they were made.
 */
export function conflictStamp(at = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return (
    `${at.getUTCFullYear()}${two(at.getUTCMonth() + 1)}${two(at.getUTCDate())}-` +
    `${two(at.getUTCHours())}${two(at.getUTCMinutes())}${two(at.getUTCSeconds())}`
  );
}

// ---- loading ----

const canvasText = (canvas: Canvas) => cachedText(canvas, () => canvasFileRecord(canvas));
// The studio record is the bulk of a project file and changes a record at a time.
const projectText = (project: LoadedProject) =>
  indentedJson(projectFileRecord(project), ["studio"]);

// ---- the studio's view ----

// Where the user left the studio (its tab and episode) is kept in the project file, but moving
// around is no edit of the project: it is written with the next save, and a file that differs
// from ours in it alone is no change to take, merge or keep beside. So the view that each project
// file's recorded text holds is kept apart, to tell "unchanged but for the view" without reading
// the text again.
type StudioView = Studio["lastView"];
const keptViews = new Map<string, StudioView>();
const viewOf = (project: Project): StudioView => normalizeStudio(project.studio).lastView;
const sameView = (a: StudioView, b: StudioView) => same(a ?? null, b ?? null);

/** Records the view held by the text recorded as ours for the project file (null: none). */
function keepView(path: string, mine: string | null, project: Project): void {
  if (mine === null) keptViews.delete(path);
  else keptViews.set(path, viewOf(project));
}

// One answer per project and view: a look every few seconds asks again for the same one.
const withViews = new WeakMap<LoadedProject, { view: StudioView; project: LoadedProject }>();

/** The project with the studio's view replaced; the same object when it already has that view. */
function withView(project: LoadedProject, view: StudioView): LoadedProject {
  if (sameView(viewOf(project), view)) return project;
  const hit = withViews.get(project);
  if (hit && sameView(hit.view, view)) return hit.project;
  const studio: Studio = { ...normalizeStudio(project.studio) };
  if (view) studio.lastView = view;
  else delete studio.lastView;
  const out = { ...project, studio };
  withViews.set(project, { view, project: out });
  return out;
}

/** The project as it would be with the view its project file holds (as last written or read). */
function atKeptView(path: string, project: LoadedProject): LoadedProject {
  return keptViews.has(path) ? withView(project, keptViews.get(path)) : project;
}

/** Whether the project file holds our records but for the studio's view. */
function savedButView(path: string, seen: FileMemory, project: LoadedProject): boolean {
  return seen.mine !== null && seen.mine === projectText(atKeptView(path, project));
}

/**
 * Whether the studio's view of the project is not the one its project file holds: a save would
 * write the file for it alone. False when the file's records are unknown here.
 */
export function viewAheadOfFile(project: Project, dir: string): boolean {
  const path = joinPath(normPath(dir), PROJECT_FILE);
  return keptViews.has(path) && !sameView(keptViews.get(path), viewOf(project));
}

/** Two project file records the same but for the studio's view. */
function sameButView(a: Stored, b: Stored): boolean {
  const bare = (r: Stored) => {
    if (!r.studio || typeof r.studio !== "object") return r;
    const studio = { ...(r.studio as Stored) };
    delete studio.lastView;
    return { ...r, studio };
  };
  return same(bare(a), bare(b));
}

interface CanvasRead {
  canvas: Canvas | null;
  entry: Stored;
}

type Keeps = (() => void)[] | null;

/**
 * One canvas of the project file; null canvas when it cannot be had (the entry is kept). With
 * `keeps`, the file is recorded as seen only when the caller runs what was put there.
 */
async function readCanvas(folder: string, entry: Stored, keeps: Keeps = null): Promise<CanvasRead> {
  const file = entry.file;
  if (!isCanvasFile(file)) {
    console.warn("[storage] 画布文件名无效已跳过", file);
    return { canvas: null, entry };
  }
  const path = projectPath(folder, file);
  try {
    const read = await readRemembered(path, () => readTaggedJSON(path));
    const canvas = canvasFromFile(read.data, entry);
    if (!canvas) return { canvas: null, entry };
    if (read.recovered) {
      console.warn("[storage] 画布已从 .bak 恢复", file);
      void showNotice(RESTORED_FROM_BAK);
    }
    // A canvas whose id had to be replaced is saved under its new file.
    if (canvasFileOf(canvas.id) === file) {
      const keep = () => read.keep(canvasText(canvas));
      if (keeps) keeps.push(keep);
      else keep();
    }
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
  keeps: Keeps = null,
) {
  const canvases: Canvas[] = [];
  const unreadable: UnreadableCanvas[] = [];
  let previous = after;
  // A canvas that moved to another file changes the project file's entry.
  let moved = false;
  for (const raw of entries) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) continue;
    const { canvas, entry } = await readCanvas(folder, raw as Stored, keeps);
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
  if (!firstLoaded.has(folder)) firstLoaded.set(folder, conflictStamp());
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

/** A side copy of the other side's version of a file, and the notice that tells of it. */
async function keepBeside(
  folder: string,
  stem: string,
  text: string,
  notice: (file: string) => Omit<ConflictCopy, "folder" | "file">,
): Promise<void> {
  const stamp = conflictStamp();
  for (let n = 1; ; n++) {
    const side =
      n < 100
        ? `${stem}.conflict-${stamp}${n === 1 ? "" : `-${n}`}.json`
        : `${stem}.conflict-${stamp}-${newId()}.json`;
    const path = joinPath(folder, side);
    // Two copies within one second must not replace each other, the other side's included: the
    // copy is written only where no file is (the look first is for a desktop that hears no
    // condition).
    if (n < 100 && (await fsExists(path))) continue;
    if ((await fsWriteTextIf(path, text, null, { backup: false })).written) {
      tellConflict({ folder, file: side, ...notice(side) });
      return;
    }
    if (n >= 100) throw new Error(saveRaced(path));
  }
}

const isStoredCanvas = (v: unknown): v is Stored =>
  !!v && typeof v === "object" && !Array.isArray(v) && typeof (v as Stored).id === "string";

// A canvas file's records: a node lives in its group, an edge between its two nodes.
const CANVAS_LISTS: ListRule[] = [
  { key: "groups" },
  { key: "nodes", livesIn: [{ field: "groupId", list: "groups" }] },
  {
    key: "edges",
    livesIn: [
      { field: "source", list: "nodes" },
      { field: "target", list: "nodes" },
    ],
  },
];

/**
 * Our canvas with what the other side changed in its file since `base` (the canvas file record
 * as last written or read; null when unknown): nodes, edges and groups record by record (by id),
 * its name and view as values. `conflicts`: the records (and the name) both sides changed to
 * different values; ours stay, and the caller keeps their file beside. A view moved on both
 * sides is no conflict: ours stays. Our node, edge and group objects stay wherever ours are kept.
 */
export function mergeCanvasFile(
  base: Stored | null,
  ours: Canvas,
  theirs: Stored,
): { canvas: Canvas; conflicts: number; took: boolean } {
  const o = canvasFileRecord(ours);
  const listsOf = (r: Stored | null) =>
    Object.fromEntries(
      CANVAS_LISTS.map(({ key }) => [key, Array.isArray(r?.[key]) ? (r![key] as Stored[]) : []]),
    );
  const lists = mergeRecords(base && listsOf(base), listsOf(o), listsOf(theirs), CANVAS_LISTS);
  const name = mergeValue(base?.name, o.name, theirs.name);
  const viewport = mergeValue(base?.viewport, o.viewport, theirs.viewport);
  const viewportSet = mergeValue(base?.viewportSet, o.viewportSet, theirs.viewportSet);
  const conflicts = lists.named.length + (name.conflict ? 1 : 0);
  const took =
    lists.took ||
    (name.took && !name.conflict) ||
    (viewport.took && !viewport.conflict) ||
    (viewportSet.took && !viewportSet.conflict);
  if (!took) return { canvas: ours, conflicts, took };
  const { nodes, edges, groups } = lists.lists;
  const record = {
    ...o,
    name: name.value,
    viewport: viewport.value,
    viewportSet: viewportSet.value,
    nodes,
    edges,
    groups,
  };
  const fresh = canvasFromFile(record, canvasEntry(ours));
  if (!fresh) return { canvas: ours, conflicts, took: false };
  // Records of ours that were kept are our objects again (runs, selections, sizes stay).
  const kept = (mine: Stored[], list: Stored[]) => {
    const own = new Set(mine);
    return new Set(list.filter((r) => own.has(r)).map((r) => r.id as string));
  };
  const keptNodes = kept(o.nodes as Stored[], nodes);
  const keptEdges = kept(o.edges as Stored[], edges);
  const keptGroups = kept(o.groups as Stored[], groups);
  const ourNodes = new Map(ours.nodes.map((n) => [n.id, n]));
  const ourEdges = new Map(ours.edges.map((e) => [e.id, e]));
  const ourGroups = new Map(ours.groups.map((g) => [g.id, g]));
  const canvas: Canvas = {
    ...fresh,
    folder: ours.folder,
    nodes: fresh.nodes.map((n) => (keptNodes.has(n.id) ? ourNodes.get(n.id)! : n)),
    edges: fresh.edges.map((e) => (keptEdges.has(e.id) ? ourEdges.get(e.id)! : e)),
    groups: fresh.groups.map((g) => (keptGroups.has(g.id) ? ourGroups.get(g.id)! : g)),
  };
  return { canvas: keepLiveRuns(canvas, ours), conflicts, took };
}

/**
 * A canvas edited here while a save merged the other side's changes into it: our edits since
 * the save began (`before` to `current`) over the canvas the save answered (`saved`).
 * `conflicts`: the records both changed; ours stay, and the saved version is to be kept aside.
 */
export function mergeCanvasEdits(
  before: Canvas,
  current: Canvas,
  saved: Canvas,
): { canvas: Canvas; conflicts: number } {
  const theirs = JSON.parse(canvasText(saved)) as Stored;
  return mergeCanvasFile(JSON.parse(canvasText(before)) as Stored, current, theirs);
}

/**
 * Keeps the version a save just wrote beside its file (the project file, or a canvas file when
 * `canvasId` is given) and tells the user: edits made here during the save changed the same
 * records, and the next save writes them over it.
 */
export async function keepSavedAside(
  dir: string,
  saved: Project,
  canvasId: string | null,
  parts: string[],
  records: NamedRef[] = [],
): Promise<void> {
  const folder = normPath(dir);
  const canvas = canvasId ? saved.canvases.find((c) => c.id === canvasId) : null;
  if (canvas) {
    await keepBeside(folder, `canvases/${canvas.id}`, canvasText(canvas), (file) => ({
      canvasId: canvas.id,
      canvasName: canvas.name,
      text: canvasConflict(canvas.name, file),
    }));
    return;
  }
  await keepBeside(folder, "project", projectText(saved), (file) => ({
    canvasId: null,
    canvasName: null,
    parts,
    records,
    text: projectPartsConflict(parts, file),
  }));
}

/**
 * Writes the canvas file when it has unsaved edits, or always when `again` (its file is gone),
 * over the version last seen of it only. When the other side wrote it meanwhile, its changes
 * are merged in; what both sides changed keeps ours, and their file is kept beside with a
 * notice. Answers the canvas as written: the same object, or one with the other side's changes.
 */
async function saveCanvas(folder: string, canvas: Canvas, again = false): Promise<Canvas> {
  const path = joinPath(folder, canvasFileOf(canvas.id));
  const seen = again ? undefined : recall(path);
  if (seen && seen.mine === canvasText(canvas)) return canvas;
  const held = hasHeldRunFields(folder, canvas.id);
  // Nodes whose run is the desktop's keep the run fields of the file they are written over.
  const fileText = (c: Canvas, onDisk: string | null) =>
    held ? jsonText(withHeldRunFields(folder, c, canvasFileRecord(c), onDisk)) : canvasText(c);
  let result = canvas;
  let base = seen?.mine ? (parseOrNull(seen.mine) as Stored | null) : null;
  const wrote = await writeOver(path, fileText(canvas, seen?.disk ?? null), seen, async (found) => {
    if (found.text === null) return fileText(result, null);
    const written = fileText(result, found.text);
    // The other side wrote just what we hold: nothing to write and nothing to keep beside.
    if (found.text === written) return null;
    const theirs = parseOrNull(found.text);
    const merged =
      isStoredCanvas(theirs) && theirs.id === canvas.id
        ? mergeCanvasFile(base, result, theirs)
        : null;
    if (!merged || merged.conflicts > 0) {
      await keepBeside(folder, `canvases/${canvas.id}`, found.text, (file) => ({
        canvasId: canvas.id,
        canvasName: canvas.name,
        text: canvasConflict(canvas.name, file),
      }));
    }
    if (merged) {
      result = merged.canvas;
      // Refused again: what we hold now has their version in it, which is the new base.
      base = theirs as Stored;
    }
    const next = fileText(result, found.text);
    return next === found.text ? null : next;
  });
  // The records as we hold them match what was written: held run fields are the file's own.
  await remember(path, wrote.text, canvasText(result), wrote.tag);
  return result;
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

/**
 * Both sides changed the project file: key by key, a key changed here wins, else the disk's; the
 * studio record by its parts; the later `updatedAt`; our canvases plus those the other side
 * added (loaded from their files). `conflicts` names the parts changed on both sides to
 * different values (the view's own key, the open canvas, never conflicts: ours stays).
 */
async function mergeProjectFile(
  folder: string,
  project: LoadedProject,
  seen: FileMemory,
  diskText: string,
  /** The canvases whose edits this save wrote. */
  edited: ReadonlySet<string>,
): Promise<{ project: LoadedProject; conflicts: string[]; named: NamedRef[] }> {
  const disk = parsed(diskText);
  if (!disk) return { project, conflicts: [PROJECT_PART_LABELS.name], named: [] };
  const ours = projectFileRecord(project);
  const base = parsed(seen.mine);
  const lastDisk = parsed(seen.disk) ?? {};
  const merged: Stored = { ...ours };
  const conflicts: string[] = [];
  const named: NamedRef[] = [];
  for (const key of PROJECT_KEYS) {
    // Their change is told from the file as last seen, ours from the records as last written:
    // the two are one version, but only ours is in the written form.
    const there = !same(disk[key], lastDisk[key]);
    if (!there) continue;
    if (key === "studio") {
      const studio = mergeStudio(base?.studio, ours.studio, disk.studio);
      conflicts.push(...studio.conflicts);
      named.push(...studio.named);
      merged.studio = studio.studio;
      continue;
    }
    const here = !same(ours[key], base?.[key]);
    if (!here) merged[key] = disk[key];
    else if (!same(ours[key], disk[key]) && key !== "activeCanvasId") {
      conflicts.push(PROJECT_PART_LABELS[key] ?? key);
      named.push({ list: "project", id: key, label: PROJECT_PART_LABELS[key] ?? key });
    }
  }
  merged.updatedAt = Math.max(
    project.updatedAt,
    typeof disk.updatedAt === "number" ? disk.updatedAt : 0,
  );
  // The canvas list by the one merge: a canvas the other side removed goes, unless it was
  // edited here since (then it stays, named); one it added is read from its file.
  const entries = (r: Stored | null) => ((r?.canvases as unknown[]) ?? []).filter(isStoredCanvas);
  const onDisk = new Set(entries(disk).map((e) => e.id));
  const mark = (e: Stored) =>
    edited.has(e.id as string) && !onDisk.has(e.id) ? { ...e, edited: true } : e;
  const list = mergeList(entries(base), entries(ours).map(mark), entries(disk));
  for (const c of list.conflicts) {
    const name = (c.ours ?? c.theirs)?.name;
    conflicts.push(canvasPart(typeof name === "string" ? name : ""));
  }
  const own = new Map(project.canvases.map((c) => [c.id, c]));
  const added = list.value.filter((e) => !own.has(e.id as string));
  const more = await readCanvases(folder, added, null, new Set(own.keys()));
  const read = new Map(more.canvases.map((c) => [c.id, c]));
  const canvases = list.value
    .map((e) => own.get(e.id as string) ?? read.get(e.id as string))
    .filter((c): c is Canvas => !!c);
  if (canvases.length === 0) canvases.push(makeCanvas(FIRST_CANVAS_NAME));
  const next = withFileKeys(project, merged, canvases);
  if (more.unreadable.length > 0)
    next.unreadableCanvases = [...(project.unreadableCanvases ?? []), ...more.unreadable];
  return { project: next, conflicts, named };
}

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
    // Refused again: their version just merged is the base of the next merge.
    const record = parsed(found.text);
    against = {
      disk: found.text,
      mine: record ? projectText(withFileKeys(project, record, project.canvases)) : null,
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
  const gone = () => new Error(SAVE_FAILURE_TEXTS.folderGoneAt(folder));
  if (isDesktopShell && !(await fsExists(folder))) throw gone();
  try {
    return await write(await ensureCanvasFolder(folder));
  } catch (error) {
    if (!isDesktopShell) throw error;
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
    const saved = await saveCanvas(folder, canvas, remade);
    if (saved !== canvas) changed = true;
    canvases.push(saved);
  }
  return { project: changed ? { ...project, canvases } : project, edited };
}

async function saveInto(folder: string, project: Project, which: (c: Canvas) => boolean) {
  return intoFolder(folder, async (remade) => {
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

// ---- the other side's changes ----

/** What a reload found changed on disk, to be put into the project the store holds then. */
export interface DiskChanges {
  /**
   * The changes put into `current`: a canvas is taken only while it holds no edit made since it
   * was compared with its file, the project file only while the project's own keys and canvas
   * list are as they were then. Null when nothing can be taken. `commit` records the files taken
   * as seen; it is for the caller to run once the store holds the answer, so that a file the
   * store did not take stays unseen (the next reload, or the next save, finds it changed).
   */
  applyTo(current: LoadedProject): { project: LoadedProject; commit: () => void } | null;
}

interface CanvasChange {
  base: Canvas;
  fresh: Canvas;
  path: string;
  text: string;
  info: StatTaken | null;
  tag: FileTag | null | undefined;
}

interface ProjectFileChange {
  record: Stored;
  text: string;
  info: StatTaken | null;
  tag: FileTag | null | undefined;
  listed: Stored[];
  /** The canvases listed there that the project did not have, read from their files. */
  others: Map<
    string,
    { canvases: Canvas[]; unreadable: UnreadableCanvas[]; keeps: (() => void)[] }
  >;
}

/**
 * A canvas read from disk in place of the one shown: a node running here keeps its run (its
 * result lands here), and stays even when the other side removed it, until its run has ended;
 * every node keeps its selection and measured size.
 */
function keepLiveRuns(fresh: Canvas, current: Canvas): Canvas {
  const here = new Map(current.nodes.map((n) => [n.id, n]));
  const nodes = fresh.nodes.map((n) => {
    const live = here.get(n.id) as unknown as Record<string, unknown> | undefined;
    if (!live || (live as unknown) === n) return n;
    const out = { ...n } as unknown as Record<string, unknown>;
    const keys = live.status === "running" ? [...RUNTIME_NODE_KEYS] : ["selected", "measured"];
    for (const key of keys) {
      if (key in live) out[key] = live[key];
      else delete out[key];
    }
    return out as unknown as CanvasNode;
  });
  const there = new Set(fresh.nodes.map((n) => n.id));
  const running = current.nodes.filter((n) => n.status === "running" && !there.has(n.id));
  return { ...fresh, nodes: running.length > 0 ? [...nodes, ...running] : nodes };
}

/** Reads the files changed on disk that have no unsaved edits; nothing is recorded as seen yet. */
/**
 * Side copies the other side kept of this side's version of a file (its save found both sides
 * had changed it) since the folder was loaded here: told here too, as the edits in them are this
 * side's. `names`: the folders' files as the phone's look listed them; the desktop lists here.
 */
async function tellCopiesFound(folder: string, project: LoadedProject, names: string[] | null) {
  const since = firstLoaded.get(folder);
  if (!since) return;
  let files = names;
  if (!files) {
    files = [];
    for (const sub of [folder, joinPath(folder, "canvases")]) {
      try {
        for (const e of await fsListDir(sub)) if (e.isFile) files.push(joinPath(sub, e.name));
      } catch {
        // a folder that cannot be listed has no copies to tell of
      }
    }
  }
  const known = knownIn(folder);
  for (const path of files) {
    const file = path.slice(folder.length + 1);
    const stamp = COPY_STAMP.exec(file)?.[1];
    if (!stamp || stamp < since || known.has(file)) continue;
    if (file.startsWith("project.conflict-")) {
      tellConflict({
        folder,
        file,
        canvasId: null,
        canvasName: null,
        text: projectCopyFound(file),
      });
    } else if (file.startsWith("canvases/")) {
      const id = file.slice("canvases/".length, file.indexOf(".conflict-"));
      const canvas = project.canvases.find((c) => c.id === id);
      if (!canvas) continue;
      tellConflict({
        folder,
        file,
        canvasId: id,
        canvasName: canvas.name,
        text: canvasCopyFound(canvas.name, file),
      });
    }
  }
}

export async function readChangedFiles(project: LoadedProject, dir: string): Promise<DiskChanges> {
  const folder = normPath(dir);
  // A look every few seconds: on the phone the folders' listings tell which files to read.
  const names: string[] = [];
  const listed = await listedFiles([folder, joinPath(folder, "canvases")], names);
  await tellCopiesFound(folder, project, isDesktopShell ? null : names);
  const canvasChanges = new Map<string, CanvasChange>();
  for (const c of project.canvases) {
    const path = joinPath(folder, canvasFileOf(c.id));
    const seen = recall(path);
    if (!seen || seen.mine !== canvasText(c)) continue;
    const disk = await checkDisk(path, seen, listed.get(path));
    if (!disk.changed || disk.text === null) continue;
    const fresh = canvasFromFile(parseOrNull(disk.text), canvasEntry(c));
    if (fresh && fresh.id === c.id)
      canvasChanges.set(c.id, {
        base: c,
        fresh,
        path,
        text: disk.text,
        info: disk.info,
        tag: disk.tag,
      });
  }

  const projectFile = joinPath(folder, PROJECT_FILE);
  let fileChange: ProjectFileChange | null = null;
  const seen = recall(projectFile);
  if (seen && savedButView(projectFile, seen, project)) {
    const disk = await checkDisk(projectFile, seen, listed.get(projectFile));
    const record = disk.changed ? parsed(disk.text) : null;
    const lastDisk = record ? parsed(seen.disk) : null;
    if (disk.changed && record && lastDisk && sameButView(record, lastDisk)) {
      // The other side moved around its studio and wrote only that: nothing to take, and the
      // file is not read again at every look. The next save writes our view over theirs.
      markSeen(projectFile, disk.text, seen.mine, disk.info, disk.tag);
    } else if (disk.changed && record && disk.text !== null) {
      const listed: Stored[] = (record.canvases as unknown[]).filter(
        (e): e is Stored => !!e && typeof e === "object" && !Array.isArray(e),
      );
      const own = new Set(project.canvases.map((c) => c.id));
      const others: ProjectFileChange["others"] = new Map();
      for (const e of listed) {
        const id = String(e.id);
        if (own.has(id) || others.has(id)) continue;
        const keeps: (() => void)[] = [];
        const more = await readCanvases(folder, [e], null, new Set(), keeps);
        others.set(id, { ...more, keeps });
      }
      fileChange = { record, text: disk.text, info: disk.info, tag: disk.tag, listed, others };
    }
  }

  const unsavedNow = (c: Canvas) =>
    recall(joinPath(folder, canvasFileOf(c.id)))?.mine !== canvasText(c);

  return {
    applyTo(current) {
      const commits: (() => void)[] = [];
      const takenIds = new Set<string>();
      let next = current;
      if (canvasChanges.size > 0) {
        let changed = false;
        const canvases = current.canvases.map((c) => {
          const change = canvasChanges.get(c.id);
          if (!change) return c;
          // An edit made here since the comparison wins; the file stays unseen.
          if (c !== change.base && canvasText(c) !== canvasText(change.base)) return c;
          const taken = keepLiveRuns(change.fresh, c);
          commits.push(() =>
            markSeen(change.path, change.text, canvasText(taken), change.info, change.tag),
          );
          takenIds.add(c.id);
          changed = true;
          return taken;
        });
        if (changed) next = { ...current, canvases };
      }
      if (fileChange && projectText(withView(current, viewOf(project))) === projectText(project)) {
        const { record, listed, others } = fileChange;
        const byId = new Map(next.canvases.map((c) => [c.id, c]));
        // In the disk's order: our canvas objects where we have them, the others read from
        // their files; unreadable entries keep their places after the entry before them.
        const kept: Canvas[] = [];
        const unreadable: UnreadableCanvas[] = [];
        const taken = new Set<string>();
        const keeps: (() => void)[] = [];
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
          const read = others.get(String(e.id));
          if (!read) continue;
          const canvas = read.canvases[0];
          if (canvas && !taken.has(canvas.id)) {
            kept.push(canvas);
            taken.add(canvas.id);
            keeps.push(...read.keeps);
            previous = canvas.id;
          } else if (!canvas && read.unreadable[0]) {
            unreadable.push({ entry: read.unreadable[0].entry, after: previous });
            previous = String(read.unreadable[0].entry.id ?? previous);
          }
        }
        // Canvases the other side dropped go too, unless they hold edits not yet saved.
        const stay = [...byId.values()].filter((c) => !takenIds.has(c.id) && unsavedNow(c));
        const all = [...kept, ...stay];
        if (all.length === 0) all.push(makeCanvas(FIRST_CANVAS_NAME));
        const fromFile = withFileKeys(next, record, all);
        if (unreadable.length > 0) fromFile.unreadableCanvases = unreadable;
        else delete fromFile.unreadableCanvases;
        // The studio stays where the user is; the file's view is what it holds.
        next = withView(fromFile, viewOf(current));
        const change = fileChange;
        commits.push(() => {
          for (const keep of keeps) keep();
          const mine = stay.length > 0 ? null : projectText(fromFile);
          markSeen(projectFile, change.text, mine, change.info, change.tag);
          keepView(projectFile, mine, fromFile);
        });
      }
      if (next === current) return null;
      return { project: next, commit: () => commits.forEach((commit) => commit()) };
    },
  };
}

/**
 * The project with the files that changed on disk and have no unsaved edits read again; the same
 * object when nothing changed. Files with unsaved edits are left to the next save.
 */
export async function reloadChangedFiles(
  project: LoadedProject,
  dir: string,
): Promise<LoadedProject> {
  const got = (await readChangedFiles(project, dir)).applyTo(project);
  if (!got) return project;
  got.commit();
  return got.project;
}

/**
 * The other side's version of a canvas, kept beside it, as a new canvas of the project: new
 * ids for the canvas, its nodes and edges (runs and tasks are keyed by node), the same files.
 */
export async function loadSideCopy(dir: string, file: string, name: string): Promise<Canvas> {
  const canvas = canvasFromFile(await readSideCopy(normPath(dir), file));
  if (!canvas) throw new Error(SIDE_COPY_UNREADABLE(file));
  return { ...withNewIds(canvas), name: sideCopyName(name || canvas.name), folder: "" };
}

async function readSideCopy(folder: string, file: string): Promise<unknown> {
  try {
    return JSON.parse(await fsReadText(projectPath(folder, file)));
  } catch (error) {
    throw new Error(SIDE_COPY_UNREADABLE(String((error as Error)?.message ?? error)));
  }
}

/** The canvas with ids of its own for itself, its nodes and edges (runs and tasks are keyed by node). */
function withNewIds(canvas: Canvas): Canvas {
  const ids = new Map(canvas.nodes.map((n) => [n.id, newId()]));
  const node = (id: string) => ids.get(id) ?? id;
  return {
    ...canvas,
    id: newId(),
    nodes: canvas.nodes.map((n) => ({ ...n, id: node(n.id), selected: false })),
    edges: canvas.edges.map((e) => ({
      ...e,
      id: newId(),
      source: node(e.source),
      target: node(e.target),
    })),
  };
}

/**
 * The other side's version of the project file, kept beside it, as a project of its own to look
 * at: its keys and studio, with the canvases it lists as their files hold them now, every id new
 * (it must never be taken for the project itself). Nothing read is recorded as seen.
 */
export async function loadProjectSideCopy(dir: string, file: string): Promise<LoadedProject> {
  const folder = normPath(dir);
  const stored = await readSideCopy(folder, file);
  if (!isProjectFile(stored)) throw new Error(SIDE_COPY_UNREADABLE(file));
  const { canvases } = await readCanvases(
    folder,
    stored.canvases as unknown[],
    null,
    new Set(),
    [],
  );
  if (canvases.length === 0) canvases.push(makeCanvas(FIRST_CANVAS_NAME));
  const copies = canvases.map(withNewIds);
  const active = canvases.findIndex((c) => c.id === stored.activeCanvasId);
  const project = projectFromFile(stored, copies, []);
  return {
    ...project,
    id: newId(),
    name: sideCopyName(project.name),
    activeCanvasId: copies[Math.max(0, active)].id,
  };
}

/** The project's own keys as the other side's kept project file has them (its canvases aside). */
export async function projectSideCopyKeys(
  dir: string,
  file: string,
): Promise<Pick<Project, "name" | "folders" | "favorites" | "assetCategories" | "studio">> {
  const stored = await readSideCopy(normPath(dir), file);
  if (!isProjectFile(stored)) throw new Error(SIDE_COPY_UNREADABLE(file));
  const p = projectFromFile(stored, [makeCanvas(FIRST_CANVAS_NAME)], []);
  return {
    name: p.name,
    folders: p.folders,
    favorites: p.favorites,
    assetCategories: p.assetCategories,
    studio: p.studio,
  };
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
