// Whose a project folder is. A folder renamed away while its project is open, and another
// project's folder renamed to its name (a user tidying the projects folder), leaves the path
// pointing at files of another project: nothing of this project may be merged into them or
// written over them. Every save looks at the folder's project file before it writes anything
// there that could land without meeting the project file (a new file, a file found gone, a
// folder made again); a look costs a stat on the desktop and a listing on the phone, and the
// file is read only when it changed since it was last found to be ours. The project file's own
// write is refused over any version it did not expect, and its merge looks at the id first.
import { recall } from "./diskMemory";
import { fsListDir, fsReadText, fsStat } from "./fileAccess";
import { isDesktopShell } from "./modeFlags";
import { joinPath, normPath } from "./paths";
import { PROJECT_FILE } from "./projectFormat";
import { FOLDER_HOLDS_ANOTHER_ON_PHONE, folderHoldsAnother } from "./storageTexts";

/** The save stopped: the folder at the project's path holds another project's files. */
export class NotOurFolderError extends Error {
  readonly folder: string;
  constructor(folder: string) {
    super(isDesktopShell ? folderHoldsAnother(folder) : FOLDER_HOLDS_ANOTHER_ON_PHONE);
    this.name = "NotOurFolderError";
    this.folder = folder;
  }
}

export const isNotOurFolder = (error: unknown): error is NotOurFolderError =>
  error instanceof NotOurFolderError;

/** The project file's size and times as last found to be ours, by folder and project. */
const verified = new Map<string, string>();

async function lookOf(folder: string, path: string): Promise<string | null> {
  if (isDesktopShell) {
    const info = await fsStat(path);
    return info ? `${info.size}:${info.mtime}:${info.birthtime}` : null;
  }
  try {
    const entry = (await fsListDir(folder)).find((e) => e.name === PROJECT_FILE);
    return entry?.size !== undefined && entry.mtime !== undefined
      ? `${entry.size}:${entry.mtime}`
      : null;
  } catch {
    return null;
  }
}

/** The project id a project file's text names; null when it names none (damaged, cut off). */
function projectIdOf(text: string | null): string | null {
  if (text === null) return null;
  try {
    const id = (JSON.parse(text) as Record<string, unknown> | null)?.id;
    return typeof id === "string" && id !== "" ? id : null;
  } catch {
    return null;
  }
}

/**
 * Throws when a project file's text names another project than `projectId`, or than the one its
 * file named when this page last saw it (a project given a new id on loading, a copied folder or
 * an unsafe id, writes its new id over its old one).
 */
export function assertOurs(folder: string, projectId: string, text: string | null): void {
  const id = projectIdOf(text);
  if (id === null || id === projectId) return;
  const seen = recall(joinPath(normPath(folder), PROJECT_FILE));
  if (seen && projectIdOf(seen.disk) === id) return;
  throw new NotOurFolderError(normPath(folder));
}

/**
 * Throws `NotOurFolderError` when the folder's project file names another project. A folder
 * without a project file, or with one that names no project, is this project's to repair.
 */
export async function ensureOurFolder(folder: string, projectId: string): Promise<void> {
  const dir = normPath(folder);
  const path = joinPath(dir, PROJECT_FILE);
  const key = `${projectId}\n${dir}`;
  const look = await lookOf(dir, path);
  if (look !== null && verified.get(key) === look) return;
  // No project file there on the desktop: nothing of another project to keep from.
  if (look === null && isDesktopShell) return;
  let text: string | null;
  try {
    text = await fsReadText(path);
  } catch {
    // Not there or not readable: the save's own writes say what is wrong.
    verified.delete(key);
    return;
  }
  assertOurs(dir, projectId, text);
  if (look !== null) verified.set(key, look);
  else verified.delete(key);
}
