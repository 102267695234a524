// Our own files (the project file, the canvases, the task list) are UTF-8 text, but another
// program may have put a byte into one that is not (an editor saving a name in Latin-1, say).
// The shell's reads hand such a file over with U+FFFD where those bytes were, or refuse it, and
// the next save would write the U+FFFD over them. So the file as it was is copied beside it,
// byte for byte, before anything is written over it, and the user is told which file it was.
import { frameHost } from "../../frame/frameHost";
import { FRAME_TEXTS } from "../../frame/frameTexts";
import { messageOf } from "../../frame/messageOf";
import { notTextKept, notTextUnkept } from "./storageTexts";

export interface BytesIo {
  read: (path: string) => Promise<Uint8Array>;
  write: (path: string, bytes: Uint8Array) => Promise<void>;
  /** The names of a folder's files, to find a copy an earlier start already made. */
  list?: (dir: string) => Promise<string[]>;
}

const REPLACEMENT = "\ufffd";
const UNKNOWN_REASON = FRAME_TEXTS.unknownReason;

// A file seen once with such bytes is copied once, however often it is read again unchanged:
// by path, its bytes and the copy under way, so that a read while the first copy is still being
// written waits for that copy rather than making a second one.
const copies = new Map<string, { bytes: Uint8Array; done: Promise<void> }>();

const sameBytes = (a: Uint8Array, b: Uint8Array) =>
  a.length === b.length && a.every((x, i) => x === b[i]);

/** The time of the copy in its name, UTC, as the conflict copies have it. */
function stamp(at = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return (
    `${at.getUTCFullYear()}${two(at.getUTCMonth() + 1)}${two(at.getUTCDate())}-` +
    `${two(at.getUTCHours())}${two(at.getUTCMinutes())}${two(at.getUTCSeconds())}`
  );
}

function invalidRuns(bytes: Uint8Array): number {
  const text = new TextDecoder("utf-8").decode(bytes);
  let lenient = 0;
  for (let i = text.indexOf(REPLACEMENT); i >= 0; i = text.indexOf(REPLACEMENT, i + 1)) lenient++;
  // Replacement characters the file holds as text (EF BF BD) are not damage.
  let held = 0;
  for (let i = bytes.indexOf(0xef); i >= 0 && i + 2 < bytes.length; i = bytes.indexOf(0xef, i + 1))
    if (bytes[i + 1] === 0xbf && bytes[i + 2] === 0xbd) held++;
  return Math.max(0, lenient - held);
}

// A project read at start may have several such files: while the last word is still on screen,
// the next is added to it rather than put over it.
let lastTold: string | null = null;

function tell(text: string): void {
  console.warn("[storage]", text);
  try {
    const host = frameHost().getState();
    if (lastTold !== null && host.toast === lastTold && lastTold.split("\n").includes(text)) return;
    const shown = lastTold !== null && host.toast === lastTold ? `${lastTold}\n${text}` : text;
    host.showToast(shown);
    lastTold = shown;
  } catch {
    // without the store (tests of this layer alone) the console line is the notice
  }
}

/** The file's name as the user finds it in the project folder. */
const shownName = (path: string) => {
  const parts = path.split("/");
  const at = parts.lastIndexOf("canvases");
  return at >= 0 ? parts.slice(at).join("/") : (parts.at(-1) ?? path);
};

/**
 * The file's text, read from its bytes, when they are not all UTF-8: decoded with U+FFFD for
 * the bad bytes, after the file as it was was copied beside it and the user told.
 */
export async function textKeepingOriginal(path: string, io: BytesIo): Promise<string> {
  const bytes = await io.read(path);
  await keepOriginal(path, bytes, io);
  return new TextDecoder("utf-8").decode(bytes);
}

/**
 * A text read through the shell that holds U+FFFD: when the file's bytes are not all UTF-8,
 * they are kept in a copy beside it and the user told. A text without U+FFFD is left alone,
 * so the check costs nothing on the road every file takes.
 */
export async function checkReadText(path: string, text: string, io: BytesIo): Promise<void> {
  if (!text.includes(REPLACEMENT)) return;
  let bytes: Uint8Array;
  try {
    bytes = await io.read(path);
  } catch (error) {
    // Without the bytes nothing says the U+FFFD is damage rather than the file's own text.
    console.warn("[storage] 检查文件字节失败", path, error);
    return;
  }
  try {
    await keepOriginal(path, bytes, io);
  } catch (error) {
    // The text is handed on, but the user hears that its bytes are not kept anywhere.
    tell(notTextUnkept(shownName(path), invalidRuns(bytes), messageOf(error, UNKNOWN_REASON)));
  }
}

/** A copy beside the file holding exactly these bytes, newest first; null when there is none. */
async function earlierCopy(path: string, bytes: Uint8Array, io: BytesIo): Promise<string | null> {
  if (!io.list) return null;
  const cut = path.lastIndexOf("/");
  const dir = path.slice(0, cut);
  const prefix = `${path.slice(cut + 1)}.original-`;
  try {
    const names = (await io.list(dir))
      .filter((n) => n.startsWith(prefix))
      .sort()
      .reverse();
    for (const name of names) {
      const kept = `${dir}/${name}`;
      if (sameBytes(await io.read(kept), bytes)) return kept;
    }
  } catch {
    // a folder or copy that cannot be read: a copy of its own is made
  }
  return null;
}

async function keepOriginal(path: string, bytes: Uint8Array, io: BytesIo): Promise<void> {
  const runs = invalidRuns(bytes);
  if (runs === 0) return;
  const known = copies.get(path);
  if (known && sameBytes(known.bytes, bytes)) return known.done;
  // the copy is named by the time the file was read
  const fresh = `${path}.original-${stamp()}`;
  const done = (async () => {
    // A file left as it was since an earlier start (the program closed before it was saved
    // over) already has its copy: that one is named, not a second made.
    let copy = await earlierCopy(path, bytes, io);
    if (copy === null) {
      copy = fresh;
      await io.write(copy, bytes);
    }
    tell(notTextKept(shownName(path), runs, shownName(copy)));
  })();
  copies.set(path, { bytes, done });
  // A copy that could not be written is tried again at the next read.
  done.catch(() => {
    if (copies.get(path)?.done === done) copies.delete(path);
  });
  return done;
}
