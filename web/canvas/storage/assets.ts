// A node's media as files of its project folder, beside the canvas that made them:
// "assets/<canvasId>/<kind>/<title>__<nodeId>__<seq>.<ext>". The writers serve both disk modes
// (every byte goes through the file access layer), the scan lists them for the asset panel and
// the resolution turns a stored value into something the page can show or send.
import { invoke } from "../../bridge/ipc";
import { assetUrl, localMediaUrl } from "../../bridge/media";
import { ID_LENGTH, MEDIA_KIND_BY_EXT, type AssetKind } from "../model/records";
import {
  fsListDir,
  fsMkdirIn,
  fsReadFile,
  fsRemove,
  fsRename,
  fsStat,
  fsTaken,
  fsWriteFile,
  fsWriteText,
} from "./fileAccess";
import { isDesktopShell, isDiskMode, isRemoteFileMode } from "./modeFlags";
import {
  isRemotePath,
  joinPath,
  normPath,
  parseRemotePath,
  projectPath,
  sanitizeDirName,
} from "./paths";
import { remoteFetch } from "./relayDataChannel";
import { UNNAMED_PROJECT } from "./storageTexts";

/** One file of an upload or import, as its bytes and its original name. */
export interface StoredFile {
  name: string;
  bytes: Uint8Array;
}

export const ASSET_KINDS: readonly AssetKind[] = ["images", "video", "audio", "docs"];
export const MEDIA_KIND_DIR: Readonly<Record<string, AssetKind>> = {
  image: "images",
  video: "video",
  audio: "audio",
};
export const KIND_DIR_MEDIA: Readonly<Partial<Record<AssetKind, "image" | "video" | "audio">>> = {
  images: "image",
  video: "video",
  audio: "audio",
};
export const KEPT_EXTENSIONS: ReadonlySet<string> = new Set([
  "png",
  "jpg",
  "jpeg",
  "webp",
  "gif",
  "mp4",
  "webm",
  "mov",
  "mp3",
  "wav",
  "ogg",
  "m4a",
]);
export const AUDIO_MIME: Readonly<Record<string, string>> = {
  mp3: "audio/mpeg",
  wav: "audio/wav",
  ogg: "audio/ogg",
  m4a: "audio/mp4",
  flac: "audio/flac",
  aac: "audio/aac",
};
export const IMAGE_MIME: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
  gif: "image/gif",
  bmp: "image/bmp",
};
// References sent to a video model must say they are video.
export const VIDEO_MIME: Readonly<Record<string, string>> = {
  mp4: "video/mp4",
  webm: "video/webm",
  mov: "video/quicktime",
};
const DEFAULT_EXT: Readonly<Record<string, string>> = { image: "png", video: "mp4", audio: "mp3" };

export const ASSET_CACHE = "kelbo-assets-v1";
export const ASSET_CACHE_PREFIX = "/__kelbo_asset_cache/";
export const OBJECT_URL_LIMIT = 240;

export const ASSET_TEXTS = {
  landFailed: "[assets] 落盘失败，保留远程 URL：",
  uploadFailed: "[assets] 本地素材落盘失败：",
  deleteFailed: "[assets] 删除失败：",
  remoteReadFailed: "[assets] 远程素材读取失败：",
  outsideAssets: "只能删除 assets/ 下的素材文件",
  stopped: "已停止",
  noFreeName: "素材编号已用尽，未能落盘",
  downloadFailed: (status: number) => `素材下载失败（HTTP ${status}）`,
  badInlineData: "素材数据无法读取（内嵌数据格式不正确）",
};

export interface Asset {
  path: string;
  kind: AssetKind;
  fileName: string;
  titleSeg: string | null;
  nodeId: string | null;
  canvasId: string;
}

// ---- names ----

export const kindDirOf = (mediaType: unknown): AssetKind =>
  MEDIA_KIND_DIR[String(mediaType ?? "")] ?? "images";
export const assetDirOf = (canvasId: string, kind: AssetKind) => `assets/${canvasId}/${kind}`;

const UNNAMED_TITLE = "未命名";

export function sanitizeFileTitle(title: unknown): string {
  const name = sanitizeDirName(title);
  return (name === UNNAMED_PROJECT ? UNNAMED_TITLE : name).slice(0, 24);
}

