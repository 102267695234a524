// Unit tests only: a fetch stand-in that records requests and answers through a route.
import { vi } from "vitest";

export interface SeenRequest {
  url: string;
  path: string;
  query: URLSearchParams;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type FakeReply = { status?: number; body?: unknown; raw?: string } | "throw";

export const okReply = (data: unknown = null): FakeReply => ({
  body: { code: 0, data, msg: "ok" },
});

export function installFakeFetch(
  route: (req: SeenRequest) => FakeReply | Promise<FakeReply>,
): SeenRequest[] {
  const seen: SeenRequest[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const parsed = new URL(url);
    const req: SeenRequest = {
      url,
      path: parsed.pathname.replace(/^\/api\/v1/, ""),
      query: parsed.searchParams,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: typeof init.body === "string" ? JSON.parse(init.body) : init.body,
    };
    seen.push(req);
    const reply = await route(req);
    if (reply === "throw") throw new TypeError("Failed to fetch");
    return new Response(reply.raw ?? JSON.stringify(reply.body ?? {}), {
      status: reply.status ?? 200,
    });
  });
  return seen;
}
