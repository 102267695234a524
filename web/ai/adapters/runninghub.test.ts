// @vitest-environment node
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { entryPairs, runRunningHubModel } from "./runninghub";
import { generateImage } from "./imageGenerate";
import { RunningHubClient } from "../runninghub/client";
import { installMemoryStorage } from "../../tests/fakes/comfyRig";
import {
  giveKeys,
  installHostedRig,
  restoreRig,
  useModels,
  type HostedRig,
} from "../../tests/fakes/proxy/hostedRig";
import { jsonResponse } from "../../tests/fakes/proxy/proxyRouter";
import { rhOk, runningHubFake, type RunningHubFake } from "../../tests/fakes/proxy/runninghub";

let rig: HostedRig;
let rh: RunningHubFake;
const KEY = "a".repeat(32);
const MAPPING = {
  prompt: { node: "6", field: "text" },
  ref_image: { node: "10", field: "image" },
  seed: { node: "3", field: "seed" },
};

function models(proxy = true) {
  // eslint-disable-next-line react-hooks/rules-of-hooks -- useModels sets the fake catalogue; it is no React hook
  useModels(
    [
      {
        id: "rh-img",
        provider: "runninghub",
        workflowId: "19001",
        params: [{ key: "steps", def: 20 }],
        paramMapping: { ...MAPPING, steps: { node: "3", field: "steps" } },
      },
      { id: "rh-auto", provider: "runninghub", workflowId: "19002" },
      {
        id: "rh-text2",
        provider: "runninghub",
        paramMapping: [
          { from: "prompt", node: "6", field: "text" },
          { from: "negative", node: "7", field: "text" },
        ],
      },
    ],
    [
      {
        id: "runninghub",
        name: "RunningHub",
        tag: "云端",
        mediaTypes: ["image"],
        ...(proxy ? { proxy: true as const } : {}),
      },
    ],
  );
}

beforeAll(() => installMemoryStorage());
beforeEach(() => {
  rh = runningHubFake(KEY);
  rig = installHostedRig({ runninghub: rh.handle });
  models();
  giveKeys({ runninghub: KEY });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  restoreRig();
  vi.restoreAllMocks();
});

