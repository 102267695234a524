import type { FakeRoute } from "../routeTypes";
import { accountState, applySwitches, authUser, parseBody } from "./accountState";

export const messageRoutes: FakeRoute[] = [
  {
    method: "GET",
    path: "/api/v1/me/messages/unread-count",
    handle: async (ctx) => {
      if (await applySwitches(ctx)) return;
      const user = authUser(ctx);
      if (!user) return;
      const list = accountState(ctx).messages[user.id] ?? [];
      ctx.ok({ unread: list.filter((m) => !m.read).length, latestId: list[0]?.id ?? 0 });
    },
  },
  {
    method: "GET",
    path: "/api/v1/me/messages",
    handle: async (ctx) => {
      if (await applySwitches(ctx)) return;
      const user = authUser(ctx);
      if (!user) return;
      const all = accountState(ctx).messages[user.id] ?? [];
      const limit = Number(ctx.req.query.get("limit") ?? 20);
      const before = ctx.req.query.get("beforeId");
      const rest = before ? all.filter((m) => m.id < Number(before)) : all;
      ctx.ok({
        items: rest.slice(0, limit),
        hasMore: rest.length > limit,
        unread: all.filter((m) => !m.read).length,
      });
    },
  },
  {
    method: "POST",
    path: "/api/v1/me/messages/read",
    handle: async (ctx) => {
      if (await applySwitches(ctx)) return;
      const user = authUser(ctx);
      if (!user) return;
      const body = parseBody(ctx);
      const list = accountState(ctx).messages[user.id] ?? [];
      const ids = Array.isArray(body.ids) ? body.ids.map(Number) : [];
      for (const m of list) if (body.all === true || ids.includes(m.id)) m.read = true;
      ctx.ok({ unread: list.filter((m) => !m.read).length });
    },
  },
];
