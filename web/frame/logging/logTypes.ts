export type LogLevel = "error" | "warn" | "info";

export interface LogEntry {
  id: string;
  timestamp: number;
  source: string;
  level: LogLevel;
  message: string;
  stack?: string;
  extra?: unknown;
}

export interface Breadcrumb {
  t: number;
  source: string;
  action: string;
  extra?: unknown;
}

export const LOGS_KEY = "kelbo_logs";
export const BREADCRUMBS_KEY = "kelbo_breadcrumbs";
export const LOG_ENABLED_KEY = "kelbo_log_enabled";
export const MAX_LOGS = 500;
export const MAX_BREADCRUMBS = 50;
export const LOG_EVENT = "kelbo:log";
