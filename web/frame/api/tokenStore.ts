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
import { readText, removeKey, writeText } from "../storage";
import {
  flushSecretWrites,
  readSecret,
  resetSecretStoreForTests,
  secretMemory,
  secretState,
  usesSecretStore,
  writeSecret,
} from "./secretStore";

export const AUTH_TOKEN_KEY = "varneAuthToken";
export const REFRESH_TOKEN_KEY = "varneRefreshToken";
const TOKEN_KEYS = [AUTH_TOKEN_KEY, REFRESH_TOKEN_KEY] as const;
type TokenKey = (typeof TOKEN_KEYS)[number];

const tokens = secretMemory<TokenKey>();

/** The tokens, to be masked wherever they would be logged, kept or shown. */
export const tokenSecrets = () => TOKEN_KEYS.map((key) => readToken(key));

/** Who tells the user that sign-in will not be remembered (the account store's toast). */
export function setNotRememberedNotice(notice: () => void): void {
  tokens.setNotice(notice);
}

/**
 * Desktop: reads both tokens from the secret store once. Tokens an earlier version left in
 * local storage are taken over when the secret store has none, and removed from local storage
 * in every case. Never fails; a second call answers the first one's promise.
 */
export function loadStoredTokens(): Promise<void> {
  if (!usesSecretStore()) return Promise.resolve();
  return tokens.loadOnce(async () => {
    const leftovers = new Map<TokenKey, string>();
    for (const key of TOKEN_KEYS) {
      const old = readText(key);
      if (old) leftovers.set(key, old);
      removeKey(key);
    }
    for (const key of TOKEN_KEYS) tokens.adopt(key, (await readSecret(key)) ?? "");
    const adopted = [...leftovers].filter(([key, value]) => tokens.adopt(key, value));
    if (secretState() === "unavailable") {
      if (adopted.length > 0) tokens.sayNotRememberedOnce();
    } else for (const [key] of adopted) writeThrough(key);
  });
}

function writeThrough(key: TokenKey): void {
  // Writes go out in order, so a sign-out right after a sign-in leaves nothing behind.
  void writeSecret(key, tokens.memory.get(key) ?? "");
}

export function readToken(key: TokenKey): string {
  if (usesSecretStore()) return tokens.memory.get(key) ?? "";
  return readText(key) ?? "";
}

/** Stores a token; an empty value removes it. */
export function writeToken(key: TokenKey, value: string): void {
  if (!usesSecretStore()) {
    if (value) writeText(key, value);
    else removeKey(key);
    return;
  }
  if (tokens.remember(key, value)) writeThrough(key);
}

/** Resolves once every write-through issued so far has been answered. */
export function flushTokenWrites(): Promise<void> {
  return flushSecretWrites();
}

/** Tests only: start over as a fresh page in the given mode. */
export function resetTokenStoreForTests(desktop: boolean): void {
  resetSecretStoreForTests(desktop);
  tokens.reset();
}
