import type { FakeContext, FakeRouteModule } from "../routeTypes";
import { authUser, parseBody } from "./accountState";

/**
 * The plug-in market of the fake maker's server:
 *   market     the entries GET /plugins lists (to anyone)
 *   installed  user id -> [{pluginId, version}] (GET /plugins/mine, install, uninstall: signed in)
 *   failOptimize  optimise and translate answer this failure text while set
 *   optimizeReply  when set, the rewrite optimise answers ("{prompt}" stands for the text sent)
 *   translateReply when set, the answer translate gives
 *   optimizeBodies, translateBodies  the bodies received, in order
 * Otherwise optimise and translate echo their input with the plug-in's dialect marker, so a test
 * sees which plug-in and which text reached the server.
 */
export interface PluginFakeState {
  market: Array<Record<string, unknown>>;
  installed: Record<number, Array<{ pluginId: string; version: string }>>;
  failOptimize: string;
  optimizeReply: string;
  translateReply: { text?: string; to?: string } | null;
  optimizeBodies: unknown[];
  translateBodies: unknown[];
}

export const initialPluginState = (): PluginFakeState => ({
  market: [],
  installed: {},
  failOptimize: "",
  optimizeReply: "",
  translateReply: null,
  optimizeBodies: [],
  translateBodies: [],
});

const pluginState = (ctx: FakeContext) => ctx.state as unknown as PluginFakeState;

/** The account module's state lives beside this one; the user comes from the Bearer token. */
const signedIn = (ctx: FakeContext) => authUser({ ...ctx, state: ctx.states.account });

export const pluginRoutes: FakeRouteModule = {
  name: "plugins",
  initialState: () => initialPluginState() as unknown as Record<string, unknown>,
  routes: [
    { method: "GET", path: "/api/v1/plugins", handle: (ctx) => ctx.ok(pluginState(ctx).market) },
    {
      method: "GET",
      path: "/api/v1/plugins/mine",
      handle: (ctx) => {
        const user = signedIn(ctx);
        if (user) ctx.ok(pluginState(ctx).installed[user.id] ?? []);
      },
    },
    {
      method: "POST",
      path: "/api/v1/plugins/install",
      handle: (ctx) => {
        const user = signedIn(ctx);
        if (!user) return;
        const s = pluginState(ctx);
        const id = String(parseBody(ctx).pluginId ?? "");
        const entry = s.market.find((m) => m.pluginId === id);
        if (!entry) return ctx.fail(40401, "插件不存在");
        const mine = (s.installed[user.id] ?? []).filter((m) => m.pluginId !== id);
        s.installed[user.id] = [...mine, { pluginId: id, version: String(entry.version ?? "") }];
        ctx.ok(null);
      },
    },
    {
      method: "POST",
      path: "/api/v1/plugins/uninstall",
      handle: (ctx) => {
        const user = signedIn(ctx);
        if (!user) return;
        const s = pluginState(ctx);
        const id = String(parseBody(ctx).pluginId ?? "");
        s.installed[user.id] = (s.installed[user.id] ?? []).filter((m) => m.pluginId !== id);
        ctx.ok(null);
      },
    },
    {
      method: "POST",
      path: "/api/v1/plugins/optimize",
      handle: (ctx) => {
        const s = pluginState(ctx);
        const body = parseBody(ctx);
        s.optimizeBodies.push(body);
        if (s.failOptimize) return ctx.fail(50001, s.failOptimize);
        if (s.optimizeReply) {
          return ctx.ok({
            prompt: s.optimizeReply.split("{prompt}").join(String(body.prompt ?? "")),
          });
        }
        const plugin = s.market.find((m) => m.pluginId === body.pluginId);
        const marker = JSON.stringify((plugin?.dialect as Record<string, unknown>) ?? {});
        ctx.ok({ prompt: `${String(body.prompt ?? "")} ${marker}` });
      },
    },
    {
      method: "POST",
      path: "/api/v1/plugins/translate",
      handle: (ctx) => {
        const s = pluginState(ctx);
        const body = parseBody(ctx);
        s.translateBodies.push(body);
        if (s.failOptimize) return ctx.fail(50001, s.failOptimize);
        if (s.translateReply) return ctx.ok(s.translateReply);
        ctx.ok({ text: `[en] ${String(body.text ?? "")}`, to: "en" });
      },
    },
  ],
};
