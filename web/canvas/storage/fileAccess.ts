// The one way to files for the whole front end: the file-system plugin on the desktop, the
// phone data channel (remote paths "remote:<projectId>/<relative path>") on the phone.
import type { DirEntry, FileInfo } from "../../bridge/fs";
import { invoke } from "../../bridge/ipc";
import { isDesktopShell } from "./modeFlags";
import { checkReadText, textKeepingOriginal, type BytesIo } from "./ownTextBytes";
import { joinPath, parseRemotePath } from "./paths";
import { remoteFetch } from "./relayDataChannel";
import {
  REMOTE_NO_COPY,
  REMOTE_NO_RENAME,
  listFailed,
  mkdirFailed,
  readFailed,
  removeFailed,
  writeFailed,
} from "./storageTexts";

export type { FileInfo };

export interface FsEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink?: boolean;
  /** On the phone, a file's size and time as the data service lists them, when it does. */
  size?: number;
  mtime?: number;
  /** Its change time, when the data service lists it (a desktop of this version does). */
  ctime?: number;
}

// Loaded on first use and reused.
let plugin: Promise<typeof import("../../bridge/fs")> | null = null;
const fsPlugin = () => (plugin ??= import("../../bridge/fs"));

type RemoteOp = "file" | "asset" | "list" | "mkdir";

function remoteRoute(path: string, op: RemoteOp): string {
  const { projectId, rel } = parseRemotePath(path);
  return `/v1/projects/${encodeURIComponent(projectId)}/${op}?path=${encodeURIComponent(rel)}`;
}

/**
 * A refused write's failure in the desktop's own words, which name the cause (a read-only or
 * full disk, no permission) that the status alone does not: a project folder gone is a 404 told
 * as it stands (never to be taken for a write that landed); any other refusal says what failed
 * where, then why. An answer without words (a relay's own page) is told by its status.
 */
async function refusedWrite(res: Response, fallback: string): Promise<Error> {
  let said: unknown;
  try {
    said = ((await res.json()) as { error?: unknown } | null)?.error;
  } catch {
    // no body of words: the status speaks
  }
  if (typeof said !== "string" || !said.trim()) return new Error(fallback);
  return new Error(res.status === 404 ? said : `${fallback}：${said.trim()}`);
}

function remote(path: string, op: RemoteOp, init?: RequestInit): Promise<Response> {
  // The path is checked before anything is sent.
  const route = remoteRoute(path, op);
  return remoteFetch(route, init);
}

export async function fsExists(path: string): Promise<boolean> {
  if (isDesktopShell) return (await fsPlugin()).exists(path);
  const res = await remote(path, "file");
  return res.ok;
}

/**
 * Whether something is at the path, for a writer that must not replace it. On the phone the
 * folder's listing tells, since a failed read of the file itself (too large, unreadable) looks
 * the same as a missing one; a listing that fails fails here too, and never counts as free.
 */
export async function fsTaken(path: string): Promise<boolean> {
  if (isDesktopShell) return (await fsPlugin()).exists(path);
  const cut = path.lastIndexOf("/");
  const name = path.slice(cut + 1);
  return (await fsListDir(path.slice(0, cut))).some((e) => e.name === name);
}

export async function fsMkdir(path: string): Promise<void> {
  if (isDesktopShell) {
    await (await fsPlugin()).mkdir(path, true);
    return;
  }
  const res = await remote(path, "mkdir", { method: "POST" });
  if (!res.ok) throw await refusedWrite(res, mkdirFailed(res.status, path));
}

// EEXIST, as the shell words every failure from the system: "<reason> (os error <code>)".
const ALREADY_THERE = /\(os error 17\)/;

/**
 * Makes the folders of `rel` inside `root`, never `root` itself nor anything above it: a folder
 * that went away (moved, renamed, deleted) is not brought back as a stub by a write into it.
 * Each part is made on its own, so the project folder vanishing meanwhile fails the making; a
 * part already there, or made by someone else meanwhile, counts as made. The phone's data
 * service refuses by itself a project folder that is gone.
 */
export async function fsMkdirIn(root: string, rel: string): Promise<void> {
  if (!isDesktopShell) return fsMkdir(joinPath(root, rel));
  const fs = await fsPlugin();
  let at = root;
  for (const part of rel.split("/").filter(Boolean)) {
    at = joinPath(at, part);
    try {
      await fs.mkdir(at, false);
    } catch (error) {
      if (!ALREADY_THERE.test(String(error instanceof Error ? error.message : error))) throw error;
    }
  }
}

