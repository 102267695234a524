import { backendRequest } from "../api/backendRequest";

export interface MessagePage {
  items?: unknown;
  hasMore?: unknown;
  unread?: unknown;
}

export interface UnreadCount {
  unread?: unknown;
  latestId?: unknown;
}

/** 0 or a value that is not a number becomes 20, a negative value 1. */
export function messageLimit(limit: unknown): number {
  const n = typeof limit === "number" ? limit : Number(limit);
  if (!Number.isFinite(n) || n === 0) return 20;
  return n < 0 ? 1 : Math.floor(n);
}

export function fetchMessages(limit: unknown = 20, beforeId?: number): Promise<MessagePage | null> {
  const query = new URLSearchParams({ limit: String(messageLimit(limit)) });
  if (beforeId !== undefined) query.set("beforeId", String(beforeId));
  return backendRequest<MessagePage | null>(`/me/messages?${query}`, { background: true });
}

export function fetchUnreadCount(): Promise<UnreadCount | null> {
  return backendRequest<UnreadCount | null>("/me/messages/unread-count", { background: true });
}

export function markMessagesRead(
  which: { all: true } | { ids: number[] },
): Promise<{ unread?: unknown } | null> {
  return backendRequest<{ unread?: unknown } | null>("/me/messages/read", {
    method: "POST",
    body: which,
    background: true,
  });
}
