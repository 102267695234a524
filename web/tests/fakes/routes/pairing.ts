import type { FakeRouteModule } from "../routeTypes";

export interface PairingFakeState {
  /** "ok", "noCode" (a ticket without a code), or "fail" (a failure envelope). */
  mode: "ok" | "noCode" | "fail";
  code: string;
  ticket: string;
  /** How long a code stays valid, from the moment it is issued. */
  validMs: number;
  /** The bodies of every pairing request, in order. */
  requests: Array<{ deviceId?: string; deviceName?: string; authorization: string }>;
}

export const initialPairingState = (): PairingFakeState => ({
  mode: "ok",
  code: "482913",
  ticket: "relay-ticket-1",
  validMs: 600_000,
  requests: [],
});

/** POST /api/v1/remote/pair: signed-in callers only; answers a one-time code and a relay ticket. */
export const pairingRoutes: FakeRouteModule = {
  name: "pairing",
  initialState: () => initialPairingState() as unknown as Record<string, unknown>,
  routes: [
    {
      method: "POST",
      path: "/api/v1/remote/pair",
      handle: (ctx) => {
        const s = ctx.state as unknown as PairingFakeState;
        const authorization = String(ctx.req.headers.authorization ?? "");
        const body = JSON.parse(ctx.req.body || "{}") as { deviceId?: string; deviceName?: string };
        s.requests.push({ ...body, authorization });
        if (!authorization.startsWith("Bearer ") || authorization.length <= 7)
          return ctx.fail(40101, "未登录", 401);
        if (s.mode === "fail") return ctx.fail(5001, "配对服务繁忙");
        const expiresAt = new Date(Date.now() + s.validMs).toISOString();
        const data: Record<string, unknown> = {
          ticket: s.ticket,
          expiresAt,
          deviceId: body.deviceId,
        };
        if (s.mode === "ok") data.code = s.code;
        ctx.ok(data);
      },
    },
  ],
};
