import type { FakeContext } from "../routeTypes";

export interface FakeUser {
  id: number;
  publicId: string;
  email: string;
  nickname: string;
  avatarUrl: string;
  password: string;
  account: string;
}

export interface FakeMessage {
  id: number;
  title: string;
  body: string;
  linkUrl: string;
  level: string;
  createdAt: string;
  read: boolean;
}

export interface ForcedFailure {
  status?: number;
  code: number;
  msg?: string;
}

/**
 * The shared state of the account, message and agreement routes, with the switches tests flip:
 *   delayMs     every answer of these routes waits this long (a slow server)
 *   fail        path -> a forced envelope failure (status, code, msg), kept until removed
 *   malformed   paths answered with a body that is not JSON
 *   captchaOnLogin  password sign-in answers 42910 until a right captcha comes along
 *   refreshMode "ok" renews, "refuse" answers 401, "unbind" answers code 1009
 * and the helpers `expireAccessTokens` (every access token handed out so far now gets 401).
 */
export interface AccountFakeState {
  delayMs: number;
  fail: Record<string, ForcedFailure>;
  malformed: string[];
  captchaOnLogin: boolean;
  refreshMode: "ok" | "refuse" | "unbind";
  users: FakeUser[];
  nextUserId: number;
  /** account or e-mail -> the last code "sent" to it */
  codes: Record<string, string>;
  captchas: Record<string, string>;
  access: Record<string, { userId: number; expired: boolean }>;
  refresh: Record<string, number>;
  messages: Record<number, FakeMessage[]>;
  nextMessageId: number;
  agreements: Array<Record<string, unknown>>;
  agreementsMode: "ok" | "code1" | "http500";
  consents: Array<{ deviceId: string; auth: string; items: unknown }>;
  tokenCounter: number;
}

export function initialAccountState(): AccountFakeState {
  return {
    delayMs: 0,
    fail: {},
    malformed: [],
    captchaOnLogin: false,
    refreshMode: "ok",
    users: [
      {
        id: 1001,
        publicId: "KB1001",
        email: "user@kelbo.test",
        nickname: "测试用户",
        avatarUrl: "",
        password: "secret123",
        account: "user@kelbo.test",
      },
    ],
    nextUserId: 1002,
    codes: {},
    captchas: {},
    access: {},
    refresh: {},
    messages: {},
    nextMessageId: 100,
    agreements: [
      {
        type: "user_service",
        version: "3",
        title: "用户服务协议",
        content: "# 用户服务协议\n1. 第一条\n- 注意 **重要**\n<script>alert(1)</script>",
        publishedAt: "2026-10-01T08:00:00+08:00",
      },
      { type: "privacy_policy", version: "2", title: "隐私政策", content: "隐私正文" },
      { type: "ai_content", version: "1", title: "AI 生成内容使用规范", content: "" },
    ],
    agreementsMode: "ok",
    consents: [],
    tokenCounter: 0,
  };
}

export const accountState = (ctx: FakeContext) => ctx.state as unknown as AccountFakeState;

export function publicUser(u: FakeUser) {
  return {
    id: u.id,
    publicId: u.publicId,
    email: u.email,
    nickname: u.nickname,
    avatarUrl: u.avatarUrl,
  };
}

export function issueTokens(s: AccountFakeState, userId: number) {
  s.tokenCounter += 1;
  const accessToken = `acc-${userId}-${s.tokenCounter}`;
  const refreshToken = `ref-${userId}-${s.tokenCounter}`;
  s.access[accessToken] = { userId, expired: false };
  s.refresh[refreshToken] = userId;
  return { accessToken, refreshToken };
}

/** Tests: every access token handed out so far is answered with 401 from now on. */
export function expireAccessTokens(s: AccountFakeState): void {
  for (const t of Object.values(s.access)) t.expired = true;
}

/** Tests: a new message for the user, newest first. */
export function addMessage(
  s: AccountFakeState,
  userId: number,
  message: Partial<FakeMessage> = {},
): FakeMessage {
  const m: FakeMessage = {
    id: s.nextMessageId++,
    title: "系统通知",
    body: "正文",
    linkUrl: "",
    level: "info",
    createdAt: new Date().toISOString(),
    read: false,
    ...message,
  };
  (s.messages[userId] ??= []).unshift(m);
  return m;
}

export function parseBody(ctx: FakeContext): Record<string, unknown> {
  try {
    const v: unknown = JSON.parse(ctx.req.body);
    return typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** Applies the switches; answers true when the route must stop here. */
export async function applySwitches(ctx: FakeContext): Promise<boolean> {
  const s = accountState(ctx);
  if (s.delayMs > 0) await new Promise((r) => setTimeout(r, s.delayMs));
  if (s.malformed.includes(ctx.req.path)) {
    ctx.json(200, "<html>not json</html>");
    return true;
  }
  const forced = s.fail[ctx.req.path];
  if (forced) {
    ctx.json(forced.status ?? 200, { code: forced.code, data: null, msg: forced.msg ?? "" });
    return true;
  }
  return false;
}

/** The signed-in user of the request, or null after answering 401. */
export function authUser(ctx: FakeContext): FakeUser | null {
  const s = accountState(ctx);
  const header = String(ctx.req.headers.authorization ?? "");
  const token = header.startsWith("Bearer ") ? header.slice(7) : "";
  const entry = s.access[token];
  const user = entry && !entry.expired ? s.users.find((u) => u.id === entry.userId) : undefined;
  if (!user) {
    ctx.json(401, { code: 40101, data: null, msg: "token expired" });
    return null;
  }
  return user;
}
