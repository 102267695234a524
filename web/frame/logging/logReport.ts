import { hasBridge } from "../../bridge/ipc";
import { APP_VERSION } from "../buildInfo";
import { getDeviceId } from "../deviceId";
import { getAllLogs, getBreadcrumbs } from "./logStore";
import { machineInfo, type MachineInfo } from "./machineInfo";
import { redactValue } from "./redact";
import type { Breadcrumb, LogEntry } from "./logTypes";

export interface LogReport {
  deviceId: string;
  appVersion: string;
  platform: string;
  runtime: { mode: "production"; desktopShell: boolean };
  machine: MachineInfo;
  logCount: number;
  logs: LogEntry[];
  breadcrumbs: Breadcrumb[];
  exportedAt: string;
}

// The rings are redacted when written; they are passed through the redactor again here
// so that nothing recorded by an older build can leave the machine unmasked.
export function buildLogReport(): LogReport {
  const logs = redactValue(getAllLogs()) as LogEntry[];
  return {
    deviceId: getDeviceId(),
    appVersion: APP_VERSION,
    platform: typeof navigator === "undefined" ? "" : navigator.userAgent,
    runtime: { mode: "production", desktopShell: hasBridge() },
    machine: machineInfo(),
    logCount: logs.length,
    logs,
    breadcrumbs: redactValue(getBreadcrumbs()) as Breadcrumb[],
    exportedAt: new Date().toISOString(),
  };
}

export function exportLogs(): string {
  return JSON.stringify(
    {
      app: "Kelbo",
      version: APP_VERSION,
      platform: typeof navigator === "undefined" ? "" : navigator.userAgent,
      logs: redactValue(getAllLogs()),
      breadcrumbs: redactValue(getBreadcrumbs()),
      exportedAt: new Date().toISOString(),
    },
    null,
    2,
  );
}
