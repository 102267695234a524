import { readJSON, readText, removeKey, writeJSON, writeText } from "../storage";
import { redactText, redactValue } from "./redact";
import {
  BREADCRUMBS_KEY,
  LOG_ENABLED_KEY,
  LOG_EVENT,
  LOGS_KEY,
  MAX_BREADCRUMBS,
  MAX_LOGS,
  type Breadcrumb,
  type LogEntry,
  type LogLevel,
} from "./logTypes";
import { LOG_TEXTS } from "./logTexts";

// Both rings are read once when the module loads and live in memory from then on; every change
// writes the whole ring back. Stored rings from older builds are redacted on the way in too.
let logs: LogEntry[] = [];
let breadcrumbs: Breadcrumb[] = [];

export function loadRings(): void {
  const storedLogs = readJSON<unknown>(LOGS_KEY, [], Array.isArray) as unknown[];
  logs = redactValue(
    storedLogs.filter((e): e is LogEntry => !!e && typeof e === "object").slice(-MAX_LOGS),
  ) as LogEntry[];
  const storedCrumbs = readJSON<unknown>(BREADCRUMBS_KEY, [], Array.isArray) as unknown[];
  breadcrumbs = redactValue(
    storedCrumbs
      .filter((b): b is Breadcrumb => !!b && typeof b === "object")
      .slice(-MAX_BREADCRUMBS),
  ) as Breadcrumb[];
}

loadRings();

export function isLogEnabled(): boolean {
  return readText(LOG_ENABLED_KEY) !== "false";
}

export function setLogEnabled(enabled: boolean): void {
  writeText(LOG_ENABLED_KEY, enabled ? "true" : "false");
}

function newLogId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
      return crypto.randomUUID();
    }
  } catch {
    // fall through
  }
  return `log-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
}

export interface CaptureInput {
  source: string;
  level?: LogLevel;
  message: string;
  stack?: string;
  extra?: unknown;
}

export function capture(input: CaptureInput): LogEntry | null {
  try {
    if (!isLogEnabled()) return null;
    const entry: LogEntry = {
      id: newLogId(),
      timestamp: Date.now(),
      source: String(input.source),
      level: input.level ?? "error",
      message: redactText(String(input.message ?? "")),
    };
    if (input.stack !== undefined) entry.stack = redactText(String(input.stack));
    if (input.extra !== undefined) entry.extra = redactValue(input.extra);
    logs.push(entry);
    if (logs.length > MAX_LOGS) logs.splice(0, logs.length - MAX_LOGS);
    writeJSON(LOGS_KEY, logs);
    try {
      window.dispatchEvent(new CustomEvent(LOG_EVENT, { detail: entry }));
    } catch {
      // no window (tests of pure callers)
    }
    return entry;
  } catch {
    return null;
  }
}

export function logError(source: string, error: unknown, extra?: unknown): LogEntry | null {
  try {
    let message: string;
    let stack: string | undefined;
    if (error !== null && typeof error === "object") {
      const e = error as { message?: unknown; stack?: unknown };
      message = e.message !== undefined ? String(e.message) : String(error);
      stack = typeof e.stack === "string" ? e.stack : undefined;
    } else {
      message = error === undefined || error === null ? "" : String(error);
      stack = new Error(message).stack;
    }
    return capture({ source, level: "error", message, stack, extra });
  } catch {
    return null;
  }
}

export function logBreadcrumb(source: string, action: string, extra?: unknown): void {
  try {
    if (!isLogEnabled()) return;
    const crumb: Breadcrumb = { t: Date.now(), source, action };
    if (extra !== undefined) crumb.extra = redactValue(extra);
    breadcrumbs.push(crumb);
    if (breadcrumbs.length > MAX_BREADCRUMBS) {
      breadcrumbs.splice(0, breadcrumbs.length - MAX_BREADCRUMBS);
    }
    writeJSON(BREADCRUMBS_KEY, breadcrumbs);
  } catch {
    // logging never throws
  }
}

export interface ComfyErrorInput {
  nodeId?: string;
  promptId?: string;
  workflowName?: string;
  workflowJson?: unknown;
  comfyMessages?: unknown;
}

function messageText(m: unknown): string {
  if (m && typeof m === "object") {
    const o = m as { msg?: unknown; message?: unknown };
    if (o.msg !== undefined && o.msg !== null && o.msg !== "") return String(o.msg);
    if (o.message !== undefined && o.message !== null && o.message !== "") return String(o.message);
    try {
      return JSON.stringify(m);
    } catch {
      return String(m);
    }
  }
  return String(m);
}

export function captureComfyError(input: ComfyErrorInput): LogEntry | null {
  try {
    const { comfyMessages } = input;
    const extra = {
      nodeId: input.nodeId,
      promptId: input.promptId,
      workflow: input.workflowName,
      workflowJson: input.workflowJson,
      comfyMessages,
    };
    if (!Array.isArray(comfyMessages)) {
      return capture({ source: "comfyui", message: String(comfyMessages), extra });
    }
    const lastError = [...comfyMessages]
      .reverse()
      .find((m) => m && typeof m === "object" && (m as { status?: unknown }).status === "error");
    const pick = lastError ?? comfyMessages[comfyMessages.length - 1];
    const message = pick === undefined ? LOG_TEXTS.unknownError : messageText(pick);
    const stack = comfyMessages.map(messageText).join("\n");
    return capture({ source: "comfyui", message, stack, extra });
  } catch {
    return null;
  }
}

const BODY_LIMIT = 2000;

/** A response body as log text: JSON for objects, cut to 2000 characters. */
export function cutLogBody(body: unknown): string {
  try {
    let text: string;
    if (typeof body === "string") text = body;
    else if (body === undefined || body === null) text = "";
    else if (typeof body === "object") text = JSON.stringify(body) ?? "";
    else text = String(body);
    return text.length > BODY_LIMIT ? text.slice(0, BODY_LIMIT) + LOG_TEXTS.truncated : text;
  } catch {
    return "";
  }
}

export function getAllLogs(): LogEntry[] {
  return logs.slice();
}

export function getBreadcrumbs(): Breadcrumb[] {
  return breadcrumbs.slice();
}

export function clearLogs(): void {
  logs = [];
  breadcrumbs = [];
  removeKey(LOGS_KEY);
  removeKey(BREADCRUMBS_KEY);
}
