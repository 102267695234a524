// @vitest-environment node
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  generateVideo,
  hostedDuration,
  hostedResolution,
  runHostedWorkflowVideo,
} from "./videoGenerate";
import { installMemoryStorage } from "../../tests/fakes/comfyRig";
import {
  giveKeys,
  installHostedRig,
  restoreRig,
  useModels,
  type HostedRig,
} from "../../tests/fakes/proxy/hostedRig";
import {
  autoDlFake,
  autoDlMissing,
  autoDlStatus,
  autoDlWrongParams,
} from "../../tests/fakes/proxy/autodl";
import { officialFake } from "../../tests/fakes/proxy/official";

let rig: HostedRig;
let autodl: ReturnType<typeof autoDlFake>;
let acme: ReturnType<typeof officialFake>;
const TOKEN = "adl-token-abcdef0123";

beforeAll(() => installMemoryStorage());
beforeEach(() => {
  autodl = autoDlFake();
  acme = officialFake();
  rig = installHostedRig({ autodl: autodl.handle, acme: acme.handle });
  useModels([
    { id: "minimax-h3-i2v", provider: "autodl", mediaType: "video" },
    { id: "acme-vid", provider: "acme", mediaType: "video", apiConfig: { submitPath: "/gen" } },
    { id: "kling-x", provider: "acme", mediaType: "video" },
  ]);
  giveKeys({ autodl: TOKEN, acme: "sk-acme-0000000" });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  restoreRig();
  vi.restoreAllMocks();
});

const hosted = (extra: Record<string, unknown> = {}) =>
  runHostedWorkflowVideo({ model: "minimax-h3-i2v", prompt: "跑", params: {}, ...extra });

describe("generateVideo routing", () => {
  it.each([
    ["local:none", "本地工作流不存在"],
    [
      "minimax-missing",
      "模型「minimax-missing」在后台已不存在（可能已重命名或删除），请重新选择模型",
    ],
    ["kling-x", "模型「kling-x」暂未接入真实视频生成（当前支持 AutoDL MiniMax H3 工作流）"],
  ])("%s fails with its text before any request", async (model, text) => {
    await expect(generateVideo({ model, prompt: "跑" })).rejects.toThrow(text);
    expect(rig.router.requests).toHaveLength(0);
  });

  it.each([
    ["minimax-h3-i2v", "autodl", "/comfyui/comfyui_workflow/minimax-h3-i2v"],
    ["acme-vid", "acme", "/gen"],
  ])("%s goes to %s", async (model, provider, path) => {
    await generateVideo({ model, prompt: "跑" });
    expect(rig.router.requests[0]).toMatchObject({ provider, path });
  });
});

