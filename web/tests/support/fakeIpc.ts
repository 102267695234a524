import type { KelboIpc } from "../../bridge/ipc";

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

/** An in-page stand-in for the host bridge, for unit tests: records calls and emits events. */
export function installFakeIpc(
  handlers: Record<string, Handler> = {},
  options: { check?: (command: string, args: Record<string, unknown>) => void } = {},
) {
  const calls: RecordedCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const ipc: KelboIpc = {
    async invoke(command, args = {}) {
      calls.push({ command, args });
      options.check?.(command, args);
      const handler = handlers[command];
      if (!handler) return null;
      return handler(args);
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return Promise.resolve(() => set.delete(handler));
    },
  };
  window.__KELBO_IPC__ = ipc;
  return {
    calls,
    emit(event: string, payload?: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    uninstall() {
      delete window.__KELBO_IPC__;
    },
  };
}
