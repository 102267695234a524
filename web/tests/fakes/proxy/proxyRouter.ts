// The maker's provider proxy, faked: "/api/v1/proxy/<provider><path>" goes to one module per
// provider. Every fake is a Fetch Request -> Response handler, so the same module serves the
// node:http server of the browser and real-program tests and the fetch stand-in of unit tests.

export type FetchHandler = (req: Request) => Promise<Response> | Response;

export interface ProxiedRequest {
  provider: string;
  path: string;
  method: string;
  authorization: string | null;
  deviceId: string | null;
  body: string;
  /** When the request came in (the page's clock), for tests of the order and spacing of calls. */
  at: number;
}

export interface ProxyRouter {
  requests: ProxiedRequest[];
  handle: FetchHandler;
}

const PROXY_PATH = /^\/api\/v1\/proxy\/([^/]+)(\/.*)?$/;

export const jsonResponse = (status: number, body: unknown): Response =>
  new Response(typeof body === "string" ? body : JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json; charset=utf-8" },
  });

export function createProxyRouter(modules: Record<string, FetchHandler>): ProxyRouter {
  const requests: ProxiedRequest[] = [];
  return {
    requests,
    handle: async (req) => {
      const url = new URL(req.url);
      const m = PROXY_PATH.exec(url.pathname);
      if (!m) return jsonResponse(404, { code: 404, msg: "not found" });
      const [, provider, path = "/"] = m;
      requests.push({
        provider,
        path: path + url.search,
        method: req.method,
        authorization: req.headers.get("authorization"),
        deviceId: req.headers.get("x-device-id"),
        body: await req.clone().text(),
        at: Date.now(),
      });
      const module = modules[provider];
      if (!module) return jsonResponse(404, { code: 404, msg: `no proxy route ${provider}` });
      return module(req);
    },
  };
}