// The shell's refusal of a text read for bytes that are not UTF-8.
const NOT_UTF8 = "文件不是 UTF-8 编码的文本";
const refusedAsNotUtf8 = (error: unknown) =>
  String(error instanceof Error ? error.message : error).includes(NOT_UTF8);

// Our files with bytes that are not UTF-8 are read whole, their original kept beside them.
const bytesIo: BytesIo = {
  read: (p) => fsReadFile(p),
  write: (p, b) => fsWriteFile(p, b),
  list: async (dir) => (await fsListDir(dir)).filter((e) => e.isFile).map((e) => e.name),
};

export async function fsReadText(path: string): Promise<string> {
  if (isDesktopShell) {
    try {
      return await (await fsPlugin()).readTextFile(path);
    } catch (error) {
      if (!refusedAsNotUtf8(error)) throw error;
      return textKeepingOriginal(path, bytesIo);
    }
  }
  const res = await remote(path, "file");
  if (!res.ok) throw new Error(readFailed(res.status, path));
  const text = await res.text();
  await checkReadText(path, text, bytesIo);
  return text;
}

export async function fsWriteText(path: string, text: string): Promise<void> {
  if (isDesktopShell) {
    await (await fsPlugin()).writeTextFile(path, text);
    return;
  }
  const res = await remote(path, "file", {
    method: "PUT",
    headers: { "Content-Type": "text/plain; charset=utf-8" },
    body: text,
  });
  if (!res.ok) throw await refusedWrite(res, writeFailed(res.status, path));
}

// Files whose last read fell back to their ".bak": the main file is damaged, so the next write
// must not copy it over the one good copy.
const readFromBak = new Set<string>();

/** A file's version: opaque, only compared for equality or passed back to a write. */
export type FileTag = string;

export type TaggedWrite =
  /** The file now holds exactly these bytes; `tag` is its new version. */
  | { written: true; tag: FileTag | null }
  /** Refused, nothing written: the file is not at the version expected; `tag` is its current one (null: it is gone). */
  | { written: false; tag: FileTag | null };

// HTTP quotes an entity tag; a weak one ("W/...") cannot condition a write, so it counts as none.
function tagOfEtag(etag: string | null): FileTag | null {
  const t = etag?.trim();
  if (!t || t.startsWith("W/")) return null;
  return t.length >= 2 && t.startsWith('"') && t.endsWith('"') ? t.slice(1, -1) : t;
}

/** A version of a file a reader holds: its text and the tag it was read or written with. */
export interface HeldVersion {
  text: string;
  tag: FileTag;
}

/**
 * The text with the tag of the version read; tag null when the other side sent none (an older
 * desktop). On the phone a reader that holds a version names it (`If-None-Match`), and while the
 * file is still at it the desktop sends no bytes through the relay: the held text is answered.
 */
export async function fsReadTextTagged(
  path: string,
  held?: HeldVersion | null,
): Promise<{ text: string; tag: FileTag | null }> {
  if (isDesktopShell) {
    if (held) {
      const read = await (await fsPlugin()).readTextFileUnless(path, held.tag);
      if ("unchanged" in read) return { text: held.text, tag: read.tag };
      await checkReadText(path, read.contents, bytesIo);
      return { text: read.contents, tag: read.tag ?? null };
    }
    const read = await (await fsPlugin()).readTextFileTagged(path);
    await checkReadText(path, read.contents, bytesIo);
    return { text: read.contents, tag: read.tag ?? null };
  }
  const init = held ? { headers: { "If-None-Match": `"${held.tag}"` } } : undefined;
  const res = await remote(path, "file", init);
  if (held && res.status === 304)
    return { text: held.text, tag: tagOfEtag(res.headers.get("ETag")) ?? held.tag };
  if (!res.ok) throw new Error(readFailed(res.status, path));
  const text = await res.text();
  await checkReadText(path, text, bytesIo);
  return { text, tag: tagOfEtag(res.headers.get("ETag")) };
}

/** Where a file differs from a text the reader holds: the first `head` and last `tail` units. */
export interface TextStretch {
  head: number;
  tail: number;
  /** The length of the held text the stretch is taken against. */
  of: number;
}

