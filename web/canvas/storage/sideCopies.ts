// The other side's versions kept beside ours: writing a copy where no file is, telling the store
// of every copy (this page's and those the other side made of this side's version), and reading
// a copy back as a canvas or a project to look at.
import { makeCanvas, newId, type Canvas, type Project } from "../model/records";
import { fsExists, fsListDir, fsReadText, fsWriteTextIf } from "./fileAccess";
import { type NamedRef } from "./studioMerge";
import { joinPath, normPath, projectPath } from "./paths";
import {
  canvasFromFile,
  isProjectFile,
  projectFromFile,
  type LoadedProject,
} from "./projectFormat";
import {
  FIRST_CANVAS_NAME,
  SIDE_COPY_UNREADABLE,
  canvasConflict,
  canvasCopyFound,
  projectCopyFound,
  projectPartsConflict,
  sideCopyName,
  saveRaced,
} from "./storageTexts";
import { canvasText, projectText, readCanvases } from "./folderRecords";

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

/** Records when this page first loaded the folder: copies stamped since are this side's to tell. */
export function noteLoaded(folder: string): void {
  if (!firstLoaded.has(folder)) firstLoaded.set(folder, conflictStamp());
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

/** A side copy of the other side's version of a file, and the notice that tells of it. */
export async function keepBeside(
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
 * Side copies the other side kept of this side's version of a file (its save found both sides
 * had changed it) since the folder was loaded here: told here too, as the edits in them are this
 * side's. `names`: the folders' files as the phone's look listed them; the desktop lists here.
 */
export async function tellCopiesFound(
  folder: string,
  project: LoadedProject,
  names: string[] | null,
) {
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
/** A canvas as the copy's canvas list has it: what restoring its entry takes. */
interface SideCopyCanvasEntry {
  id: string;
  name: string;
  folder: string;
}

export interface ProjectSideCopyKeys {
  /** The project's own keys in the copy. */
  keys: Pick<Project, "name" | "folders" | "favorites" | "assetCategories" | "studio">;
  /** Its canvas list's entries, in its order. */
  canvasEntries: SideCopyCanvasEntry[];
}

export async function projectSideCopyKeys(dir: string, file: string): Promise<ProjectSideCopyKeys> {
  const stored = await readSideCopy(normPath(dir), file);
  if (!isProjectFile(stored)) throw new Error(SIDE_COPY_UNREADABLE(file));
  const p = projectFromFile(stored, [makeCanvas(FIRST_CANVAS_NAME)], []);
  const canvasEntries: SideCopyCanvasEntry[] = [];
  for (const e of (stored.canvases as unknown[]) ?? []) {
    if (!e || typeof e !== "object" || Array.isArray(e)) continue;
    const { id, name, folder } = e as Record<string, unknown>;
    if (typeof id !== "string") continue;
    canvasEntries.push({
      id,
      name: typeof name === "string" ? name : FIRST_CANVAS_NAME,
      folder: typeof folder === "string" ? folder : "",
    });
  }
  return {
    keys: {
      name: p.name,
      folders: p.folders,
      favorites: p.favorites,
      assetCategories: p.assetCategories,
      studio: p.studio,
    },
    canvasEntries,
  };
}
