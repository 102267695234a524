// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { generateAudio, runIndexTts } from "./audioGenerate";
import { chatProviderOf, generateText } from "./textGenerate";
import { addLocalWorkflow } from "../catalogue/localWorkflows";
import { POOL_TIMING, resetRoundRobinForTests } from "../comfy/poolRunner";
import { installMemoryStorage, storePool } from "../../tests/fakes/comfyRig";
import { startComfyFake, type ComfyFake } from "../../tests/fakes/comfyFake";
import {
  giveKeys,
  installHostedRig,
  restoreRig,
  useModels,
  type HostedRig,
} from "../../tests/fakes/proxy/hostedRig";
import { autoDlFake, autoDlStatus } from "../../tests/fakes/proxy/autodl";
import { volcFake } from "../../tests/fakes/proxy/volc";
import { deepseekFake } from "../../tests/fakes/proxy/deepseek";
import { apimartFake } from "../../tests/fakes/proxy/apimart";
import { chatReply, type ScriptedModule } from "../../tests/fakes/proxy/scripted";

let rig: HostedRig;
let autodl: ReturnType<typeof autoDlFake>;
let volc: ScriptedModule;
let deepseek: ScriptedModule;
let apimart: ScriptedModule;
let comfy: ComfyFake;
const KEYS = {
  autodl: "adl-tok-111111",
  volc: "sk-v-222222",
  deepseek: "sk-d-333333",
  apimart: "sk-a-444444",
};

beforeAll(async () => {
  installMemoryStorage();
  POOL_TIMING.pollIntervalMs = 5;
  comfy = await startComfyFake("A");
});
afterAll(() => comfy.close());
beforeEach(() => {
  autodl = autoDlFake();
  volc = volcFake();
  deepseek = deepseekFake();
  apimart = apimartFake();
  rig = installHostedRig({
    autodl: autodl.handle,
    volc: volc.handle,
    deepseek: deepseek.handle,
    apimart: apimart.handle,
  });
  useModels([
    { id: "indextts2", provider: "autodl", mediaType: "audio" },
    { id: "rh-voice", provider: "runninghub", mediaType: "audio" },
    { id: "cosy", provider: "bailian", mediaType: "audio" },
    { id: "rh-text", provider: "runninghub", mediaType: "text" },
    { id: "doubao-seed-1-6", provider: "volc", mediaType: "text" },
    { id: "deepseek-chat", provider: "deepseek", mediaType: "text" },
  ]);
  giveKeys(KEYS);
  storePool([{ base: comfy.base, name: "A" }]);
  resetRoundRobinForTests();
  comfy.uploads.length = 0;
  comfy.prompts.length = 0;
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  restoreRig();
  vi.restoreAllMocks();
});

describe("generateAudio", () => {
  it.each([
    [{ model: "indextts2", prompt: " " }, "请先输入台词"],
    [
      { model: "cosy", prompt: "你好" },
      "模型「cosy」暂未接入真实音频生成（当前支持 AutoDL IndexTTS2 语音合成）",
    ],
  ])("%j fails with its text", async (req, text) => {
    await expect(generateAudio(req)).rejects.toThrow(text);
    expect(rig.router.requests).toHaveLength(0);
  });

  it("a local audio workflow receives the node's voice clip", async () => {
    const wf = addLocalWorkflow({
      name: "配音",
      api: {
        "1": { class_type: "LoadAudio", inputs: { audio: "x.wav" } },
        "2": { class_type: "PrimitiveStringMultiline", inputs: { value: "" } },
        "3": { class_type: "SaveAudio", inputs: { audio: ["1", 0], filename_prefix: "a" } },
      },
    });
    comfy.script.outcomes = [
      {
        kind: "done",
        outputs: { "3": { images: [{ filename: "o.flac", subfolder: "", type: "output" }] } },
      },
    ];
    const urls = await generateAudio({
      model: `local:${wf.id}`,
      prompt: "你好",
      params: { refAudio: "data:audio/wav;base64,UklGRg==" },
    });
    expect(urls[0]).toContain("o.flac");
    expect(comfy.uploads).toHaveLength(1);
  });

  it("IndexTTS sends the voice as prompt_simple and finishes on a lower-case completed", async () => {
    autodl.statuses(
      autoDlStatus("pending"),
      autoDlStatus("completed", ["https://a/1.wav", { url: "https://a/2.wav" }, ""]),
    );
    const queue: unknown[] = [];
    const submitted: unknown[] = [];
    const urls = await generateAudio({
      model: "indextts2",
      prompt: "你好",
      refTexts: ["旁白"],
      params: { refAudio: "  https://v/voice.wav " },
      onQueue: (q) => queue.push(q),
      onWorkflowSubmitted: (s) => submitted.push(s),
    });
    expect(urls).toEqual(["https://a/1.wav", "https://a/2.wav"]);
    expect(queue).toEqual([-1]);
    expect(autodl.calls[0].json).toMatchObject({
      prompt_text: "参考文本：\n旁白\n\n你好",
      prompt_simple: "https://v/voice.wav",
      emo_sad: 0,
      emo_random: false,
      emo_control_method: "与音色参考音频相同",
    });
    expect(submitted[0]).toMatchObject({
      name: "AutoDL 音频",
      provider: "autodl",
      model: "indextts2",
    });
  });

  it.each([
    [
      { status: 400, body: { code: "Fail", msg: "缺少必选参数 prompt_simple" } },
      "工作流要求提供参考音频（音色来源）：点击音频节点顶栏 + 上传本地音频，或从音频节点连线接入",
    ],
    [{ status: 401, body: {} }, "AutoDL Token 无效或分组不对"],
  ])("submission %j fails with its text", async (reply, text) => {
    autodl.submitWith(reply);
    await expect(runIndexTts({ model: "indextts2", prompt: "你好", params: {} })).rejects.toThrow(
      text,
    );
    expect(autodl.calls[0].json).not.toHaveProperty("prompt_simple");
  });

  it("a status holding ERROR fails", async () => {
    autodl.statuses({ body: { data: { status: "run_error", error: "显存不足" } } });
    await expect(runIndexTts({ model: "indextts2", prompt: "你好" })).rejects.toThrow("显存不足");
  });
});

