// What the project store last saw of each file it read or wrote, so that a file changed on disk
// by the other writer (the phone through the data service, or the desktop under the phone) is
// never overwritten without a trace.
import {
  fsListDir,
  fsReadText,
  fsReadTextTagged,
  fsStat,
  jsonText,
  type FileTag,
  type SafeRead,
} from "./fileAccess";
import { isDesktopShell } from "./modeFlags";
import { joinPath } from "./paths";
import { saveFile, type FoundOnDisk } from "./saver";
import { saveRaced } from "./storageTexts";

export interface FileMemory {
  /** The file's text as last seen on disk; null when it could not be read (a damaged file). */
  disk: string | null;
  size?: number;
  mtime?: number | null;
  /** The change time: a write that puts the mtime back, keeping the size, still moves it. */
  ctime?: number | null;
  /** The serialised records as loaded from or written to the file. */
  mine: string | null;
  /**
   * The version the next write expects to find: the tag of the file as last seen, null when no
   * file was there; undefined when unknown (a phone whose desktop sends no tags, a file that
   * could not be read), and the write then looks at the file first, as it always did.
   */
  expect?: FileTag | null;
  /** The last read fell back to the ".bak": the damaged file must not replace that good copy. */
  fromBak?: boolean;
}

const memory = new Map<string, FileMemory>();

export const recall = (path: string) => memory.get(path);

// A tag of null from a read or a write means the other side sent none: nothing to condition on.
const expectOf = (tag: FileTag | null | undefined) => (tag === null ? undefined : tag);

/**
 * Records the file as it is now on disk, with the serialised records that match it; `tag` the
 * version a write answered (omitted: unknown, the next write looks first).
 *
 * A write that answered its version leaves the size and time unknown: a stat taken after it could
 * already show the other side's next write, which the look every few seconds would then take for
 * ours and miss. The next look reads the file once instead and learns them.
 */
export async function remember(
  path: string,
  disk: string | null,
  mine: string | null,
  tag?: FileTag | null,
): Promise<void> {
  const info = isDesktopShell && !tag ? await fsStat(path) : null;
  memory.set(path, { disk, mine, ...statOf(info), expect: expectOf(tag) });
}

export type TaggedRead<T = unknown> = SafeRead<T> & {
  /** The version of the main file as read; null when it could not be read or carried none. */
  tag: FileTag | null;
};

/**
 * `readJSONSafe` with the version of the main file, so that the next write of it is conditional
 * on that version. The main file is read once, with its tag; its ".bak" when it is missing,
 * unreadable, damaged or (with `usable`) not of its kind, and then the tag is still the main
 * file's, as a write goes over the main file.
 */
export async function readTaggedJSON<T = unknown>(
  path: string,
  usable?: (data: unknown) => boolean,
): Promise<TaggedRead<T>> {
  let main: TaggedRead<T> | null = null;
  let tag: FileTag | null = null;
  try {
    const read = await fsReadTextTagged(path);
    tag = read.tag;
    const data = JSON.parse(read.text) as T;
    main = { data, recovered: false, text: read.text, tag };
    if (!usable || usable(data)) return main;
    console.warn("[storage] 主文件内容无效，尝试 .bak 回退", path);
  } catch (error) {
    console.warn("[storage] 主文件读取失败，尝试 .bak 回退", path, error);
  }
  let bak: TaggedRead<T>;
  try {
    const text = await fsReadText(`${path}.bak`);
    bak = { data: JSON.parse(text) as T, recovered: true, text, tag };
  } catch (error) {
    if (main) return main;
    throw error;
  }
  if (main && usable && !usable(bak.data)) return main;
  return bak;
}

/**
 * Remembers a file as read: the stat is taken before the read, so a change between is seen later.
 * A read that answers a `tag` (`readTaggedJSON`) makes the next write conditional on it.
 */
export async function readRemembered<
  R extends { text: string; recovered: boolean; tag?: FileTag | null },
>(path: string, read: () => Promise<R>) {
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
        ...statOf(info),
        expect: expectOf(got.tag),
        fromBak: got.recovered,
      });
    },
  };
}

/** The file's size and time as taken before a read, so that a change during the read is seen later. */
export interface StatTaken {
  size?: number;
  mtime?: number | null;
  ctime?: number | null;
}

/** The facts of a stat that the look compares. */
const statOf = (info: StatTaken | null | undefined): StatTaken => ({
  size: info?.size,
  mtime: info?.mtime,
  ctime: info?.ctime,
});

