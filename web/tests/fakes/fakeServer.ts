import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { ROUTE_MODULES } from "./routes";
import type { FakeRouteModule, RecordedRequest } from "./routeTypes";

export type { FakeContext, FakeRoute, FakeRouteModule, RecordedRequest } from "./routeTypes";

export interface FakeMakerServer {
  base: string;
  requests: RecordedRequest[];
  state: Record<string, Record<string, unknown>>;
  close: () => Promise<void>;
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

/**
 * The maker's API server, faked on 127.0.0.1 with a free port. Answers use the server's envelope
 * {code, data, msg}; every request is recorded. CORS is open so that pages on another local
 * origin can call it, as the real server allows the page's origins.
 */
export async function startFakeMakerServer(
  modules: FakeRouteModule[] = ROUTE_MODULES,
): Promise<FakeMakerServer> {
  const requests: RecordedRequest[] = [];
  const state: Record<string, Record<string, unknown>> = {};
  for (const m of modules) state[m.name] = m.initialState?.() ?? {};

  const server: Server = createServer(async (req, res) => {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type, Authorization, X-Device-Id");
    res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    if (req.method === "OPTIONS") {
      res.writeHead(204).end();
      return;
    }
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const recorded: RecordedRequest = {
      method: req.method ?? "GET",
      path: url.pathname,
      query: url.searchParams,
      headers: req.headers,
      body: await readBody(req),
    };
    requests.push(recorded);
    const json = (status: number, body: unknown) => {
      res.writeHead(status, { "Content-Type": "application/json; charset=utf-8" });
      res.end(typeof body === "string" ? body : JSON.stringify(body));
    };
    for (const m of modules) {
      for (const route of m.routes) {
        if (route.method !== recorded.method) continue;
        let match: RegExpMatchArray | null = null;
        if (typeof route.path === "string") {
          if (route.path !== recorded.path) continue;
        } else {
          match = recorded.path.match(route.path);
          if (!match) continue;
        }
        try {
          await route.handle(
            {
              req: recorded,
              res,
              state: state[m.name],
              states: state,
              json,
              ok: (data) => json(200, { code: 0, data, msg: "ok" }),
              fail: (code, msg, status = 200) => json(status, { code, data: null, msg }),
            },
            match,
          );
        } catch (error) {
          if (!res.headersSent) json(500, { code: 500, data: null, msg: String(error) });
        }
        return;
      }
    }
    json(404, { code: 404, data: null, msg: "not found" });
  });

  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    state,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
