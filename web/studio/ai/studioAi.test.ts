// The studio's AI calls against the fake maker's server and a ComfyUI fake: the real stores,
// providerFetch, stored keys and generateText; only the servers are stood in.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { BACKEND_BASE_OVERRIDE_KEY } from "../../frame/backendBase";
import { getAllLogs } from "../../frame/logging/logStore";
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import { POOL_TIMING, resetRoundRobinForTests } from "../../ai/comfy/poolRunner";
import { startFakeMakerServer, type FakeMakerServer } from "../../tests/fakes/fakeServer";
import { startComfyFake, type ComfyFake } from "../../tests/fakes/comfyFake";
import { storePool } from "../../tests/fakes/comfyRig";
import { textWorkflow } from "../../tests/fakes/comfyWorkflows";
import { giveKeys } from "../../tests/fakes/proxy/hostedRig";
import type { StudioFakeState } from "../../tests/fakes/routes/studio";
import type { WorkflowFakeState } from "../../tests/fakes/routes/workflows";
import { loadCanvas, store } from "../../tests/support/canvasFixture";
import { defaultStudio } from "../model/studioMakers";
import { initialStudioState, useStudioStore } from "../studioStore";
import { pickTextModel, type TextModelEntry } from "../textModels";
import {
  assembleStepPrompt,
  callStudioAi,
  cancelStudioFeature,
  expandAssetDescription,
  runStudioFeature,
} from "./studioAi";
import {
  currentFlow,
  defaultStepSkillIds,
  loadSkillCatalog,
  skillCatalogItems,
  skillCatalogLoaded,
  viewSkills,
  resetStudioFlowForTests,
  serverAssetUrl,
  stepModels,
} from "./studioFlow";
import { keepSecretsMasked } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
keepSecretsMasked();

let maker: FakeMakerServer;
let comfy: ComfyFake;
const fake = () => maker.state.studio as unknown as StudioFakeState;
const calls = (route = "call") => fake().requests.filter((r) => r.route === route);
const KEY = "sk-studio-0123456789abcdef";

const KEYED: TextModelEntry = {
  key: "deepseek::ds-chat",
  providerId: "deepseek",
  providerName: "深度求索",
  modelId: "ds-chat",
  alias: "DS",
};
const CLOUD: TextModelEntry = {
  key: "cloud::txt-wf",
  providerId: "__cloud__",
  providerName: "云端工作流",
  modelId: "txt-wf",
  alias: "文本流",
  cloud: true,
};

function useCatalogue() {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [
        { id: "deepseek", name: "深度求索" },
        { id: "xinggongyun", name: "星宫云" },
      ],
      models: [
        { id: "ds-chat", provider: "deepseek", mediaType: "text", alias: "DS" },
        { id: "txt-wf", provider: "xinggongyun", mediaType: "text", alias: "文本流", direct: true },
        { id: "img-b", provider: "xinggongyun", mediaType: "image", alias: "图B" },
      ],
    } as never,
  });
}

beforeAll(async () => {
  POOL_TIMING.pollIntervalMs = 5;
  maker = await startFakeMakerServer();
  comfy = await startComfyFake("A");
});
afterAll(async () => {
  await maker.close();
  await comfy.close();
});
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(BACKEND_BASE_OVERRIDE_KEY, maker.base);
  storePool([{ base: comfy.base, name: "A" }]);
  resetRoundRobinForTests();
  resetStudioFlowForTests();
  useCatalogue();
  giveKeys({ deepseek: KEY });
  Object.assign(fake(), { ...fake(), scripts: {}, requests: [], flow: "full", skillsFail: false });
  (maker.state.workflows as unknown as WorkflowFakeState).workflows["txt-wf"] = {
    api: textWorkflow(),
    hash: "h",
  };
  comfy.reset();
  comfy.script.outcomes = [{ kind: "done", outputs: { "3": { text: ['{"ok": true}'] } } }];
  loadCanvas();
  useStudioStore.setState(initialStudioState());
});
afterEach(() => vi.restoreAllMocks());

