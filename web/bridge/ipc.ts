/**
 * The page side of the host bridge.
 *
 * The native host injects `window.__KELBO_IPC__` before any page script runs:
 *   invoke(command: string, args?: object) -> Promise<unknown>
 *       rejected with a plain string (never an object);
 *       command is a native command name ("resources_boot_ok") or a plugin key
 *       "plugin:<plugin>|<command>" with NAMED arguments.
 *   listen(event: string, handler: (payload: unknown) => void)
 *       -> unlisten function, or a Promise of one.
 * Binary data travels as ArrayBuffer (answers) and Uint8Array (arguments), never Base64.
 */

export type Unlisten = () => void;

export interface KelboIpc {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
}

declare global {
  interface Window {
    __KELBO_IPC__?: KelboIpc;
  }
}

function getIpc(): KelboIpc | undefined {
  if (typeof window === "undefined") return undefined;
  const ipc = window.__KELBO_IPC__;
  return ipc && typeof ipc.invoke === "function" ? ipc : undefined;
}

export function hasBridge(): boolean {
  return getIpc() !== undefined;
}

function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

/** Calls a native command or plugin command; rejects with an Error whose message is the host's text. */
export async function invoke<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
): Promise<T> {
  const ipc = getIpc();
  if (!ipc) throw new Error("page bridge unavailable");
  try {
    return (await ipc.invoke(command, args ?? {})) as T;
  } catch (reason) {
    throw new Error(errorText(reason));
  }
}

/** Listens for an app event; resolves to the unlisten function once the host has registered it. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<Unlisten> {
  const ipc = getIpc();
  if (!ipc) throw new Error("page bridge unavailable");
  const unlisten = await ipc.listen(event, (payload) => handler(payload as T));
  return typeof unlisten === "function" ? unlisten : () => {};
}
