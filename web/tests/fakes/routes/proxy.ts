import type { FakeContext, FakeRoute, FakeRouteModule } from "../routeTypes";
import { createProxyRouter, type ProxyRouter } from "../proxy/proxyRouter";
import { providerFakes, type ProviderSwitches } from "../proxy/providers";

export interface ProxyFakeState {
  router: ProxyRouter;
  switches: Record<string, ProviderSwitches>;
}

export function initialProxyState(): ProxyFakeState {
  const switches: Record<string, ProviderSwitches> = {};
  return { router: createProxyRouter(providerFakes(switches)), switches };
}

// The node:http side of the router: the recorded request becomes a Fetch Request, and the
// handler's Response is written back.
async function forward({ req, res, state }: FakeContext): Promise<void> {
  const { router } = state as unknown as ProxyFakeState;
  const headers = new Headers();
  for (const [k, v] of Object.entries(req.headers)) {
    if (typeof v === "string") headers.set(k, v);
  }
  const query = req.query.toString();
  // The caller's host, so that an answer can point back at this server's own files.
  const host = typeof req.headers.host === "string" ? req.headers.host : "127.0.0.1";
  const request = new Request(`http://${host}${req.path}${query ? `?${query}` : ""}`, {
    method: req.method,
    headers,
    body: req.method === "GET" || req.method === "HEAD" ? undefined : req.body,
  });
  const answer = await router.handle(request);
  res.writeHead(answer.status, Object.fromEntries(answer.headers));
  res.end(Buffer.from(await answer.arrayBuffer()));
}

const PROXY = /^\/api\/v1\/proxy\//;

/** Every method under /api/v1/proxy/. */
export const proxyRoutes: FakeRouteModule = {
  name: "proxy",
  initialState: () => initialProxyState() as unknown as Record<string, unknown>,
  routes: ["GET", "POST", "PUT", "DELETE"].map((method): FakeRoute => ({
    method,
    path: PROXY,
    handle: (ctx) => forward(ctx),
  })),
};