describe("callStudioAi with the user's key", () => {
  it("sends the feature, skills, context and the key in the body and gives the reply", async () => {
    fake().scripts.outline = [{ text: "大纲回复" }];
    const reply = await callStudioAi({
      feature: "outline",
      skillIds: [11],
      context: { 故事: "x" },
      model: KEYED,
    });
    expect(reply).toBe("大纲回复");
    expect(calls()[0].body).toEqual({
      feature: "outline",
      skillIds: [11],
      context: { 故事: "x" },
      pluginIds: [],
      ai: { provider: "deepseek", model: "ds-chat", apiKey: KEY },
    });
  });

  it.each<[string, object, string]>([
    ["a 429", { status: 429, msg: "限流" }, "调用太频繁，请稍后再试"],
    ["a refusal's msg", { code: 4001, msg: "余额不足" }, "余额不足"],
    ["an HTTP failure without msg", { status: 502 }, "AI 调用失败（HTTP 502）"],
    [
      "a blank reply",
      { text: "  " },
      "AI 这次没有写出内容（回复为空或被截断）——请点同一个按钮重新运行",
    ],
    // the provider's own English, as the text provider answers it, in the user's words
    [
      "a refused key",
      { code: 401, msg: "Authentication Fails, Your api key is invalid" },
      "DeepSeek API Key 无效或已失效：请到设置页重新填写",
    ],
    [
      "an empty balance",
      { code: 402, msg: "Insufficient Balance" },
      "账户余额不足或额度已用尽：请先到厂商控制台充值",
    ],
    [
      "the provider's server",
      { code: 500, msg: "upstream internal server error" },
      "供应商服务繁忙（服务端错误）：请稍后重试",
    ],
    ["English no rule knows", { code: 7, msg: "weird thing" }, "DeepSeek返回错误：weird thing"],
  ])("%s fails with the user's text", async (_, script, message) => {
    fake().scripts.outline = [script];
    await expect(callStudioAi({ feature: "outline", model: KEYED })).rejects.toThrow(message);
  });

  it("without a key fails before any request", async () => {
    localStorage.removeItem("varneProviders");
    await expect(callStudioAi({ feature: "outline", model: KEYED })).rejects.toThrow(
      "尚未配置 AI Key，请到「设置 → 文本模型」填写你自己的 Key",
    );
    expect(calls()).toHaveLength(0);
  });
});

describe("callStudioAi on a cloud text model", () => {
  it("runs the server's prompt with the JSON-only rule on the ComfyUI instance", async () => {
    fake().scripts.outline = [{ system: "你是编剧", text: "写大纲" }];
    await expect(
      callStudioAi({ feature: "outline", context: { a: 1 }, model: CLOUD }),
    ).resolves.toBe('{"ok": true}');
    expect(calls("prompt")[0].body).toEqual({
      feature: "outline",
      skillIds: [],
      context: { a: 1 },
      pluginIds: [],
    });
    const sent = JSON.stringify(comfy.prompts.at(-1)!.body.prompt);
    expect(sent).toContain(
      JSON.stringify(
        "你是编剧\n\n写大纲\n\n【回复要求】严格只输出 JSON 本体：不要解释、不要前言、不要代码围栏、不要重复上面的要求。",
      ).slice(1, -1),
    );
  });

  it("a blank text output and a refused assembly fail with their texts", async () => {
    comfy.script.outcomes = [{ kind: "done", outputs: { "3": { text: ["  "] } } }];
    // The instance's runner refuses a blank text output with its own message.
    await expect(callStudioAi({ feature: "outline", model: CLOUD })).rejects.toThrow(
      /文本输出|AI 返回为空/,
    );
    fake().scripts.outline = [{ status: 500 }];
    await expect(callStudioAi({ feature: "outline", model: CLOUD })).rejects.toThrow(
      "Prompt 组装失败（HTTP 500）",
    );
  });
});

