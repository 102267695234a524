// @vitest-environment node
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  buildOfficialBody,
  extractResultUrls,
  OfficialApiAdapter,
  readPath,
  reduceAutoDlBody,
  type ApiConfig,
} from "./officialApi";
import { installMemoryStorage } from "../../tests/fakes/comfyRig";
import {
  giveKeys,
  installHostedRig,
  restoreRig,
  useModels,
  type HostedRig,
} from "../../tests/fakes/proxy/hostedRig";
import { officialFake } from "../../tests/fakes/proxy/official";
import type { ModelDef } from "../catalogue/types";

let rig: HostedRig;
let acme: ReturnType<typeof officialFake>;
let autodl: ReturnType<typeof officialFake>;
const KEY = "sk-acme-0123456789";
const ADL = "adl-token-0123456789";

function model(apiConfig: Partial<ApiConfig>, extra: Partial<ModelDef> = {}) {
  // eslint-disable-next-line react-hooks/rules-of-hooks -- useModels sets the fake catalogue; it is no React hook
  useModels(
    [
      {
        id: "acme-m",
        provider: "acme",
        params: [
          { key: "prompt", apiField: "text" },
          { key: "hd", type: "switch" },
          { key: "steps", type: "number" },
          { key: "style", def: "anime" },
          { key: "engine", apiField: "model_name", def: "x" },
          { key: "off", enabled: false, def: "1" },
          { key: "ref_image", maxCount: 2 },
          { key: "ref_video" },
        ],
        apiConfig: { submitPath: "/gen", ...apiConfig },
        ...extra,
      },
      {
        id: "adl-wf",
        provider: "autodl",
        mediaType: "video",
        params: [{ key: "duration", def: 5 }, { key: "style", def: "a" }, { key: "ref_image" }],
        apiConfig: {
          submitPath: "/comfyui/comfyui_workflow/run",
          mode: "async",
          refFields: { image: "ref_image" },
          async: { pollPath: "/ignored/{id}" },
        },
      },
    ],
    [{ id: "acme", name: "Acme 官方" }],
  );
}

beforeAll(() => installMemoryStorage());
beforeEach(() => {
  acme = officialFake();
  autodl = officialFake(
    /^\/comfyui\/comfyui_workflow\/run$/,
    /^\/comfyui\/comfyui_workflow\/result\//,
  );
  rig = installHostedRig({ acme: acme.handle, autodl: autodl.handle });
  model({});
  giveKeys({ acme: KEY, autodl: ADL });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  restoreRig();
  vi.restoreAllMocks();
});

const run = (extra: Record<string, unknown> = {}) =>
  OfficialApiAdapter({ model: "acme-m", prompt: "猫", params: {}, ...extra });

