import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { backendRequest } from "../api/backendRequest";
import {
  installFakeFetch,
  okReply,
  type FakeReply,
  type SeenRequest,
} from "../../tests/support/fakeFetch";
import {
  getAuthToken,
  getRefreshToken,
  readSession,
  saveSession,
  setAuthToken,
  setRefreshToken,
} from "../api/session";
import { resetTokenStoreForTests } from "../api/tokenStore";
import { accountErrorText, requireLogin, useAccountStore } from "./useAccountStore";
import { ApiError } from "../api/apiError";
import { UNTIL } from "../../tests/waits";
import { handleSessions, hostFrame } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
hostFrame();
handleSessions();

const USER = { id: 7, publicId: "K7", email: "a@b.cn", nickname: "阿木", avatarUrl: "" };
const initial = useAccountStore.getState();
let toasts: string[] = [];

function server(routes: Record<string, (req: SeenRequest) => FakeReply>) {
  return installFakeFetch((req) => {
    if (req.path === "/config/bundle") return { status: 404 };
    return routes[`${req.method} ${req.path}`]?.(req) ?? { status: 404 };
  });
}

beforeEach(() => {
  localStorage.clear();
  resetTokenStoreForTests(false);
  useAccountStore.setState(initial, true);
  toasts = [];
  useAppStore.setState({ showToast: (t: string) => void toasts.push(t) });
});
afterEach(() => vi.unstubAllGlobals());

describe("sign-in calls", () => {
  it("signIn sends the desktop payload, keeps the tokens and the user, closes the dialog", async () => {
    const seen = server({
      "POST /auth/login": () => okReply({ accessToken: "a1", refreshToken: "r1", user: USER }),
      "POST /app/report": () => okReply(),
    });
    useAccountStore.getState().openDialog();
    await expect(
      useAccountStore
        .getState()
        .signIn("  a@b.cn ", "pw", { captchaKey: "k", captchaCode: "abcd" }),
    ).resolves.toBe(true);
    expect(seen[0].body).toMatchObject({
      account: "a@b.cn",
      password: "pw",
      client: "desktop",
      captchaKey: "k",
      captchaCode: "abcd",
    });
    expect(seen[0].body).toHaveProperty("deviceId");
    expect(seen[0].headers.Authorization).toBeUndefined();
    expect([getAuthToken(), getRefreshToken()]).toEqual(["a1", "r1"]);
    expect(useAccountStore.getState()).toMatchObject({
      user: USER,
      loggedIn: true,
      dialogOpen: false,
      loading: false,
    });
    await vi.waitFor(() => expect(seen.some((r) => r.path === "/app/report")).toBe(true), UNTIL);
  });

  it.each<[string, FakeReply, { error: string; errorCode: number | string }]>([
    [
      "wrong password",
      { status: 400, body: { code: 1001, msg: "bad" } },
      { error: "账号或密码错误", errorCode: 1001 },
    ],
    ["captcha needed", { body: { code: 42910 } }, { error: "请先完成图形验证", errorCode: 42910 }],
    [
      "unlisted code keeps the server's msg",
      { body: { code: 1234, msg: "服务器说不行" } },
      { error: "服务器说不行", errorCode: 1234 },
    ],
    [
      "no token in the answer",
      okReply({ user: USER }),
      { error: "登录响应缺少 token", errorCode: -1 },
    ],
    ["no network", "throw", { error: "无法连接账号服务器，请检查网络", errorCode: "NETWORK" }],
  ])("signIn failure: %s", async (_name, reply, want) => {
    server({ "POST /auth/login": () => reply });
    await expect(useAccountStore.getState().signIn("a", "b", null)).resolves.toBe(false);
    expect(useAccountStore.getState()).toMatchObject({ ...want, loading: false, loggedIn: false });
  });

  it("register leaves out an empty nickname and needs a token", async () => {
    const seen = server({ "POST /auth/register": () => okReply({}) });
    await useAccountStore
      .getState()
      .signUp({ email: " n@x.cn ", password: "p1", nickname: "  ", emailCode: " 123456 " });
    expect(seen[0].body).toEqual({ email: "n@x.cn", password: "p1", emailCode: "123456" });
    expect(useAccountStore.getState().error).toBe("注册响应缺少 token");
  });

  it("code sign-in and the send-code calls", async () => {
    const seen = server({
      "POST /auth/send-code": () => okReply(),
      "POST /auth/login": () => okReply({ accessToken: "a", user: USER }),
      "POST /auth/password/send-code": () => okReply(),
      "POST /auth/password/reset": () => okReply(),
      "POST /app/report": () => okReply(),
    });
    const s = useAccountStore.getState();
    expect(await s.sendLoginCode(" 13800000000 ")).toBe(true);
    expect(await s.loginByCode(" 13800000000", " 654321 ")).toBe(true);
    expect(await s.sendRegisterCode(" a@b.cn", null)).toBe(true);
    expect(await s.sendResetCode("a@b.cn ", { captchaKey: "k", captchaCode: "x1" })).toBe(true);
    expect(await s.resetPassword({ email: " a@b.cn", code: " 1 ", newPassword: "abc12345" })).toBe(
      true,
    );
    expect(
      seen
        .filter((r) => r.path !== "/app/report" && r.path !== "/config/bundle")
        .map((r) => r.body),
    ).toEqual([
      { account: "13800000000" },
      expect.objectContaining({ account: "13800000000", code: "654321", client: "desktop" }),
      { account: "a@b.cn", scene: "register" },
      { email: "a@b.cn", captchaKey: "k", captchaCode: "x1" },
      { email: "a@b.cn", code: "1", newPassword: "abc12345" },
    ]);
  });

  it("signOut ends signed out even with the network down", async () => {
    setAuthToken("a");
    setRefreshToken("r");
    saveSession({ user: USER });
    useAccountStore.setState({ loggedIn: true, user: USER, popoverOpen: true, infoOpen: true });
    server({ "POST /auth/logout": () => "throw" });
    await useAccountStore.getState().signOut();
    expect([getAuthToken(), getRefreshToken(), readSession()]).toEqual(["", "", null]);
    expect(useAccountStore.getState()).toMatchObject({
      loggedIn: false,
      user: null,
      savedAt: 0,
      popoverOpen: false,
      infoOpen: false,
    });
  });
});