describe("runStudioFeature", () => {
  const toast = () => useAppStore.getState().toast;
  const model = KEYED;

  it("runs one call at a time, keeps the reply and adds the project's rules to the context", async () => {
    store().updateStudio(() => ({
      studioSettings: { customRules: "  不要旁白 " },
      projectConfig: { ...defaultStudio().projectConfig, creative_type: "narr" },
    }));
    fake().scripts.script = [{ text: "剧本", delay: 150 }];
    const first = runStudioFeature({
      feature: "script",
      model,
      context: { 创作类型: "x", 集: 1 },
      steps: ["写"],
    });
    expect(useStudioStore.getState().aiCall).toMatchObject({
      feature: "script",
      status: "running",
      cloud: false,
    });
    await expect(runStudioFeature({ feature: "outline", model })).resolves.toBeNull();
    await expect(first).resolves.toBe("剧本");
    expect(useStudioStore.getState()).toMatchObject({
      aiCall: null,
      aiResult: { feature: "script", text: "剧本" },
    });
    expect(calls().map((c) => c.body.feature)).toEqual(["script"]);
    expect(calls()[0].body.context).toEqual({
      创作类型: "narr",
      集: 1,
      用户自定义规则: "不要旁白",
      生成方式: "frame",
    });
  });

  it("sends nothing for a version opened to look at, and says why", async () => {
    fake().scripts.outline = [{ text: "不该有" }];
    const id = useAppStore.getState().activeProjectId!;
    useAppStore.setState({ viewOnlyProjects: { [id]: "real" } });
    await expect(runStudioFeature({ feature: "outline", model })).resolves.toBeNull();
    await expect(
      expandAssetDescription({ assetType: "角色", name: "小明", description: "原样" }),
    ).resolves.toBe("原样");
    expect(calls()).toEqual([]);
    expect(toast()).toBe("这是另一端版本的只读查看：不能运行、修改或保存");
    expect(useStudioStore.getState().aiCall).toBeNull();
  });

  it("drops a reply that comes back after a project switch, without a toast", async () => {
    fake().scripts.outline = [{ text: "迟到", delay: 100 }];
    const run = runStudioFeature({ feature: "outline", model });
    await vi.waitFor(() => expect(calls()).toHaveLength(1));
    loadCanvas();
    await expect(run).resolves.toBeNull();
    expect(useStudioStore.getState()).toMatchObject({ aiCall: null, aiResult: null });
    expect(toast()).toBeNull();
  });

  it.each<[string, TextModelEntry, string]>([
    ["a key call", KEYED, "已取消"],
    ["a cloud call", CLOUD, "已放弃等待；任务可能仍在服务端执行，本次结果不会落库"],
  ])("cancelling %s shows its toast", async (_, m, text) => {
    fake().scripts.outline = [{ text: "x", delay: 5000 }];
    const run = runStudioFeature({ feature: "outline", model: m });
    await vi.waitFor(() => expect(calls(m.cloud ? "prompt" : "call")).toHaveLength(1));
    cancelStudioFeature();
    await expect(run).resolves.toBeNull();
    expect(toast()).toBe(text);
    expect(useStudioStore.getState().aiCall).toBeNull();
  });

  it("tells a user who left the studio that the reply is ready, except for quiet features", async () => {
    useAppStore.setState({ studioView: false });
    await runStudioFeature({ feature: "outline", model });
    expect(toast()).toBe("大纲生成完成，切回「故事」页查看");
    useAppStore.setState({ toast: null });
    fake().scripts.extract_scenes = [{ text: "{}" }];
    await runStudioFeature({ feature: "extract_scenes", model });
    expect(toast()).toBeNull();
    useAppStore.setState({ studioView: true });
    await runStudioFeature({ feature: "outline", model });
    expect(toast()).toBeNull();
  });

  it("a failure shows the stage and the message", async () => {
    fake().scripts.storyboard_s1 = [{ code: 5, msg: "模板缺失" }];
    await expect(
      runStudioFeature({ feature: "storyboard_s1", model, stageLabel: "拆分第一阶段" }),
    ).resolves.toBeNull();
    expect(toast()).toBe("拆分第一阶段失败：模板缺失");
  });
});

describe("stored keys never leave in a message", () => {
  const UUID = "3f2b8c1e-9d4a-4e6b-8f00-1a2b3c4d5e6f";
  const HEX = "0123456789abcdef0123456789abcdef";
  it.each([KEY, UUID, HEX])(
    "a msg echoing %s reaches neither the logs, the debug log nor the console",
    async (key) => {
      giveKeys({ deepseek: key });
      const warn = vi.spyOn(console, "warn");
      const error = vi.spyOn(console, "error");
      const echo = `无效的 key: ${key}`;
      fake().scripts.outline = [
        { code: 401, msg: echo },
        { status: 500, msg: echo },
      ];
      await runStudioFeature({ feature: "outline", model: KEYED });
      const first = useAppStore.getState().toast;
      await runStudioFeature({ feature: "outline", model: KEYED });
      expect(first).toBe("无效的 key: ***");
      expect(useAppStore.getState().toast).toBe("无效的 key: ***");
      expect(calls()[0].body.ai.apiKey).toBe(key);
      const seen = JSON.stringify([
        localStorage.getItem("kelbo_logs"),
        getAllLogs(),
        useStudioStore.getState().debugLog,
        warn.mock.calls,
        error.mock.calls,
      ]);
      expect(useStudioStore.getState().debugLog.map((e) => e.error)).toEqual([
        "无效的 key: ***",
        "无效的 key: ***",
      ]);
      // The HTTP failure's body did reach the log, masked.
      expect(JSON.stringify(getAllLogs())).toContain("无效的 key: ***");
      expect(seen).not.toContain(key);
    },
  );
});