describe("body building", () => {
  it.each([
    [
      "switch and number",
      {},
      { hd: "开", steps: "abc" },
      { hd: true, style: "anime", model_name: "x", text: "猫" },
    ],
    [
      "number",
      {},
      { hd: "false", steps: "12" },
      { hd: false, steps: 12, style: "anime", model_name: "x", text: "猫" },
    ],
    [
      "modelField drops the clashing field",
      { modelField: "model_name" },
      {},
      { style: "anime", text: "猫", model_name: "acme-m" },
    ],
  ])("%s", async (_, cfg, params, body) => {
    model(cfg);
    expect(
      await buildOfficialBody(
        { model: "acme-m", prompt: "猫", params },
        { submitPath: "/gen", ...cfg },
      ),
    ).toEqual(body);
  });

  it.each([
    [
      "indexed",
      ["https://a/1.png", "https://a/2.png"],
      { image_0: "https://a/1.png", image_1: "https://a/2.png" },
    ],
    ["single", ["https://a/1.png"], { image: "https://a/1.png" }],
    [
      "single",
      ["https://a/1.png", "https://a/2.png"],
      { image: ["https://a/1.png", "https://a/2.png"] },
    ],
    [undefined, ["https://a/1.png"], { image: ["https://a/1.png"] }],
    [
      undefined,
      ["https://a/1.png", "https://a/2.png", "https://a/3.png"],
      { image: ["https://a/1.png", "https://a/2.png"] },
    ],
  ])("refShape %s with %j", async (refShape, refImages, refs) => {
    const cfg = { submitPath: "/gen", refShape, refFields: { image: "image", video: "video" } };
    const body = await buildOfficialBody(
      {
        model: "acme-m",
        prompt: "p",
        refImages,
        refVideos: ["https://v/1.mp4", "https://v/2.mp4"],
      },
      cfg,
    );
    expect(body).toMatchObject(refs);
    expect(body.video).toEqual(
      refShape === "indexed"
        ? undefined
        : refShape === "single"
          ? "https://v/1.mp4"
          : ["https://v/1.mp4"],
    );
  });

  it("dataUrl downloads web references; blob ones are always read", async () => {
    rig.blobs.set("blob:r/1", new Blob([new Uint8Array([1, 2])], { type: "image/webp" }));
    rig.direct = async () =>
      new Response(new Uint8Array([7]), { headers: { "Content-Type": "image/png" } });
    const cfg = { submitPath: "/gen", mediaTransport: "dataUrl", refFields: { image: "img" } };
    const body = await buildOfficialBody(
      { model: "acme-m", prompt: "p", refImages: ["blob:r/1", "https://cdn.example/a.png"] },
      cfg,
    );
    expect(body.img).toEqual(["data:image/webp;base64,AQI=", "data:image/png;base64,Bw=="]);
    rig.blobs.set("blob:r/2", 410);
    await expect(
      buildOfficialBody({ model: "acme-m", prompt: "p", refImage: "blob:r/2" }, cfg),
    ).rejects.toThrow("参考素材读取失败（HTTP 410）");
  });

  it("GET sends the fields as a query, lists as JSON, empty values left out", async () => {
    model({ submitMethod: "GET", submitPath: "/gen?v=2" });
    acme.submitWith({ body: { output: ["https://o/1.png"] } });
    const pairs: unknown[] = [];
    expect(
      await run({ params: { style: "", steps: 3 }, onSubmitParams: (p: unknown) => pairs.push(p) }),
    ).toEqual(["https://o/1.png"]);
    const call = acme.calls[0];
    expect(call.method).toBe("GET");
    expect(call.body).toBe("");
    expect(Object.fromEntries(call.query)).toEqual({
      v: "2",
      steps: "3",
      style: "anime",
      model_name: "x",
      text: "猫",
    });
    expect(call.authorization).toBe(`Bearer ${KEY}`);
  });

  it("long texts are shortened in the submitted record", async () => {
    const pairs: Array<Array<[string, unknown]>> = [];
    await run({
      prompt: "长".repeat(130),
      onSubmitParams: (p: Array<[string, unknown]>) => pairs.push(p),
    });
    expect(Object.fromEntries(pairs[0]).text).toBe(`${"长".repeat(80)}…（130 字符）`);
  });

  it("raw auth sends the key itself", async () => {
    model({ auth: "raw" });
    await run();
    expect(acme.calls[0].authorization).toBe(KEY);
  });
});

describe("paths and results", () => {
  it.each([
    ["data.items[1].url", { data: { items: [{ url: "a" }, { url: "b" }] } }, "b"],
    ["a..b", { a: { b: 1 } }, 1],
    ["a.b.c", { a: { b: null } }, undefined],
    ["list[0][1]", { list: [[0, "x"]] }, "x"],
  ])("readPath %s", (path, value, want) => expect(readPath(value, path)).toEqual(want));

  const deep = (n: number, v: unknown): unknown => (n === 0 ? v : { k: deep(n - 1, v) });
  it.each([
    [
      { resultPath: "data.videos", resultIsArray: true },
      {
        data: { videos: [{ video_url: " https://v/1 " }, "https://v/2", { b64_json: "QQ==" }, 5] },
      },
      ["https://v/1", "https://v/2", "data:image/png;base64,QQ=="],
    ],
    [{ resultPath: "data.missing" }, { x: ["https://a", "DATA:x"] }, ["https://a"]],
    [{ resultIsArray: true }, { x: ["https://a", "DATA:x", "ftp://no"] }, ["https://a", "DATA:x"]],
    [{}, deep(10, "https://deep10"), ["https://deep10"]],
    [{}, deep(11, "https://deep11"), []],
  ])("extract %j", (cfg, json, urls) =>
    expect(extractResultUrls(json, { submitPath: "/", ...cfg })).toEqual(urls),
  );
});