describe("RunningHub runs", () => {
  it("uploads references, creates the task, polls status and outputs and returns the first output", async () => {
    rig.blobs.set("blob:r/1", new Blob([new Uint8Array([1])], { type: "image/jpeg" }));
    rh.statuses(
      rhOk("QUEUED"),
      rhOk({ status: "RUNNING" }),
      { status: 502, body: {} },
      rhOk("SUCCESS"),
    );
    const phases: unknown[] = [];
    const tasks: unknown[] = [];
    const pairs: unknown[] = [];
    const urls = await runRunningHubModel({
      model: "rh-img",
      prompt: "猫",
      params: { seed: 7.8 },
      refImages: ["blob:r/1"],
      onInfo: (i) => phases.push(i.phase),
      onTask: (t) => tasks.push(t),
      onSubmitParams: (p) => pairs.push(p),
    });
    expect(urls).toEqual(["https://rh.example/out.png"]);
    expect(phases).toEqual(["uploading", "submitting", "running", "done"]);
    expect(tasks).toEqual([{ taskId: "rh-1", provider: "runninghub" }]);
    const create = rh.callsTo(/^\/create$/)[0];
    expect(create.json.workflowId).toBe("19001");
    expect(create.json.nodeInfoList).toEqual(
      expect.arrayContaining([
        { nodeId: "6", fieldName: "text", fieldValue: "猫" },
        { nodeId: "3", fieldName: "seed", fieldValue: "7" },
        { nodeId: "3", fieldName: "steps", fieldValue: "20" },
        {
          nodeId: "10",
          fieldName: "image",
          fieldValue: expect.stringMatching(/^api\/ref-\d+\.jpg$/),
        },
      ]),
    );
    expect(Object.fromEntries(pairs[0] as Array<[string, unknown]>)).toMatchObject({
      seed: "7",
      steps: "20",
      text: "猫",
    });
    expect(rh.callsTo(/^\/status$/)).toHaveLength(4);
    expect(rh.callsTo(/^\/outputs$/)).toHaveLength(1);
    expect(rig.waits.every((w) => w === 2000)).toBe(true);
    // the key goes in the body only
    expect(rh.calls.every((c) => c.authorization === null)).toBe(true);
    expect(rig.router.requests.every((r) => r.provider === "runninghub")).toBe(true);
  });

  it("reads a bare QUEUED as pending and an error status with its reason", async () => {
    rh.statuses(rhOk("QUEUED"), rhOk({ status: "FAILED", errorMsg: "节点 5 报错" }));
    await expect(runRunningHubModel({ model: "rh-img", prompt: "猫" })).rejects.toThrow(
      "RunningHub 执行失败：节点 5 报错",
    );
    expect(rh.callsTo(/^\/cancel$/)).toHaveLength(0);
  });

  it("a refused key ends the poll at its first answer", async () => {
    rh.statuses(() => ({ body: { code: 412, msg: "APIKEY_INVALID" } }));
    await expect(runRunningHubModel({ model: "rh-img", prompt: "猫" })).rejects.toThrow(
      "RunningHub API Key 无效：APIKEY_INVALID",
    );
    expect(rh.callsTo(/^\/status$/)).toHaveLength(1);
    rh.statuses(() => ({ status: 403, body: { msg: "forbidden" } }));
    await expect(runRunningHubModel({ model: "rh-img", prompt: "猫" })).rejects.toThrow();
    expect(rh.callsTo(/^\/status$/)).toHaveLength(2);
    expect(localStorage.getItem("kelbo_logs") ?? "").not.toContain(KEY);
  });

  it("other failures stay misses until the limit", async () => {
    rh.statuses(() => ({ body: { code: 500, msg: "busy" } }));
    await expect(runRunningHubModel({ model: "rh-img", prompt: "猫" })).rejects.toThrow(
      "服务失联（连续 40 次请求无响应）——请检查网络；云端任务可能仍在跑，可到 RunningHub 任务记录查看",
    );
  });

  it("a stop cancels the task at RunningHub unless it has ended", async () => {
    const stop = new AbortController();
    rh.statuses(() => {
      stop.abort();
      return rhOk("RUNNING") as never;
    });
    await expect(
      runRunningHubModel({ model: "rh-img", prompt: "猫", signal: stop.signal }),
    ).rejects.toMatchObject({ name: "AbortError" });
    await vi.waitFor(() => expect(rh.callsTo(/^\/cancel$/)).toHaveLength(1));
    expect(rh.callsTo(/^\/cancel$/)[0].json).toEqual({ apiKey: KEY, taskId: "rh-1" });

    rh.statuses(rhOk("SUCCESS"));
    const late = new AbortController();
    await runRunningHubModel({ model: "rh-img", prompt: "猫", signal: late.signal });
    late.abort();
    expect(rh.callsTo(/^\/cancel$/)).toHaveLength(1);
  });

  it("binds the prompt to the workflow's prompt node when the mapping has none", async () => {
    rig.maker = async (req) =>
      new URL(req.url).pathname === "/api/v1/config/workflow/rh-auto"
        ? jsonResponse(200, {
            code: 0,
            data: {
              hash: "h",
              api: {
                "6": { class_type: "CLIPTextEncode", inputs: { text: "" } },
                "9": { class_type: "SaveImage", inputs: { images: ["6", 0] } },
              },
            },
          })
        : jsonResponse(404, {});
    await runRunningHubModel({ model: "rh-auto", prompt: "狗" });
    expect(rh.callsTo(/^\/create$/)[0].json.nodeInfoList).toEqual([
      { nodeId: "6", fieldName: "text", fieldValue: "狗" },
    ]);
  });

  it.each([
    [{ model: "rh-img", prompt: "猫", refVideos: ["https://v/1.mp4"] }, "该模型不支持参考视频"],
    [{ model: "rh-gone", prompt: "猫" }, "后台已没有模型「rh-gone」——请在设置里刷新配置"],
    [
      { model: "rh-auto", prompt: "猫" },
      "该模型未配置 RunningHub 参数映射（后台 paramMapping），无法把提示词写进工作流节点",
    ],
  ])("%j fails before anything is created", async (req, text) => {
    await expect(runRunningHubModel(req)).rejects.toThrow(text);
    expect(rh.callsTo(/^\/create$/)).toHaveLength(0);
  });

  it("the first reference failing fails the run; a later one is skipped", async () => {
    rig.blobs.set("blob:r/bad", 404);
    await expect(
      runRunningHubModel({
        model: "rh-img",
        prompt: "猫",
        refImages: ["blob:r/bad", "https://i/1.png"],
      }),
    ).rejects.toThrow("参考图读取失败（HTTP 404）");
    rig.direct = async () =>
      new Response(new Uint8Array([1]), { headers: { "Content-Type": "image/png" } });
    await runRunningHubModel({
      model: "rh-img",
      prompt: "猫",
      refImages: ["https://i/1.png", "blob:r/bad"],
    });
    expect(rh.callsTo(/^\/upload$/)).toHaveLength(1);
    expect(rh.callsTo(/^\/create$/)).toHaveLength(1);
  });

  it("labels repeated field names with their node", () => {
    expect(
      entryPairs([
        { nodeId: "6", fieldName: "text", fieldValue: "a" },
        { nodeId: "7", fieldName: "text", fieldValue: "b" },
        { nodeId: "3", fieldName: "seed", fieldValue: "1" },
      ]),
    ).toEqual([
      ["6.text", "a"],
      ["7.text", "b"],
      ["seed", "1"],
    ]);
  });

  it("the image dispatcher sends runninghub models here", async () => {
    expect(await generateImage({ model: "rh-img", prompt: "猫" })).toEqual([
      "https://rh.example/out.png",
    ]);
  });
});

describe("direct mode and the account", () => {
  it("goes straight to RunningHub's origin when not proxied", async () => {
    models(false);
    rig.direct = rh.direct;
    expect(await runRunningHubModel({ model: "rh-img", prompt: "猫" })).toEqual([
      "https://rh.example/out.png",
    ]);
    expect(rig.router.requests).toHaveLength(0);
    expect(rh.callsTo(/^\/create$/)).toHaveLength(1);
  });

  it.each([
    [rhOk({ remainCoins: "12.5", currency: "RH币" }), { balance: 12.5, currency: "RH币" }],
    [rhOk({ money: 3 }), { balance: 3, currency: "¥" }],
  ])("account %j", async (reply, want) => {
    rh.script("POST", "/accountStatus", [reply]);
    expect(await RunningHubClient.getAccountStatus(KEY)).toMatchObject(want);
    expect(rh.calls[0].json).toEqual({ apikey: KEY });
  });

  it("an account answer without an amount fails", async () => {
    rh.script("POST", "/accountStatus", [rhOk({ name: "x" })]);
    await expect(RunningHubClient.getAccountStatus(KEY)).rejects.toThrow(
      "RunningHub 余额返回里没有可识别的金额字段",
    );
  });
});
