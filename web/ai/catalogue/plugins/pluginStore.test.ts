// The plug-in store over a fetch stand-in for the maker's server: the refresh merge, overlapping
// refreshes, install and uninstall, the lookups by model id, and optimise failures kept out of
// the log.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeFetch, okReply, type FakeReply } from "../../../tests/support/fakeFetch";
import { usePluginStore } from "../../pluginStore";
import { INSTALLED_KEY, matchesAppliesTo, mergeInstalled, parseInstalled } from "./matching";
import { optimizePrompt, translatePrompt, type PluginRecord } from "./pluginApi";

const rec = (id: string, over: Partial<PluginRecord> = {}): PluginRecord => ({
  pluginId: id,
  capabilities: [],
  appliesTo: [],
  ...over,
});

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("varneAuthToken", "acc-test");
  usePluginStore.setState({ market: [], mine: [], installed: {}, loading: false, error: "" });
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("matchesAppliesTo", () => {
  it.each([
    [["doubao-seedance*"], "doubao-seedance-pro", true],
    [["doubao-seedance*"], "pro-doubao-seedance", false],
    [["*"], "anything", true],
    [[" gpt-4o "], "gpt-4o", true],
    [["gpt-4o"], "GPT-4o", false],
    [["a.b"], "axb", false],
    [["", "  "], "x", false],
    [["*"], "", false],
    ["not a list", "x", false],
  ])("%j against %s: %s", (patterns, id, want) => {
    expect(matchesAppliesTo(patterns, id)).toBe(want);
  });
});

describe("the refresh merge", () => {
  const M = rec("m", { version: "2", name: "市场版" });
  it.each([
    [
      "same version: the market's record",
      { m: rec("m", { version: "2", name: "本地" }) },
      [M],
      "2",
      "市场版",
    ],
    [
      "newer on the account: the local one",
      { m: rec("m", { version: "1", name: "本地" }) },
      [M],
      "3",
      "本地",
    ],
    [
      "same version, gone from the market: the local one",
      { m: rec("m", { version: "2", name: "本地" }) },
      [],
      "2",
      "本地",
    ],
    ["installed elsewhere: the market's record", {}, [M], "5", "市场版"],
    ["unknown everywhere: named by its id", {}, [], "1", "m"],
  ])("%s", (_n, current, market, version, name) => {
    const out = mergeInstalled(current, [{ pluginId: "m", version }], market);
    expect(Object.keys(out)).toEqual(["m"]);
    expect(out.m).toMatchObject({ pluginId: "m", version, name, appliesTo: [], capabilities: [] });
  });

  it("drops what the account no longer has", () => {
    expect(mergeInstalled({ gone: rec("gone") }, [], [])).toEqual({});
  });

  it("reads a stored map leniently", () => {
    expect(parseInstalled([1])).toEqual({});
    expect(parseInstalled({ a: { name: "A", appliesTo: "x" }, b: 3 })).toEqual({
      a: { pluginId: "a", name: "A", appliesTo: [], capabilities: [] },
    });
  });
});

function server(routes: Record<string, () => FakeReply | Promise<FakeReply>>) {
  return installFakeFetch((req) => {
    const route = routes[`${req.method} ${req.path}`];
    return route ? route() : { status: 404, body: { code: 404, msg: "not found" } };
  });
}

