import { hasBridge, invoke } from "../../bridge/ipc";
import { mkdir, remove, writeFile } from "../../bridge/fs";
import { appDataDir, join } from "../../bridge/path";
import { isDesktopMode } from "../runMode";
import type { ShellRelease } from "./decision";
import { UPDATE_TEXTS } from "./texts";
import { messageOf } from "../messageOf";
import { FRAME_TEXTS } from "../frameTexts";

interface DownloadRequest {
  url: string;
  sha256?: string;
  size?: number;
  onProgress?: (fraction: number) => void;
  timeoutMs: number;
}

export interface InstallRequest {
  version: string;
  url: string;
  sha256?: string;
  size?: number;
  onProgress?: (fraction: number) => void;
}

const PACK_TIMEOUT_MS = 600_000;
const SHELL_TIMEOUT_MS = 1_800_000;

const isHttps = (url: string) => /^https:\/\//i.test(url);

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

/** A release version as a file name: anything but letters, digits, "_", "." and "-" becomes "_". */
export const releaseFileName = (version: string) => version.replace(/[^A-Za-z0-9_.-]/g, "_");

export function shellInstallerUrl(shell: ShellRelease | null | undefined): string {
  const url = String(shell?.patch || shell?.url || "").trim();
  return /^https?:\/\//i.test(url) && !url.includes('"') ? url : "";
}

function timeoutAfter(ms: number): { promise: Promise<never>; cancel: () => void } {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const promise = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timeout after ${ms} ms`)), ms);
  });
  return { promise, cancel: () => clearTimeout(timer) };
}

/** The shell's own limit for the whole download, in seconds (it accepts 1..1800). */
const shellTimeoutSecs = (ms: number) => Math.min(1800, Math.max(1, Math.ceil(ms / 1000)));

// In the desktop the shell fetches the file: its client checks certificates against the
// system's trust store and answers the whole body at once. The shell is given the same limit
// as the page's timer, so a long download is not cut off by the shell's shorter default.
async function fetchThroughShell(req: DownloadRequest): Promise<Uint8Array> {
  const limit = timeoutAfter(req.timeoutMs);
  let data: ArrayBuffer | ArrayLike<number>;
  try {
    data = await Promise.race([
      invoke<ArrayBuffer | ArrayLike<number>>("download_url", {
        url: req.url,
        timeoutSecs: shellTimeoutSecs(req.timeoutMs),
      }),
      limit.promise,
    ]);
  } catch (e) {
    const cause = messageOf(e, FRAME_TEXTS.unknownReason);
    const status = /^下载失败（HTTP (\d{3})/.exec(cause);
    if (status) throw new Error(UPDATE_TEXTS.downloadHttp(Number(status[1])));
    if (cause.startsWith("读取内容失败")) throw new Error(cause);
    throw new Error(UPDATE_TEXTS.downloadBlocked(location.origin, cause));
  } finally {
    limit.cancel();
  }
  // Tag test rather than instanceof: the buffer may come from another realm.
  const bytes =
    Object.prototype.toString.call(data) === "[object ArrayBuffer]"
      ? new Uint8Array(data as ArrayBuffer)
      : Uint8Array.from(data as ArrayLike<number>);
  req.onProgress?.(1);
  return bytes;
}

async function fetchInPage(req: DownloadRequest): Promise<Uint8Array> {
  const signal = AbortSignal.timeout(req.timeoutMs);
  let res: Response;
  try {
    res = await fetch(req.url, { method: "GET", signal });
  } catch (e) {
    throw new Error(
      UPDATE_TEXTS.downloadBlocked(location.origin, messageOf(e, FRAME_TEXTS.unknownReason)),
    );
  }
  if (!res.ok) throw new Error(UPDATE_TEXTS.downloadHttp(res.status));
  const length = Number(res.headers.get("content-length"));
  const total = Number.isFinite(length) && length > 0 ? length : req.size || 0;
  try {
    if (res.body && total > 0) {
      const reader = res.body.getReader();
      const chunks: Uint8Array[] = [];
      let received = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        received += value.length;
        req.onProgress?.(Math.min(1, received / total));
      }
      const all = new Uint8Array(received);
      let at = 0;
      for (const c of chunks) {
        all.set(c, at);
        at += c.length;
      }
      return all;
    }
    const all = new Uint8Array(await res.arrayBuffer());
    req.onProgress?.(1);
    return all;
  } catch (e) {
    throw new Error(messageOf(e, FRAME_TEXTS.unknownReason));
  }
}

/** Downloads and verifies; nothing touches the disk here. */
export async function downloadVerified(req: DownloadRequest): Promise<Uint8Array> {
  const bytes = hasBridge() ? await fetchThroughShell(req) : await fetchInPage(req);
  if (req.size && bytes.length !== req.size)
    throw new Error(UPDATE_TEXTS.sizeMismatch(req.size, bytes.length));
  const expected = String(req.sha256 ?? "")
    .trim()
    .toLowerCase();
  // A release without a digest cannot be told apart from a tampered one.
  if (!expected || (await sha256Hex(bytes)) !== expected) throw new Error(UPDATE_TEXTS.shaMismatch);
  return bytes;
}

export async function installResourcePack(req: InstallRequest): Promise<string> {
  if (!isDesktopMode) throw new Error(UPDATE_TEXTS.packDesktopOnly);
  if (!isHttps(req.url)) throw new Error(UPDATE_TEXTS.packNotHttps);
  if (!req.version) throw new Error(UPDATE_TEXTS.packNoVersion);
  const bytes = await downloadVerified({ ...req, timeoutMs: PACK_TIMEOUT_MS });
  const root = await appDataDir();
  const folder = await join(root, "dist", "incoming");
  const file = await join(folder, `${releaseFileName(req.version)}.zip`);
  await mkdir(folder, true);
  try {
    // Inside the try: a write that fails part-way must not leave a partial zip either.
    await writeFile(file, bytes);
    await invoke("install_resources", { version: req.version });
  } finally {
    await remove(file).catch(() => {});
  }
  return req.version;
}

/** The installer's name on this platform: the shell hands only *.deb packages to the system. */
const installerRelativePath = (version: string) =>
  `update/Kelbo_${releaseFileName(version)}_setup.deb`;

export async function installShellUpdate(req: InstallRequest): Promise<string> {
  if (!isDesktopMode) throw new Error(UPDATE_TEXTS.shellDesktopOnly);
  if (!isHttps(req.url)) throw new Error(UPDATE_TEXTS.shellNotHttps);
  if (!req.version) throw new Error(UPDATE_TEXTS.shellNoVersion);
  const bytes = await downloadVerified({ ...req, timeoutMs: SHELL_TIMEOUT_MS });
  const root = await appDataDir();
  const relative = installerRelativePath(req.version);
  await mkdir(await join(root, "update"), true);
  await writeFile(await join(root, relative), bytes);
  await invoke("run_installer", { file: relative });
  return req.version;
}

async function markResourcesBootAttempt(): Promise<void> {
  if (!isDesktopMode) return;
  try {
    await invoke("resources_boot_attempt");
  } catch {
    // without the mark the pack simply cannot be rolled back
  }
}

export async function reloadIntoNewPack(): Promise<void> {
  await markResourcesBootAttempt();
  window.location.reload();
}
