import { readJSON, removeKey, writeJSON } from "../storage";
import { AUTH_TOKEN_KEY, readToken, REFRESH_TOKEN_KEY, writeToken } from "./tokenStore";

const SESSION_KEY = "varneSession";

export interface SessionUser {
  id?: number | string;
  publicId?: string;
  email?: string;
  nickname?: string;
  avatarUrl?: string;
}

export interface SessionRecord {
  user?: SessionUser | null;
  device?: unknown;
  savedAt?: number;
  [key: string]: unknown;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function readSession(): SessionRecord | null {
  return readJSON<SessionRecord | null>(SESSION_KEY, null, isObject);
}

/** Merges the patch over the stored record, stamps `savedAt` and stores it (a failed write is ignored). */
export function saveSession(patch: Partial<SessionRecord>): SessionRecord {
  const merged: SessionRecord = { ...(readSession() ?? {}), ...patch, savedAt: Date.now() };
  writeJSON(SESSION_KEY, merged);
  return merged;
}

export function getAuthToken(): string {
  return readToken(AUTH_TOKEN_KEY);
}

export function setAuthToken(token: string | null | undefined): void {
  writeToken(AUTH_TOKEN_KEY, token ?? "");
}

export function getRefreshToken(): string {
  return readToken(REFRESH_TOKEN_KEY);
}

export function setRefreshToken(token: string | null | undefined): void {
  writeToken(REFRESH_TOKEN_KEY, token ?? "");
}

export function isLoggedIn(): boolean {
  return getAuthToken() !== "";
}

export function clearSession(): void {
  setAuthToken("");
  setRefreshToken("");
  removeKey(SESSION_KEY);
}
