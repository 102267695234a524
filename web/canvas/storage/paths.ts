import { UNNAMED_PROJECT, badProjectPath, badRemotePath } from "./storageTexts";

/** "/" separators, no trailing "/"; nothing else changes ("." and ".." segments stay). */
export function normPath(p: unknown): string {
  const text = p === null || p === undefined ? "" : String(p);
  return text.replace(/\\/g, "/").replace(/\/+$/, "");
}

export function joinPath(...parts: unknown[]): string {
  return normPath(
    parts
      .filter((p) => p !== null && p !== undefined && p !== "")
      .map(String)
      .join("/"),
  );
}

// Characters no folder name may hold on the desktop's system, and the control characters.
// eslint-disable-next-line no-control-regex -- the control characters are what this pattern is for
const FORBIDDEN_IN_NAME = /[<>:/\\|?*"\u0000-\u001f]/g;

/** The longest file name the usual file systems take, in UTF-8 bytes. */
export const NAME_BYTES = 255;

const utf8 = new TextEncoder();

/** At most `limit` UTF-8 bytes of the text, never ending inside a character. */
export function cutUtf8(text: string, limit: number): string {
  if (utf8.encode(text).length <= limit) return text;
  let out = "";
  let bytes = 0;
  for (const ch of text) {
    const size = utf8.encode(ch).length;
    if (bytes + size > limit) break;
    out += ch;
    bytes += size;
  }
  return out;
}

const trimName = (text: string) =>
  text
    .replace(/^[. ]+/, "")
    .replace(/[. ]+$/, "")
    .trim();

/**
 * A folder name for a project name: forbidden characters removed, and no longer than a file
 * name may be (the project keeps its full name).
 */
export function sanitizeDirName(name: unknown): string {
  const text = name === null || name === undefined ? "" : String(name);
  const cleaned = trimName(cutUtf8(trimName(text.replace(FORBIDDEN_IN_NAME, "")), NAME_BYTES));
  return cleaned || UNNAMED_PROJECT;
}

/** The folder name with "-" and the suffix, still within a file name's length. */
export function suffixedDirName(name: string, suffix: string): string {
  const tail = `-${suffix}`;
  const room = NAME_BYTES - utf8.encode(tail).length;
  return `${trimName(cutUtf8(name, room)) || UNNAMED_PROJECT}${tail}`;
}

/**
 * Whether a value read from a project file can only name something inside the project folder.
 * The page may reach the whole disk, so this is the one guard: no absolute path (leading "/" or
 * "\", a drive letter, a UNC name), no URL scheme, no NUL, no ":" and no segment that climbs out
 * (".." and the forms Windows reads as "..", such as ".. " or "...").
 */
export function isSafeRelativePath(rel: unknown): rel is string {
  if (typeof rel !== "string") return false;
  if (rel.includes("\0") || rel.includes(":")) return false;
  const p = rel.replace(/\\/g, "/");
  if (p.startsWith("/")) return false;
  return p.split("/").every((seg) => !(seg.includes("..") && seg.replace(/[. ]+$/, "") === ""));
}

/** A project-relative value joined to its folder; throws for a value that could leave it. */
export function projectPath(dir: string, rel: unknown): string {
  if (!isSafeRelativePath(rel)) throw new Error(badProjectPath(String(rel)));
  return joinPath(normPath(dir), normPath(rel));
}

export const REMOTE_PREFIX = "remote:";

export function isRemotePath(path: string): boolean {
  return path.startsWith(REMOTE_PREFIX);
}

/** "remote:<projectId>/<relative path>" taken apart; throws for anything else. */
export function parseRemotePath(path: string): { projectId: string; rel: string } {
  if (!isRemotePath(path)) throw new Error(badRemotePath(path));
  const rest = path.slice(REMOTE_PREFIX.length);
  const slash = rest.indexOf("/");
  const projectId = slash < 0 ? rest : rest.slice(0, slash);
  if (!projectId) throw new Error(badRemotePath(path));
  return { projectId, rel: slash < 0 ? "" : rest.slice(slash + 1) };
}
