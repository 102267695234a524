// Unit tests only: an in-memory disk shared by the fake shell (the desktop's file-system plugin)
// and the fake data service (the phone's view of the same folders). Failures read like the
// system's own texts, as the real plugin passes them on.
import { fnv1a, type EncodedText } from "./offThreadText";

export const OS_ERRORS = {
  ENOENT: "No such file or directory (os error 2)",
  EIO: "Input/output error (os error 5)",
  EEXIST: "File exists (os error 17)",
  ENOTDIR: "Not a directory (os error 20)",
  EISDIR: "Is a directory (os error 21)",
  ENOTEMPTY: "Directory not empty (os error 39)",
} as const;

export interface MemoryFile {
  bytes: Uint8Array;
  mtime: number;
  /** The change time: moved by every write and by a new mtime, as the system's. */
  ctime: number;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** A file's version: "<size>-<mtime>-<content hash>", as the shell makes it (opaque to callers). */
export type DiskTag = string;

/** The steps of a conditional replacement, at which a test can make it fail or the shell die. */
export type ReplaceStage = "backup" | "temp" | "replace";

export interface ReplaceFault {
  stage: ReplaceStage;
  /** "fail": the step fails with `text` and the write cleans up; "crash": the shell dies there. */
  kind: "fail" | "crash";
  text: string;
}

export interface ReplaceOptions {
  /** Keep the replaced content as "<path>.bak"; a failed copy is ignored. */
  backup?: boolean;
  /** Make the file's missing folders first (the data service does; the plugin does not). */
  makeFolders?: boolean;
  fault?: ReplaceFault;
}

/** Temp files a write leaves only when the shell dies in it: "<file>.json[.<16 hex>].tmp". */
export const CRASH_TEMP = /^.+\.json(\.[0-9a-f]{16})?\.tmp$/;

// FNV-1a: the fake needs a content hash that is synchronous in the browser too; mtimes already
// tell two writes apart, the hash only has to tell two contents apart.
// A file's bytes are never changed in place (every write stores new ones), so each is hashed
// once: a conditional write asks for the tag before and after, and the save benchmarks count the
// fake's work in the page's frames (the real shell hashes natively). A text encoded and hashed
// off the page's thread comes with its hash.
const hashes = new WeakMap<Uint8Array, string>();

function contentHash(bytes: Uint8Array): string {
  const known = hashes.get(bytes);
  if (known !== undefined) return known;
  const hash = fnv1a(bytes);
  hashes.set(bytes, hash);
  return hash;
}

/** Content to write: a text, bytes, or a text already encoded (with the hash of its bytes). */
export type DiskContent = string | Uint8Array | EncodedText;

function bytesOf(content: DiskContent): Uint8Array {
  if (typeof content === "string") return encoder.encode(content);
  // Bytes nobody else holds: stored as they are, with their hash known.
  if ("hash" in content && typeof content.hash === "string") {
    hashes.set(content.bytes, content.hash);
    return content.bytes;
  }
  // Copied, whatever realm made them: the caller may change its own.
  return new Uint8Array(content as Uint8Array);
}

export const normalize = (path: string) => (path.length > 1 ? path.replace(/\/+$/, "") : path);
const parentOf = (path: string) => {
  const at = path.lastIndexOf("/");
  return at <= 0 ? "/" : path.slice(0, at);
};

export class MemoryDisk {
  readonly files = new Map<string, MemoryFile>();
  readonly dirs = new Set<string>(["/"]);
  private clock = 0;
  private temps = 0;

  /** Files given as absolute path to text or bytes; their folders are made too. */
  constructor(seed: Record<string, string | Uint8Array> = {}) {
    for (const [path, content] of Object.entries(seed)) this.put(path, content);
  }

  // Strictly increasing, so that two writes are told apart even under frozen fake clocks.
  private tick(): number {
    this.clock = Math.max(this.clock + 1, Date.now());
    return this.clock;
  }

  isDir = (path: string) => this.dirs.has(normalize(path));
  isFile = (path: string) => this.files.has(normalize(path));
  exists = (path: string) => this.isDir(path) || this.isFile(path);

