import { afterEach, describe, expect, it, vi } from "vitest";
import { BUILTIN_REGISTRY } from "./builtinRegistry";
import {
  applyBundle,
  DEFAULT_BUNDLE,
  getConfigStatus,
  getParamKeys,
  getRegistry,
  loadConfig,
} from "./configLoader";

function answer(status: number, body: unknown) {
  return vi.fn(
    async () => new Response(typeof body === "string" ? body : JSON.stringify(body), { status }),
  );
}

const goodData = {
  version: "srv-1",
  registry: {
    providers: [{ id: "volc", name: "火山引擎", mediaTypes: ["text"] }],
    models: [
      { id: "a", provider: "volc", mediaType: "image", params: '[{"key":"ratio"}]' },
      { id: "b", provider: "volc", mediaType: "image", params: "not json" },
      { id: "c", provider: "volc", mediaType: "image", params: '{"key":1}', promptDialect: "[1]" },
    ],
    pricingRules: [{ match: "x", unit: "image" }],
  },
  paramKeys: ["cfg", "seed"],
};

afterEach(() => {
  vi.unstubAllGlobals();
  applyBundle(DEFAULT_BUNDLE);
});

describe("loadConfig", () => {
  it("applies a usable bundle, normalising models and adding missing built-in providers", async () => {
    vi.stubGlobal("fetch", answer(200, { code: 0, data: goodData }));
    await loadConfig();
    const reg = getRegistry();
    expect(reg.providers.map((p) => p.id)).toEqual([
      "volc",
      ...BUILTIN_REGISTRY.providers.filter((p) => p.id !== "volc").map((p) => p.id),
    ]);
    expect(reg.models.map((m) => m.params)).toEqual([[{ key: "ratio" }], [], []]);
    expect(reg.models[2].promptDialect).toBeNull();
    expect(getParamKeys().slice(-1)).toEqual(["cfg"]);
    expect(getConfigStatus()).toMatchObject({ source: "backend", error: "" });
  });

  it.each([
    ["an HTTP error with a message", answer(500, { msg: "维护中" }), "HTTP 500（维护中）"],
    ["an HTTP error without a message", answer(502, "bad gateway"), "HTTP 502"],
    [
      "a bundle of the old shape",
      answer(200, {
        code: 0,
        data: { ...goodData, registry: { ...goodData.registry, pricingRules: [] } },
      }),
      "registry 形状未就绪（缺 pricingRules，后台仍为旧形状）",
    ],
    [
      "a success answer that is not JSON",
      answer(200, "<html>gateway</html>"),
      expect.stringMatching(/JSON/),
    ],
    ["an error status whose body is not JSON", answer(502, "<html>bad gateway</html>"), "HTTP 502"],
    [
      "a network failure",
      vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))),
      "Failed to fetch",
    ],
  ])("keeps the current bundle on %s", async (_n, fetchImpl, error) => {
    vi.stubGlobal("fetch", answer(200, { code: 0, data: goodData }));
    await loadConfig();
    const before = getRegistry();
    vi.stubGlobal("fetch", fetchImpl);
    await expect(loadConfig()).resolves.toBeDefined();
    expect(getRegistry()).toBe(before);
    expect(getConfigStatus()).toMatchObject({ source: "local", error });
  });
});