/** Four digits at least; a node past 9999 files in a folder gets longer numbers, never a reuse. */
export function assetFileName(title: unknown, nodeId: string, seq: number, ext: string): string {
  return `${sanitizeFileTitle(title)}__${nodeId}__${String(seq).padStart(4, "0")}.${ext}`;
}

export interface ParsedAssetName {
  title: string | null;
  nodeId: string;
  seq: number;
  ext: string;
}

const NAMED = /^(.+)__([A-Za-z0-9_-]+)__(\d{4,})\.([^.]+)$/;
const UNTITLED = /^([A-Za-z0-9_-]+)__(\d{4,})\.([^.]+)$/;

/**
 * The title is the longest prefix that leaves a valid id, but an id may itself begin with "_"
 * (one in 64 of them does), and then "title___id" reads as "title_" and a shorter id. When giving
 * the title's last underscores back to the id makes it exactly as long as `newId` makes ids,
 * that split wins.
 */
function splitNamed(name: string): ParsedAssetName | null {
  const named = NAMED.exec(name);
  if (!named) return null;
  let [title, nodeId] = [named[1], named[2]];
  const short = ID_LENGTH - nodeId.length;
  const trailing = title.length - title.replace(/_+$/, "").length;
  if (short >= 1 && short <= trailing && short < title.length) {
    title = title.slice(0, -short);
    nodeId = "_".repeat(short) + nodeId;
  }
  return { title, nodeId, seq: Number(named[3]), ext: named[4] };
}

export function parseAssetFileName(name: string): ParsedAssetName | null {
  const named = splitNamed(name);
  if (named) return named;
  const old = UNTITLED.exec(name);
  if (old) return { title: null, nodeId: old[1], seq: Number(old[2]), ext: old[3] };
  return null;
}

/**
 * Where a node's numbering in a kind folder starts (1 when it has none there). A folder that
 * cannot be listed starts at 1 as well; the writers never take a name a file already has.
 */
export async function nextSeq(folder: string, nodeId: string): Promise<number> {
  let names: string[] = [];
  try {
    names = (await fsListDir(folder)).map((e) => e.name);
  } catch {
    // a folder that cannot be listed has no numbers yet
  }
  let max = 0;
  const tail = /__(\d{4,})\.[^.]+$/;
  for (const name of names) {
    if (!name.includes(`__${nodeId}__`) && !name.startsWith(`${nodeId}__`)) continue;
    const m = tail.exec(name);
    if (m) max = Math.max(max, Number(m[1]));
  }
  return max + 1;
}

// ---- extensions ----

