// Unit tests only: the desktop shell as the page sees it, in memory. The file-system plugin takes
// the real argument names and answers like the real one; faults can be injected per command
// (fail the next call, crash the page before a call, slow calls); every path touched is logged.
// Dialogs are scripted; native commands answer from tables; app events are emitted by the test.
// Every plugin call is checked against the arguments the native host reads: a call the host
// would refuse or misread is refused here too, and kept in `pluginFaults`.
import { installFakeIpc, type RecordedCall } from "./fakeIpc";
import {
  MemoryDisk,
  OS_ERRORS,
  normalize,
  type DiskContent,
  type ReplaceFault,
  type ReplaceStage,
} from "./memoryDisk";
import { encodeOffThread } from "./offThreadText";
import { pluginCallFault } from "./pluginArgs";

type Args = Record<string, unknown>;
type Handler = (args: Args) => unknown;

/** Thrown for every call once the page has "crashed": nothing after it reaches the disk. */
export const CRASHED = "fake shell: the page has crashed";

/** The shell's refusal of "read_text_file" for bytes that are not UTF-8. */
export const NOT_UTF8_TEXT = "文件不是 UTF-8 编码的文本";

export const MEDIA_COMMANDS = [
  "media_probe",
  "media_extract_audio",
  "media_separate",
  "media_trim",
  "media_audio_trim",
  "media_audio_speed",
  "media_capture_frame",
  "media_waveform",
] as const;

export interface FakeShellOptions {
  disk?: MemoryDisk;
  /** Scripted answers of the download command: bytes, or a text the command fails with. */
  downloads?: Record<string, Uint8Array | string>;
  /** Extra or replaced commands. */
  handlers?: Record<string, Handler>;
  /** The port that data_service_start answers. */
  dataServicePort?: number;
}

const fsCommand = (name: string) => (name.includes("|") ? name : `plugin:fs|${name}`);

function absolute(args: Args, key: string): string {
  const path = args[key];
  if (typeof path !== "string") throw `invalid argument \`${key}\``;
  if (!path.startsWith("/") || path.includes("\0") || path.split("/").includes(".."))
    throw `forbidden path: ${path}`;
  return normalize(path);
}

const toBuffer = (bytes: Uint8Array) =>
  bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;

// The shell keeps the text of the last version of each large file read or written whole.
const HELD_FROM = 64 * 1024;
// Texts from this length on are encoded off the page's thread where it can be done.
const OFF_THREAD_FROM = 256 * 1024;
const isLowHalf = (text: string, at: number) =>
  at > 0 && at < text.length && /[\uDC00-\uDFFF]/.test(text[at]);

/** The stretch of `now` that differs from `held`, cut at whole characters, as the shell sends it. */
function textStretch(held: string, now: string) {
  const most = Math.min(held.length, now.length);
  let head = 0;
  while (head < most && held[head] === now[head]) head++;
  if (isLowHalf(now, head)) head--;
  let tail = 0;
  while (tail < most - head && held[held.length - 1 - tail] === now[now.length - 1 - tail]) tail++;
  if (tail > 0 && isLowHalf(now, now.length - tail)) tail--;
  return { head, tail, of: held.length, contents: now.slice(head, now.length - tail) };
}

