import { invoke } from "../../bridge/ipc";
import { getBackendBase } from "../backendBase";
import { isDesktopMode } from "../runMode";
import { getShellVersion } from "./shellVersion";
import type { VersionInfo } from "./decision";
import { UPDATE_TEXTS } from "./texts";
import { getUpdateChannel } from "./updateSettings";
import { messageOf } from "../messageOf";
import { FRAME_TEXTS } from "../frameTexts";

/** The platform this build runs on, as the version service knows it. */
const UPDATE_PLATFORM = "linux";
const VERSION_TIMEOUT_MS = 15_000;

export async function checkAppVersion(
  channel: string = getUpdateChannel(),
  platform: string = UPDATE_PLATFORM,
): Promise<VersionInfo> {
  const base = getBackendBase();
  // `current` is the shell's version, never the pack's: shell offers are judged against it.
  const query = new URLSearchParams({ channel, platform, current: getShellVersion() });
  let res: Response;
  try {
    res = await fetch(`${base}/api/v1/app/version?${query.toString()}`, {
      method: "GET",
      signal: AbortSignal.timeout(VERSION_TIMEOUT_MS),
    });
  } catch (e) {
    // The message names the server itself (its origin), not the API path under it.
    throw new Error(UPDATE_TEXTS.versionUnreachable(base, messageOf(e, FRAME_TEXTS.unknownReason)));
  }
  interface Envelope {
    code?: unknown;
    data?: unknown;
    msg?: unknown;
  }
  let body: Envelope | null = null;
  try {
    const parsed: unknown = await res.json();
    body = parsed && typeof parsed === "object" ? (parsed as Envelope) : null;
  } catch {
    body = null;
  }
  if (!res.ok || !body || body.code !== 0 || !body.data) {
    const msg = typeof body?.msg === "string" && body.msg ? body.msg : "";
    throw new Error(msg || UPDATE_TEXTS.versionFailed(res.status));
  }
  return body.data as VersionInfo;
}

/** The running pack's version, or "" (no pack, no desktop, a failing call). */
export async function getResourcesVersion(): Promise<string> {
  if (!isDesktopMode) return "";
  try {
    const info = await invoke<{ version?: unknown } | null>("resources_info");
    return typeof info?.version === "string" ? info.version : "";
  } catch {
    return "";
  }
}
