// Unit tests only: a Fetch handler installed as the page's fetch.
import { vi } from "vitest";
import type { FetchHandler } from "./proxyRouter";

export function installFetchHandler(handler: FetchHandler): void {
  vi.stubGlobal("fetch", async (input: RequestInfo | URL, init?: RequestInit) => {
    const req = new Request(input, init);
    // Node's Request follows the caller's signal through a weak reference to its own
    // controller: after a garbage collection the caller's abort no longer reaches it, and a
    // fake that waits for the abort waits for good. The handler sees the caller's own signal.
    return handler(
      withSignal(req, init?.signal ?? (input instanceof Request ? input.signal : null)),
    );
  });
}

/** The request with `signal` as its own, read by whoever holds the request. */
export function withSignal(req: Request, signal: AbortSignal | null | undefined): Request {
  if (signal) Object.defineProperty(req, "signal", { value: signal });
  return req;
}
