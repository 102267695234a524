// The phone shell's small formatters and the colour of its link dot.
import type { SaveState } from "../../canvas/model/appStore";
import type { LinkStats } from "../../canvas/storage/linkStats";
import { TOP_BAR_TEXTS } from "./editorTexts";

/** The latency above which a working link is shown as slow. */
const SLOW_LINK_MS = 800;

export function saveStateLabel(state: SaveState, lastSavedAt: number | null): string {
  if (state === "saving") return TOP_BAR_TEXTS.saving;
  if (state === "error") return TOP_BAR_TEXTS.saveFailed;
  return lastSavedAt ? TOP_BAR_TEXTS.saved : "";
}

export function formatBytes(value: unknown): string {
  const n = typeof value === "number" && !Number.isNaN(value) ? value : 0;
  if (n < 1024) return `${Math.round(n)} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1024 / 1024).toFixed(2)} MB`;
}

const two = (n: number) => String(n).padStart(2, "0");

export function formatClock(time: number | null | undefined): string {
  if (!time) return "—";
  const d = new Date(time);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export type LinkDot = "ok" | "warn" | "bad";

/** Green while online and fast (or not yet measured), amber when slow, red when offline. */
export function linkDot(stats: Pick<LinkStats, "online" | "latency">): LinkDot {
  if (!stats.online) return "bad";
  return stats.latency !== null && stats.latency > SLOW_LINK_MS ? "warn" : "ok";
}