export function installFakeShell(options: FakeShellOptions = {}) {
  const disk = options.disk ?? new MemoryDisk();
  const heldTexts = new Map<string, { tag: string; text: string }>();
  const keepText = (p: string, tag: string, text: string) => {
    if (text.length >= HELD_FROM) heldTexts.set(p, { tag, text });
    else heldTexts.delete(p);
  };
  const touched: string[] = [];
  const failures = new Map<string, string[]>();
  const slowness = new Map<string, number>();
  const gates = new Map<
    string,
    { match: (args: Args) => boolean; reached: () => void; open: Promise<void> }[]
  >();
  let crashAt: { command: string; left: number } | null = null;
  let crashed = false;
  const writeFaults: ReplaceFault[] = [];
  const dialogAnswers: unknown[] = [];
  const dialogsShown: { command: string; args: Args }[] = [];
  const explorerOpened: string[] = [];
  const downloads = new Map(Object.entries(options.downloads ?? {}));
  const mediaScript = new Map<string, Handler>();
  const dataService = {
    running: false,
    port: options.dataServicePort ?? 17321,
    projects: [] as unknown[],
    defaultDir: null as unknown,
  };
  let tunnelRunning = false;

  // A write done off the page's thread holds the calls made after it until it is done, so that
  // they see the disk in the order the page made them.
  let held: Promise<unknown> | null = null;
  const holdLaterCalls = <T>(done: Promise<T>): Promise<T> => {
    held = done;
    const release = () => {
      if (held === done) held = null;
    };
    done.then(release, release);
    return done;
  };

  const path = (args: Args, key = "path") => {
    const p = absolute(args, key);
    touched.push(p);
    return p;
  };

  const fsHandlers: Record<string, Handler> = {
    exists: (a) => disk.exists(path(a)),
    mkdir: (a) => {
      const p = path(a);
      if (a.recursive === true) return (disk.mkdirp(p), null);
      if (disk.exists(p)) throw OS_ERRORS.EEXIST;
      if (!disk.isDir(p.slice(0, p.lastIndexOf("/")) || "/")) throw OS_ERRORS.ENOENT;
      return (disk.mkdirp(p), null);
    },
    // As the shell: bytes that are not UTF-8 are refused, never replaced.
    read_text_file: (a) => {
      const bytes = disk.read(path(a));
      try {
        return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
      } catch {
        throw NOT_UTF8_TEXT;
      }
    },
    write_text_file: (a) => {
      if (typeof a.contents !== "string") throw "invalid argument `contents`";
      return (disk.write(path(a), a.contents, a.append === true), null);
    },
    // As the shell: a reader naming the version it holds gets the tag alone while it is current,
    // and with `delta`, a changed large file as the stretch that differs from the text of that
    // version when the shell still holds it.
    read_text_file_tagged: (a) => {
      const p = path(a);
      if (a.unless !== undefined && a.unless !== null && typeof a.unless !== "string")
        throw "invalid argument `unless` for command `read_text_file_tagged`";
      // The version first: a reader still at it gets no text, so none is decoded.
      const current = disk.tag(p);
      if (typeof a.unless === "string" && a.unless === current)
        return { tag: current, unchanged: true };
      const contents = disk.readText(p);
      const tag = disk.tag(p)!;
      const before = heldTexts.get(p);
      keepText(p, tag, contents);
      if (a.delta === true && before && before.tag === a.unless)
        return { tag, ...textStretch(before.text, contents) };
      return { contents, tag };
    },
    write_text_file_if: (a) => {
      const contents = a.contents;
      if (typeof contents !== "string") throw "invalid argument `contents`";
      const write = (content: DiskContent) => {
        const expected = a.expected === undefined ? undefined : (a.expected as string | null);
        const fault = writeFaults.shift();
        try {
          const out = disk.replaceIf(path(a), content, expected, {
            backup: a.backup === true,
            fault,
          });
          if (out.written && out.tag) keepText(path(a), out.tag, contents);
          return out;
        } catch (e) {
          if (fault?.kind === "crash" && e === fault.text) crashed = true;
          throw e;
        }
      };
      // A large text is encoded and hashed off the page's thread, as the shell does on its own;
      // the write itself then happens in one step, and the calls after it wait for it.
      const encoding = contents.length >= OFF_THREAD_FROM ? encodeOffThread(contents) : null;
      if (!encoding) return write(contents);
      return holdLaterCalls(encoding.then(write));
    },
    clean_temps: (a) => disk.cleanTemps(path(a)),
    read_file: (a) => toBuffer(disk.read(path(a))),
    write_file: (a) => {
      const data = a.data;
      if (!(data instanceof Uint8Array) && !Array.isArray(data)) throw "invalid argument `data`";
      return (disk.write(path(a), Uint8Array.from(data as ArrayLike<number>)), null);
    },
    read_dir: (a) =>
      disk.list(path(a)).map((e) => ({ ...e, isFile: !e.isDirectory, isSymlink: false })),
    remove: (a) => disk.remove(path(a), a.recursive === true) ?? null,
    rename: (a) => disk.rename(path(a, "oldPath"), path(a, "newPath")) ?? null,
    copy_file: (a) => disk.copy(path(a, "fromPath"), path(a, "toPath")) ?? null,
    stat: (a) => disk.stat(path(a)),
  };

  const outputOf = (command: string, args: Args): string[] =>
    command === "media_separate"
      ? [args.videoDst, args.audioDst].map(String)
      : "dst" in args
        ? [String(args.dst)]
        : [];

  const handlers: Record<string, Handler> = {
    ...Object.fromEntries(Object.entries(fsHandlers).map(([k, h]) => [fsCommand(k), h])),
    "plugin:dialog|open": (a) => (
      dialogsShown.push({ command: "open", args: a }),
      dialogAnswers.shift() ?? null
    ),
    "plugin:dialog|save": (a) => (
      dialogsShown.push({ command: "save", args: a }),
      dialogAnswers.shift() ?? null
    ),
    "plugin:path|resolve_directory": (a) => `/home/user/${String(a.directory)}`,
    download_url: (a) => {
      const answer = downloads.get(String(a.url));
      if (answer === undefined) throw "下载失败（HTTP 404）";
      if (typeof answer === "string") throw answer;
      return toBuffer(answer);
    },
    open_in_explorer: (a) => (explorerOpened.push(String(a.path)), null),
    data_service_start: (a) => {
      dataService.projects = Array.isArray(a.projects) ? a.projects : [];
      dataService.defaultDir = a.defaultDir ?? null;
      dataService.running = true;
      return dataService.port;
    },
    data_service_stop: () => ((dataService.running = false), null),
    data_service_status: () => ({
      running: dataService.running,
      port: dataService.running ? dataService.port : null,
      projects: dataService.projects,
    }),
    data_tunnel_start: () => ((tunnelRunning = true), null),
    data_tunnel_stop: () => ((tunnelRunning = false), null),
    ...Object.fromEntries(
      MEDIA_COMMANDS.map((command) => [
        command,
        (a: Args) => {
          const scripted = mediaScript.get(command);
          if (scripted) return scripted(a);
          if (command === "media_probe") return { durationSec: 1, hasVideo: true, hasAudio: true };
          if (command === "media_waveform") return Array.from({ length: 256 }, (_, i) => i / 255);
          for (const out of outputOf(command, a)) disk.put(out, `${command} of ${String(a.src)}`);
          return null;
        },
      ]),
    ),
    ...options.handlers,
  };

  const faulted = (command: string) => {
    const queue = failures.get(command);
    return queue && queue.length > 0 ? queue.shift() : undefined;
  };

  const wrapped: Record<string, Handler> = {};
  for (const [command, handler] of Object.entries(handlers)) {
    const call = async (args: Args) => {
      if (crashAt && crashAt.command === command && --crashAt.left === 0) {
        crashAt = null;
        crashed = true;
      }
      if (crashed) throw CRASHED;
      const delay = slowness.get(command);
      if (delay) await new Promise((ok) => setTimeout(ok, delay));
      const queue = gates.get(command);
      const gate = queue?.findIndex((g) => g.match(args)) ?? -1;
      if (queue && gate >= 0) {
        const [g] = queue.splice(gate, 1);
        g.reached();
        await g.open;
      }
      if (crashed) throw CRASHED;
      const failure = faulted(command);
      if (failure !== undefined) throw failure;
      return handler(args);
    };
    wrapped[command] = (args) => {
      const before = held;
      return before
        ? before.then(
            () => call(args),
            () => call(args),
          )
        : call(args);
    };
  }
  const pluginFaults: { command: string; args: Args; fault: string }[] = [];
  const ipc = installFakeIpc(wrapped, {
    check: (command, args) => {
      if (!command.startsWith("plugin:")) return;
      const fault = pluginCallFault(command, args);
      if (fault === null) return;
      pluginFaults.push({ command, args, fault });
      throw fault;
    },
  });

  return {
    ...ipc,
    disk,
    /** The plugin calls refused because the native host would refuse or misread them. */
    pluginFaults,
    /** Every path the file-system plugin was asked about, in order. */
    touched,
    get crashed() {
      return crashed;
    },
    /** The next call of the command fails with the text (several calls queue several failures). */
    failNext(command: string, text: string = OS_ERRORS.EIO) {
      const key = fsCommand(command);
      failures.set(key, [...(failures.get(key) ?? []), text]);
    },
    /** The page dies just before the nth next call of the command; later calls all fail. */
    crashBefore(command: string, nth = 1) {
      crashAt = { command: fsCommand(command), left: nth };
    },
    /**
     * The next conditional write fails at that step inside the shell with the text (it cleans up
     * after itself as the shell does), or, with `crash`, the shell dies there: what that step had
     * not done yet stays undone, and every later call fails until `restart`.
     */
    failWriteAt(stage: ReplaceStage, text: string = OS_ERRORS.EIO) {
      writeFaults.push({ stage, kind: "fail", text });
    },
    crashWriteAt(stage: ReplaceStage) {
      writeFaults.push({ stage, kind: "crash", text: CRASHED });
    },
    /** A new page on the same disk: calls reach it again. */
    restart() {
      crashed = false;
      crashAt = null;
    },
    slow(command: string, ms: number) {
      slowness.set(fsCommand(command), ms);
    },
    /**
     * The next call of the command (whose path ends with `pathEnd`, when given) waits until
     * `release`; `reached` resolves once it waits there.
     */
    gate(command: string, pathEnd?: string) {
      let release = () => {};
      let reached = () => {};
      const open = new Promise<void>((ok) => (release = ok));
      const at = new Promise<void>((ok) => (reached = ok));
      const key = fsCommand(command);
      const match = (args: Args) =>
        pathEnd === undefined || (typeof args.path === "string" && args.path.endsWith(pathEnd));
      gates.set(key, [...(gates.get(key) ?? []), { match, reached, open }]);
      return { reached: at, release };
    },
    /** The answers of the next dialogs, in order (null = cancelled). */
    answerDialogs(...answers: unknown[]) {
      dialogAnswers.push(...answers);
    },
    dialogsShown,
    explorerOpened,
    downloads,
    /** A media command's scripted body: write outputs with `disk.put` or throw a failure text. */
    scriptMedia(command: (typeof MEDIA_COMMANDS)[number], body: Handler) {
      mediaScript.set(command, body);
    },
    dataService,
    get tunnelRunning() {
      return tunnelRunning;
    },
    /** The plugin calls made, as command short names with their paths. */
    fsCalls(): string[] {
      return ipc.calls
        .filter((c: RecordedCall) => c.command.startsWith("plugin:fs|"))
        .map((c) => {
          const a = c.args;
          const paths = [a.path, a.oldPath, a.newPath, a.fromPath, a.toPath].filter(
            (p) => typeof p === "string",
          );
          return `${c.command.slice("plugin:fs|".length)} ${paths.join(" -> ")}`;
        });
    },
  };
}

export type FakeShell = ReturnType<typeof installFakeShell>;
