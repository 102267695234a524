import type { FakeContext, FakeRoute, FakeRouteModule } from "../routeTypes";
import {
  accountState,
  applySwitches,
  authUser,
  initialAccountState,
  issueTokens,
  parseBody,
  publicUser,
  type FakeUser,
} from "./accountState";
import { agreementRoutes } from "./agreements";
import { messageRoutes } from "./messages";

const str = (v: unknown) => (typeof v === "string" ? v : "");

function signInAnswer(ctx: FakeContext, user: FakeUser) {
  ctx.ok({ ...issueTokens(accountState(ctx), user.id), user: publicUser(user) });
}

function checkCaptcha(ctx: FakeContext, body: Record<string, unknown>): boolean | "absent" {
  const key = str(body.captchaKey);
  if (!key) return "absent";
  const s = accountState(ctx);
  const right = s.captchas[key];
  delete s.captchas[key];
  return !!right && right.toLowerCase() === str(body.captchaCode).toLowerCase();
}

const route = (method: string, path: string, handle: (ctx: FakeContext) => void): FakeRoute => ({
  method,
  path,
  handle: async (ctx) => {
    if (await applySwitches(ctx)) return;
    handle(ctx);
  },
});

const authRoutes: FakeRoute[] = [
  route("GET", "/api/v1/captcha", (ctx) => {
    const s = accountState(ctx);
    const key = `cap-${Object.keys(s.captchas).length + 1}-${Date.now()}`;
    const text = "AB12";
    s.captchas[key] = text;
    ctx.ok({
      key,
      svg: `<svg xmlns="http://www.w3.org/2000/svg" width="100" height="30"><text x="10" y="22">${text}</text></svg>`,
    });
  }),
  route("POST", "/api/v1/auth/login", (ctx) => {
    const s = accountState(ctx);
    const body = parseBody(ctx);
    const account = str(body.account);
    if (body.code !== undefined) {
      if (!s.codes[account] || s.codes[account] !== str(body.code))
        return ctx.fail(1001, "验证码错误", 400);
      let user = s.users.find((u) => u.account === account || u.email === account);
      if (!user) {
        // The first sign-in by code creates the account.
        user = {
          id: s.nextUserId++,
          publicId: `KB${s.nextUserId}`,
          email: account.includes("@") ? account : "",
          nickname: "",
          avatarUrl: "",
          password: "",
          account,
        };
        s.users.push(user);
      }
      return signInAnswer(ctx, user);
    }
    if (s.captchaOnLogin) {
      const captcha = checkCaptcha(ctx, body);
      if (captcha === "absent") return ctx.fail(42910, "请先完成图形验证");
      if (!captcha) return ctx.fail(42210, "图形验证码错误或已过期");
    }
    const user = s.users.find((u) => u.account === account || u.email === account);
    if (!user || user.password !== str(body.password)) return ctx.fail(1001, "账号或密码错误", 400);
    signInAnswer(ctx, user);
  }),
  route("POST", "/api/v1/auth/send-code", (ctx) => {
    const s = accountState(ctx);
    const body = parseBody(ctx);
    const account = str(body.account);
    if (
      body.scene === "register" &&
      body.captchaKey !== undefined &&
      checkCaptcha(ctx, body) === false
    ) {
      return ctx.fail(42210, "图形验证码错误或已过期");
    }
    s.codes[account] = String(100000 + Object.keys(s.codes).length * 7919).slice(0, 6);
    ctx.ok(null);
  }),
  route("POST", "/api/v1/auth/register", (ctx) => {
    const s = accountState(ctx);
    const body = parseBody(ctx);
    const email = str(body.email);
    if (s.users.some((u) => u.email === email)) return ctx.fail(1004, "该邮箱已注册，可直接登录");
    if (!s.codes[email] || s.codes[email] !== str(body.emailCode))
      return ctx.fail(1003, "邮箱验证码错误");
    const user: FakeUser = {
      id: s.nextUserId++,
      publicId: `KB${s.nextUserId}`,
      email,
      nickname: str(body.nickname) || email.split("@")[0],
      avatarUrl: "",
      password: str(body.password),
      account: email,
    };
    s.users.push(user);
    signInAnswer(ctx, user);
  }),
  route("POST", "/api/v1/auth/password/send-code", (ctx) => {
    const s = accountState(ctx);
    const body = parseBody(ctx);
    if (checkCaptcha(ctx, body) === false) return ctx.fail(42210, "图形验证码错误或已过期");
    s.codes[`reset:${str(body.email)}`] = "654321";
    ctx.ok(null);
  }),
  route("POST", "/api/v1/auth/password/reset", (ctx) => {
    const s = accountState(ctx);
    const body = parseBody(ctx);
    const email = str(body.email);
    const user = s.users.find((u) => u.email === email);
    if (!user || s.codes[`reset:${email}`] !== str(body.code))
      return ctx.fail(1007, "重置验证码错误");
    user.password = str(body.newPassword);
    delete s.codes[`reset:${email}`];
    ctx.ok(null);
  }),
  route("POST", "/api/v1/auth/refresh", (ctx) => {
    const s = accountState(ctx);
    const token = str(parseBody(ctx).refreshToken);
    const userId = s.refresh[token];
    if (s.refreshMode === "unbind") return ctx.fail(1009, "该设备已被解绑");
    if (s.refreshMode === "refuse" || userId === undefined)
      return ctx.fail(40102, "refresh token invalid", 401);
    delete s.refresh[token];
    ctx.ok(issueTokens(s, userId));
  }),
  route("POST", "/api/v1/auth/logout", (ctx) => {
    const user = authUser(ctx);
    if (!user) return;
    const s = accountState(ctx);
    const header = String(ctx.req.headers.authorization ?? "").slice(7);
    delete s.access[header];
    ctx.ok(null);
  }),
  route("GET", "/api/v1/auth/me", (ctx) => {
    const user = authUser(ctx);
    if (user)
      ctx.ok({
        user: publicUser(user),
        device: { deviceId: String(ctx.req.headers["x-device-id"] ?? "") },
      });
  }),
  route("PUT", "/api/v1/me/profile", (ctx) => {
    const user = authUser(ctx);
    if (!user) return;
    user.nickname = str(parseBody(ctx).nickname);
    ctx.ok({ user: publicUser(user) });
  }),
  route("POST", "/api/v1/me/avatar", (ctx) => {
    const user = authUser(ctx);
    if (!user) return;
    if (!ctx.req.body.includes('name="avatar"')) return ctx.fail(1, "missing avatar");
    user.avatarUrl = `data:image/svg+xml,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg"/>')}`;
    ctx.ok({ user: publicUser(user) });
  }),
  route("POST", "/api/v1/app/report", (ctx) => {
    if (authUser(ctx)) ctx.ok(null);
  }),
  route("POST", "/api/v1/app/logs", (ctx) => ctx.ok({ id: `LOG-${ctx.req.body.length}` })),
];

/** Sign-in and account, messages and agreements of the fake maker's server. */
export const accountRoutes: FakeRouteModule = {
  name: "account",
  initialState: () => initialAccountState() as unknown as Record<string, unknown>,
  routes: [...authRoutes, ...messageRoutes, ...agreementRoutes],
};
