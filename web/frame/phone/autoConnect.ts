import { invoke } from "../../bridge/ipc";
import { getAuthToken } from "../api/session";
import { resolveDeviceId } from "../deviceId";
import { isDesktopMode } from "../runMode";
import { readText } from "../storage";
import { startDataService, startDataTunnel } from "./dataServices";
import { pairRemoteDevice, remoteDeviceName } from "./pairing";

export const REMOTE_ENABLED_KEY = "kelboRemoteEnabled";
const AUTO_CONNECT_DELAYS_MS = [2_000, 6_000, 15_000, 45_000, 120_000];
const AUTO_CONNECT_PERIOD_MS = 300_000;

export interface RemotePageMemory {
  pairing: { code: string; expiresAt: string | null };
  running: true;
}

/** What the settings page showed for the life of the page, so that it shows the same code again. */
export const remoteMemory: { current: RemotePageMemory | null } = { current: null };

const flags = { inFlight: false, connectedOnce: false };

export const isRemoteEnabled = () => readText(REMOTE_ENABLED_KEY) === "1";

async function dataServiceRunning(): Promise<boolean> {
  try {
    const status = await invoke<{ running?: unknown } | null>("data_service_status");
    return status?.running === true;
  } catch {
    return false;
  }
}

/**
 * One silent attempt to bring the phone link back. It restores what the settings page says
 * runs: the data service and the tunnel. It does not start the remote desktop session, which
 * would let the phone see and drive this window while the page tells the user it cannot.
 */
export async function remoteAutoConnect(): Promise<void> {
  if (!isDesktopMode || !isRemoteEnabled() || !getAuthToken()) return;
  if (await dataServiceRunning()) {
    flags.connectedOnce = true;
    return;
  }
  if (flags.inFlight) return;
  flags.inFlight = true;
  try {
    const [deviceId, deviceName] = await Promise.all([resolveDeviceId(), remoteDeviceName()]);
    const answer = await pairRemoteDevice({ deviceId, deviceName, background: true });
    if (!answer?.ticket) return;
    await startDataService();
    await startDataTunnel(answer.ticket);
    flags.connectedOnce = true;
  } catch {
    // silent: the next trigger tries again
  } finally {
    flags.inFlight = false;
  }
}

let scheduled = false;

export function scheduleRemoteAutoConnect(): void {
  if (!isDesktopMode || scheduled) return;
  scheduled = true;
  for (const delay of AUTO_CONNECT_DELAYS_MS) {
    setTimeout(() => {
      if (!flags.connectedOnce && isRemoteEnabled()) void remoteAutoConnect();
    }, delay);
  }
  setInterval(() => {
    if (isRemoteEnabled()) void remoteAutoConnect();
  }, AUTO_CONNECT_PERIOD_MS);
  window.addEventListener("focus", () => {
    if (isRemoteEnabled()) void remoteAutoConnect();
  });
}

export function resetAutoConnectForTests(): void {
  flags.inFlight = false;
  flags.connectedOnce = false;
  remoteMemory.current = null;
}
