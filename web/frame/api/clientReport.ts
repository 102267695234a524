import { backendRequest } from "./backendRequest";
import { clientReport, type ClientReport } from "./deviceInfo";
import { isLoggedIn } from "./session";

const CLIENT_REPORT_INTERVAL = 360 * 60 * 1000;

/** Sends the client report; nothing while signed out; never fails. */
export async function reportClient(report: ClientReport): Promise<void> {
  if (!isLoggedIn()) return;
  try {
    await backendRequest("/app/report", { method: "POST", body: report, background: true });
  } catch {
    // the report is best effort
  }
}

export function sendClientReport(): Promise<void> {
  return reportClient(clientReport());
}

let reportTimer: ReturnType<typeof setInterval> | null = null;

/** One report now and, once per page life, one every six hours. */
export function startClientReports(): () => void {
  void sendClientReport();
  reportTimer ??= setInterval(() => void sendClientReport(), CLIENT_REPORT_INTERVAL);
  return () => {
    if (reportTimer !== null) clearInterval(reportTimer);
    reportTimer = null;
  };
}

/** Uploads the log report; answers the receipt {id}. The caller gets the ApiError. */
export function uploadClientLogs(report: unknown): Promise<{ id: unknown }> {
  return backendRequest<{ id: unknown }>("/app/logs", {
    method: "POST",
    body: report,
    auth: isLoggedIn(),
  });
}
