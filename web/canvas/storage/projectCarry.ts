// Carrying a project's folder to a new one ("另存到…"): every file of the old folder that the
// new one does not hold yet, so that what was written there from memory (the project file, the
// canvases, the scene) is never replaced by an older copy. Symbolic links are not followed (a
// link to a folder elsewhere must not pull that folder in), and the transient files of writes
// and media tools are left behind.
import { fsCopyFile, fsExists, fsListDir, fsMkdirIn } from "./fileAccess";
import { joinPath } from "./paths";

/** What a folder walk leaves behind: the media tools' scratch folder and unfinished writes. */
const SCRATCH_FOLDERS = new Set([".media-tmp"]);
const isTransient = (name: string) => name.endsWith(".tmp");

export interface CarryResult {
  /** Files copied, relative to the folder. */
  copied: string[];
  /** Files that could not be copied, relative to the folder. */
  failed: string[];
}

/**
 * Copies every file under `from` that `to` lacks into `to`, folders made as needed. A folder
 * that cannot be listed, or a file that cannot be copied, is named in `failed`; the walk goes on.
 */
export async function carryFolder(from: string, to: string): Promise<CarryResult> {
  const out: CarryResult = { copied: [], failed: [] };
  async function walk(rel: string): Promise<void> {
    let entries;
    try {
      entries = await fsListDir(rel ? joinPath(from, rel) : from);
    } catch {
      out.failed.push(rel || ".");
      return;
    }
    for (const e of entries) {
      const path = rel ? `${rel}/${e.name}` : e.name;
      if (e.isSymlink) continue;
      if (e.isDirectory) {
        if (!SCRATCH_FOLDERS.has(e.name)) await walk(path);
        continue;
      }
      if (isTransient(e.name)) continue;
      const target = joinPath(to, path);
      try {
        if (await fsExists(target)) continue;
        if (rel) await fsMkdirIn(to, rel);
        await fsCopyFile(joinPath(from, path), target);
        out.copied.push(path);
      } catch {
        out.failed.push(path);
      }
    }
  }
  if (await fsExists(from).catch(() => false)) await walk("");
  return out;
}