describe("asynchronous tasks", () => {
  it.each([
    [{}, ["RUNNING", "SUCCEEDED"], "done"],
    [{ successValues: [2], failValues: [3] }, [1, 2], "done"],
    [{}, ["queued", "Failed"], "状态：failed"],
    [{ failValues: ["bad"] }, ["bad"], "状态：bad"],
  ])("status values %j with %j", async (asyncCfg, statuses, outcome) => {
    model({
      mode: "async",
      async: { pollPath: "/task/{id}", ...asyncCfg },
      resultPath: "data.url",
    });
    acme.submitWith({ body: { data: { id: "job 1" } } });
    acme.pollWith(
      ...statuses.map((s) => ({ body: { data: { status: s, url: "https://r/1.png" } } })),
    );
    const phases: unknown[] = [];
    const p = run({ onInfo: (i: { phase?: string }) => phases.push(i.phase) });
    if (outcome === "done") {
      expect(await p).toEqual(["https://r/1.png"]);
      expect(phases).toEqual(["running", "done"]);
    } else await expect(p).rejects.toThrow(outcome);
    expect(acme.callsTo(/^\/task/).map((c) => c.path)).toContain("/task/job%201");
  });

  it.each([
    [100, 500],
    [undefined, 3000],
    ["x", 3000],
    [1200, 1200],
  ])("intervalMs %s waits %d ms", async (intervalMs, waited) => {
    model({ mode: "async", async: { pollPath: "/task/{workflow_id}", intervalMs } });
    acme.submitWith({ body: { data: { task_id: "t9" } } });
    acme.pollWith({ body: { data: { status: "done", out: "https://r/x" } } });
    await run();
    expect(rig.waits).toEqual([waited]);
    expect(acme.callsTo(/^\/task/)[0].path).toBe("/task/t9");
  });

  it("5xx and dropped polls are misses; a 4xx ends the run", async () => {
    model({ mode: "async", async: { pollPath: "/task/{id}" } });
    acme.submitWith({ body: { data: { id: 5 } } });
    acme.pollWith(
      { status: 503, body: {} },
      { drop: true },
      { status: 400, body: { error: { message: "任务不存在" } } },
    );
    await expect(run()).rejects.toThrow("任务不存在");
    expect(acme.callsTo(/^\/task/)).toHaveLength(3);
  });

  it.each([[{ data: {} }, '接口未返回任务 ID（读取路径「job.ref」）。原始响应：{"data":{}}']])(
    "missing task id %j",
    async (answer, text) => {
      model({ mode: "async", async: { pollPath: "/task/{id}", taskIdPath: "job.ref" } });
      acme.submitWith({ body: answer });
      await expect(run()).rejects.toThrow(text);
    },
  );

  it("a task accepted without a poll path fails after the submit", async () => {
    model({ mode: "async" });
    acme.submitWith({ body: { data: { id: "1" } } });
    await expect(run()).rejects.toThrow("官方接口配置缺少异步轮询路径（后台「轮询路径」必填）");
    expect(acme.calls).toHaveLength(1);
  });

  it("a finished task without URLs shows its status and answer", async () => {
    model({ mode: "async", async: { pollPath: "/task/{id}" } });
    acme.submitWith({ body: { data: { id: "1" } } });
    acme.pollWith({ body: { data: { status: "ok" } } });
    await expect(run()).rejects.toThrow(
      '任务完成但未返回产物地址（状态：ok）。原始响应：{"data":{"status":"ok"}}',
    );
  });
});

