// Unit tests only: a Fetch handler installed as the page's fetch.
import { vi } from "vitest";
import type { FetchHandler } from "./proxyRouter";

export function installFetchHandler(handler: FetchHandler): void {
  vi.stubGlobal("fetch", async (input: RequestInfo | URL, init?: RequestInit) =>
    handler(new Request(input, init)),
  );
}