describe("generateText", () => {
  it.each([
    ["doubao-seed-1-6", "volc"],
    ["deepseek-chat", "deepseek"],
    ["gpt-4o-mini", "apimart"],
    ["deepseek-gpt", "deepseek"],
    ["llama", null],
  ])("%s chats with %s", (id, provider) => expect(chatProviderOf(id)).toBe(provider));

  it("sends one user message with the prefixed prompt and returns the reply untrimmed", async () => {
    volc.script("POST", "/chat/completions", [chatReply("  答")]);
    const reply = await generateText({
      model: "doubao-seed-1-6",
      prompt: "问",
      refTexts: ["资料"],
      params: { temperature: 1 },
    });
    expect(reply).toBe("  答");
    expect(volc.calls[0].json).toEqual({
      model: "doubao-seed-1-6",
      messages: [{ role: "user", content: "参考文本：\n资料\n\n问" }],
    });
    expect(volc.calls[0].authorization).toBe(`Bearer ${KEYS.volc}`);
  });

  it.each([
    ["rh-text", "RunningHub 文本工作流暂不支持返回文本结果（RunningHub 只回媒体产物）"],
    ["llama-3", "模型「llama-3」暂未接入文本生成（当前支持 豆包 / DeepSeek / GPT·Claude·Gemini）"],
  ])("%s fails with its text", async (model, text) => {
    await expect(generateText({ model, prompt: "问" })).rejects.toThrow(text);
  });

  it.each([
    [chatReply("   "), "接口未返回文本内容"],
    [
      { status: 402, body: { error: { message: "Insufficient balance" } } },
      "账户余额不足或额度已用尽",
    ],
    [{ status: 500, body: {} }, "生成请求失败（HTTP 500）"],
  ])("deepseek answer %j fails with its text", async (reply, text) => {
    deepseek.script("POST", "/chat/completions", [reply]);
    await expect(generateText({ model: "deepseek-chat", prompt: "问" })).rejects.toThrow(text);
  });

  it("a chat call that never answers ends after its bound with a line that says what to do", async () => {
    const { TEXT_LIMITS } = await import("./textGenerate");
    TEXT_LIMITS.chatMs = 40;
    try {
      deepseek.script("POST", "/chat/completions", [{ hang: true }]);
      await expect(generateText({ model: "deepseek-chat", prompt: "问" })).rejects.toThrow(
        /没有答完，已停止等待——请检查网络后重新运行/,
      );
      expect(deepseek.calls.at(-1)!.aborted).toBe(true);
    } finally {
      TEXT_LIMITS.chatMs = 10 * 60_000;
    }
  });

  it.each([
    [
      "a body cut mid-way",
      { raw: '{"choices":[{"message":{"content":"第一' },
      /回复中途断了（内容不完整）——请点「生成」重新运行/,
    ],
    [
      "an answer without text",
      { body: { choices: [{ message: { content: "  " } }] } },
      /回复为空）——请点「生成」重新运行/,
    ],
  ])("%s says so and to run it again", async (_name, reply, says) => {
    deepseek.script("POST", "/chat/completions", [reply]);
    await expect(generateText({ model: "deepseek-chat", prompt: "问" })).rejects.toThrow(says);
  });

  it("a content refusal says the text was refused and what to change", async () => {
    deepseek.script("POST", "/chat/completions", [
      { status: 400, body: { error: { message: "Content Exists Risk" } } },
    ]);
    await expect(generateText({ model: "deepseek-chat", prompt: "问" })).rejects.toThrow(
      /^内容被安全策略拦截（DeepSeek的审核认为文字里有敏感内容）：请改掉/,
    );
  });

  it("a missing key names the provider", async () => {
    localStorage.removeItem("varneProviders");
    await expect(generateText({ model: "claude-3", prompt: "问" })).rejects.toThrow(
      "未配置 APIMart API Key（设置 → 文本模型）",
    );
    expect(localStorage.getItem("kelbo_logs") ?? "").not.toContain(KEYS.apimart);
  });
});
