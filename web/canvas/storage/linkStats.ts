import { LINK_FAILED } from "./storageTexts";

/** What the phone's link status sheet shows of the channel to the desktop. */
export interface LinkStats {
  latency: number | null;
  online: boolean;
  lastOkAt: number;
  lastErr: string;
  lastErrAt: number;
  speed: number;
  bytesTotal: number;
  uptimeMs: number;
}

export const LINK_WINDOW_MS = 5000;
const ONLINE_MS = 30000;
const NOTIFY_DELAY_MS = 250;

type Listener = (stats: LinkStats) => void;

const pageLoadedAt = Date.now();
let latency: number | null = null;
let lastOkAt = 0;
let lastErr = "";
let lastErrAt = 0;
let bytesTotal = 0;
let samples: { at: number; bytes: number }[] = [];
const listeners = new Set<Listener>();
let notifyTimer: ReturnType<typeof setTimeout> | null = null;

export function getLinkStats(): LinkStats {
  const now = Date.now();
  samples = samples.filter((s) => now - s.at < LINK_WINDOW_MS);
  const recent = samples.reduce((sum, s) => sum + s.bytes, 0);
  return {
    latency,
    online: lastOkAt > 0 && now - lastOkAt < ONLINE_MS,
    lastOkAt,
    lastErr,
    lastErrAt,
    speed: recent / (LINK_WINDOW_MS / 1000),
    bytesTotal,
    uptimeMs: now - pageLoadedAt,
  };
}

// Many answers in a burst give one notification with the state after all of them.
function notify(): void {
  if (notifyTimer) return;
  notifyTimer = setTimeout(() => {
    notifyTimer = null;
    const stats = getLinkStats();
    for (const listener of [...listeners]) {
      try {
        listener(stats);
      } catch {
        // one broken listener does not keep the others from hearing
      }
    }
  }, NOTIFY_DELAY_MS);
}

export function subscribeLinkStats(listener: Listener): () => void {
  listeners.add(listener);
  listener(getLinkStats());
  return () => {
    listeners.delete(listener);
  };
}

export function recordLinkOk(bytes: number, latencyMs?: number): void {
  const now = Date.now();
  lastOkAt = now;
  if (typeof latencyMs === "number" && Number.isFinite(latencyMs))
    latency = Math.max(0, Math.round(latencyMs));
  if (Number.isFinite(bytes) && bytes > 0) {
    bytesTotal += bytes;
    samples.push({ at: now, bytes });
  }
  notify();
}

export function recordLinkError(error: unknown): void {
  const message = error instanceof Error ? error.message : undefined;
  lastErr = message || (error === null || error === undefined ? "" : String(error)) || LINK_FAILED;
  lastErrAt = Date.now();
  notify();
}
