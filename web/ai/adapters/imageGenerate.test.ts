// @vitest-environment node
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  generateImage,
  runGatewayImage,
  runSeedreamImage,
  seedreamSize,
  gatewaySize,
  pictureCount,
} from "./imageGenerate";
import { withReferenceTexts } from "./shared";
import { installMemoryStorage } from "../../tests/fakes/comfyRig";
import {
  giveKeys,
  installHostedRig,
  restoreRig,
  useModels,
  type HostedRig,
} from "../../tests/fakes/proxy/hostedRig";
import { volcFake } from "../../tests/fakes/proxy/volc";
import { apimartFake } from "../../tests/fakes/proxy/apimart";
import { officialFake } from "../../tests/fakes/proxy/official";
import type { ScriptedModule } from "../../tests/fakes/proxy/scripted";

let rig: HostedRig;
let volc: ScriptedModule;
let apimart: ScriptedModule;
let official: ReturnType<typeof officialFake>;
const KEYS = {
  volc: "sk-volc-1234567890",
  apimart: "sk-mart-1234567890",
  acme: "sk-acme-1234567890",
};

const refDef = (maxCount: number) => ({ key: "ref_image", type: "image", maxCount });

beforeAll(() => installMemoryStorage());
beforeEach(() => {
  volc = volcFake();
  apimart = apimartFake();
  official = officialFake();
  rig = installHostedRig({ volc: volc.handle, apimart: apimart.handle, acme: official.handle });
  useModels(
    [
      {
        id: "doubao-seedream-4",
        provider: "volc",
        params: [refDef(2), { key: "watermark", type: "switch", def: "关" }],
      },
      { id: "gpt-image-1", provider: "apimart", params: [refDef(3)] },
      { id: "gpt-image-2.0", provider: "apimart" },
      { id: "acme-img", provider: "acme", apiConfig: { submitPath: "/gen" } },
      { id: "acme-blank", provider: "runninghub", apiConfig: { submitPath: "   " } },
      { id: "both", provider: "runninghub", apiConfig: { submitPath: "/gen" } },
      { id: "flux-x", provider: "volc" },
      { id: "veo-video", provider: "apimart", mediaType: "video" },
    ],
    [{ id: "acme", name: "Acme" }],
  );
  giveKeys(KEYS);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  restoreRig();
  vi.restoreAllMocks();
});

describe("dispatcher preamble", () => {
  it.each([
    [{ model: "", prompt: "x" }, "请先在编辑框选择模型"],
    [{ model: "gpt-image-1", prompt: "  \n" }, "请先输入提示词"],
  ])("refuses %j before any request", async (req, text) => {
    await expect(generateImage(req)).rejects.toThrow(text);
    expect(rig.router.requests).toHaveLength(0);
  });

  it("puts the reference texts in front of the prompt", () => {
    expect(withReferenceTexts("P", ["A", "", "B"])).toBe("参考文本：\nA\n---\nB\n\nP");
    expect(withReferenceTexts("P", [])).toBe("P");
  });
});

describe("generateImage routing", () => {
  it.each([
    ["local:gone", "本地工作流不存在"],
    ["nope", "模型「nope」在后台已不存在（可能已重命名或删除），请重新选择模型"],
    ["flux-x", "模型「flux-x」暂未接入真实生成（当前支持 Seedream / GPT-4o Image 文生图）"],
    ["veo-video", "模型「veo-video」暂未接入真实生成（当前支持 Seedream / GPT-4o Image 文生图）"],
  ])("%s fails with its text and sends nothing", async (model, text) => {
    await expect(generateImage({ model, prompt: "猫" })).rejects.toThrow(text);
    expect(rig.router.requests).toHaveLength(0);
  });

  it.each([
    ["doubao-seedream-4", "volc", "/images/generations"],
    ["gpt-image-1", "apimart", "/images/generations"],
    ["acme-img", "acme", "/gen"],
    // an apiConfig wins over the runninghub provider
    ["both", "runninghub", "/gen"],
  ])("%s goes to %s %s", async (model, provider, path) => {
    giveKeys({ runninghub: "rh-key-123456" });
    const modules: Record<string, unknown> = { runninghub: official.handle };
    rig = installHostedRig({
      volc: volc.handle,
      apimart: apimart.handle,
      acme: official.handle,
      ...(modules as Parameters<typeof installHostedRig>[0]),
    });
    giveKeys(KEYS);
    giveKeys({ runninghub: "rh-key-123456" });
    const urls = await generateImage({ model, prompt: "猫", refTexts: ["设定"] });
    expect(urls.length).toBeGreaterThan(0);
    expect(rig.router.requests[0]).toMatchObject({ provider, path });
    expect(JSON.parse(rig.router.requests[0].body).prompt).toBe("参考文本：\n设定\n\n猫");
  });

  it("a blank submitPath does not count as an official API", async () => {
    await expect(generateImage({ model: "acme-blank", prompt: "猫" })).rejects.toThrow(
      "RunningHub",
    );
  });
});