/**
 * The file's text and version when it is no longer at `tag`; null while it still is, and where
 * that is not asked (the phone, where a look is one more trip through the relay: its saves go
 * on as they were) or cannot be learned (a failed read): the conditional write then decides. On
 * the desktop only the version crosses while the file is unchanged.
 */
export async function fsChangedSince(
  path: string,
  tag: FileTag,
  /** The text of version `tag`, when the caller holds it: then only what differs may cross. */
  held?: string,
): Promise<{ text: string; tag: FileTag; stretch?: TextStretch } | null> {
  if (!isDesktopShell) return null;
  try {
    const plugin = await fsPlugin();
    const read = await plugin.readTextFileUnless(path, tag, held !== undefined);
    if ("unchanged" in read || typeof read.tag !== "string") return null;
    if (!("head" in read)) {
      await checkReadText(path, read.contents, bytesIo);
      return { text: read.contents, tag: read.tag };
    }
    // The stretch applies to the text of that version only; a held text of another length is
    // not it, and the file is read whole.
    if (held === undefined || held.length !== read.of || read.head + read.tail > read.of) {
      const whole = await plugin.readTextFileTagged(path);
      await checkReadText(path, whole.contents, bytesIo);
      return typeof whole.tag === "string" ? { text: whole.contents, tag: whole.tag } : null;
    }
    const text = held.slice(0, read.head) + read.contents + held.slice(read.of - read.tail);
    return { text, tag: read.tag, stretch: { head: read.head, tail: read.tail, of: read.of } };
  } catch {
    return null;
  }
}

/**
 * Writes the text only if the file is still at `expected`: a tag, null = "the file must not exist
 * yet", undefined = unconditional. The check and the write are one step in the shell, under the
 * lock of the path that the data service's writes take too, through a temp name of the write's
 * own. `backup` keeps the replaced text as "<path>.bak"; by default it does, except when the last
 * read of this path fell back to its ".bak" (a damaged main file must not replace the good copy).
 * On the phone the data service keeps its own ".bak"; a desktop that sends no `ETag` ignores the
 * condition, as before. Failures of the write itself throw, with the usual texts.
 */
export async function fsWriteTextIf(
  path: string,
  text: string,
  expected: FileTag | null | undefined,
  options: { backup?: boolean } = {},
): Promise<TaggedWrite> {
  if (isDesktopShell) {
    const backup = options.backup ?? !readFromBak.has(path);
    const out = await (await fsPlugin()).writeTextFileIf(path, text, expected, backup);
    if (!out.written) return { written: false, tag: out.tag ?? null };
    readFromBak.delete(path);
    return { written: true, tag: out.tag ?? null };
  }
  const headers: Record<string, string> = { "Content-Type": "text/plain; charset=utf-8" };
  if (expected === null) headers["If-None-Match"] = "*";
  else if (expected !== undefined) headers["If-Match"] = `"${expected}"`;
  const res = await remote(path, "file", { method: "PUT", headers, body: text });
  const tag = tagOfEtag(res.headers.get("ETag"));
  if (res.status === 412) return { written: false, tag };
  if (!res.ok) throw await refusedWrite(res, writeFailed(res.status, path));
  return { written: true, tag };
}

/**
 * Removes the temp files a crash left in a project folder (and its "canvases", "director"), so
 * that they do not pile up; only the desktop can, and a failure never stops the folder's opening.
 */
export async function fsCleanTemps(dir: string): Promise<void> {
  if (!isDesktopShell) return;
  try {
    await (await fsPlugin()).cleanTemps(dir);
  } catch (error) {
    console.warn("[storage] 清理残留临时文件失败", dir, error);
  }
}

export async function fsReadFile(path: string): Promise<Uint8Array> {
  if (isDesktopShell) return (await fsPlugin()).readFile(path);
  const res = await remote(path, "asset");
  if (!res.ok) throw new Error(readFailed(res.status, path));
  return new Uint8Array(await res.arrayBuffer());
}

export async function fsWriteFile(path: string, bytes: Uint8Array): Promise<void> {
  if (isDesktopShell) {
    await (await fsPlugin()).writeFile(path, bytes);
    return;
  }
  const res = await remote(path, "file", {
    method: "PUT",
    headers: { "Content-Type": "application/octet-stream" },
    body: bytes as BodyInit,
  });
  if (!res.ok) throw await refusedWrite(res, writeFailed(res.status, path));
}

