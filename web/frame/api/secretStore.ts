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
export function onSecretsUnavailable(listener: () => void): () => void {
  layer.listeners.add(listener);
  return () => layer.listeners.delete(listener);
}

/** One secret, or null when there is none or the store does not answer (then marked missing). */
export async function readSecret(key: string): Promise<string | null> {
  if (layer.state === "unavailable") return null;
  try {
    const value = await invoke<unknown>("secret_get", { key });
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
      if (value) await invoke("secret_set", { key, value });
      else await invoke("secret_delete", { key });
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