describe("Seedream", () => {
  it.each([
    [{ ratio: "16:9", resolution: "4K" }, "4096x2304"],
    [{ size: "3:4" }, "1728x2304"],
    [{ ratio: "5:4" }, "2048x2048"],
    [{ ratio: "1:1", resolution: "8K" }, "2048x2048"],
  ])("size of %j is %s", (params, size) => expect(seedreamSize(params)).toBe(size));

  it.each([
    [{ n: 6 }, 4],
    [{ count: "abc" }, 1],
    [{ n: 0 }, 1],
    [{ count: 3 }, 3],
    [{ n: -2 }, 1],
  ])("count of %j is %d", (params, n) => expect(pictureCount(params)).toBe(n));

  it("sends count requests with rising seeds and reports the seed range", async () => {
    const pairs: Array<Array<[string, unknown]>> = [];
    const urls = await runSeedreamImage({
      model: "doubao-seedream-4",
      prompt: "猫",
      params: { count: 3, seed: 10, ratio: "1:1", resolution: "1K", watermark: "开" },
      onSubmitParams: (p) => pairs.push(p),
    });
    expect(urls).toEqual([
      "https://volc.example/img-10.png",
      "https://volc.example/img-11.png",
      "https://volc.example/img-12.png",
    ]);
    const bodies = volc.calls.map((c) => c.json);
    expect(bodies.map((b) => b.seed).sort()).toEqual([10, 11, 12]);
    expect(bodies[0]).toMatchObject({
      size: "1024x1024",
      response_format: "url",
      watermark: true,
      model: "doubao-seedream-4",
    });
    expect(bodies[0]).not.toHaveProperty("count");
    expect(bodies[0]).not.toHaveProperty("ratio");
    expect(Object.fromEntries(pairs[0]).seed).toBe("10~12（多张递增）");
    expect(volc.calls[0].authorization).toBe(`Bearer ${KEYS.volc}`);
  });

  it.each([[0], [undefined]])("seed %s sends no seed field", async (seed) => {
    await runSeedreamImage({ model: "doubao-seedream-4", prompt: "猫", params: { seed } });
    expect(volc.calls[0].json).not.toHaveProperty("seed");
    expect(volc.calls[0].json.watermark).toBe(false);
  });

  it("sends only as many references as the model takes, blob ones as data URLs", async () => {
    rig.blobs.set("blob:x/1", new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" }));
    await runSeedreamImage({
      model: "doubao-seedream-4",
      prompt: "猫",
      refImages: ["blob:x/1", "https://a/b.png", "https://a/c.png"],
    });
    expect(volc.calls[0].json.image).toEqual(["data:image/png;base64,AQID", "https://a/b.png"]);
  });

  it.each([
    ["blob:x/404", "参考图读取失败（HTTP 404）"],
    ["file:///etc/passwd", "参考图格式不支持：「file:///etc/passwd」——需要 data/blob/http(s) 地址"],
  ])("reference %s fails with its text", async (ref, text) => {
    rig.blobs.set("blob:x/404", 404);
    await expect(
      runSeedreamImage({ model: "doubao-seedream-4", prompt: "猫", refImage: ref }),
    ).rejects.toThrow(text);
    expect(volc.calls).toHaveLength(0);
  });

  it("stops requests 3 and 4 when request 2 fails", async () => {
    volc.script("POST", "/images/generations", [
      (c) =>
        c.json.seed === 2
          ? {
              status: 400,
              body: {
                error: {
                  message:
                    "The request failed because the output image may contain sensitive information",
                },
              },
            }
          : c.json.seed === 1
            ? { body: { data: [{ url: "https://v/1.png" }] } }
            : { hang: true },
    ]);
    await expect(
      runSeedreamImage({ model: "doubao-seedream-4", prompt: "猫", params: { n: 4, seed: 1 } }),
    ).rejects.toThrow("内容被安全策略拦截");
    await vi.waitFor(() =>
      expect(
        volc.calls
          .filter((c) => c.aborted)
          .map((c) => c.json.seed)
          .sort(),
      ).toEqual([3, 4]),
    );
  });

  it("without a key fails before any request", async () => {
    localStorage.removeItem("varneProviders");
    await expect(runSeedreamImage({ model: "doubao-seedream-4", prompt: "猫" })).rejects.toThrow(
      "未配置火山引擎 API Key（设置 → 媒体模型 → 火山引擎）",
    );
    expect(rig.router.requests).toHaveLength(0);
  });
});

describe("gateway", () => {
  it.each([
    ["gpt-image-2.0", { ratio: "9:16" }, "9:16"],
    ["gpt-image-1", { ratio: "9:16" }, "1024x1536"],
    ["gpt-image-1", { ratio: "5:4" }, "1024x1024"],
    ["gpt-image-2.0", {}, "1:1"],
  ])("%s with %j asks for %s", (model, params, size) =>
    expect(gatewaySize(model, params)).toBe(size),
  );

  it.each([
    ["immediate url", { data: [{ url: "https://g/1.png", task_id: "t" }] }, ["https://g/1.png"]],
    ["b64_json", { data: [{ b64_json: "QUJD" }] }, ["data:image/png;base64,QUJD"]],
  ])("%s answers are the result", async (_, body, urls) => {
    apimart.script("POST", "/images/generations", [{ body }]);
    expect(await runGatewayImage({ model: "gpt-image-1", prompt: "猫" })).toEqual(urls);
    expect(apimart.callsTo(/^\/tasks/)).toHaveLength(0);
  });

  it("follows a task through misses to its pictures and records it for resuming", async () => {
    apimart.script("POST", "/images/generations", [{ body: { data: [{ task_id: "task?7#x" }] } }]);
    apimart.script("GET", "/tasks/x", [
      { status: 502, body: {} },
      { drop: true },
      { body: { data: { status: "processing" } } },
      {
        body: {
          data: {
            status: "completed",
            result: { images: [{ url: ["https://g/a.png", ""] }, { url: "https://g/b.png" }] },
          },
        },
      },
    ]);
    const submitted: unknown[] = [];
    const urls = await runGatewayImage({
      model: "gpt-image-1",
      prompt: "猫",
      params: { n: 2 },
      onWorkflowSubmitted: (s) => submitted.push(s),
    });
    expect(urls).toEqual(["https://g/a.png", "https://g/b.png"]);
    expect(submitted).toEqual([
      {
        promptId: "task?7#x",
        baseUrl: "",
        name: "APIMart",
        provider: "apimart",
        model: "gpt-image-1",
      },
    ]);
    // the id stays one path segment
    expect(rig.router.requests.filter((r) => r.method === "GET").map((r) => r.path)).toEqual(
      Array(4).fill("/tasks/task%3F7%23x"),
    );
    expect(rig.waits).toEqual([2500, 2500, 2500, 2500]);
  });

  it.each([
    [
      { data: { status: "failed", error: { message: "insufficient balance" } } },
      200,
      "账户余额不足或额度已用尽：请先到厂商控制台充值",
    ],
    [{ data: { status: "failed" } }, 200, "生成任务失败"],
    [{ data: { status: "completed", result: { images: [] } } }, 200, "任务完成但未返回图片地址"],
    [{}, 404, "任务查询失败（HTTP 404）"],
  ])("task answer %j (HTTP %d) fails with its text", async (body, status, text) => {
    apimart.script("POST", "/images/generations", [{ body: { data: [{ task_id: "t1" }] } }]);
    apimart.script("GET", "/tasks/t1", [{ status, body }]);
    await expect(runGatewayImage({ model: "gpt-image-1", prompt: "猫" })).rejects.toThrow(text);
  });

  it("refuses a task id that could climb out of its path before polling", async () => {
    apimart.script("POST", "/images/generations", [{ body: { data: [{ task_id: ".." }] } }]);
    await expect(runGatewayImage({ model: "gpt-image-1", prompt: "猫" })).rejects.toThrow(
      "任务标识不合法",
    );
    expect(apimart.callsTo(/^\/tasks/)).toHaveLength(0);
  });

  it("without url or task id shows the raw answer", async () => {
    apimart.script("POST", "/images/generations", [{ body: { data: [{}] } }]);
    await expect(runGatewayImage({ model: "gpt-image-1", prompt: "猫" })).rejects.toThrow(
      '接口未返回图片地址或任务 ID。原始响应：{"data":[{}]}',
    );
  });

  it("uploads non-web references as multipart and keeps web ones", async () => {
    rig.blobs.set("blob:x/j", new Blob([new Uint8Array([9])], { type: "image/jpeg" }));
    await runGatewayImage({
      model: "gpt-image-1",
      prompt: "猫",
      refImages: ["blob:x/j", "https://w/1.png", "data:image/png;base64,AA==", "https://w/4.png"],
    });
    const uploads = apimart.callsTo(/^\/uploads\/images$/);
    expect(uploads).toHaveLength(2);
    expect(uploads[0].contentType).toMatch(/^multipart\/form-data/);
    expect((uploads[0].form!.get("file") as File).name).toMatch(/^ref-\d+\.jpg$/);
    expect(apimart.callsTo(/^\/images/)[0].json.image_urls).toEqual([
      "https://apimart.example/up-1.png",
      "https://w/1.png",
      "https://apimart.example/up-2.png",
    ]);
  });

  it.each([
    [
      "a failure before any URL fails the call",
      ["blob:x/404", "https://w/1.png"],
      "参考图读取失败（HTTP 404）",
      null,
    ],
    ["a later failure is skipped", ["https://w/1.png", "blob:x/404"], null, ["https://w/1.png"]],
  ])("%s", async (_, refs, text, sent) => {
    rig.blobs.set("blob:x/404", 404);
    const run = runGatewayImage({ model: "gpt-image-1", prompt: "猫", refImages: refs });
    if (text) await expect(run).rejects.toThrow(text);
    else {
      await run;
      expect(apimart.callsTo(/^\/images/)[0].json.image_urls).toEqual(sent);
    }
  });

  it("an upload that fails before any URL fails with the mapped text", async () => {
    rig.blobs.set("blob:x/1", new Blob([new Uint8Array([1])], { type: "" }));
    apimart.script("POST", "/uploads/images", [{ status: 413, body: {} }]);
    await expect(
      runGatewayImage({ model: "gpt-image-1", prompt: "猫", refImage: "blob:x/1" }),
    ).rejects.toThrow("参考图上传失败（HTTP 413）");
  });

  it("a model without the reference capability sends no pictures", async () => {
    await runGatewayImage({ model: "gpt-image-2.0", prompt: "猫", refImage: "https://w/1.png" });
    expect(apimart.calls[0].json).not.toHaveProperty("image_urls");
  });
});

describe("logs", () => {
  it("keeps keys out of kelbo_logs after failing calls", async () => {
    volc.script("POST", "/images/generations", [
      { status: 401, body: { error: { message: "invalid api key" } } },
    ]);
    apimart.script("POST", "/images/generations", [
      { status: 500, body: { error: { message: "boom" } } },
    ]);
    await expect(runSeedreamImage({ model: "doubao-seedream-4", prompt: "猫" })).rejects.toThrow(
      "火山引擎 API Key 无效",
    );
    await expect(runGatewayImage({ model: "gpt-image-1", prompt: "猫" })).rejects.toThrow();
    const logs = localStorage.getItem("kelbo_logs") ?? "";
    expect(logs).toContain("provider.volc");
    for (const key of Object.values(KEYS)) expect(logs).not.toContain(key);
  });
});