/**
 * Whether a look finds the file as last seen. The size and mtime alone miss a change that kept
 * the size and put the mtime back (as a copy that keeps times does); the change time moves.
 */
const sameStat = (now: StatTaken, seen: StatTaken) =>
  now.size === seen.size &&
  now.mtime === seen.mtime &&
  (now.ctime ?? null) === (seen.ctime ?? null);

export type DiskCheck =
  | { changed: false }
  | { changed: true; text: string | null; info: StatTaken | null; tag?: FileTag | null };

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
    if (sameStat(listed, seen)) return { changed: false };
    info = listed;
  } else if (isDesktopShell) {
    const stat = await fsStat(path);
    if (!stat) return { changed: true, text: null, info: null };
    if (sameStat(stat, seen)) return { changed: false };
    info = statOf(stat);
  }
  let text: string;
  let tag: FileTag | null;
  try {
    // The version last seen is named: unchanged, the desktop answers without the file.
    const held = seen.expect ? { text: seen.disk, tag: seen.expect } : null;
    ({ text, tag } = await fsReadTextTagged(path, held));
  } catch {
    return { changed: true, text: null, info };
  }
  if (text !== seen.disk) return { changed: true, text, info, tag };
  // The same text under a new time: remembered, so the next look needs no read. The memory
  // may have been replaced meanwhile; only the one that was compared is touched.
  if (recall(path) === seen) {
    if (info) Object.assign(seen, statOf(info));
    // Written again with the same bytes: the next write expects the version there now.
    if (seen.expect !== undefined && tag !== null) seen.expect = tag;
  }
  return { changed: false };
}

/**
 * On the phone, the files of the folders with the size and time the data service lists them
 * with, by path: a look at many files in two requests instead of one read each. Empty on the
 * desktop (its own look at a file is exact) and where a listing fails or gives no times.
 */
export async function listedFiles(
  folders: string[],
  /** Gets the path of every file listed, timed or not. */
  names?: string[],
): Promise<Map<string, StatTaken>> {
  const out = new Map<string, StatTaken>();
  if (isDesktopShell) return out;
  for (const folder of folders) {
    try {
      for (const e of await fsListDir(folder)) {
        if (e.isFile) names?.push(joinPath(folder, e.name));
        if (e.isFile && e.size !== undefined && e.mtime !== undefined)
          out.set(joinPath(folder, e.name), statOf(e));
      }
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
  tag?: FileTag | null,
): void {
  memory.set(path, { disk, mine, ...statOf(info), expect: expectOf(tag) });
}

export type { FoundOnDisk };

// A write refused this many times in a row (the other side writing the file as fast) fails the
// save; the next pass tries again.
const MAX_REFUSALS = 8;

/**
 * Writes the file by the one saver loop, over the version last seen of it (`seen`; none: no
 * file may be there). When the other side wrote it meanwhile, `resolve` is given the file as it
 * is now and answers what to write over that version instead (ours merged with theirs, or ours
 * once theirs was kept beside), or null when the file already holds what we hold. Answers the
 * text that is in the file and its version; null tag: the other side sends none.
 *
 * Where tags are unknown (a phone whose desktop sends none) the file is looked at first and
 * written unconditionally, as before tags existed.
 */
export function writeOver(
  path: string,
  text: string,
  seen: FileMemory | undefined,
  resolve: (found: FoundOnDisk) => Promise<string | null>,
): Promise<{ text: string; tag: FileTag | null }> {
  const unknown = !!seen && seen.expect === undefined;
  return saveFile({
    path,
    text,
    expected: unknown ? undefined : seen ? seen.expect! : null,
    // The text last seen is that version's: the remembered text and tag change together.
    held: seen?.expect && seen.disk !== null ? seen.disk : undefined,
    backup: seen?.fromBak ? false : undefined,
    look: async () => {
      const disk = await checkDisk(path, seen!);
      return { found: disk.changed ? { text: disk.text, tag: null } : null, expected: undefined };
    },
    resolve,
    rounds: MAX_REFUSALS,
    raced: () => new Error(saveRaced(path)),
  });
}

// A canvas's serialisation is cached per canvas object: the store replaces a canvas object
// whenever it changes, so an unchanged object needs no new serialisation.
const canvasTexts = new WeakMap<object, string>();
export function cachedText(
  record: object,
  serialise: () => unknown,
  write: (value: unknown) => string = jsonText,
): string {
  let text = canvasTexts.get(record);
  if (text === undefined) {
    text = write(serialise());
    canvasTexts.set(record, text);
  }
  return text;
}
