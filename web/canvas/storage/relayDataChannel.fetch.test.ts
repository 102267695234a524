import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LinkStats } from "./linkStats";

// The statistics are the page's own from its load: each test loads the modules afresh.
async function load() {
  vi.resetModules();
  const channel = await import("./relayDataChannel");
  const stats = await import("./linkStats");
  return { ...channel, ...stats };
}

const answer = (status: number, bytes = 0) =>
  new Response(bytes ? "x".repeat(bytes) : null, {
    status,
    headers: bytes ? { "Content-Length": String(bytes) } : {},
  });

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  delete window.__KELBO_REMOTE_DATA__;
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("remoteFetch", () => {
  it.each([
    ["/relay/data", "t 1/+", "/v1/health", "/relay/data/v1/health?ticket=t%201%2F%2B"],
    [
      "/relay/data/",
      "q",
      "/v1/projects/p/file?path=a.json",
      "/relay/data/v1/projects/p/file?path=a.json&ticket=q",
    ],
    ["https://relay.example/data//", "", "/v1/health", "https://relay.example/data/v1/health"],
  ])("base %j with ticket %j sends %s to %s", async (base, ticket, path, url) => {
    const sent = vi.fn(async (..._args: unknown[]) => answer(200));
    vi.stubGlobal("fetch", sent);
    const { remoteFetch } = await load();
    window.__KELBO_REMOTE_DATA__ = { base, ticket };
    const init = { method: "PUT", body: "x" };
    await remoteFetch(path, init);
    expect(sent).toHaveBeenCalledWith(url, init);
  });

  it("hands requests unchanged to a host page's own transport", async () => {
    const own = vi.fn(async () => answer(204));
    const { remoteFetch } = await load();
    window.__KELBO_REMOTE_DATA__ = { base: "/ignored", ticket: "t", fetch: own };
    expect((await remoteFetch("/v1/health", { method: "GET" })).status).toBe(204);
    expect(own).toHaveBeenCalledWith("/v1/health", { method: "GET" });
  });

  it("fails without a channel, and passes a failed request's error on", async () => {
    const { remoteFetch, getLinkStats } = await load();
    await expect(remoteFetch("/v1/health")).rejects.toThrow("远程数据通道未就绪（未连接电脑）");
    const refused = new TypeError("Failed to fetch");
    window.__KELBO_REMOTE_DATA__ = { fetch: async () => Promise.reject(refused) };
    await expect(remoteFetch("/v1/health")).rejects.toBe(refused);
    expect(getLinkStats()).toMatchObject({
      lastErr: "Failed to fetch",
      lastErrAt: 1_000_000,
      online: false,
    });
  });
});

describe("link statistics", () => {
  it("count any answer as the link working, with its latency and bytes", async () => {
    const { remoteFetch, getLinkStats } = await load();
    window.__KELBO_REMOTE_DATA__ = {
      fetch: async () => {
        vi.advanceTimersByTime(42);
        return answer(404, 300);
      },
    };
    expect(getLinkStats()).toEqual({
      latency: null,
      online: false,
      lastOkAt: 0,
      lastErr: "",
      lastErrAt: 0,
      speed: 0,
      bytesTotal: 0,
      uptimeMs: 0,
    });
    await remoteFetch("/v1/projects/p/file?path=x");
    expect(getLinkStats()).toMatchObject({
      latency: 42,
      online: true,
      lastOkAt: 1_000_042,
      bytesTotal: 300,
    });
    vi.advanceTimersByTime(29_999);
    expect(getLinkStats().online).toBe(true);
    vi.advanceTimersByTime(1);
    expect(getLinkStats()).toMatchObject({ online: false, uptimeMs: 30_042 });
  });

  it("measure speed over the last five seconds", async () => {
    const { recordLinkOk, getLinkStats } = await load();
    for (let i = 0; i < 10; i++) {
      recordLinkOk(100_000);
      vi.advanceTimersByTime(100);
    }
    // The first answer came at 0 ms, the last at 900 ms; it is now 1000 ms.
    expect(getLinkStats()).toMatchObject({ speed: 200_000, bytesTotal: 1_000_000 });
    vi.advanceTimersByTime(3_999);
    expect(getLinkStats().speed).toBe(200_000);
    vi.advanceTimersByTime(1);
    expect(getLinkStats().speed).toBe(180_000);
    vi.advanceTimersByTime(900);
    expect(getLinkStats()).toMatchObject({ speed: 0, bytesTotal: 1_000_000 });
  });

  it("store a latency as a whole number of at least 0, and keep the last one when none is given", async () => {
    const { recordLinkOk, getLinkStats } = await load();
    recordLinkOk(0, 12.6);
    expect(getLinkStats().latency).toBe(13);
    recordLinkOk(0, -3);
    expect(getLinkStats().latency).toBe(0);
    recordLinkOk(0, 8);
    recordLinkOk(0, Number.NaN);
    recordLinkOk(0);
    expect(getLinkStats()).toMatchObject({ latency: 8, bytesTotal: 0 });
  });

  it.each<[unknown, string]>([
    [new Error("断开"), "断开"],
    ["超时", "超时"],
    [new Error(""), "Error"],
    ["", "请求失败"],
    [null, "请求失败"],
  ])("name a failure %j as %j", async (error, text) => {
    const { recordLinkError, getLinkStats } = await load();
    recordLinkError(error);
    expect(getLinkStats().lastErr).toBe(text);
  });

  it("tell listeners at once, then once per burst 250 ms later; a throwing listener is skipped", async () => {
    const { recordLinkOk, recordLinkError, subscribeLinkStats } = await load();
    const heard: LinkStats[] = [];
    const broken = vi.fn(() => {
      if (heard.length > 0) throw new Error("broken");
    });
    subscribeLinkStats(broken);
    const stop = subscribeLinkStats((s) => heard.push(s));
    expect(heard).toHaveLength(1);
    recordLinkOk(10, 5);
    recordLinkOk(20, 6);
    recordLinkError(new Error("x"));
    vi.advanceTimersByTime(249);
    expect(heard).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(heard).toHaveLength(2);
    expect(heard[1]).toMatchObject({ bytesTotal: 30, latency: 6, lastErr: "x" });
    expect(broken).toHaveBeenCalledTimes(2);
    stop();
    recordLinkOk(1);
    vi.advanceTimersByTime(250);
    expect(heard).toHaveLength(2);
  });
});