describe("hydrate and refresh", () => {
  it.each<[string, () => FakeReply, Record<string, unknown>]>([
    [
      "server reached",
      () => okReply({ user: { ...USER, nickname: "新" }, device: { id: "d" } }),
      { loggedIn: true, offline: false, user: { ...USER, nickname: "新" } },
    ],
    ["no network", () => "throw", { loggedIn: true, offline: true, user: USER }],
    [
      "session ended (1009)",
      () => ({ body: { code: 1009 } }),
      { loggedIn: false, offline: false, user: null },
    ],
    [
      "401 and refused renewal",
      () => ({ status: 401, body: { code: 40101 } }),
      { loggedIn: false, offline: false, user: null },
    ],
  ])("%s", async (_name, me, want) => {
    setAuthToken("a");
    setRefreshToken("r");
    saveSession({ user: USER });
    useAccountStore.setState({ user: USER });
    server({ "GET /auth/me": me, "POST /auth/refresh": () => ({ status: 401, body: {} }) });
    await useAccountStore.getState().hydrate();
    expect(useAccountStore.getState()).toMatchObject({ ...want, ready: true });
  });

  it("hydrate signed out sends nothing", async () => {
    const seen = server({});
    await useAccountStore.getState().hydrate();
    expect(useAccountStore.getState()).toMatchObject({ ready: true, loggedIn: false });
    expect(seen).toHaveLength(0);
  });

  it("refresh keeps the current user when the answer has none", async () => {
    setAuthToken("a");
    useAccountStore.setState({ user: USER, loggedIn: true });
    server({ "GET /auth/me": () => okReply({}) });
    await useAccountStore.getState().refresh();
    expect(useAccountStore.getState().user).toEqual(USER);
  });
});