const extOfText = (text: string) => /\.([A-Za-z0-9]{2,5})(?:$|[?#])/.exec(text)?.[1].toLowerCase();

/** The extension a URL or file name names (its `filename` query first), lower case; "" for none. */
export function namedExtension(urlOrName: string): string {
  let text = urlOrName;
  try {
    const url = new URL(urlOrName, "http://name.invalid/");
    text = url.searchParams.get("filename") ?? url.pathname;
  } catch {
    // not a URL: the text itself
  }
  return extOfText(text) ?? "";
}

const ascii = (b: Uint8Array, at: number, len: number) =>
  String.fromCharCode(...b.subarray(at, at + len));

/** The format the bytes begin with; "" when they are none of the media the page keeps. */
export function sniffExtension(b: Uint8Array): string {
  if (b.length < 4) return "";
  if (b[0] === 0x89 && ascii(b, 1, 3) === "PNG") return "png";
  if (b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return "jpg";
  if (ascii(b, 0, 4) === "GIF8") return "gif";
  if (ascii(b, 0, 4) === "RIFF" && b.length >= 12) {
    const form = ascii(b, 8, 4);
    if (form === "WEBP") return "webp";
    if (form === "WAVE") return "wav";
  }
  if (b.length >= 12 && ascii(b, 4, 4) === "ftyp") {
    const brand = ascii(b, 8, 4);
    if (brand === "qt  ") return "mov";
    if (brand.startsWith("M4A") || brand.startsWith("M4B")) return "m4a";
    return "mp4";
  }
  if (b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3) return "webm";
  if (ascii(b, 0, 4) === "OggS") return "ogg";
  if (ascii(b, 0, 4) === "fLaC") return "flac";
  if (ascii(b, 0, 3) === "ID3") return "mp3";
  if (b[0] === 0xff && (b[1] & 0xf6) === 0xf0) return "aac";
  if (b[0] === 0xff && (b[1] & 0xe0) === 0xe0 && (b[1] & 0x06) !== 0) return "mp3";
  return "";
}

/** A landed result's extension: the named one when kept, else the bytes', else the type's. */
export function resultExtension(urlOrName: string, bytes: Uint8Array, mediaType: unknown): string {
  const named = namedExtension(urlOrName);
  if (KEPT_EXTENSIONS.has(named)) return named;
  return sniffExtension(bytes) || DEFAULT_EXT[String(mediaType ?? "")] || "png";
}

/** Uploads keep every extension the file import takes. */
function uploadExtension(name: string, bytes: Uint8Array, mediaType: unknown): string {
  const named = namedExtension(name);
  if (named in MEDIA_KIND_BY_EXT || KEPT_EXTENSIONS.has(named)) return named;
  return resultExtension(name, bytes, mediaType);
}

// ---- writers ----

export async function downloadAssetBytes(url: string): Promise<Uint8Array> {
  // A provider may answer with the picture inline (base64 JSON): it is decoded here, since
  // the host downloads only web addresses and the result would otherwise stay inline in the
  // canvas file.
  if (/^data:/i.test(url)) {
    const inline = dataUrlBytes(url);
    if (!inline) throw new Error(ASSET_TEXTS.badInlineData);
    return inline.bytes;
  }
  if (isDesktopShell) {
    const data = await invoke<ArrayBuffer | ArrayLike<number>>("download_url", { url });
    return data instanceof ArrayBuffer ? new Uint8Array(data) : Uint8Array.from(data);
  }
  const res = await fetch(`/proxy-dl/${encodeURIComponent(url)}`);
  if (res.status < 200 || res.status > 299) throw new Error(ASSET_TEXTS.downloadFailed(res.status));
  return new Uint8Array(await res.arrayBuffer());
}

interface Landing {
  projectDir: string;
  canvasId: string;
  nodeId: string;
  title: string;
  /** A run's stop: what is not written yet is dropped, and what this call wrote is removed. */
  signal?: AbortSignal | null;
}

function stoppedError(): Error {
  return new DOMException(ASSET_TEXTS.stopped, "AbortError");
}

/** The work's answer, or a rejection the moment the signal fires (the answer is then dropped). */
function unlessStopped<T>(work: Promise<T>, signal?: AbortSignal | null): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) return Promise.reject(stoppedError());
  return new Promise<T>((ok, fail) => {
    const onAbort = () => fail(stoppedError());
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(
      (v) => (signal.removeEventListener("abort", onAbort), ok(v)),
      (e) => (signal.removeEventListener("abort", onAbort), fail(e)),
    );
  });
}

// A node past this many taken names in one folder gets no new file rather than a reused one.
const NAME_TRIES = 10000;

/**
 * The node's numbering in one kind folder. Numbers start after the listing's largest, but a
 * listing can be missing (a relay hiccup) or stale (another writer), so every name is tested
 * before it is written: an existing file is never replaced, the next free number is taken.
 */
class Numbering {
  private seq: number;
  private readonly written: string[] = [];
  constructor(
    readonly rel: string,
    readonly folder: string,
    first: number,
    private readonly args: Landing,
  ) {
    this.seq = first;
  }

  async take(ext: string): Promise<string> {
    for (let i = 0; i < NAME_TRIES; i++, this.seq++) {
      const name = assetFileName(this.args.title, this.args.nodeId, this.seq, ext);
      if (!(await unlessStopped(fsTaken(joinPath(this.folder, name)), this.args.signal))) {
        this.seq++;
        return name;
      }
    }
    throw new Error(ASSET_TEXTS.noFreeName);
  }

  /** Records a written file; after a stop it is removed again and the landing ends. */
  async wrote(name: string): Promise<string> {
    this.written.push(name);
    forgetListing(this.folder);
    if (this.args.signal?.aborted) await this.stop();
    return `${this.rel}/${name}`;
  }

  async stop(): Promise<never> {
    for (const name of this.written.splice(0)) {
      await fsRemove(joinPath(this.folder, name)).catch(() => {});
    }
    forgetListing(this.folder);
    throw stoppedError();
  }

  stopped(): boolean {
    return !!this.args.signal?.aborted;
  }
}

async function prepare(args: Landing, kind: AssetKind): Promise<Numbering> {
  if (args.signal?.aborted) throw stoppedError();
  const rel = assetDirOf(args.canvasId, kind);
  const folder = projectPath(args.projectDir, rel);
  await fsMkdirIn(normPath(args.projectDir), rel);
  return new Numbering(rel, folder, await nextSeq(folder, args.nodeId), args);
}

/** A result that could not be stored: its address, why, and its bytes when they came down. */
export interface UnstoredResult {
  url: string;
  error: unknown;
  bytes: Uint8Array | null;
}

async function landBytes(names: Numbering, url: string, bytes: Uint8Array, mediaType: string) {
  const name = await names.take(resultExtension(url, bytes, mediaType));
  await fsWriteFile(joinPath(names.folder, name), bytes);
  return names.wrote(name);
}

/**
 * Each result into the project folder; one that cannot be stored (a full disk, a folder away)
 * keeps its address in the answer, so the picture still shows, and is told to `onUnstored`
 * with its bytes when they came down: the caller keeps it and stores it later.
 */
export async function saveUrlsToAssets(
  args: Landing & {
    urls: string[];
    mediaType: string;
    onUnstored?: (result: UnstoredResult) => void;
  },
): Promise<string[]> {
  const out: string[] = [];
  let names: Numbering;
  try {
    names = await prepare(args, kindDirOf(args.mediaType));
  } catch (error) {
    if (args.signal?.aborted) throw error;
    for (const url of args.urls) {
      console.warn(ASSET_TEXTS.landFailed, url, error);
      args.onUnstored?.({ url, error, bytes: null });
    }
    return [...args.urls];
  }
  for (const url of args.urls) {
    let bytes: Uint8Array | null = null;
    try {
      bytes = await unlessStopped(downloadAssetBytes(url), args.signal);
      out.push(await landBytes(names, url, bytes, args.mediaType));
    } catch (error) {
      if (names.stopped()) await names.stop();
      console.warn(ASSET_TEXTS.landFailed, url, error);
      args.onUnstored?.({ url, error, bytes });
      out.push(url);
    }
  }
  return out;
}

/** One kept result stored at last, from its bytes; throws when it still cannot be. */
export async function storeResultBytes(
  args: Landing & { url: string; bytes: Uint8Array; mediaType: string },
): Promise<string> {
  const names = await prepare(args, kindDirOf(args.mediaType));
  return landBytes(names, args.url, args.bytes, args.mediaType);
}

export async function saveTextDoc(args: Landing & { text?: string | null }): Promise<string> {
  const names = await prepare(args, "docs");
  try {
    const name = await names.take("md");
    await fsWriteText(joinPath(names.folder, name), args.text ?? "");
    return await names.wrote(name);
  } catch (error) {
    if (names.stopped()) await names.stop();
    throw error;
  }
}

export async function saveFileBytes(
  args: Landing & { files: StoredFile[]; mediaType: string },
): Promise<string[]> {
  const names = await prepare(args, kindDirOf(args.mediaType));
  const { rel, folder } = names;
  const out: string[] = [];
  for (const file of args.files) {
    try {
      const ext = uploadExtension(file.name, file.bytes, args.mediaType);
      const name = await names.take(ext);
      await fsWriteFile(joinPath(folder, name), file.bytes);
      out.push(`${rel}/${name}`);
      forgetListing(folder);
    } catch (error) {
      console.warn(ASSET_TEXTS.uploadFailed, file.name, error);
    }
  }
  return out;
}

/**
 * A file a native tool wrote inside the project folder, renamed to the node's next asset name:
 * the media tools' outputs never travel through the page. Answers the stored relative path.
 */
export async function adoptAssetFile(
  args: Landing & { sourceRel: string; mediaType: string },
): Promise<string> {
  const source = projectPath(args.projectDir, args.sourceRel);
  const names = await prepare(args, kindDirOf(args.mediaType));
  const { rel, folder } = names;
  const named = namedExtension(args.sourceRel);
  const ext = named || DEFAULT_EXT[args.mediaType] || "png";
  const name = await names.take(ext);
  await fsRename(source, joinPath(folder, name));
  forgetListing(folder);
  return `${rel}/${name}`;
}

const isAssetRel = (rel: string) => normPath(rel).replace(/\\/g, "/").startsWith("assets/");

export async function deleteAssetFiles(projectDir: string, paths: string[]): Promise<string[]> {
  const removed: string[] = [];
  for (const rel of paths) {
    try {
      if (!isAssetRel(rel)) throw new Error(ASSET_TEXTS.outsideAssets);
      const full = projectPath(projectDir, rel);
      await fsRemove(full);
      forgetListing(full.slice(0, full.lastIndexOf("/")));
      removed.push(rel);
    } catch (error) {
      console.warn(ASSET_TEXTS.deleteFailed, rel, error);
    }
  }
  return removed;
}

export async function scanAssets(projectDir: string): Promise<Asset[]> {
  let canvases;
  try {
    canvases = await fsListDir(projectPath(projectDir, "assets"));
  } catch {
    return [];
  }
  const out: Asset[] = [];
  for (const c of canvases) {
    if (!c.isDirectory) continue;
    for (const kind of ASSET_KINDS) {
      const rel = `assets/${c.name}/${kind}`;
      let entries;
      try {
        entries = await fsListDir(projectPath(projectDir, rel));
      } catch {
        continue;
      }
      for (const e of entries) {
        if (!e.isFile) continue;
        const parsed = parseAssetFileName(e.name);
        out.push({
          path: `${rel}/${e.name}`,
          kind,
          fileName: e.name,
          titleSeg: parsed?.title ?? null,
          nodeId: parsed?.nodeId ?? null,
          canvasId: c.name,
        });
      }
    }
  }
  return out;
}

// ---- resolving ----

const PASS_THROUGH = /^(https?:|data:|blob:|asset:)/;
const extOfPath = (p: string) => /\.([A-Za-z0-9]+)$/.exec(p)?.[1].toLowerCase() ?? "";

/** The MIME type the page gives a file of this extension. */
export function mimeOfExt(ext: string): string {
  return AUDIO_MIME[ext] ?? IMAGE_MIME[ext] ?? VIDEO_MIME[ext] ?? "application/octet-stream";
}

// A name that was deleted can come back with other bytes: every memo is keyed by the file's
// size and modification time as well as its path.
export interface Version {
  size: number;
  mtime: number;
}
const versionKey = (full: string, v: Version | null) =>
  v ? `${full}?s=${v.size}&m=${v.mtime}` : full;

// The phone's folder listings, briefly: one listing serves every file of a folder shown at once.
const LISTING_MS = 2000;
const listings = new Map<string, { at: number; files: Promise<Map<string, Version>> }>();

function forgetListing(folder: string): void {
  listings.delete(normPath(folder));
}

async function listVersions(folder: string): Promise<Map<string, Version>> {
  const { projectId, rel } = parseRemotePath(folder);
  const res = await remoteFetch(
    `/v1/projects/${encodeURIComponent(projectId)}/list?path=${encodeURIComponent(rel)}`,
  );
  const out = new Map<string, Version>();
  if (!res.ok) return out;
  const body = (await res.json()) as { entries?: unknown } | null;
  for (const e of Array.isArray(body?.entries) ? body.entries : []) {
    const { name, size, mtime } = (e ?? {}) as { name?: unknown; size?: unknown; mtime?: unknown };
    if (typeof name === "string" && typeof size === "number")
      out.set(name, { size, mtime: typeof mtime === "number" ? mtime : 0 });
  }
  return out;
}

async function remoteVersion(full: string): Promise<Version | null> {
  const slash = full.lastIndexOf("/");
  const folder = full.slice(0, slash);
  const now = Date.now();
  let cached = listings.get(folder);
  if (!cached || now - cached.at > LISTING_MS) {
    cached = { at: now, files: listVersions(folder).catch(() => new Map()) };
    listings.set(folder, cached);
  }
  return (await cached.files).get(full.slice(slash + 1)) ?? null;
}

/**
 * A project file's size and modification time, for memos that must notice a file replaced under
 * the same name: the plugin's stat on the desktop, the folder listing on the phone; null when
 * neither can tell.
 */
export async function assetVersion(full: string): Promise<Version | null> {
  if (isRemotePath(full)) return remoteVersion(full).catch(() => null);
  const stat = await fsStat(full);
  return stat && stat.isFile ? { size: stat.size, mtime: stat.mtime ?? 0 } : null;
}

// The phone's object URLs: first in, first out, but never one a mounted image still shows.
const memo = new Map<string, string>();
const shown = new Map<string, number>();

function remember(key: string, url: string): void {
  memo.set(key, url);
  if (memo.size <= OBJECT_URL_LIMIT) return;
  for (const [k, u] of memo) {
    if (memo.size <= OBJECT_URL_LIMIT) break;
    if ((shown.get(u) ?? 0) > 0) continue;
    memo.delete(k);
    URL.revokeObjectURL(u);
  }
}

/** A component shows (+1) or stops showing (-1) a resolved URL; shown URLs are never revoked. */
export function markShown(url: string, delta: 1 | -1): void {
  const n = (shown.get(url) ?? 0) + delta;
  if (n > 0) shown.set(url, n);
  else shown.delete(url);
}

export function objectUrlMemoSize(): number {
  return memo.size;
}

export function resetAssetMemoForTests(): void {
  memo.clear();
  shown.clear();
  listings.clear();
}

async function openCache(): Promise<Cache | null> {
  try {
    return typeof caches === "undefined" ? null : await caches.open(ASSET_CACHE);
  } catch {
    return null;
  }
}

async function resolveRemote(full: string, value: string): Promise<string> {
  if (!isRemotePath(full)) return value;
  const version = await remoteVersion(full);
  const key = versionKey(full, version);
  const known = memo.get(key);
  if (known) return known;
  const cacheKey = ASSET_CACHE_PREFIX + encodeURIComponent(key);
  const cache = await openCache();
  const hit = await cache?.match(cacheKey).catch(() => undefined);
  if (hit) {
    const url = URL.createObjectURL(await hit.blob());
    remember(key, url);
    return url;
  }
  const { projectId, rel } = parseRemotePath(full);
  const res = await remoteFetch(
    `/v1/projects/${encodeURIComponent(projectId)}/asset?path=${encodeURIComponent(rel)}`,
  );
  if (res.status < 200 || res.status > 299) return value;
  const blob = await res.blob();
  const url = URL.createObjectURL(blob);
  remember(key, url);
  if (cache && blob.size > 0) {
    const headers = { "Content-Type": blob.type || "application/octet-stream" };
    void cache.put(cacheKey, new Response(blob, { headers })).catch(() => {});
  }
  return url;
}

async function resolveDesktop(full: string): Promise<string> {
  const ext = extOfPath(full);
  // The web view's media player cannot read the asset scheme.
  if (ext in VIDEO_MIME || ext in AUDIO_MIME || MEDIA_KIND_BY_EXT[ext] === "video")
    return localMediaUrl(full);
  const stat = await fsStat(full);
  const url = assetUrl(full);
  return stat && stat.isFile ? `${url}?v=${stat.mtime ?? 0}-${stat.size}` : url;
}

export async function resolveAssetUrl(
  projectDir: string | null | undefined,
  value: string,
): Promise<string> {
  if (!value || PASS_THROUGH.test(value) || !projectDir) return value;
  if (isRemoteFileMode()) {
    try {
      return await resolveRemote(projectPath(projectDir, value), value);
    } catch (error) {
      console.warn(ASSET_TEXTS.remoteReadFailed, value, error);
      return value;
    }
  }
  if (!isDesktopShell) return value;
  try {
    return await resolveDesktop(projectPath(projectDir, value));
  } catch (error) {
    console.warn(ASSET_TEXTS.remoteReadFailed, value, error);
    return value;
  }
}

const BASE64_PIECE = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += BASE64_PIECE)
    text += String.fromCharCode(...bytes.subarray(i, i + BASE64_PIECE));
  return btoa(text);
}

/** A data URL's media type and bytes (base64 or percent-encoded), or null when it is none. */
export function dataUrlBytes(url: string): { type: string; bytes: Uint8Array<ArrayBuffer> } | null {
  const m = /^data:([^;,]*)((?:;[^;,]*)*?)(;base64)?,(.*)$/s.exec(url);
  if (!m) return null;
  try {
    if (!m[3]) return { type: m[1], bytes: new TextEncoder().encode(decodeURIComponent(m[4])) };
    const bin = atob(m[4].replace(/\s+/g, ""));
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return { type: m[1], bytes };
  } catch {
    return null;
  }
}

export async function toDataUrl(
  projectDir: string | null | undefined,
  value: string,
): Promise<string> {
  if (!value || /^(data:|https?:)/.test(value) || !isDiskMode() || !projectDir) return value;
  const bytes = await fsReadFile(projectPath(projectDir, value));
  const ext = /\.([A-Za-z0-9]+)$/.exec(value)?.[1].toLowerCase() ?? "bin";
  return `data:${mimeOfExt(ext)};base64,${bytesToBase64(bytes)}`;
}
