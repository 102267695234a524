// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { BUILTIN_REGISTRY } from "./builtinRegistry";
import {
  applyBundle,
  DEFAULT_BUNDLE,
  getConfigStatus,
  getParamKeys,
  getRegistry,
  loadConfig,
  normalizeModels,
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

describe("overlapping loads", () => {
  function deferredFetch() {
    const pending: Array<(r: Response) => void> = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(() => new Promise<Response>((resolve) => pending.push(resolve))),
    );
    return pending;
  }
  const bundleOf = (version: string) =>
    new Response(JSON.stringify({ code: 0, data: { ...goodData, version } }), { status: 200 });

  it("the later request wins even when the earlier answer arrives last", async () => {
    const pending = deferredFetch();
    const boot = loadConfig();
    const afterSignIn = loadConfig();
    pending[1](bundleOf("after-sign-in"));
    await afterSignIn;
    const statusAt = getConfigStatus();
    pending[0](new Response("{}", { status: 500 }));
    await boot;
    expect((await boot).version).toBe("after-sign-in");
    expect(getConfigStatus()).toBe(statusAt);
    expect(getConfigStatus()).toMatchObject({ source: "backend", error: "" });
  });

  it("an earlier answer arriving first counts until the later one arrives", async () => {
    const pending = deferredFetch();
    const first = loadConfig();
    const second = loadConfig();
    pending[0](bundleOf("first"));
    await first;
    expect(getRegistry().providers[0].id).toBe("volc");
    pending[1](new Response(JSON.stringify({ msg: "维护中" }), { status: 503 }));
    await second;
    expect(getConfigStatus()).toMatchObject({ source: "local", error: "HTTP 503（维护中）" });
  });
});

describe("normalizeModels", () => {
  it.each([
    ["params as JSON text of a list", { params: '[{"key":"a"}]' }, { params: [{ key: "a" }] }],
    ["params that are not JSON", { params: "{oops" }, { params: [] }],
    ["params as JSON text of an object", { params: '{"key":"a"}' }, { params: [] }],
    ["params absent", {}, {}],
    [
      "a mapping as JSON text of a list",
      { paramMapping: '[{"from":"x"}]' },
      { paramMapping: [{ from: "x" }] },
    ],
    ["a mapping that is a number", { paramMapping: "3" }, { paramMapping: null }],
    ["a dialect as a list", { promptDialect: "[1]" }, { promptDialect: null }],
    [
      "a dialect object",
      { promptDialect: '{"image":"图{n}"}' },
      { promptDialect: { image: "图{n}" } },
    ],
    [
      "objects unchanged",
      { params: [{ key: "b" }], paramMapping: { x: 1 } },
      { params: [{ key: "b" }], paramMapping: { x: 1 } },
    ],
  ])("%s", (_n, fields, expected) => {
    const [out] = normalizeModels([{ id: "m", ...fields }]) as object[];
    expect(out).toEqual({ id: "m", ...expected });
  });

  it("leaves records that are not objects alone", () => {
    expect(normalizeModels([null, 3, "x"])).toEqual([null, 3, "x"]);
  });
});
