import { MESSAGE_TEXTS } from "./texts";

export interface Message {
  id: number;
  title: string;
  body: string;
  linkUrl: string;
  level: unknown;
  createdAt: unknown;
  read: boolean;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The server's list items as messages; items without a finite numeric id are dropped. */
export function normalizeMessages(
  items: unknown,
  locallyRead: ReadonlySet<number> = new Set(),
): Message[] {
  if (!Array.isArray(items)) return [];
  const out: Message[] = [];
  for (const item of items) {
    if (typeof item !== "object" || item === null) continue;
    const raw = item as Record<string, unknown>;
    if (typeof raw.id !== "number" || !Number.isFinite(raw.id)) continue;
    out.push({
      id: raw.id,
      title: text(raw.title),
      body: text(raw.body),
      linkUrl: text(raw.linkUrl),
      level: raw.level ?? "info",
      createdAt: raw.createdAt ?? "",
      read: raw.read === true || locallyRead.has(raw.id),
    });
  }
  return out;
}

/** A count from the server: finite and not negative, else the fallback. */
export function serverCount(value: unknown, fallback = 0): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : fallback;
}

export function messageExcerpt(body: string): string {
  const flat = body.replace(/\s+/g, " ").trim();
  return flat.length > 80 ? `${flat.slice(0, 80)}…` : flat;
}

export function formatMessageTime(createdAt: unknown, now: number = Date.now()): string {
  const source = typeof createdAt === "string" || typeof createdAt === "number" ? createdAt : "";
  if (source === "") return "";
  const date = new Date(source);
  if (Number.isNaN(date.getTime())) return String(source);
  const ago = now - date.getTime();
  if (ago >= 0 && ago < 60_000) return MESSAGE_TEXTS.justNow;
  if (ago >= 0 && ago < 3_600_000) return `${Math.floor(ago / 60_000)}${MESSAGE_TEXTS.minutesAgo}`;
  const two = (n: number) => String(n).padStart(2, "0");
  const hm = `${two(date.getHours())}:${two(date.getMinutes())}`;
  const today = new Date(now);
  if (
    date.getFullYear() === today.getFullYear() &&
    date.getMonth() === today.getMonth() &&
    date.getDate() === today.getDate()
  )
    return hm;
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${hm}`;
}
