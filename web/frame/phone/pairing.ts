import { invoke } from "../../bridge/ipc";
import { backendRequest } from "../api/backendRequest";
import { isApiError } from "../api/apiError";
import { PHONE_TEXTS } from "./texts";

export interface PairingResult {
  code?: string;
  ticket?: string;
  expiresAt?: string;
  deviceId?: string;
}

export async function pairRemoteDevice({
  deviceId,
  deviceName,
  background = false,
}: {
  deviceId: string;
  deviceName: string;
  background?: boolean;
}): Promise<PairingResult> {
  const id = String(deviceId ?? "").trim();
  if (id.length < 8 || id.length > 64) throw new Error(PHONE_TEXTS.badDeviceId);
  const name = (String(deviceName ?? "").trim() || PHONE_TEXTS.defaultDeviceName).slice(0, 100);
  return backendRequest<PairingResult>("/remote/pair", {
    method: "POST",
    body: { deviceId: id, deviceName: name },
    background,
  });
}

export async function remoteDeviceName(): Promise<string> {
  try {
    const name = await invoke<unknown>("remote_hostname");
    return typeof name === "string" && name ? name : PHONE_TEXTS.defaultDeviceName;
  } catch {
    return PHONE_TEXTS.defaultDeviceName;
  }
}

export function formatRemoteError(failure: unknown): string {
  // An Error without a message is shown as the failure's own text ("Error").
  const raw = failure instanceof Error && failure.message ? failure.message : String(failure ?? "");
  const message = raw.trim();
  if (!message) return PHONE_TEXTS.failed;
  const status = isApiError(failure) ? failure.status : 0;
  if (status === 401 || /40101|token|未登录/.test(message))
    return message.includes("未登录") ? message : PHONE_TEXTS.signInExpired;
  return message;
}

/** MM:SS of the whole seconds left; 00:00 once past. */
export function formatCountdown(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const mm = String(Math.floor(total / 60)).padStart(2, "0");
  const ss = String(total % 60).padStart(2, "0");
  return `${mm}:${ss}`;
}
