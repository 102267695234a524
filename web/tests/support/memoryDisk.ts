// Unit tests only: an in-memory disk shared by the fake shell (the desktop's file-system plugin)
// and the fake data service (the phone's view of the same folders). Failures read like the
// system's own texts, as the real plugin passes them on.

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
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export const normalize = (path: string) => (path.length > 1 ? path.replace(/\/+$/, "") : path);
const parentOf = (path: string) => {
  const at = path.lastIndexOf("/");
  return at <= 0 ? "/" : path.slice(0, at);
};

export class MemoryDisk {
  readonly files = new Map<string, MemoryFile>();
  readonly dirs = new Set<string>(["/"]);
  private clock = 0;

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
  write(path: string, content: string | Uint8Array, append = false): void {
    const p = normalize(path);
    if (this.dirs.has(p)) throw OS_ERRORS.EISDIR;
    const parent = parentOf(p);
    if (!this.dirs.has(parent)) throw this.files.has(parent) ? OS_ERRORS.ENOTDIR : OS_ERRORS.ENOENT;
    const bytes = typeof content === "string" ? encoder.encode(content) : new Uint8Array(content);
    const before = append ? this.files.get(p)?.bytes : undefined;
    const all = before ? new Uint8Array([...before, ...bytes]) : bytes;
    this.files.set(p, { bytes: all, mtime: this.tick() });
  }

  read(path: string): Uint8Array {
    const p = normalize(path);
    const file = this.files.get(p);
    if (file) return new Uint8Array(file.bytes);
    throw this.dirs.has(p) ? OS_ERRORS.EISDIR : OS_ERRORS.ENOENT;
  }

  readText = (path: string) => decoder.decode(this.read(path));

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

  copy(from: string, to: string): void {
    this.write(to, this.read(from));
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
