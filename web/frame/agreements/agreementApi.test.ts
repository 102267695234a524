import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetTokenStoreForTests } from "../api/tokenStore";
import { setAuthToken } from "../api/session";
import {
  agreementTypeName,
  fetchAgreements,
  formatAgreementDate,
  readAgreedAgreements,
  recordAgreementConsent,
  recordConsentAfterRegistration,
} from "./agreementApi";

type Reply = { status?: number; raw?: string; body?: unknown } | "throw";

function installFetch(route: (url: string, init: RequestInit) => Reply) {
  const seen: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    seen.push({ url, init });
    const reply = route(url, init);
    if (reply === "throw") throw new TypeError("Failed to fetch");
    return new Response(reply.raw ?? JSON.stringify(reply.body), { status: reply.status ?? 200 });
  });
  return seen;
}

const ITEMS = [
  {
    type: "user_service",
    version: "3",
    title: "用户服务协议",
    content: "# 条款",
    publishedAt: "2024-05-06T08:00:00",
  },
  { type: "privacy_policy", version: 2, content: "x" },
  { title: "无类型" },
];

beforeEach(() => {
  localStorage.clear();
  resetTokenStoreForTests(false);
});
afterEach(() => vi.unstubAllGlobals());

describe("fetchAgreements", () => {
  it.each<[string, Reply, string]>([
    ["unreachable", "throw", "连不上协议服务（https://api.kelbo.app）：Failed to fetch"],
    ["HTTP error with msg", { status: 500, body: { code: 1, msg: "维护中" } }, "维护中"],
    ["HTTP error without body", { status: 502, raw: "bad gateway" }, "协议获取失败（HTTP 502）"],
    ["code 1 with msg", { body: { code: 1, msg: "协议不存在" } }, "协议不存在"],
    ["no data", { body: { code: 0 } }, "协议获取失败（HTTP 200）"],
  ])("%s", async (_name, reply, message) => {
    installFetch(() => reply);
    await expect(fetchAgreements()).rejects.toThrow(message);
  });

  it("answers the items with no extra headers, and [] when items is not a list", async () => {
    const seen = installFetch(() => ({ body: { code: 0, data: { items: ITEMS } } }));
    await expect(fetchAgreements()).resolves.toEqual(ITEMS);
    expect(seen[0].url).toBe("https://api.kelbo.app/api/v1/agreements");
    expect(seen[0].init.headers).toBeUndefined();
    installFetch(() => ({ body: { code: 0, data: { items: "x" } } }));
    await expect(fetchAgreements()).resolves.toEqual([]);
  });
});

describe("consent", () => {
  it("sends only agreements with type and version, with device id and token", async () => {
    setAuthToken("tok");
    const seen = installFetch(() => ({ body: { code: 0, data: { recorded: 2 } } }));
    await expect(recordAgreementConsent(ITEMS)).resolves.toEqual({ recorded: 2 });
    const headers = seen[0].init.headers as Record<string, string>;
    expect(headers.Authorization).toBe("Bearer tok");
    expect(headers["X-Device-Id"]).toMatch(/.+/);
    expect(JSON.parse(String(seen[0].init.body))).toEqual({
      items: [
        { type: "user_service", version: "3" },
        { type: "privacy_policy", version: 2 },
      ],
    });
  });

  it("with nothing to consent to answers {recorded: 0} without a request", async () => {
    const seen = installFetch(() => "throw");
    await expect(recordAgreementConsent([{ title: "x" }])).resolves.toEqual({ recorded: 0 });
    expect(seen).toHaveLength(0);
  });

  it("after registration saves the agreed versions once recorded", async () => {
    localStorage.setItem("agreedAgreements", JSON.stringify({ ai_content: "1" }));
    installFetch((url) =>
      url.endsWith("/consent")
        ? { body: { code: 0, data: { recorded: 2 } } }
        : { body: { code: 0, data: { items: ITEMS } } },
    );
    await recordConsentAfterRegistration();
    expect(readAgreedAgreements()).toEqual({
      ai_content: "1",
      user_service: "3",
      privacy_policy: "2",
    });
  });

  it.each<[string, (url: string) => Reply]>([
    ["an empty list", () => ({ body: { code: 0, data: { items: [] } } })],
    [
      "a failed consent",
      (url) =>
        url.endsWith("/consent")
          ? { status: 500, raw: "" }
          : { body: { code: 0, data: { items: ITEMS } } },
    ],
    ["an unreachable server", () => "throw"],
  ])("after registration with %s leaves agreedAgreements unchanged", async (_name, route) => {
    localStorage.setItem("agreedAgreements", JSON.stringify({ ai_content: "1" }));
    const seen = installFetch(route);
    await expect(recordConsentAfterRegistration()).resolves.toBeUndefined();
    expect(readAgreedAgreements()).toEqual({ ai_content: "1" });
    if (_name === "an empty list") expect(seen).toHaveLength(1);
  });
});

describe("names and dates", () => {
  it.each([
    ["user_service", "用户服务协议"],
    ["ai_content", "AI 生成内容使用规范"],
    ["other", "other"],
  ])("type %s", (type, name) => expect(agreementTypeName(type)).toBe(name));

  it.each([
    ["2024-05-06T08:00:00", "2024-05-06"],
    ["2024-12-31T23:00:00", "2024-12-31"],
    ["不是日期", "不是日期"],
  ])("date %s", (text, want) => expect(formatAgreementDate(text)).toBe(want));
});
