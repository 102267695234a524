// AutoDL's container ("autodl-api": instances and wallet) and application ("autodl-app")
// instance APIs behind the proxy. The developer token travels raw in Authorization. Either list
// can be made to fail; power switches change the record; snapshots carry service ports.
import { jsonResponse, type FetchHandler } from "./proxyRouter";

type Rec = Record<string, unknown>;

export interface AutoDlFakeState {
  token: string;
  pro: Rec[];
  app: Rec[];
  /** A failing list answers this status instead. */
  failPro: number | null;
  failApp: number | null;
  /** Snapshot fields by instance uuid (service_<port>_domain ...). */
  snapshots: Record<string, Rec>;
  wallet: Rec;
  powered: Array<{ id: string; on: boolean; route: string }>;
  calls: Array<{ route: string; method: string; path: string }>;
}

export interface AutoDlCloudFake {
  api: FetchHandler;
  app: FetchHandler;
  state: AutoDlFakeState;
}

export function autodlCloudFake(init: Partial<AutoDlFakeState> = {}): AutoDlCloudFake {
  const state: AutoDlFakeState = {
    token: "adl-dev-token",
    pro: [],
    app: [],
    failPro: null,
    failApp: null,
    snapshots: {},
    wallet: { assets: 123456, voucher_balance: 0 },
    powered: [],
    calls: [],
    ...init,
  };
  const ok = (data: unknown) => jsonResponse(200, { code: "Success", data });
  const route =
    (name: "autodl-api" | "autodl-app"): FetchHandler =>
    async (req) => {
      const url = new URL(req.url);
      const path = url.pathname.replace(/^\/api\/v1\/proxy\/[^/]+/, "");
      state.calls.push({ route: name, method: req.method, path });
      if (req.headers.get("authorization") !== state.token)
        return jsonResponse(401, { code: "AuthorizeFailed", msg: "token invalid" });
      const base =
        name === "autodl-api" ? "/api/v1/dev/instance/pro" : "/api/v1/adl_dev/dev/instance/pro";
      const list = name === "autodl-api" ? state.pro : state.app;
      const fail = name === "autodl-api" ? state.failPro : state.failApp;
      let body: Rec = {};
      try {
        body = req.method === "POST" ? ((await req.json()) as Rec) : {};
      } catch {
        body = {};
      }
      if (name === "autodl-api" && path === "/api/v1/dev/wallet/balance") return ok(state.wallet);
      if (path === `${base}/list`) {
        if (fail) return jsonResponse(fail, { code: "Error", msg: "list failed" });
        return ok({ list });
      }
      if (path === `${base}/power_on` || path === `${base}/power_off`) {
        const on = path.endsWith("power_on");
        const inst = list.find((i) => i.uuid === body.instance_uuid);
        if (!inst) return jsonResponse(200, { code: "NotFound", msg: "instance not found" });
        state.powered.push({ id: String(body.instance_uuid), on, route: name });
        inst.status = on ? "running" : "shutdown";
        return ok(null);
      }
      if (path === `${base}/snapshot`) {
        const id = url.searchParams.get("instance_uuid") ?? "";
        return ok(state.snapshots[id] ?? {});
      }
      return jsonResponse(404, { code: "NotFound", msg: `no route ${path}` });
    };
  return { api: route("autodl-api"), app: route("autodl-app"), state };
}