describe("the flow configuration", () => {
  const loadStudioFlow = (options?: { force?: boolean }) =>
    useStudioStore.getState().loadFlow(options);
  const cachedFlow = currentFlow;
  /** Hears each outcome of a fetch (a flow received, or the cache taken offline). */
  const subscribeFlow = (hear: (e: { offline: boolean }) => void) =>
    useStudioStore.subscribe((s, p) => {
      if (s.flow !== p.flow || s.flowOffline !== p.flowOffline) hear({ offline: s.flowOffline });
    });

  it("is fetched, cached and then served from the cache while a fetch refreshes it", async () => {
    const events: unknown[] = [];
    const stop = subscribeFlow((e) => events.push(e.offline));
    const flow = await loadStudioFlow();
    expect(flow.version).toBe("flow-1");
    expect(JSON.parse(localStorage.getItem("kelbo.studio.flow.v1")!).data.version).toBe("flow-1");
    expect(stepModels("frame").map((m) => m.label)).toEqual(["火山 · 图A", "星宫云 · 图B"]);
    expect(defaultStepSkillIds("frame")).toEqual(["11", "13"]);
    stop();
    resetStudioFlowForTests();
    fake().flow = "drop";
    subscribeFlow((e) => events.push(e.offline));
    await expect(loadStudioFlow()).resolves.toMatchObject({ version: "flow-1" });
    await vi.waitFor(() => expect(events).toEqual([false, true]));
    fake().flow = "noMotion";
    fake().flowVersion = "flow-2";
    await expect(loadStudioFlow({ force: true })).resolves.toMatchObject({ version: "flow-2" });
    expect(cachedFlow()!.steps.some((s) => s.key === "storyboard_motion")).toBe(false);
  });

  it("without a cache a failing fetch fails; a malformed cache counts as none", async () => {
    fake().flow = "fail";
    await expect(loadStudioFlow()).rejects.toThrow("流程服务维护中");
    localStorage.setItem("kelbo.studio.flow.v1", JSON.stringify({ data: { steps: "x" } }));
    fake().flow = "drop";
    await expect(loadStudioFlow()).rejects.toThrow();
    expect(cachedFlow()).toBeNull();
  });
});

describe("the skill catalogue", () => {
  it("loads once for concurrent callers, keeps no failed load, and lists the view skills", async () => {
    fake().skillsFail = true;
    await expect(loadSkillCatalog()).rejects.toThrow("技能服务维护中");
    expect(skillCatalogLoaded()).toBe(false);
    fake().skillsFail = false;
    const [a, b] = await Promise.all([loadSkillCatalog(), loadSkillCatalog()]);
    expect(a).toBe(b);
    expect(calls("skills")).toHaveLength(2);
    expect(a.features).toEqual(["outline"]);
    expect(viewSkills(skillCatalogItems()).map((x) => x.id)).toEqual([12]);
    await loadSkillCatalog();
    expect(calls("skills")).toHaveLength(2);
  });
});

describe("server addresses, step prompts and design expansion", () => {
  it.each<[string, string]>([
    ["", ""],
    ["noir.png", "/static/studio/noir.png"],
    ["/media/a.png", "/media/a.png"],
    ["media/a.png", "/media/a.png"],
    ["https://cdn.example.com/a.png", "https://cdn.example.com/a.png"],
  ])("serverAssetUrl(%j)", (path, expected) => {
    const url = serverAssetUrl(path);
    expect(url).toBe(expected.startsWith("/") ? `${maker.base}${expected}` : expected);
  });

  it("assembleStepPrompt fills the project's settings, sends ten view skills and gives empty text on failure", async () => {
    const prompt = await assembleStepPrompt("frame", { 画面: "雨" }, [11], {
      viewSkillIds: [1, "2", 0, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11],
    });
    expect(prompt).toBe("组装：frame");
    expect(calls("step")[0].body).toEqual({
      stepKey: "frame",
      vars: { 画面: "雨", aspectRatio: "9:16", creativeType: "drama", genMode: "frame" },
      skillIds: [11],
      styleSkillIds: [],
      viewSkillIds: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
      pluginIds: [],
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake().scripts.frame = [{ code: 3, msg: "步骤不存在" }];
    await expect(assembleStepPrompt("frame", {}, [])).resolves.toBe("");
    expect(warn).toHaveBeenCalledWith("[studio] step/prompt 失败", "frame", "步骤不存在");
  });

  it("expandAssetDescription expands once per input and keeps the description without a model", async () => {
    expect(pickTextModel("")?.key).toBe("deepseek::ds-chat");
    const input = { assetType: "场景", name: "古庙", description: " 破败 " };
    await expect(expandAssetDescription(input)).resolves.toBe("设计扩写");
    await expect(expandAssetDescription(input)).resolves.toBe("设计扩写");
    expect(calls().filter((c) => c.body.feature === "design_expand")).toHaveLength(1);
    localStorage.removeItem("varneProviders");
    applyBundle(DEFAULT_BUNDLE);
    await expect(expandAssetDescription({ ...input, name: "新庙" })).resolves.toBe("破败");
  });
});
