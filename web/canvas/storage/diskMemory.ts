// What the project store last saw of each file it read or wrote, so that a file changed on disk
// by the other writer (the phone through the data service, or the desktop under the phone) is
// never overwritten without a trace.
import { fsListDir, fsReadText, fsStat, jsonText } from "./fileAccess";
import { isDesktopShell } from "./modeFlags";
import { joinPath } from "./paths";

export interface FileMemory {
  /** The file's text as last seen on disk; null when it could not be read (a damaged file). */
  disk: string | null;
  size?: number;
  mtime?: number | null;
  /** The serialised records as loaded from or written to the file. */
  mine: string | null;
}

const memory = new Map<string, FileMemory>();

export const recall = (path: string) => memory.get(path);

/** Records the file as it is now on disk, with the serialised records that match it. */
export async function remember(
  path: string,
  disk: string | null,
  mine: string | null,
): Promise<void> {
  const info = isDesktopShell ? await fsStat(path) : null;
  memory.set(path, { disk, mine, size: info?.size, mtime: info?.mtime });
}

/** Remembers a file as read: the stat is taken before the read, so a change between is seen later. */
export async function readRemembered<R extends { text: string; recovered: boolean }>(
  path: string,
  read: () => Promise<R>,
) {
  const info = isDesktopShell ? await fsStat(path) : null;
  const got = await read();
  return {
    ...got,
    keep(mine: string | null) {
      // A file read from its ".bak" is damaged on disk: nothing to compare with, and the records
      // count as unsaved so that the next save repairs it.
      memory.set(path, {
        disk: got.recovered ? null : got.text,
        mine: got.recovered ? null : mine,
        size: info?.size,
        mtime: info?.mtime,
      });
    },
  };
}

/** The file's size and time as taken before a read, so that a change during the read is seen later. */
export interface StatTaken {
  size?: number;
  mtime?: number | null;
}

export type DiskCheck =
  { changed: false } | { changed: true; text: string | null; info: StatTaken | null };

/**
 * Whether the file still holds what was last seen. On the desktop a size and time that match
 * are taken as unchanged; otherwise the text decides. A file that cannot be read now counts as
 * changed with no text (gone or damaged: there is nothing of the other side to keep).
 *
 * Only a text found unchanged updates the size and time remembered: a changed file stays unseen
 * until its reader has taken it (`markSeen`), so a second look finds it changed again.
 */
export async function checkDisk(
  path: string,
  seen: FileMemory,
  listed?: StatTaken,
): Promise<DiskCheck> {
  if (seen.disk === null) return { changed: false };
  let info: StatTaken | null = null;
  if (!isDesktopShell && listed) {
    if (listed.size === seen.size && listed.mtime === seen.mtime) return { changed: false };
    info = listed;
  } else if (isDesktopShell) {
    const stat = await fsStat(path);
    if (!stat) return { changed: true, text: null, info: null };
    if (stat.size === seen.size && stat.mtime === seen.mtime) return { changed: false };
    info = { size: stat.size, mtime: stat.mtime };
  }
  let text: string;
  try {
    text = await fsReadText(path);
  } catch {
    return { changed: true, text: null, info };
  }
  if (text !== seen.disk) return { changed: true, text, info };
  // The same text under a new time: remembered, so the next look needs no read. The memory
  // may have been replaced meanwhile; only the one that was compared is touched.
  if (info && recall(path) === seen) {
    seen.size = info.size;
    seen.mtime = info.mtime;
  }
  return { changed: false };
}

/**
 * On the phone, the files of the folders with the size and time the data service lists them
 * with, by path: a look at many files in two requests instead of one read each. Empty on the
 * desktop (its own look at a file is exact) and where a listing fails or gives no times.
 */
export async function listedFiles(folders: string[]): Promise<Map<string, StatTaken>> {
  const out = new Map<string, StatTaken>();
  if (isDesktopShell) return out;
  for (const folder of folders) {
    try {
      for (const e of await fsListDir(folder))
        if (e.isFile && e.size !== undefined && e.mtime !== undefined)
          out.set(joinPath(folder, e.name), { size: e.size, mtime: e.mtime });
    } catch {
      // without the listing each file is read
    }
  }
  return out;
}

/** Records a file read by `checkDisk` as seen, with the size and time taken before that read. */
export function markSeen(
  path: string,
  disk: string | null,
  mine: string | null,
  info: StatTaken | null,
): void {
  memory.set(path, { disk, mine, size: info?.size, mtime: info?.mtime });
}

// A canvas's serialisation is cached per canvas object: the store replaces a canvas object
// whenever it changes, so an unchanged object needs no new serialisation.
const canvasTexts = new WeakMap<object, string>();
export function cachedText(record: object, serialise: () => unknown): string {
  let text = canvasTexts.get(record);
  if (text === undefined) {
    text = jsonText(serialise());
    canvasTexts.set(record, text);
  }
  return text;
}