export async function fsListDir(path: string): Promise<FsEntry[]> {
  if (isDesktopShell) return (await fsPlugin()).readDir(path) as Promise<DirEntry[]>;
  const res = await remote(path, "list");
  if (!res.ok) throw new Error(listFailed(res.status, path));
  const body = (await res.json()) as { entries?: unknown } | null;
  const entries = Array.isArray(body?.entries) ? body.entries : [];
  const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
  return entries.map(
    (e: {
      name?: unknown;
      isDirectory?: unknown;
      size?: unknown;
      mtime?: unknown;
      ctime?: unknown;
    }) => {
      const entry: FsEntry = {
        name: String(e?.name ?? ""),
        isDirectory: e?.isDirectory === true,
        isFile: e?.isDirectory !== true,
      };
      if (finite(e?.size) && finite(e?.mtime)) {
        entry.size = e.size;
        entry.mtime = e.mtime;
        if (finite(e?.ctime)) entry.ctime = e.ctime;
      }
      return entry;
    },
  );
}

export async function fsRemove(path: string, recursive = false): Promise<void> {
  if (isDesktopShell) {
    await (await fsPlugin()).remove(path, recursive);
    return;
  }
  const res = await remote(path, "file", { method: "DELETE" });
  // Already gone is what the caller wanted.
  if (!res.ok && res.status !== 404) throw await refusedWrite(res, removeFailed(res.status, path));
}

export async function fsRename(from: string, to: string): Promise<void> {
  if (!isDesktopShell) throw new Error(REMOTE_NO_RENAME);
  await (await fsPlugin()).rename(from, to);
}

export async function fsCopyFile(from: string, to: string): Promise<void> {
  if (!isDesktopShell) throw new Error(REMOTE_NO_COPY);
  await (await fsPlugin()).copyFile(from, to);
}

/** The file's information on the desktop; null on the phone and whenever the plugin fails. */
export async function fsStat(path: string): Promise<FileInfo | null> {
  if (!isDesktopShell) return null;
  try {
    return await (await fsPlugin()).stat(path);
  } catch {
    return null;
  }
}

export async function fsShowInExplorer(path: string): Promise<void> {
  if (!isDesktopShell) return;
  await invoke("open_in_explorer", { path });
}

export const jsonText = (value: unknown) => JSON.stringify(value, null, 2);

/**
 * Replaces a file's text, whatever version is there, so that a failure or a crash at any step
 * leaves the old or the new text under its name: one step in the shell, which keeps the old text
 * as "<path>.bak", writes a temp name of its own and renames it over the file. On the phone the
 * data service does the same on its side. Savers that read the file first use `fsWriteTextIf`.
 */
export async function writeTextAtomic(path: string, text: string): Promise<void> {
  await fsWriteTextIf(path, text, undefined);
}

export function writeJSONAtomic(path: string, value: unknown): Promise<void> {
  return writeTextAtomic(path, jsonText(value));
}

export interface SafeRead<T = unknown> {
  data: T;
  recovered: boolean;
  /** The text the data was parsed from. */
  text: string;
}

/**
 * The parsed file, or its ".bak" (`recovered`) when the file is missing, unreadable or damaged.
 * With `usable`, a file that parses but is not of its kind counts as damaged too; when its
 * ".bak" is no better, the file itself is answered and the caller tells what is wrong with it.
 */
export async function readJSONSafe<T = unknown>(
  path: string,
  usable?: (data: unknown) => boolean,
): Promise<SafeRead<T>> {
  let main: SafeRead<T> | null = null;
  try {
    const text = await fsReadText(path);
    const data = JSON.parse(text) as T;
    main = { data, recovered: false, text };
    if (!usable || usable(data)) {
      readFromBak.delete(path);
      return main;
    }
    console.warn("[storage] 主文件内容无效，尝试 .bak 回退", path);
  } catch (error) {
    console.warn("[storage] 主文件读取失败，尝试 .bak 回退", path, error);
  }
  let bak: SafeRead<T>;
  try {
    const text = await fsReadText(`${path}.bak`);
    bak = { data: JSON.parse(text) as T, recovered: true, text };
  } catch (error) {
    if (main) return main;
    throw error;
  }
  if (main && usable && !usable(bak.data)) return main;
  readFromBak.add(path);
  return bak;
}