describe("AutoDL hosted workflows", () => {
  it("retries once with the reduced body and polls the short result path", async () => {
    autodl.submitWith(
      { status: 400, body: { code: "RequestParameterIsWrong", msg: "bad" } },
      { body: { code: "Success", data: { task_id: "adl-7" } } },
    );
    autodl.pollWith(
      { body: { data: { status: "running" } } },
      { body: { data: { status: "success", images: ["https://adl/1.mp4"] } } },
    );
    const pairs: unknown[] = [];
    const urls = await OfficialApiAdapter({
      model: "adl-wf",
      prompt: "猫",
      params: { style: "b" },
      refImage: "https://i/1.png",
      onSubmitParams: (p) => pairs.push(p),
    });
    expect(urls).toEqual(["https://adl/1.mp4"]);
    const [first, second] = autodl.callsTo(/run$/);
    expect(first.json).toEqual({
      duration: 5,
      style: "b",
      prompt: "猫",
      ref_image: ["https://i/1.png"],
    });
    expect(second.json).toEqual({ duration: 5, prompt: "猫", ref_image: ["https://i/1.png"] });
    expect(pairs).toHaveLength(2);
    expect(first.authorization).toBe(ADL);
    expect(autodl.callsTo(/result/).map((c) => c.path)).toEqual(
      Array(2).fill("/comfyui/comfyui_workflow/result/adl-7"),
    );
  });

  it("a second rejection fails with the retry text", async () => {
    autodl.submitWith({ body: { code: "Fail", msg: "存在未定义的参数 foo" } });
    await expect(OfficialApiAdapter({ model: "adl-wf", prompt: "猫" })).rejects.toThrow(
      "AutoDL 工作流不认这次提交的参数（已自动去掉多余参数重试一次）。原始响应：",
    );
    expect(autodl.calls).toHaveLength(2);
  });

  it("reduces to prompt, duration, resolution and references", () => {
    expect(
      reduceAutoDlBody(
        { text: 1, duration: 2, resolution: 3, ref_image_0: 4, refvideo: 5, seed: 6, ref_audio: 7 },
        "text",
      ),
    ).toEqual({ text: 1, duration: 2, resolution: 3, ref_image_0: 4, refvideo: 5, ref_audio: 7 });
  });
});

describe("preparation", () => {
  it.each([
    ["/../admin", undefined],
    ["https://evil.example/x", undefined],
    ["//evil.example/x", undefined],
    ["/gen#frag", undefined],
    ["/a/%2e%2e/b", undefined],
    ["/gen", "/task/../../secret/{id}"],
    ["/gen", "/task/{id}?x=1"],
    ["/gen", "https://evil.example/{id}"],
  ])("submitPath %s / pollPath %s is refused with nothing sent", async (submitPath, pollPath) => {
    model({ submitPath, mode: "async", async: { pollPath } });
    await expect(run()).rejects.toThrow(
      "模型「acme-m」的官方接口配置无效（请求路径不安全），已拦截",
    );
    expect(rig.router.requests).toHaveLength(0);
  });

  it.each([
    [
      "no config",
      () => useModels([{ id: "acme-m", provider: "acme" }]),
      "模型「acme-m」未配置官方接口，无法生成（请到后台补「官方接口配置」）",
    ],
    [
      "no provider",
      () => useModels([{ id: "acme-m", provider: "", apiConfig: { submitPath: "/gen" } }]),
      "模型「acme-m」找不到所属供应商，无法确定请求地址",
    ],
    [
      "no key",
      () => localStorage.removeItem("varneProviders"),
      "未配置「Acme 官方」的 API Key（设置 → 媒体模型 → Acme 官方）",
    ],
  ])("%s fails before any request", async (_, arrange, text) => {
    arrange();
    await expect(run()).rejects.toThrow(text);
    expect(rig.router.requests).toHaveLength(0);
  });

  it("maps a refused submit and keeps the key out of the logs", async () => {
    acme.submitWith({ status: 429, body: { error: { message: "Too Many Requests" } } });
    await expect(run()).rejects.toThrow("请求过于频繁（触发限流）：请稍后重试");
    acme.submitWith({ status: 418, body: "teapot" });
    await expect(run()).rejects.toThrow("生成请求失败（HTTP 418）：");
    expect(localStorage.getItem("kelbo_logs") ?? "").not.toContain(KEY);
  });
});