describe("session ended by the server", () => {
  it("expiry shows its notice in the next dialog once, and toasts", async () => {
    setAuthToken("a");
    setRefreshToken("r");
    useAccountStore.setState({ loggedIn: true, user: USER, popoverOpen: true });
    server({
      "GET /x": () => ({ status: 401, body: { code: 40101 } }),
      "POST /auth/refresh": () => ({ status: 401, body: {} }),
    });
    await expect(backendRequest("/x")).rejects.toThrow("登录已失效，请重新登录");
    expect(useAccountStore.getState()).toMatchObject({
      loggedIn: false,
      user: null,
      popoverOpen: false,
    });
    expect(toasts).toEqual(["登录已失效，请重新登录"]);
    useAccountStore.getState().openDialog();
    expect(useAccountStore.getState().error).toBe("登录已失效，请重新登录");
    useAccountStore.getState().closeDialog();
    useAccountStore.getState().openDialog();
    expect(useAccountStore.getState().error).toBe("");
  });

  it("a background call with only an access token never asks to sign in", async () => {
    setAuthToken("a");
    server({ "GET /x": () => ({ status: 401, body: { code: 40101 } }) });
    await expect(backendRequest("/x", { background: true })).rejects.toThrow(
      "当前未登录，请先登录",
    );
    expect(toasts).toEqual([]);
    expect(useAccountStore.getState().dialogOpen).toBe(false);
  });
});

describe("profile", () => {
  beforeEach(() => {
    setAuthToken("a");
    saveSession({ user: USER });
    useAccountStore.setState({ loggedIn: true, user: USER, savedAt: 1 });
  });

  it.each<[string, { nickname?: string; avatarFile?: Blob }, string[]]>([
    ["unchanged nickname, no file", { nickname: "阿木" }, []],
    ["only a new avatar", { nickname: "阿木", avatarFile: new Blob(["x"]) }, ["POST /me/avatar"]],
    ["new nickname", { nickname: "阿木木" }, ["PUT /me/profile"]],
    [
      "both",
      { nickname: "新名字", avatarFile: new Blob(["x"]) },
      ["POST /me/avatar", "PUT /me/profile"],
    ],
  ])("%s", async (_name, form, calls) => {
    const seen = server({
      "POST /me/avatar": () => okReply({ avatarUrl: "https://cdn/x.png" }),
      "PUT /me/profile": (req) =>
        okReply({ user: { ...USER, nickname: (req.body as { nickname: string }).nickname } }),
    });
    await expect(useAccountStore.getState().saveProfile(form)).resolves.toBe(true);
    expect(seen.map((r) => `${r.method} ${r.path}`)).toEqual(calls);
    expect(useAccountStore.getState().savedAt).toBeGreaterThan(1);
    if (form.avatarFile) {
      if (calls.length === 1)
        expect(useAccountStore.getState().user?.avatarUrl).toBe("https://cdn/x.png");
      expect(seen[0].headers["Content-Type"]).toBeUndefined();
    }
  });
});

describe("helpers", () => {
  it.each([
    [new ApiError("x", 42210), "图形验证码错误或已过期"],
    [new ApiError("服务器原话", 777), "服务器原话"],
    [new ApiError("", 777), "操作失败"],
    [new Error(""), "操作失败"],
    ["not an error", "操作失败"],
  ])("accountErrorText %#", (error, want) => expect(accountErrorText(error)).toBe(want));

  it("requireLogin opens the dialog with the reason when signed out", () => {
    expect(requireLogin("登录后即可使用云端实例")).toBe(false);
    expect(useAccountStore.getState()).toMatchObject({
      dialogOpen: true,
      dialogMode: "login",
      loginReason: "登录后即可使用云端实例",
    });
    setAuthToken("a");
    useAccountStore.getState().closeDialog();
    expect(requireLogin("x")).toBe(true);
    expect(useAccountStore.getState().dialogOpen).toBe(false);
  });
});
