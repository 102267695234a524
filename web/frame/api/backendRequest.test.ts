import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "./apiError";
import { backendRequest, refreshAccessToken } from "./backendRequest";
import { reportClient, uploadClientLogs } from "./clientReport";
import { clientReport } from "./deviceInfo";
import {
  getAuthToken,
  getRefreshToken,
  readSession,
  saveSession,
  setAuthToken,
  setRefreshToken,
} from "./session";
import { setSessionHandlers } from "./sessionEvents";
import { resetTokenStoreForTests } from "./tokenStore";
import { UNTIL } from "../../tests/waits";

interface Seen {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

type Reply = { status?: number; body?: unknown; raw?: string } | "throw";

/** A fetch stand-in: records every request and answers through `route`. */
function installFetch(route: (req: Seen) => Reply | Promise<Reply>) {
  const seen: Seen[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    const req: Seen = {
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: typeof init.body === "string" ? JSON.parse(init.body) : init.body,
    };
    seen.push(req);
    const reply = await route(req);
    if (reply === "throw") throw new TypeError("Failed to fetch");
    const text = reply.raw ?? JSON.stringify(reply.body ?? {});
    return new Response(text, { status: reply.status ?? 200 });
  });
  return seen;
}

const ok = (data: unknown = null): Reply => ({ body: { code: 0, data, msg: "ok" } });
const path = (req: Seen) => new URL(req.url).pathname;

let unbound = 0;
let expired = 0;
let toasts: string[] = [];

