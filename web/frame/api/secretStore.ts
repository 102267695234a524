/**
 * The desktop's secrets at rest: the operating system's secret store, through the native
 * commands secret_get {key} -> string | null, secret_set {key, value}, secret_delete {key}.
 *
 * One layer for every page secret (sign-in tokens, provider keys): it knows whether the store
 * answers, sends every write in the order it was made, and tells each user once when the store
 * turns out to be missing, so that each can say so in its own words.
 */
import { invoke } from "../../bridge/ipc";
import { isDesktopMode } from "../runMode";

export type SecretState = "loading" | "ready" | "unavailable";

interface Layer {
  desktop: boolean;
  state: SecretState;
  writes: Promise<void>;
  listeners: Set<() => void>;
}

const layer: Layer = {
  desktop: isDesktopMode,
  state: "loading",
  writes: Promise.resolve(),
  listeners: new Set(),
};

/**
 * Longer than the shell's own bound on a keyring call (20 s): a call still unanswered by then
 * (a keyring waiting on a prompt this display cannot show) counts as the store being missing,
 * and the writes after it are not held behind it.
 */
export const SECRET_CALL_MS = 25_000;

function answered<T>(call: Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const silent = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error("secret store did not answer")), SECRET_CALL_MS);
  });
  return Promise.race([call, silent]).finally(() => clearTimeout(timer));
}

/** Whether secrets go to the secret store (desktop) rather than to local storage. */
export const usesSecretStore = (): boolean => layer.desktop;
export const secretState = (): SecretState => layer.state;

function markUnavailable(): void {
  if (layer.state === "unavailable") return;
  layer.state = "unavailable";
  for (const listener of [...layer.listeners]) {
    try {
      listener();
    } catch {
      // one user's notice must not keep the others from theirs
    }
  }
}

/** Called once when the secret store turns out to be missing. Answers the removal. */
function onSecretsUnavailable(listener: () => void): () => void {
  layer.listeners.add(listener);
  return () => layer.listeners.delete(listener);
}

/** One secret, or null when there is none or the store does not answer (then marked missing). */
export async function readSecret(key: string): Promise<string | null> {
  if (layer.state === "unavailable") return null;
  try {
    const value = await answered(invoke<unknown>("secret_get", { key }));
    if (layer.state === "loading") layer.state = "ready";
    return typeof value === "string" && value ? value : null;
  } catch {
    markUnavailable();
    return null;
  }
}

/**
 * Queues a write (an empty value deletes the secret) behind every earlier one; resolves true
 * once the store holds exactly this value, false when the store is missing.
 */
export function writeSecret(key: string, value: string): Promise<boolean> {
  const done = layer.writes.then(async () => {
    if (layer.state === "unavailable") return false;
    try {
      if (value) await answered(invoke("secret_set", { key, value }));
      else await answered(invoke("secret_delete", { key }));
      return true;
    } catch {
      markUnavailable();
      return false;
    }
  });
  layer.writes = done.then(() => {});
  return done;
}

/** Resolves once every write issued so far has been answered. */
export function flushSecretWrites(): Promise<void> {
  return layer.writes;
}

/** Tests only: start over as a fresh page in the given mode (listeners stay registered). */
export function resetSecretStoreForTests(desktop: boolean): void {
  layer.desktop = desktop;
  layer.state = "loading";
  layer.writes = Promise.resolve();
}

/**
 * The secrets one user keeps in memory and writes through to the store: the values in use, a
 * single load at boot, and the one-time notice that they will not outlast the program when the
 * store is missing.
 */
export interface SecretMemory<K extends string = string> {
  readonly memory: Map<K, string>;
  /** Who tells the user that the values will not be remembered (a toast). */
  setNotice(notice: () => void): void;
  sayNotRememberedOnce(): void;
  /** Runs `load` the first time only; later calls answer the first one's promise. */
  loadOnce(load: () => Promise<void>): Promise<void>;
  /**
   * Takes a stored value unless one was set meanwhile (a value set while the store was being
   * read is newer). True when it was taken.
   */
  adopt(key: K, value: string): boolean;
  /**
   * Sets a value (empty forgets it). True when it changed and the store can take it, so the
   * caller should write through; when the store is missing a new value brings the notice instead.
   */
  remember(key: K, value: string): boolean;
  /** Tests only: forget the values, the load and the notice shown. */
  reset(): void;
}

export function secretMemory<K extends string = string>(): SecretMemory<K> {
  const memory = new Map<K, string>();
  let loaded: Promise<void> | null = null;
  let noticeShown = false;
  let onNotRemembered: (() => void) | null = null;
  const sayNotRememberedOnce = (): void => {
    if (noticeShown) return;
    noticeShown = true;
    try {
      onNotRemembered?.();
    } catch {
      // a failing notice must not break the save that brought it
    }
  };
  onSecretsUnavailable(() => {
    if (memory.size > 0) sayNotRememberedOnce();
  });
  return {
    memory,
    setNotice: (notice) => {
      onNotRemembered = notice;
    },
    sayNotRememberedOnce,
    loadOnce: (load) => (loaded ??= load()),
    adopt(key, value) {
      if (!value || memory.has(key)) return false;
      memory.set(key, value);
      return true;
    },
    remember(key, value) {
      const before = memory.get(key) ?? "";
      if (value) memory.set(key, value);
      else memory.delete(key);
      if (before === value) return false;
      if (layer.state === "unavailable") {
        if (value) sayNotRememberedOnce();
        return false;
      }
      return true;
    },
    reset() {
      memory.clear();
      loaded = null;
      noticeShown = false;
    },
  };
}
