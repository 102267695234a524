import { capture } from "./logStore";
import { LOG_TEXTS } from "./logTexts";

declare global {
  interface Window {
    /** Set by the desktop shell when it loaded the page again after its web process ended. */
    __KELBO_PAGE_RESTORED__?: unknown;
  }
}

/**
 * The desktop shell loads the page again after the web view's process ended and says why before
 * the page's scripts run; the ending itself left no trace in the page, so it is logged here.
 */
export function logPageRestored(): void {
  if (typeof window === "undefined") return;
  const reason = window.__KELBO_PAGE_RESTORED__;
  if (typeof reason !== "string") return;
  capture({ source: "shell", level: "warn", message: LOG_TEXTS.pageRestored, extra: { reason } });
}