describe("the store", () => {
  it("a refresh brings plug-ins installed on another device and stores the map", async () => {
    const market = [
      rec("d", { name: "方言", capabilities: ["dialect"], version: "1" }),
      { name: "无 id" },
    ];
    server({
      "GET /plugins": () => okReply(market),
      "GET /plugins/mine": () => okReply([{ pluginId: "d", version: "1" }, { version: "9" }]),
    });
    expect(await usePluginStore.getState().refresh()).toBe(true);
    const s = usePluginStore.getState();
    expect(s.market.map((m) => m.pluginId)).toEqual(["d"]);
    expect(s.mine).toEqual([{ pluginId: "d", version: "1" }]);
    expect(JSON.parse(localStorage.getItem(INSTALLED_KEY)!).d.name).toBe("方言");
  });

  it("signed out, only the market is asked for and the installed map stays", async () => {
    localStorage.removeItem("varneAuthToken");
    usePluginStore.setState({ installed: { keep: rec("keep") } });
    const seen = server({ "GET /plugins": () => okReply([rec("m")]) });
    expect(await usePluginStore.getState().refresh({ background: true })).toBe(true);
    expect(seen.map((r) => r.path)).toEqual(["/plugins"]);
    expect(usePluginStore.getState().market.map((m) => m.pluginId)).toEqual(["m"]);
    expect(Object.keys(usePluginStore.getState().installed)).toEqual(["keep"]);
  });

  it("an overtaken refresh reports success and changes nothing; a failure keeps the map", async () => {
    usePluginStore.setState({ installed: { keep: rec("keep") } });
    let release!: (r: FakeReply) => void;
    let n = 0;
    server({
      "GET /plugins": () =>
        ++n === 1 ? new Promise((ok) => (release = ok)) : okReply([rec("new")]),
      "GET /plugins/mine": () => okReply([{ pluginId: "new", version: "1" }]),
    });
    const first = usePluginStore.getState().refresh();
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    expect(await usePluginStore.getState().refresh()).toBe(true);
    release(okReply([rec("old")]));
    expect(await first).toBe(true);
    expect(Object.keys(usePluginStore.getState().installed)).toEqual(["new"]);

    server({ "GET /plugins": () => ({ status: 500, body: {} }) });
    expect(await usePluginStore.getState().refresh()).toBe(false);
    const s = usePluginStore.getState();
    expect([s.loading, s.error]).toEqual([false, "账号服务器暂时不可用，请稍后再试"]);
    expect(Object.keys(s.installed)).toEqual(["new"]);
  });

  it("install adds the market copy at once, uninstall removes it; both refresh", async () => {
    const market = [
      rec("o", { capabilities: ["prompt-optimize"], appliesTo: ["gpt*"], version: "1" }),
    ];
    let mine: unknown[] = [];
    const seen = server({
      "GET /plugins": () => okReply(market),
      "GET /plugins/mine": () => okReply(mine),
      "POST /plugins/install": () => ((mine = [{ pluginId: "o", version: "1" }]), okReply(null)),
      "POST /plugins/uninstall": () => ((mine = []), okReply(null)),
    });
    usePluginStore.setState({ market });
    await usePluginStore.getState().install("o");
    expect(seen.find((r) => r.path === "/plugins/install")?.body).toEqual({ pluginId: "o" });
    expect(usePluginStore.getState().getOptimizePlugin("gpt-4o")?.pluginId).toBe("o");
    await usePluginStore.getState().uninstall("o");
    expect(usePluginStore.getState().installed).toEqual({});
    expect(seen.filter((r) => r.path === "/plugins").length).toBe(2);
  });

  it("lookups: the first dialect in stored order, optimisers, the market's and skill cards", () => {
    const dialect = (tag: string) => ({ image: `<${tag}{n}>` });
    usePluginStore.setState({
      installed: {
        a: rec("a", { capabilities: ["dialect"], appliesTo: ["seed*"], dialect: dialect("a") }),
        bad: rec("bad", {
          capabilities: ["dialect"],
          appliesTo: ["*"],
          dialect: { image: "x" } as never,
        }),
        b: rec("b", { capabilities: ["dialect"], appliesTo: ["*"], dialect: dialect("b") }),
        k1: rec("k1", { capabilities: ["knowledge"], name: "分镜", keywords: ["镜头"] }),
        k2: rec("k2", { capabilities: ["knowledge"], appliesTo: ["kling*"] }),
      },
      market: [rec("m", { capabilities: ["prompt-optimize"], appliesTo: ["kling*"] })],
    });
    const s = usePluginStore.getState();
    expect(s.getInstalledDialect("seed-1")).toEqual(dialect("a"));
    expect(s.getInstalledDialect("other")).toEqual(dialect("b"));
    expect(s.getInstalledDialect("")).toBeNull();
    expect(s.getOptimizePlugin("kling-2")).toBeNull();
    expect(s.hasOptimizePluginInMarket("kling-2")).toBe(true);
    expect(s.getKnowledgePlugins().map((c) => c.name)).toEqual(["分镜", "k2"]);
    expect(s.getKnowledgePlugins(["seed-1"]).map((c) => c.pluginId)).toEqual(["k1"]);
    expect(s.getKnowledgePlugins("kling-9")[1]).toEqual({
      pluginId: "k2",
      name: "k2",
      description: "",
      keywords: [],
      appliesTo: ["kling*"],
    });
  });
});

describe("optimise and translate", () => {
  it("a failure throws the server's text and writes nothing holding the key to the log", async () => {
    const KEY = "sk-user-text-model-7788";
    const seen = server({
      "POST /plugins/optimize": () => ({ body: { code: 50001, data: null, msg: "优化服务繁忙" } }),
      "POST /plugins/translate": () => "throw",
    });
    const ai = { provider: "deepseek", apiKey: KEY, model: "deepseek-chat" };
    await expect(
      optimizePrompt({
        pluginId: "o",
        modelId: "m",
        prompt: "猫",
        refs: [],
        params: {},
        skillIds: [],
        ai,
      }),
    ).rejects.toThrow("优化服务繁忙");
    await expect(translatePrompt("猫", ai)).rejects.toThrow();
    expect((seen[0].body as { ai: unknown }).ai).toEqual(ai);
    const stored = Object.values({ ...localStorage }).join("\n");
    expect(stored).not.toContain(KEY);
  });
});
