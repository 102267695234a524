// The small text formats of the media views, the properties dialog and a running node's clock.

const two = (n: number) => String(n).padStart(2, "0");

/** The waveform player's clock: m:ss, "0:00" for anything not above 0. */
export function formatPlayTime(seconds: number): string {
  if (!(seconds > 0)) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${two(whole % 60)}`;
}

/** The video player's clock: m:ss; non-finite and negative values read as 0. */
export function formatVideoTime(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

/** A running node's elapsed time: "1h 02m", "3m 05s", "07s". */
export function formatElapsed(ms: number | null | undefined): string {
  const value = typeof ms === "number" && Number.isFinite(ms) && ms > 0 ? ms : 0;
  const s = Math.floor(value / 1000);
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  if (hours >= 1) return `${hours}h ${two(minutes)}m`;
  if (minutes >= 1) return `${minutes}m ${two(s % 60)}s`;
  return `${two(s)}s`;
}

/** Local date and time as "2025-03-07 09:05:02"; empty for a time that is not above 0. */
export function formatDateTime(ms: number | null | undefined): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms <= 0) return "";
  const d = new Date(ms);
  const date = `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  return `${date} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

/** A file size in B, KB, MB (one decimal) or GB (two); empty for what is not a size. */
export function formatFileSize(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}
