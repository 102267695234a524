import { readText, removeKey, writeJSON, writeText } from "../storage";

export type UpdateChannel = "stable" | "beta";

const CHANNEL_KEY = "kelbo.updateChannel";
const AUTO_CHECK_KEY = "kelbo.autoCheckVersion";
const SNOOZE_KEY = "kelbo.updateSnoozedUntil";

export function getUpdateChannel(): UpdateChannel {
  return readText(CHANNEL_KEY) === "beta" ? "beta" : "stable";
}

export function setUpdateChannel(channel: string): void {
  writeText(CHANNEL_KEY, channel === "beta" ? "beta" : "stable");
}

export function isAutoCheckVersion(): boolean {
  return readText(AUTO_CHECK_KEY) !== "0";
}

export function setAutoCheckVersion(on: boolean): void {
  writeText(AUTO_CHECK_KEY, on ? "1" : "0");
}

export function snoozeUpdate(version: string, hours = 24): void {
  writeJSON(SNOOZE_KEY, { version: String(version), until: Date.now() + hours * 3_600_000 });
}

export function isUpdateSnoozed(version: string): boolean {
  const raw = readText(SNOOZE_KEY);
  if (raw === null) return false;
  // An older form of the key held a bare time; it cannot name a version.
  if (/^\d+$/.test(raw.trim())) {
    removeKey(SNOOZE_KEY);
    return false;
  }
  try {
    const record = JSON.parse(raw) as { version?: unknown; until?: unknown } | null;
    if (!record || typeof record !== "object") return false;
    return (
      typeof record.until === "number" &&
      record.until > Date.now() &&
      String(record.version) === String(version)
    );
  } catch {
    return false;
  }
}
