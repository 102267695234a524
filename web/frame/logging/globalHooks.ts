import { logError } from "./logStore";
import { LOG_TEXTS } from "./logTexts";

let installed = false;

export function installGlobalErrorHooks(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener("error", (event: ErrorEvent) => {
    try {
      if (/resizeobserver loop/i.test(String(event.message ?? ""))) return;
      logError("ui", event.error ?? (event.message || LOG_TEXTS.uncaught), {
        kind: "window.onerror",
        filename: event.filename,
        lineno: event.lineno,
        colno: event.colno,
      });
    } catch {
      // the hook never throws
    }
  });
  window.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    try {
      const reason: unknown = event.reason;
      if (
        reason &&
        typeof reason === "object" &&
        (reason as { name?: unknown }).name === "AbortError"
      ) {
        return;
      }
      const value =
        reason instanceof Error
          ? reason
          : reason === undefined || reason === null || reason === ""
            ? LOG_TEXTS.unhandledRejection
            : String(reason);
      logError("ui", value, { kind: "unhandledrejection" });
    } catch {
      // the hook never throws
    }
  });
}
