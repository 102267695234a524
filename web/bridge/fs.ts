/**
 * File-system plugin, "plugin:fs|<command>", named arguments:
 *   exists          {path}                         -> boolean
 *   mkdir           {path, recursive?}             -> null
 *   read_text_file  {path}                         -> string (UTF-8)
 *   read_file       {path}                         -> ArrayBuffer
 *   write_text_file {path, contents, append?}      -> null
 *   write_file      {path, data: Uint8Array}       -> null
 *   read_text_file_tagged {path, unless?, delta?}  -> {contents, tag}: the text and its version;
 *       with `unless` (a tag the caller holds) and the file still at it: {tag, unchanged: true},
 *       and no contents cross; with `delta` too (the caller holds that version's text) and the
 *       shell still holding it: {tag, head, tail, of, contents}: the file is the first `head` and
 *       the last `tail` units of the held text (`of` units long) with `contents` between
 *   write_text_file_if {path, contents, expected?, backup?} -> {written, tag}
 *       one step under the shell's lock of the path (shared with the data service): written only
 *       when the file is still at `expected` (a tag; null: no file may be there; absent: any),
 *       through a temp name of its own; `tag` is the file's version afterwards (null: none).
 *       `backup` keeps the replaced content as "<path>.bak".
 *   clean_temps     {path}                         -> number of temp files a crash left in the
 *       project folder (and its "canvases", "director") that were removed
 *   read_dir        {path}                         -> [{name, isDirectory, isFile, isSymlink}]
 *   remove          {path, recursive?}             -> null
 *   rename          {oldPath, newPath}             -> null
 *   copy_file       {fromPath, toPath}             -> null
 *   stat            {path}                         -> FileInfo
 *   create          {path}                         -> rid (number, a file handle)
 *   open            {path, read?, write?, append?, truncate?, create?, createNew?} -> rid
 *   write           {rid, data: Uint8Array}        -> number of bytes written
 *   truncate        {path, len?}                   -> null
 *   ftruncate       {rid, len?}                    -> null
 * Paths are absolute; "create" and "truncate" reach the application data folder only.
 */
import { invoke } from "./ipc";

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number | null;
  /** The time of the last change, in milliseconds: unlike the mtime, nobody can set it back. */
  ctime?: number | null;
  atime: number | null;
  birthtime: number | null;
  readonly: boolean;
  [key: string]: unknown;
}

export interface OpenOptions {
  read?: boolean;
  write?: boolean;
  append?: boolean;
  truncate?: boolean;
  create?: boolean;
  createNew?: boolean;
}

const fs = (command: string) => `plugin:fs|${command}`;

export const exists = (path: string) => invoke<boolean>(fs("exists"), { path });
export const mkdir = (path: string, recursive = false) =>
  invoke<null>(fs("mkdir"), { path, recursive });
export const readTextFile = (path: string) => invoke<string>(fs("read_text_file"), { path });
export async function readFile(path: string): Promise<Uint8Array> {
  const data = await invoke<ArrayBuffer | ArrayLike<number>>(fs("read_file"), { path });
  return data instanceof ArrayBuffer ? new Uint8Array(data) : Uint8Array.from(data);
}
export const writeTextFile = (path: string, contents: string, append = false) =>
  invoke<null>(fs("write_text_file"), { path, contents, append });
export const writeFile = (path: string, data: Uint8Array) =>
  invoke<null>(fs("write_file"), { path, data });
/** A file's version as the shell gives it: compared for equality and passed back, nothing else. */
export interface TaggedText {
  contents: string;
  tag: string;
}
export interface WriteIfAnswer {
  written: boolean;
  tag: string | null;
}
export const readTextFileTagged = (path: string) =>
  invoke<TaggedText>(fs("read_text_file_tagged"), { path });
/** A changed file as the stretch that differs from the text the caller holds. */
export interface TextStretch extends TaggedText {
  head: number;
  tail: number;
  of: number;
}
/**
 * The file's text and version, or only its version while it is still at `unless`; with `delta`
 * (the caller holds the text of `unless`), maybe only the stretch that differs.
 */
export const readTextFileUnless = (path: string, unless: string, delta = false) =>
  invoke<TaggedText | TextStretch | { tag: string; unchanged: true }>(
    fs("read_text_file_tagged"),
    delta ? { path, unless, delta } : { path, unless },
  );
export const writeTextFileIf = (
  path: string,
  contents: string,
  expected: string | null | undefined,
  backup = false,
) =>
  invoke<WriteIfAnswer>(
    fs("write_text_file_if"),
    // An absent `expected` is the unconditional write; null would mean "must not exist".
    expected === undefined ? { path, contents, backup } : { path, contents, expected, backup },
  );
export const cleanTemps = (path: string) => invoke<number>(fs("clean_temps"), { path });
export const readDir = (path: string) => invoke<DirEntry[]>(fs("read_dir"), { path });
export const remove = (path: string, recursive = false) =>
  invoke<null>(fs("remove"), { path, recursive });
export const rename = (oldPath: string, newPath: string) =>
  invoke<null>(fs("rename"), { oldPath, newPath });
export const copyFile = (fromPath: string, toPath: string) =>
  invoke<null>(fs("copy_file"), { fromPath, toPath });
export const stat = (path: string) => invoke<FileInfo>(fs("stat"), { path });
export const create = (path: string) => invoke<number>(fs("create"), { path });
export const open = (path: string, options: OpenOptions = {}) =>
  invoke<number>(fs("open"), { path, ...options });
export const write = (rid: number, data: Uint8Array) => invoke<number>(fs("write"), { rid, data });
export const truncate = (path: string, len = 0) => invoke<null>(fs("truncate"), { path, len });
export const ftruncate = (rid: number, len = 0) => invoke<null>(fs("ftruncate"), { rid, len });