  mkdirp(path: string): void {
    const p = normalize(path);
    if (this.files.has(p)) throw OS_ERRORS.EEXIST;
    if (p === "/" || this.dirs.has(p)) return;
    this.mkdirp(parentOf(p));
    this.dirs.add(p);
  }

  /** Writes a file, making its folders: what a test sets up "on disk". */
  put(path: string, content: string | Uint8Array): void {
    this.mkdirp(parentOf(normalize(path)));
    this.write(path, content);
  }

  /** Writes a file whose folder must exist, as the system does. */
  write(path: string, content: DiskContent, append = false): void {
    this.keep(path, () => bytesOf(content), append);
  }

  private keep(path: string, bytesNow: () => Uint8Array, append = false): void {
    const p = normalize(path);
    if (this.dirs.has(p)) throw OS_ERRORS.EISDIR;
    const parent = parentOf(p);
    if (!this.dirs.has(parent)) throw this.files.has(parent) ? OS_ERRORS.ENOTDIR : OS_ERRORS.ENOENT;
    const bytes = bytesNow();
    const before = append ? this.files.get(p)?.bytes : undefined;
    const all = before ? new Uint8Array([...before, ...bytes]) : bytes;
    const now = this.tick();
    this.files.set(p, { bytes: all, mtime: now, ctime: now });
  }

  /** Sets a file's modification time, as `touch -d` does; its change time moves all the same. */
  setMtime(path: string, mtime: number): void {
    const file = this.files.get(normalize(path));
    if (!file) throw OS_ERRORS.ENOENT;
    this.files.set(normalize(path), { ...file, mtime, ctime: this.tick() });
  }

  /** The file's bytes, a copy of them the caller may change. */
  read(path: string): Uint8Array {
    return new Uint8Array(this.stored(path));
  }

  // The bytes as kept: for the disk's own reads, which change nothing.
  private stored(path: string): Uint8Array {
    const p = normalize(path);
    const file = this.files.get(p);
    if (file) return file.bytes;
    throw this.dirs.has(p) ? OS_ERRORS.EISDIR : OS_ERRORS.ENOENT;
  }

  readText = (path: string) => decoder.decode(this.stored(path));

  /** The file's text, or undefined when there is none: for assertions. */
  text(path: string): string | undefined {
    return this.isFile(path) ? this.readText(path) : undefined;
  }

  list(path: string): { name: string; isDirectory: boolean }[] {
    const p = normalize(path);
    if (!this.dirs.has(p)) throw this.files.has(p) ? OS_ERRORS.ENOTDIR : OS_ERRORS.ENOENT;
    const prefix = p === "/" ? "/" : `${p}/`;
    const out: { name: string; isDirectory: boolean }[] = [];
    for (const d of this.dirs)
      if (d !== p && d.startsWith(prefix) && !d.slice(prefix.length).includes("/"))
        out.push({ name: d.slice(prefix.length), isDirectory: true });
    for (const f of this.files.keys())
      if (f.startsWith(prefix) && !f.slice(prefix.length).includes("/"))
        out.push({ name: f.slice(prefix.length), isDirectory: false });
    return out.sort((a, b) => a.name.localeCompare(b.name));
  }

  remove(path: string, recursive = false): void {
    const p = normalize(path);
    if (this.files.delete(p)) return;
    if (!this.dirs.has(p)) throw OS_ERRORS.ENOENT;
    const prefix = `${p}/`;
    const below = [...this.files.keys(), ...this.dirs].filter((k) => k.startsWith(prefix));
    if (below.length > 0 && !recursive) throw OS_ERRORS.ENOTEMPTY;
    for (const k of below) {
      this.files.delete(k);
      this.dirs.delete(k);
    }
    this.dirs.delete(p);
  }

  /** Replaces the target in one step, as rename(2) does for files. */
  rename(from: string, to: string): void {
    const f = normalize(from);
    const t = normalize(to);
    const file = this.files.get(f);
    if (!file) throw this.dirs.has(f) ? OS_ERRORS.EISDIR : OS_ERRORS.ENOENT;
    if (this.dirs.has(t)) throw OS_ERRORS.EISDIR;
    if (!this.dirs.has(parentOf(t))) throw OS_ERRORS.ENOENT;
    this.files.delete(f);
    this.files.set(t, file);
  }

