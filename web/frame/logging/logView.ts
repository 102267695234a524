import type { LogEntry, LogLevel } from "./logTypes";
import type { MachineInfo } from "./machineInfo";
import { LOG_TEXTS } from "./logTexts";

export type LevelFilter = "all" | LogLevel;

export const LEVEL_FILTERS: Array<{ value: LevelFilter; label: string }> = [
  { value: "all", label: LOG_TEXTS.all },
  { value: "error", label: LOG_TEXTS.levelError },
  { value: "warn", label: LOG_TEXTS.levelWarn },
  { value: "info", label: LOG_TEXTS.levelInfo },
];

export const LEVEL_COLOURS: Record<LogLevel, string> = {
  error: "#ef4444",
  warn: "#f59e0b",
  info: "#60a5fa",
};

/** The sources present in the ring, in the order they first appear (oldest first). */
export function sourcesInOrder(logs: LogEntry[]): string[] {
  return [...new Set(logs.map((l) => l.source))];
}

/** The entries passing both filters, newest first ("" as source means all sources). */
export function filterLogs(logs: LogEntry[], level: LevelFilter, source: string): LogEntry[] {
  return logs
    .filter((l) => (level === "all" || l.level === level) && (!source || l.source === source))
    .reverse();
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local time as MM-DD HH:MM:SS. */
export function formatLogTime(timestamp: number): string {
  const d = new Date(timestamp);
  return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** The "本机配置" grid: label, value and an optional tooltip. */
export function machineRows(
  info: MachineInfo,
): Array<{ label: string; value: string; title?: string }> {
  const system = [info.os, info.webview2].filter(Boolean).join(" · ");
  const { width, height, dpr } = info.screen;
  return [
    { label: LOG_TEXTS.labelOs, value: system || LOG_TEXTS.unknown },
    {
      label: LOG_TEXTS.labelCpu,
      value: info.cpuCores != null ? `${info.cpuCores}${LOG_TEXTS.cores}` : LOG_TEXTS.unknown,
    },
    {
      label: LOG_TEXTS.labelMemory,
      value: info.deviceMemoryGB != null ? `≥ ${info.deviceMemoryGB} GB` : LOG_TEXTS.notProvided,
    },
    {
      label: LOG_TEXTS.labelGpu,
      value: info.gpu || LOG_TEXTS.notProvided,
      title: info.gpu || undefined,
    },
    {
      label: LOG_TEXTS.labelScreen,
      value: width != null && height != null ? `${width}×${height} @${dpr}x` : LOG_TEXTS.unknown,
    },
    { label: LOG_TEXTS.labelVersion, value: info.appVersion },
  ];
}
