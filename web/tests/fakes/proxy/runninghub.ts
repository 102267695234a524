// RunningHub, behind the proxy ("/api/v1/proxy/runninghub/...") or at its own origin
// ("/task/openapi/..."). The key travels in the body; a key other than `acceptedKey` is
// refused the way RunningHub refuses it, with a non-zero code and an APIKEY text.
import { scriptedModule, type Reply, type ScriptedCall, type ScriptedModule } from "./scripted";
import type { FetchHandler } from "./proxyRouter";
import { withSignal } from "./fetchStandIn";

export const RH_DIRECT_PREFIX = "/task/openapi";

export interface RunningHubFake extends ScriptedModule {
  acceptedKey: string;
  /** The handler for RunningHub's own origin (direct mode). */
  direct: FetchHandler;
  statuses: (...r: Reply[]) => void;
  keyOf: (call: ScriptedCall) => string;
}

const ok = (data: unknown): Reply => ({ body: { code: 0, msg: "success", data } });

export function runningHubFake(acceptedKey: string): RunningHubFake {
  let n = 0;
  const keyOf = (c: ScriptedCall): string =>
    String(c.json?.apiKey ?? c.json?.apikey ?? c.form?.get("apiKey") ?? "");
  const guarded =
    (reply: Reply): Reply =>
    (call, m) =>
      keyOf(call) !== acceptedKey
        ? { body: { code: 412, msg: "APIKEY_INVALID", data: null } }
        : typeof reply === "function"
          ? reply(call, m)
          : reply;
  const m = scriptedModule(
    [
      {
        method: "POST",
        path: /^\/create$/,
        replies: [guarded(() => ok({ taskId: `rh-${++n}` }) as never)],
      },
      { method: "POST", path: /^\/status$/, replies: [guarded(ok("SUCCESS"))] },
      {
        method: "POST",
        path: /^\/outputs$/,
        replies: [
          guarded(
            ok([
              { fileUrl: "https://rh.example/out.png" },
              { fileUrl: "https://rh.example/2.png" },
            ]),
          ),
        ],
      },
      { method: "POST", path: /^\/cancel$/, replies: [guarded(ok(null))] },
      {
        method: "POST",
        path: /^\/upload$/,
        replies: [
          guarded(
            (call) =>
              ok({
                fileName: `api/${(call.form?.get("file") as File | null)?.name ?? "x"}`,
              }) as never,
          ),
        ],
      },
      {
        method: "POST",
        path: /^\/accountStatus$/,
        replies: [guarded(ok({ remainCoins: "12.5", currency: "RH币" }))],
      },
    ],
    false,
  );
  const direct: FetchHandler = (req) => {
    const url = new URL(req.url);
    if (!url.pathname.startsWith(RH_DIRECT_PREFIX)) {
      return new Response("{}", { status: 404 });
    }
    url.pathname = url.pathname.slice(RH_DIRECT_PREFIX.length);
    return m.handle(withSignal(new Request(url, req), req.signal));
  };
  return Object.assign(m, {
    acceptedKey,
    direct,
    keyOf,
    statuses: (...r: Reply[]) => void (m.routes[1].replies = r.map(guarded)),
  });
}

export { ok as rhOk };
