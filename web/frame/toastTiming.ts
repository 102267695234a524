// How long the one toast stays: long enough to be read. A refusal or a warning is a sentence or
// two; shown for a fixed two seconds it was gone before a user had read half of it. Every toast
// also goes to the log (settings → 日志), where a line that went by can be found again.
import { capture } from "./logging/logStore";

const LEAST_MS = 6000;
// About seven Chinese characters a second, read with care, plus a glance to find the line.
const PER_CHARACTER_MS = 150;
const GLANCE_MS = 1500;
const MOST_MS = 30000;

const TOAST_LOG_SOURCE = "toast";

/** How long a toast of this text stays on screen unless it is closed. */
export function toastDuration(text: string): number {
  const reading = GLANCE_MS + [...text].length * PER_CHARACTER_MS;
  return Math.min(MOST_MS, Math.max(LEAST_MS, reading));
}

// The log's ring is shared with the errors a report needs: a line said again and again (a "已保存"
// after every save) is kept once.
let lastLogged: string | null = null;

/** Keeps the line in the log so it can be read again after it is gone. */
export function logToast(text: string): void {
  if (text === lastLogged) return;
  lastLogged = text;
  capture({ source: TOAST_LOG_SOURCE, level: "info", message: text });
}
