import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendRequest } from "../../frame/api/backendRequest";
import { clearLogs } from "../../frame/logging/logStore";
import {
  createProxyRouter,
  jsonResponse,
  type ProxyRouter,
} from "../../tests/fakes/proxy/proxyRouter";
import { providerFakes, type ProviderSwitches } from "../../tests/fakes/proxy/providers";
import { installFetchHandler } from "../../tests/fakes/proxy/fetchStandIn";
import { providerFetch } from "./providerFetch";
import { resetProviderKeysForTests, writeProviderRecord } from "./providerKeys";

const BASE = "http://127.0.0.1:47011";
const KEY = "sk-volc-secret-0123456789";

let router: ProxyRouter;
let switches: Record<string, ProviderSwitches>;
let maker: Array<{ path: string; authorization: string | null; body: string }>;
let makerAnswers: Array<(req: Request) => Response>;
let refreshAnswer: () => Response;

beforeEach(() => {
  localStorage.clear();
  clearLogs();
  window.__KELBO_BACKEND_BASE__ = BASE;
  resetProviderKeysForTests(false);
  switches = {};
  router = createProxyRouter(providerFakes(switches));
  maker = [];
  makerAnswers = [];
  refreshAnswer = () => jsonResponse(200, { code: 0, data: { accessToken: "acc-2" } });
  installFetchHandler(async (req) => {
    const url = new URL(req.url);
    if (url.origin !== BASE) throw new TypeError("Failed to fetch");
    if (url.pathname.startsWith("/api/v1/proxy/")) return router.handle(req);
    if (url.pathname === "/api/v1/auth/refresh") return refreshAnswer();
    maker.push({
      path: url.pathname,
      authorization: req.headers.get("authorization"),
      body: await req.text(),
    });
    return (makerAnswers.shift() ?? (() => jsonResponse(200, { code: 0, data: "ok" })))(req);
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__KELBO_BACKEND_BASE__;
});

const logsText = () => localStorage.getItem("kelbo_logs") ?? "";

describe("providerFetch headers", () => {
  it("a provider call carries the user's key and the device id, through the proxy route", async () => {
    writeProviderRecord("volc", { apiKey: KEY });
    const { res, json } = await providerFetch("/chat/completions", {
      provider: "volc",
      body: { model: "doubao-pro" },
    });
    expect(res.status).toBe(200);
    expect(json.model).toBe("doubao-pro");
    expect(router.requests).toEqual([
      expect.objectContaining({
        provider: "volc",
        path: "/chat/completions",
        method: "POST",
        authorization: `Bearer ${KEY}`,
        deviceId: expect.stringMatching(/.+/),
        body: JSON.stringify({ model: "doubao-pro" }),
      }),
    ]);
  });

  it("the caller's own Authorization stays; no key means no header; form bodies go unchanged", async () => {
    writeProviderRecord("autodl", { apiKey: KEY });
    await providerFetch("/x", { provider: "autodl", headers: { authorization: "Token own" } });
    await providerFetch("/x", { provider: "deepseek", method: "GET" });
    const form = new FormData();
    form.append("file", "abc");
    await providerFetch("/upload", { provider: "autodl", body: form });
    expect(router.requests.map((r) => r.authorization)).toEqual([
      "Token own",
      null,
      `Bearer ${KEY}`,
    ]);
    expect(router.requests[2].body).toContain('name="file"');
  });
});

describe("401 on calls without a provider", () => {
  const unauthorized = () => jsonResponse(401, { code: 40101, msg: "unauthorized" });

  it.each([
    [
      "refresh ok: the repeated answer",
      () => jsonResponse(200, { code: 0, data: { accessToken: "acc-2" } }),
      200,
      ["Bearer acc-1", "Bearer acc-2"],
    ],
    [
      "refresh invalid: the first answer",
      () => jsonResponse(401, { code: 40101 }),
      401,
      ["Bearer acc-1"],
    ],
    [
      "refresh offline: the first answer",
      () => {
        throw new TypeError("Failed to fetch");
      },
      401,
      ["Bearer acc-1"],
    ],
  ])("%s", async (_n, refresh, status, auths) => {
    localStorage.setItem("varneAuthToken", "acc-1");
    localStorage.setItem("varneRefreshToken", "ref-1");
    refreshAnswer = refresh;
    makerAnswers.push(unauthorized);
    const { res } = await providerFetch("/api/v1/studio/step", { body: { a: 1 } });
    expect(res.status).toBe(status);
    expect(maker.map((r) => r.authorization)).toEqual(auths);
  });

  it("a provider call answered 401 is returned unchanged, and so is a call with its own Authorization", async () => {
    localStorage.setItem("varneRefreshToken", "ref-1");
    const first = await providerFetch("/chat", { provider: "volc" });
    expect(first.res.status).toBe(401);
    makerAnswers.push(unauthorized);
    const own = await providerFetch("/api/v1/plugins", { headers: { Authorization: "Bearer x" } });
    expect(own.res.status).toBe(401);
    expect(maker).toHaveLength(1);
  });
});

describe("destinations are checked before anything is sent", () => {
  it.each([
    ["a provider with a slash", "volc/../auth", "/x"],
    ["an upper-case provider", "Volc", "/x"],
    ["an empty provider", "", "/x"],
    ["a path without a leading slash", "volc", "x"],
    ["a parent segment", "volc", "/a/../../auth/me"],
    ["an encoded parent segment", "volc", "/a/%2e%2E/%2e./auth"],
    ["a backslash", "volc", "/a\\..\\b"],
    ["an encoded backslash", "volc", "/a/%5c..%5cb"],
    [
      "an encoded slash inside a segment",
      "volc",
      "/tasks/..%2F..%2Fapimart%2Fimages%2Fgenerations",
    ],
    ["an encoded slash alone", "volc", "/tasks/a%2fb"],
    ["a parent inside a segment", "volc", "/tasks/x..y"],
    ["a fragment", "volc", "/a#b"],
    ["an undefined query", "volc", "/a?b=1"],
    ["a host hidden in the path", "volc", "@evil.example/x"],
    ["a maker path outside the API", undefined, "/auth/me"],
    ["a maker path to another host", undefined, "//evil.example/api/v1/x"],
    ["a maker path with a parent segment", undefined, "/api/v1/../admin"],
  ])("refuses %s", async (_n, provider, path) => {
    writeProviderRecord("volc", { apiKey: KEY });
    localStorage.setItem("varneAuthToken", "acc-1");
    const seen: string[] = [];
    installFetchHandler(async (req) => {
      seen.push(req.url);
      return jsonResponse(200, {});
    });
    await expect(providerFetch(path, { provider })).rejects.toThrow("供应商请求地址不合法");
    expect(seen).toEqual([]);
  });

  it("a query is sent where the caller says its protocol defines one", async () => {
    await providerFetch("/tasks?id=1", { provider: "bailian", method: "GET", query: true });
    expect(router.requests[0].path).toBe("/tasks?id=1");
  });
});

describe("logging", () => {
  it("logs a failed answer with its body (an empty object for one that is not JSON) and never the key", async () => {
    switches.volc.fail = { status: 500, body: "<html>oops</html>" };
    writeProviderRecord("volc", { apiKey: KEY });
    const { res, json } = await providerFetch("/images", {
      provider: "volc",
      body: { apiKey: KEY, prompt: "p" },
    });
    expect([res.status, json]).toEqual([500, {}]);
    await expect.poll(() => logsText()).toContain("HTTP 500 POST /images");
    const [entry] = JSON.parse(logsText());
    expect(entry).toMatchObject({
      source: "provider.volc",
      extra: { endpoint: "/images", method: "POST", status: 500, responseBody: "{}" },
    });
    expect(logsText()).not.toContain(KEY);
  });

  it("a call that cannot be made is logged without its body and rethrown; an aborted one is not logged", async () => {
    writeProviderRecord("runninghub", { apiKey: KEY });
    installFetchHandler(async () => {
      throw new TypeError("Failed to fetch");
    });
    await expect(
      providerFetch("/task/openapi/create", { provider: "runninghub", body: { apiKey: KEY } }),
    ).rejects.toThrow("Failed to fetch");
    await expect.poll(() => logsText()).toContain("provider.runninghub");
    expect(JSON.parse(logsText())[0].extra).toEqual({
      endpoint: "/task/openapi/create",
      method: "POST",
      status: null,
    });
    const controller = new AbortController();
    controller.abort();
    installFetchHandler(async () => {
      throw new DOMException("aborted", "AbortError");
    });
    await expect(
      providerFetch("/x", { provider: "volc", signal: controller.signal }),
    ).rejects.toMatchObject({
      name: "AbortError",
      message: "已停止",
    });
    expect(JSON.parse(logsText())).toHaveLength(1);
    expect(logsText()).not.toContain(KEY);
  });

  it("a failing plug-in call with a key in its body leaves no key in the log", async () => {
    localStorage.setItem("varneAuthToken", "acc-1");
    makerAnswers.push(() => jsonResponse(500, { code: 500, msg: `bad key ${KEY}` }));
    await expect(
      backendRequest("/plugins/optimize", { method: "POST", body: { apiKey: KEY, text: "t" } }),
    ).rejects.toThrow();
    makerAnswers.push(() => jsonResponse(502, { msg: `upstream refused ${KEY}` }));
    await providerFetch("/api/v1/plugins/translate", { body: { apiKey: KEY } });
    await expect.poll(() => logsText()).toContain("api.backend");
    expect(logsText()).not.toContain(KEY);
  });
});
