import type { FakeRouteModule } from "../routeTypes";

export interface UpdateFakeState {
  /** The `data` of the version answer; null answers a failure. */
  info: Record<string, unknown> | null;
  /** "ok", or "down" (HTTP 503 with a message). */
  mode: "ok" | "down";
  /** Files offered under /files/<name>: packs and installers. */
  files: Record<string, Uint8Array>;
  /** Every version query seen, in order. */
  queries: Array<Record<string, string>>;
}

export const initialUpdateState = (): UpdateFakeState => ({
  info: {},
  mode: "ok",
  files: {},
  queries: [],
});

/**
 * GET /api/v1/app/version (channel, platform, current) and GET /files/<name> for the release
 * files. The version answer is whatever the test puts in `info`.
 */
export const updateRoutes: FakeRouteModule = {
  name: "update",
  initialState: () => initialUpdateState() as unknown as Record<string, unknown>,
  routes: [
    {
      method: "GET",
      path: "/api/v1/app/version",
      handle: (ctx) => {
        const s = ctx.state as unknown as UpdateFakeState;
        s.queries.push(Object.fromEntries(ctx.req.query));
        if (s.mode === "down") return ctx.fail(503, "版本服务维护中", 503);
        if (!s.info) return ctx.fail(1, "没有版本信息");
        ctx.ok(s.info);
      },
    },
    {
      method: "GET",
      path: /^\/files\/([A-Za-z0-9_.-]+)$/,
      handle: (ctx, match) => {
        const s = ctx.state as unknown as UpdateFakeState;
        const body = match ? s.files[match[1]] : undefined;
        if (!body) return ctx.json(404, { code: 404, data: null, msg: "not found" });
        ctx.res.writeHead(200, {
          "Content-Type": "application/octet-stream",
          "Content-Length": String(body.length),
        });
        ctx.res.end(Buffer.from(body));
      },
    },
  ],
};