  /** Moves a folder with everything below it to a free name, as rename(2) does for folders. */
  renameFolder(from: string, to: string): void {
    const f = normalize(from);
    const t = normalize(to);
    if (!this.dirs.has(f)) throw OS_ERRORS.ENOENT;
    if (this.exists(t)) throw OS_ERRORS.EEXIST;
    const moved = (k: string) => t + k.slice(f.length);
    const below = (k: string) => k === f || k.startsWith(`${f}/`);
    for (const d of [...this.dirs].filter(below)) {
      this.dirs.delete(d);
      this.dirs.add(moved(d));
    }
    for (const [k, file] of [...this.files].filter(([k]) => below(k))) {
      this.files.delete(k);
      this.files.set(moved(k), file);
    }
  }

  // Bytes are never changed in place: the copy shares them (and their hash).
  copy(from: string, to: string): void {
    const bytes = this.stored(from);
    this.keep(to, () => bytes);
  }

  /** The file's version tag, or null when no file is there. */
  tag(path: string): DiskTag | null {
    const file = this.files.get(normalize(path));
    return file ? `${file.bytes.length}-${file.mtime}-${contentHash(file.bytes)}` : null;
  }

  /**
   * The shell's conditional write, in one step as its per-path lock makes it: the content
   * replaces the file only when the file is still at `expected` (a tag; null: no file may be
   * there; undefined: whatever is there), through a temp name of its own that a failure removes.
   * Answers whether it was written and the file's tag afterwards.
   */
  replaceIf(
    path: string,
    content: DiskContent,
    expected: DiskTag | null | undefined,
    options: ReplaceOptions = {},
  ): { written: boolean; tag: DiskTag | null } {
    const p = normalize(path);
    if (this.dirs.has(p)) throw OS_ERRORS.EISDIR;
    const current = this.tag(p);
    if (expected !== undefined && expected !== current) return { written: false, tag: current };
    if (options.makeFolders) this.mkdirp(parentOf(p));
    const fault = options.fault;
    const at = (stage: ReplaceStage) => fault?.stage === stage;
    if (options.backup && current !== null) {
      if (at("backup") && fault!.kind === "crash") throw fault!.text;
      // A failed copy to the ".bak" is ignored, as the shell does: the write itself goes on.
      if (!at("backup")) this.copy(p, `${p}.bak`);
    }
    if (at("temp")) throw fault!.text;
    const temp = `${p}.${(++this.temps).toString(16).padStart(16, "0")}.tmp`;
    this.write(temp, content);
    if (at("replace")) {
      if (fault!.kind === "fail") this.remove(temp);
      throw fault!.text;
    }
    this.rename(temp, p);
    return { written: true, tag: this.tag(p) };
  }

  /** Removes the temp files a dead shell left in a project folder; answers how many. */
  cleanTemps(dir: string): number {
    let removed = 0;
    for (const sub of ["", "/canvases", "/director"]) {
      const folder = `${normalize(dir)}${sub}`;
      if (!this.isDir(folder)) continue;
      for (const e of this.list(folder))
        if (!e.isDirectory && CRASH_TEMP.test(e.name)) {
          this.remove(`${folder}/${e.name}`);
          removed++;
        }
    }
    return removed;
  }

  stat(path: string) {
    const p = normalize(path);
    const file = this.files.get(p);
    if (!file && !this.dirs.has(p)) throw OS_ERRORS.ENOENT;
    return {
      isFile: !!file,
      isDirectory: !file,
      isSymlink: false,
      size: file ? file.bytes.length : 4096,
      mtime: file ? file.mtime : 0,
      ctime: file ? file.ctime : 0,
      atime: file ? file.mtime : 0,
      birthtime: null,
      readonly: false,
    };
  }

  /** Every file below a folder as relative path to text, sorted: what a test compares. */
  tree(root: string): Record<string, string> {
    const prefix = `${normalize(root)}/`;
    const out: Record<string, string> = {};
    for (const k of [...this.files.keys()].sort())
      if (k.startsWith(prefix)) out[k.slice(prefix.length)] = this.readText(k);
    return out;
  }
}