beforeEach(() => {
  localStorage.clear();
  resetTokenStoreForTests(false);
  unbound = 0;
  expired = 0;
  toasts = [];
  setSessionHandlers({
    deviceUnbound: () => unbound++,
    sessionExpired: () => expired++,
    toast: (t) => toasts.push(t),
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (e) {
    expect(e).toBeInstanceOf(ApiError);
    return e as ApiError;
  }
  throw new Error("expected a failure");
}

describe("envelope and status mapping", () => {
  it.each<
    [string, Reply, { message: string; code: number | "NETWORK"; status: number; data?: unknown }]
  >([
    [
      "no connection",
      "throw",
      { message: "无法连接账号服务器，请检查网络", code: "NETWORK", status: 0 },
    ],
    [
      "HTTP 404",
      { status: 404, body: { code: 0 } },
      { message: "账号服务尚未上线（后台 /auth 接口未就绪）", code: 4040, status: 404 },
    ],
    [
      "HTTP 500",
      { status: 500, body: { code: 0 } },
      { message: "账号服务器暂时不可用，请稍后再试", code: 5000, status: 500 },
    ],
    [
      "HTTP 503",
      { status: 503, raw: "<html>" },
      { message: "账号服务器暂时不可用，请稍后再试", code: 5000, status: 503 },
    ],
    [
      "code 1009 with msg",
      { body: { code: 1009, msg: "设备已移除" } },
      { message: "设备已移除", code: 1009, status: 200 },
    ],
    [
      "code 1009 without msg",
      { body: { code: 1009, data: { why: 1 } } },
      { message: "该设备已被解绑，请重新登录", code: 1009, status: 200, data: { why: 1 } },
    ],
    [
      "other code with msg",
      { status: 400, body: { code: 1001, msg: "账号或密码错误", data: { left: 2 } } },
      { message: "账号或密码错误", code: 1001, status: 400, data: { left: 2 } },
    ],
    [
      "other code without msg",
      { body: { code: 7 } },
      { message: "请求失败（200）", code: 7, status: 200 },
    ],
    ["not JSON with 200", { raw: "hello" }, { message: "请求失败（200）", code: -1, status: 200 }],
    [
      "JSON that is not an object",
      { raw: "[1,2]" },
      { message: "请求失败（200）", code: -1, status: 200 },
    ],
    [
      "envelope without code",
      { body: { data: 1 } },
      { message: "请求失败（200）", code: -1, status: 200, data: 1 },
    ],
  ])("%s", async (_name, reply, want) => {
    installFetch(() => reply);
    const err = await failure(backendRequest("/x", { auth: false }));
    expect(err.name).toBe("ApiError");
    expect({ message: err.message, code: err.code, status: err.status }).toEqual({
      message: want.message,
      code: want.code,
      status: want.status,
    });
    if ("data" in want) expect(err.data).toEqual(want.data);
  });

  it("answers the envelope's data on code 0", async () => {
    installFetch(() => ok({ a: 1 }));
    await expect(backendRequest("/x")).resolves.toEqual({ a: 1 });
  });

  it("code 1009 ends the session and tells the account store", async () => {
    setAuthToken("a");
    setRefreshToken("r");
    saveSession({ user: { id: 1 } });
    installFetch(() => ({ body: { code: 1009 } }));
    await failure(backendRequest("/x"));
    expect([getAuthToken(), getRefreshToken(), readSession()]).toEqual(["", "", null]);
    expect(unbound).toBe(1);
  });
});

describe("headers and body", () => {
  it.each([
    [
      "JSON body with token",
      { method: "POST", body: { a: 1 } },
      "token",
      { ct: "application/json", auth: "Bearer token" },
    ],
    ["no token stored", {}, "", { ct: "application/json", auth: undefined }],
    ["auth false", { auth: false }, "token", { ct: "application/json", auth: undefined }],
    [
      "multipart form",
      { method: "POST", form: new FormData() },
      "token",
      { ct: undefined, auth: "Bearer token" },
    ],
  ])("%s", async (_name, options, token, want) => {
    setAuthToken(token);
    const seen = installFetch(() => ok());
    await backendRequest("/me/x", options);
    expect(seen[0].url).toBe("https://api.kelbo.app/api/v1/me/x");
    expect(seen[0].headers["X-Device-Id"]).toMatch(/.+/);
    expect(seen[0].headers["Content-Type"]).toBe(want.ct);
    expect(seen[0].headers.Authorization).toBe(want.auth);
  });

  it.each([
    ["JSON call", {}, 15_000],
    ["multipart form", { method: "POST", form: new FormData() }, 30_000],
    ["own time-out", { timeoutMs: 5_000 }, 5_000],
  ])("%s is aborted after its time-out", async (_name, options, limit) => {
    vi.useFakeTimers();
    vi.stubGlobal(
      "fetch",
      (_url: string, init: RequestInit) =>
        new Promise((_resolve, reject) =>
          init.signal?.addEventListener("abort", () => reject(new Error("aborted"))),
        ),
    );
    let settled: unknown = null;
    const call = backendRequest("/slow", options).catch((e: unknown) => (settled = e));
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(settled).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await call;
    expect(settled).toMatchObject({ code: "NETWORK", status: 0 });
  });
});

describe("renewal on 401", () => {
  /** A server whose access token "old" has expired and whose refresh gives "new". */
  function expiringServer(
    refresh: () => Reply = () => ok({ accessToken: "new", refreshToken: "r2" }),
  ) {
    let release: () => void = () => {};
    const refreshGate = new Promise<void>((r) => (release = r));
    const seen = installFetch(async (req) => {
      if (path(req) === "/api/v1/auth/refresh") {
        await refreshGate;
        return refresh();
      }
      if (req.headers.Authorization === "Bearer new") return ok(path(req));
      return { status: 401, body: { code: 40101, msg: "token expired" } };
    });
    return { seen, release };
  }

  it("three concurrent calls share one renewal and each retries once", async () => {
    setAuthToken("old");
    setRefreshToken("r1");
    const { seen, release } = expiringServer();
    const calls = ["/a", "/b", "/c"].map((p) => backendRequest(p));
    await vi.waitFor(
      () => expect(seen.filter((s) => s.headers.Authorization === "Bearer old")).toHaveLength(3),
      UNTIL,
    );
    release();
    await expect(Promise.all(calls)).resolves.toEqual(["/api/v1/a", "/api/v1/b", "/api/v1/c"]);
    expect(seen.filter((s) => path(s) === "/api/v1/auth/refresh")).toHaveLength(1);
    expect(seen.find((s) => path(s) === "/api/v1/auth/refresh")?.body).toEqual({
      refreshToken: "r1",
    });
    for (const p of ["/a", "/b", "/c"])
      expect(seen.filter((s) => path(s) === `/api/v1${p}`)).toHaveLength(2);
    expect([getAuthToken(), getRefreshToken()]).toEqual(["new", "r2"]);
  });

  it("a retried call that gets 401 again fails from its envelope without renewing again", async () => {
    setAuthToken("old");
    setRefreshToken("r1");
    const seen = installFetch((req) =>
      path(req) === "/api/v1/auth/refresh" ? ok({ accessToken: "new" }) : { status: 401, body: {} },
    );
    const err = await failure(backendRequest("/a"));
    expect([err.message, err.code, err.status]).toEqual(["请求失败（401）", -1, 401]);
    expect(seen.map(path)).toEqual(["/api/v1/a", "/api/v1/auth/refresh", "/api/v1/a"]);
    expect(getRefreshToken()).toBe("r1");
  });

  it("a 401 with auth false fails at once", async () => {
    setRefreshToken("r1");
    const seen = installFetch(() => ({ status: 401, body: { code: 1001, msg: "账号或密码错误" } }));
    const err = await failure(backendRequest("/auth/login", { method: "POST", auth: false }));
    expect([err.message, err.code]).toEqual(["账号或密码错误", 1001]);
    expect(seen).toHaveLength(1);
  });

  it.each<
    [
      string,
      () => Reply,
      { message: string; code: number | "NETWORK"; unbound: number; expired: number },
    ]
  >([
    [
      "refused with 401",
      () => ({ status: 401, body: { code: 40102 } }),
      { message: "登录已失效，请重新登录", code: 40101, unbound: 0, expired: 1 },
    ],
    [
      "ended by the server (1009)",
      () => ({ body: { code: 1009 } }),
      { message: "该设备已被解绑，请重新登录", code: 40101, unbound: 1, expired: 0 },
    ],
    [
      "unreachable",
      () => "throw",
      { message: "无法连接账号服务器，请检查网络", code: "NETWORK", unbound: 0, expired: 0 },
    ],
    [
      "answered without a token",
      () => ok({}),
      { message: "无法连接账号服务器，请检查网络", code: "NETWORK", unbound: 0, expired: 0 },
    ],
  ])(
    "renewal %s: two waiting calls fail alike, the store hears once",
    async (_name, refresh, want) => {
      setAuthToken("old");
      setRefreshToken("r1");
      const { seen, release } = expiringServer(refresh);
      const calls = [backendRequest("/a"), backendRequest("/b")].map((c) => failure(c));
      await vi.waitFor(() => expect(seen).toHaveLength(3), UNTIL);
      release();
      for (const err of await Promise.all(calls))
        expect([err.message, err.code]).toEqual([want.message, want.code]);
      expect([unbound, expired]).toEqual([want.unbound, want.expired]);
      expect(seen.filter((s) => path(s) === "/api/v1/auth/refresh")).toHaveLength(1);
      if (want.code !== "NETWORK") expect([getAuthToken(), getRefreshToken()]).toEqual(["", ""]);
      expect(toasts).toEqual([]);
    },
  );

  it.each([
    [false, ["当前未登录，请先登录"]],
    [true, []],
  ])(
    "a 401 with only an access token clears it (background %s)",
    async (background, wantToasts) => {
      setAuthToken("old");
      saveSession({ user: { id: 1 } });
      const seen = installFetch(() => ({ status: 401, body: { code: 40101 } }));
      const err = await failure(backendRequest("/a", { background }));
      expect(err.message).toBe("当前未登录，请先登录");
      expect([getAuthToken(), readSession()]).toEqual(["", null]);
      expect(toasts).toEqual(wantToasts);
      expect(seen).toHaveLength(1);
    },
  );

  it("refreshAccessToken without a refresh token answers invalid and sends nothing", async () => {
    const seen = installFetch(() => ok());
    await expect(refreshAccessToken()).resolves.toBe("invalid");
    expect(seen).toHaveLength(0);
  });
});

describe("client report and logs", () => {
  it("sends nothing while signed out and swallows failures", async () => {
    const seen = installFetch(() => "throw");
    await reportClient(clientReport());
    expect(seen).toHaveLength(0);
    setAuthToken("a");
    await expect(reportClient(clientReport())).resolves.toBeUndefined();
    expect(seen.map((s) => [path(s), s.method])).toEqual([["/api/v1/app/report", "POST"]]);
  });

  it("uploads logs with the token only when signed in and passes failures on", async () => {
    const seen = installFetch(() => ok({ id: "R-1" }));
    await expect(uploadClientLogs({ entries: [] })).resolves.toEqual({ id: "R-1" });
    setAuthToken("a");
    await uploadClientLogs({ entries: [] });
    expect(seen.map((s) => s.headers.Authorization)).toEqual([undefined, "Bearer a"]);
    installFetch(() => ({ status: 500 }));
    await expect(uploadClientLogs({})).rejects.toMatchObject({ code: 5000 });
  });
});
