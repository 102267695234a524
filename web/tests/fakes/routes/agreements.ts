import type { FakeRoute } from "../routeTypes";
import { accountState, applySwitches, parseBody } from "./accountState";

export const agreementRoutes: FakeRoute[] = [
  {
    method: "GET",
    path: "/api/v1/agreements",
    handle: async (ctx) => {
      if (await applySwitches(ctx)) return;
      const s = accountState(ctx);
      if (s.agreementsMode === "http500") return ctx.json(500, "oops");
      if (s.agreementsMode === "code1") return ctx.fail(1, "协议服务维护中");
      ctx.ok({ items: s.agreements });
    },
  },
  {
    method: "POST",
    path: "/api/v1/agreements/consent",
    handle: async (ctx) => {
      if (await applySwitches(ctx)) return;
      const s = accountState(ctx);
      const items = parseBody(ctx).items;
      s.consents.push({
        deviceId: String(ctx.req.headers["x-device-id"] ?? ""),
        auth: String(ctx.req.headers.authorization ?? ""),
        items,
      });
      ctx.ok({ recorded: Array.isArray(items) ? items.length : 0 });
    },
  },
];
