import { hasBridge } from "../bridge/ipc";
import { getDeviceFingerprint } from "../bridge/commands";
import { readText, writeText } from "./storage";

const DEVICE_FP_KEY = "kelbo:deviceFp";
const LOCAL_DEVICE_ID_KEY = "varneDeviceId";

declare global {
  interface Window {
    __KELBO_DEVICE_ID__?: string;
  }
}

// The first successful resolution fixes the id for the life of the page.
let deviceCache = "";

export function resetDeviceCacheForTests(): void {
  deviceCache = "";
}

function handedId(): string {
  try {
    const id = typeof window === "undefined" ? undefined : window.__KELBO_DEVICE_ID__;
    return typeof id === "string" ? id : "";
  } catch {
    return "";
  }
}

function randomId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
      return crypto.randomUUID();
    }
  } catch {
    // fall through to the time-based form
  }
  return `dev-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

function cache(id: string): string {
  deviceCache = id;
  return id;
}

export function getDeviceId(): string {
  if (deviceCache) return deviceCache;
  const handed = handedId();
  if (handed) return cache(handed);
  const fp = readText(DEVICE_FP_KEY);
  if (fp) return cache(fp);
  const local = readText(LOCAL_DEVICE_ID_KEY);
  if (local) return cache(local);
  const fresh = randomId();
  writeText(LOCAL_DEVICE_ID_KEY, fresh);
  return cache(fresh);
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

async function fingerprintId(): Promise<string> {
  try {
    if (!hasBridge()) return "";
    const fp = await getDeviceFingerprint();
    if (typeof fp !== "string" || !fp) return "";
    const hex = await sha256Hex(fp);
    return /^[0-9a-f]{64}$/.test(hex) ? hex : "";
  } catch {
    return "";
  }
}

export async function resolveDeviceId(): Promise<string> {
  if (deviceCache) return deviceCache;
  const handed = handedId();
  if (handed) return cache(handed);
  const fp = readText(DEVICE_FP_KEY);
  if (fp) return cache(fp);
  const hex = await fingerprintId();
  // Something may have called getDeviceId while the shell was answering: that id wins.
  if (deviceCache) return deviceCache;
  if (hex) {
    writeText(DEVICE_FP_KEY, hex);
    return cache(hex);
  }
  return getDeviceId();
}