describe("hosted video workflows", () => {
  it.each([
    ["720p竖（推荐）", "720p竖"],
    ["1080p (横)", "1080p"],
    [undefined, "720p竖"],
  ])("resolution %s is sent as %s", (v, want) => expect(hostedResolution(v)).toBe(want));

  it.each([
    ["abc", 6],
    [0, 6],
    [0.5, 1],
    ["10", 10],
  ])("duration %s is sent as %d", (v, want) => expect(hostedDuration(v)).toBe(want));

  it("numbers references by position, sends blob ones as data and reports the queue once per change", async () => {
    rig.blobs.set("blob:v/1", new Blob([new Uint8Array([5])], { type: "image/png" }));
    autodl.statuses(
      autoDlStatus("QUEUED"),
      { status: 503, body: {} },
      autoDlStatus("QUEUED"),
      autoDlStatus("RUNNING"),
      autoDlStatus("SUCCESS", ["https://a/1.mp4", ""]),
    );
    const queue: unknown[] = [];
    const submitted: unknown[] = [];
    const urls = await hosted({
      params: { duration: 8, resolution: "1080p" },
      refImages: ["https://i/0.png", "", "blob:v/1"],
      refAudios: ["https://a/0.mp3"],
      onQueue: (q: unknown) => queue.push(q),
      onWorkflowSubmitted: (s: unknown) => submitted.push(s),
    });
    expect(urls).toEqual(["https://a/1.mp4"]);
    expect(queue).toEqual([-1, null]);
    const submit = autodl.calls[0];
    expect(submit.authorization).toBe(TOKEN);
    expect(submit.json).toEqual({
      prompt: "跑",
      duration: 8,
      resolution: "1080p",
      ref_image_0: "https://i/0.png",
      ref_image_2: "data:image/png;base64,BQ==",
      ref_audio_0: "https://a/0.mp3",
    });
    expect(submitted).toEqual([
      {
        promptId: "adl-1",
        baseUrl: "",
        name: "AutoDL",
        provider: "autodl",
        model: "minimax-h3-i2v",
      },
    ]);
    expect(autodl.callsTo(/result/)[0].path).toBe("/comfyui/comfyui_workflow/result/adl-1");
  });

  it.each([
    [
      autoDlMissing("ref_image_2"),
      { refImages: ["https://i/0.png"] },
      "这个工作流至少需要 3 张参考图（当前已连 1 张）——请再连线 2 个图片节点后重新生成",
    ],
    [
      autoDlMissing("ref_audio_0"),
      {},
      "这个工作流至少需要 1 段参考音频（当前已连 0 段）——请再连线 1 个音频节点后重新生成",
    ],
    [
      { status: 400, body: { msg: "Missing required param ref_video_1" } },
      { refVideos: ["https://v/0.mp4"] },
      "这个工作流至少需要 2 支参考视频（当前已连 1 支）——请再连线 1 个视频节点后重新生成",
    ],
    [
      { status: 403, body: { msg: "缺少参数 ref_image_0" } },
      {},
      "AutoDL Token 无效或分组不对（须选 ComfyUI 分组），请到令牌管理页核对",
    ],
    [
      { status: 200, body: { code: "Fail", msg: "workflow is disabled" } },
      {},
      "AutoDL 提示该工作流不可用",
    ],
    [autoDlWrongParams, {}, "存在未定义的参数"],
    [{ status: 500, body: {} }, {}, "任务提交失败（HTTP 500）"],
    [
      { status: 200, body: { code: "Success", data: {} } },
      {},
      '接口未返回任务 ID。原始响应：{"code":"Success","data":{}}',
    ],
  ])("submission answer %j fails with its text", async (reply, refs, text) => {
    autodl.submitWith(reply);
    await expect(hosted(refs)).rejects.toThrow(text);
  });

  it.each([
    [autoDlStatus("FAILED"), "工作流执行失败"],
    [
      { body: { code: "Success", data: { status: "FAIL", message: "node execution failed" } } },
      "工作流节点执行失败",
    ],
    [autoDlStatus("SUCCESS", []), "任务成功但未返回视频地址"],
    [{ status: 404, body: { msg: "" } }, "任务查询失败（HTTP 404）"],
  ])("poll answer %j fails with its text", async (reply, text) => {
    autodl.statuses(reply);
    await expect(hosted()).rejects.toThrow(text);
  });

  it("40 misses in a row end the poll with the AutoDL text", async () => {
    autodl.statuses({ drop: true });
    await expect(hosted()).rejects.toThrow(
      "服务失联（连续 40 次请求无响应）——请检查网络；云端任务可能仍在跑，可到 AutoDL 控制台查看任务",
    );
    expect(autodl.callsTo(/result/)).toHaveLength(40);
  });

  it("without a token fails before any request", async () => {
    localStorage.removeItem("varneProviders");
    await expect(hosted()).rejects.toThrow(
      "未配置 AutoDL Token（设置 → 媒体模型 → AutoDL 算力云，令牌分组选 ComfyUI）",
    );
    expect(rig.router.requests).toHaveLength(0);
  });

  it("a stop ends the poll at once", async () => {
    const stop = new AbortController();
    autodl.statuses(() => {
      stop.abort();
      return autoDlStatus("RUNNING") as never;
    });
    await expect(hosted({ signal: stop.signal })).rejects.toMatchObject({
      name: "AbortError",
      message: "已停止",
    });
  });
});
