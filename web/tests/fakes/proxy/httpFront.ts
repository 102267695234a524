// A Fetch handler served on 127.0.0.1 over node:http, with open CORS, for browser tests that
// call a provider at its own origin. Preflights are answered here and recorded.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import type { FetchHandler } from "./proxyRouter";

export interface HttpFront {
  base: string;
  preflights: Array<{ path: string; method: string | null; headers: string | null }>;
  close: () => Promise<void>;
}

export async function startHttpFront(handler: FetchHandler): Promise<HttpFront> {
  const preflights: HttpFront["preflights"] = [];
  const server: Server = createServer(async (req, res) => {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type");
    res.setHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
    if (req.method === "OPTIONS") {
      preflights.push({
        path: req.url ?? "",
        method: (req.headers["access-control-request-method"] as string) ?? null,
        headers: (req.headers["access-control-request-headers"] as string) ?? null,
      });
      res.writeHead(204).end();
      return;
    }
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    const headers = new Headers();
    for (const [k, v] of Object.entries(req.headers)) if (typeof v === "string") headers.set(k, v);
    try {
      const answer = await handler(
        new Request(`http://127.0.0.1${req.url}`, {
          method: req.method,
          headers,
          body: req.method === "GET" || req.method === "HEAD" ? undefined : Buffer.concat(chunks),
        }),
      );
      res.writeHead(answer.status, Object.fromEntries(answer.headers));
      res.end(Buffer.from(await answer.arrayBuffer()));
    } catch {
      res.destroy();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    base: `http://127.0.0.1:${port}`,
    preflights,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
