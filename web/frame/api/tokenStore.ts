/**
 * Where the two sign-in tokens live.
 *
 * Desktop: in the operating system's secret store, through the native commands
 *   secret_get {key} -> string | null, secret_set {key, value}, secret_delete {key};
 * read into memory once at boot (`loadStoredTokens`) and written through on every change, so
 * the web view's local storage never holds them. Without a secret service the tokens are kept
 * in memory for this session only, and the user is told once.
 *
 * Phone and plain browser: the page has nothing better than local storage.
 */
import { invoke } from "../../bridge/ipc";
import { isDesktopMode } from "../runMode";
import { readText, removeKey, writeText } from "../storage";

export const AUTH_TOKEN_KEY = "varneAuthToken";
export const REFRESH_TOKEN_KEY = "varneRefreshToken";
const TOKEN_KEYS = [AUTH_TOKEN_KEY, REFRESH_TOKEN_KEY] as const;
type TokenKey = (typeof TOKEN_KEYS)[number];

type SecretState = "loading" | "ready" | "unavailable";

interface Backend {
  desktop: boolean;
  memory: Map<TokenKey, string>;
  secrets: SecretState;
  loaded: Promise<void> | null;
  writes: Promise<void>;
  noticeShown: boolean;
  onNotRemembered: (() => void) | null;
}

const backend: Backend = {
  desktop: isDesktopMode,
  memory: new Map(),
  secrets: "loading",
  loaded: null,
  writes: Promise.resolve(),
  noticeShown: false,
  onNotRemembered: null,
};

/** Who tells the user that sign-in will not be remembered (the account store's toast). */
export function setNotRememberedNotice(notice: () => void): void {
  backend.onNotRemembered = notice;
}

function sayNotRememberedOnce(): void {
  if (backend.noticeShown) return;
  backend.noticeShown = true;
  try {
    backend.onNotRemembered?.();
  } catch {
    // a failing notice must not break sign-in
  }
}

function markUnavailable(): void {
  backend.secrets = "unavailable";
  if (TOKEN_KEYS.some((key) => backend.memory.get(key))) sayNotRememberedOnce();
}

/**
 * Desktop: reads both tokens from the secret store once. Tokens an earlier version left in
 * local storage are taken over when the secret store has none, and removed from local storage
 * in every case. Never fails; a second call answers the first one's promise.
 */
export function loadStoredTokens(): Promise<void> {
  if (!backend.desktop) return Promise.resolve();
  backend.loaded ??= (async () => {
    const leftovers = new Map<TokenKey, string>();
    for (const key of TOKEN_KEYS) {
      const old = readText(key);
      if (old) leftovers.set(key, old);
      removeKey(key);
    }
    try {
      for (const key of TOKEN_KEYS) {
        const value = await invoke<unknown>("secret_get", { key });
        // A token set while the store was being read is newer than the stored one.
        if (!backend.memory.has(key) && typeof value === "string" && value) {
          backend.memory.set(key, value);
        }
      }
      backend.secrets = "ready";
    } catch {
      backend.secrets = "unavailable";
    }
    let adopted = false;
    for (const [key, value] of leftovers) {
      if (!backend.memory.has(key)) {
        backend.memory.set(key, value);
        adopted = true;
      }
    }
    if (backend.secrets === "unavailable") markUnavailable();
    else if (adopted) for (const [key] of leftovers) writeThrough(key);
  })();
  return backend.loaded;
}

function writeThrough(key: TokenKey): void {
  if (backend.secrets === "unavailable") return;
  // Writes go out in order, so a sign-out right after a sign-in leaves nothing behind.
  backend.writes = backend.writes.then(async () => {
    if (backend.secrets === "unavailable") return;
    const value = backend.memory.get(key) ?? "";
    try {
      if (value) await invoke("secret_set", { key, value });
      else await invoke("secret_delete", { key });
    } catch {
      markUnavailable();
    }
  });
}

export function readToken(key: TokenKey): string {
  if (backend.desktop) return backend.memory.get(key) ?? "";
  return readText(key) ?? "";
}

/** Stores a token; an empty value removes it. */
export function writeToken(key: TokenKey, value: string): void {
  if (!backend.desktop) {
    if (value) writeText(key, value);
    else removeKey(key);
    return;
  }
  const before = backend.memory.get(key) ?? "";
  if (value) backend.memory.set(key, value);
  else backend.memory.delete(key);
  if (before === value) return;
  if (backend.secrets === "unavailable") {
    if (value) sayNotRememberedOnce();
    return;
  }
  writeThrough(key);
}

/** Resolves once every write-through issued so far has been answered. */
export function flushTokenWrites(): Promise<void> {
  return backend.writes;
}

/** Tests only: start over as a fresh page in the given mode. */
export function resetTokenStoreForTests(desktop: boolean): void {
  backend.desktop = desktop;
  backend.memory = new Map();
  backend.secrets = "loading";
  backend.loaded = null;
  backend.writes = Promise.resolve();
  backend.noticeShown = false;
}
