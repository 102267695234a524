// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createServer, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import {
  COMFY_LIMITS,
  cancelPrompt,
  comfyConnectError,
  freeInstanceMemory,
  isComfyTaskLost,
  logOnce,
  probeInstance,
  submitPrompt,
  uploadLimitMs,
} from "./client";
import { uploadExtension, uploadInputFile } from "./upload";
import { withoutServerPaths } from "./serverPaths";
import {
  describeExecutedOutputs,
  listOutputNodes,
  outputMediaUrls,
  outputTexts,
  summarizeOutputs,
} from "./outputs";
import { VIEW_PNG, startComfyFake, type ComfyFake } from "../../tests/fakes/comfyFake";
import { installMemoryStorage } from "../../tests/fakes/comfyRig";
import { ksamplerChain } from "../../tests/fakes/comfyWorkflows";
import { clearLogs, getAllLogs } from "../../frame/logging/logStore";

let fake: ComfyFake;
let deadBase: string;

beforeAll(async () => {
  installMemoryStorage();
  fake = await startComfyFake();
  // a port that was just free: nothing listens there
  const s = createServer();
  await new Promise<void>((r) => s.listen(0, "127.0.0.1", r));
  deadBase = `http://127.0.0.1:${(s.address() as AddressInfo).port}`;
  await new Promise<void>((r) => s.close(() => r()));
});
afterAll(() => fake.close());
beforeEach(() => {
  fake.reset();
  clearLogs();
});

const logged = () => getAllLogs() as Array<{ message: string; extra: Record<string, unknown> }>;

describe("probe and free", () => {
  it.each([
    [401, "实例要求鉴权（HTTP 401）——确认直连地址与网关是否放行 ComfyUI 接口"],
    [403, "实例要求鉴权（HTTP 403）——确认直连地址与网关是否放行 ComfyUI 接口"],
    [500, "探活失败（HTTP 500）"],
  ])("a %s of /system_stats fails with its own message, logged once", async (status, message) => {
    fake.script.statsStatus = status;
    await expect(probeInstance(fake.base)).rejects.toThrow(message);
    expect(logged()).toEqual([
      expect.objectContaining({ message, extra: { instance: fake.base, step: "probe" } }),
    ]);
  });

  it("answers the statistics and frees with the two flags", async () => {
    await expect(probeInstance(fake.base)).resolves.toMatchObject({
      devices: [{ vram_total: 25769803776 }],
    });
    await freeInstanceMemory(fake.base);
    expect(fake.frees.at(-1)).toEqual({ unload_models: true, free_memory: true });
  });

  it("names the four causes when nothing answers", async () => {
    const error = await probeInstance(deadBase).catch((e) => e);
    expect(error.message).toMatch(
      new RegExp(
        `^连不上实例（${deadBase}）。可能是：①实例没开机；②ComfyUI 没监听 0\\.0\\.0\\.0；③没开 CORS（镜像启动加 --enable-cors-header "\\*"）；④地址不对。（原始报错：`,
      ),
    );
    expect(error.__kelboLogged).toBe(true);
    const abort = Object.assign(new Error("x"), { name: "AbortError" });
    expect(comfyConnectError("b", abort)).toBe(abort);
    expect(logOnce("comfyui", abort)).toBe(abort);
    expect(logged()).toHaveLength(1);
  });

  it("cancels by queue delete and interrupt, and never fails", async () => {
    await cancelPrompt(fake.base, "p-77");
    expect(fake.queueDeletes.at(-1)).toEqual(["p-77"]);
    expect(fake.interrupts.at(-1)).toEqual({ prompt_id: "p-77" });
    await expect(cancelPrompt(deadBase, "p-1")).resolves.toBeUndefined();
    const before = fake.requests.length;
    await cancelPrompt(fake.base, "");
    expect(fake.requests.length).toBe(before);
  });
});

describe("submission", () => {
  const nodeErrors = (type: string, message: string, extra: Record<string, unknown> = {}) => ({
    error: {
      type: "prompt_outputs_failed_validation",
      message: "Prompt outputs failed validation",
      details: "",
    },
    node_errors: { "5": { errors: [{ type, message, ...extra }], class_type: "EmptyLatentImage" } },
  });
  it.each<[string, { status: number; body: unknown }, string]>([
    [
      "a required input missing",
      {
        status: 400,
        body: nodeErrors("required_input_missing", "Required input is missing", {
          details: "width",
        }),
      },
      "工作流执行不了：节点 5（EmptyLatentImage）缺少必填输入「width」——这是工作流 JSON 本身不完整（节点或连线没导出全），不是实例缺节点。请在 ComfyUI 里用「Save (API Format)」重新导出完整工作流后替换。",
    ],
    [
      "another node error with input_name",
      {
        status: 400,
        body: nodeErrors("value_smaller_than_min", "Value 0 smaller than min of 1", {
          extra_info: { input_name: "height" },
        }),
      },
      "工作流执行不了：节点 5（EmptyLatentImage）的输入「height」取值不合要求——Value 0 smaller than min of 1——这是工作流或节点参数里填的值不对，不是实例缺节点或模型，换一台实例也一样，所以没有再换机重试。请检查该输入的取值（范围、类型）后重试。",
    ],
    [
      "a missing node type",
      {
        status: 400,
        body: {
          error: {
            type: "invalid_prompt",
            message: "Cannot execute because node NoSuchNode does not exist.",
            details: "Node ID '#1'",
          },
          node_errors: {},
        },
      },
      "实例里没有工作流用到的节点：NoSuchNode——请在该实例的 ComfyUI 里装好对应自定义节点/模型后重试",
    ],
    [
      "any other refusal",
      {
        status: 400,
        body: {
          error: { type: "prompt_no_outputs", message: "Prompt has no outputs" },
          node_errors: {},
        },
      },
      "提交失败（HTTP 400）：Prompt has no outputs",
    ],
    [
      "a body that is not JSON's record",
      { status: 502, body: "bad gateway" },
      '提交失败（HTTP 502）："bad gateway"',
    ],
    [
      "success without a prompt id",
      { status: 200, body: { number: 3, node_errors: {} } },
      '提交未返回 prompt_id。原始响应：{"number":3,"node_errors":{}}',
    ],
  ])("%s", async (_label, refusal, message) => {
    fake.script.refusal = refusal;
    await expect(submitPrompt(fake.base, ksamplerChain())).rejects.toThrow(message);
    expect(logged()[0].extra).toMatchObject({ step: "submit", comfyResponse: refusal.body });
  });

  it("submits under a prompt id of its own choosing, which the instance keeps", async () => {
    const id = await submitPrompt(fake.base, ksamplerChain());
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(fake.prompts.at(-1)!.body).toMatchObject({ prompt_id: id });
    expect(fake.queue().running).toEqual([id]);
    await expect(submitPrompt(fake.base, ksamplerChain(), null, "mine-1")).resolves.toBe("mine-1");
  });

  it("sends the workflow with a fresh kelbo client id each time", async () => {
    const a = await submitPrompt(fake.base, ksamplerChain());
    const b = await submitPrompt(fake.base, ksamplerChain());
    expect(a).not.toBe(b);
    const [x, y] = fake.prompts.slice(-2).map((p) => p.body.client_id);
    expect(x).toMatch(/^kelbo-[0-9a-z]+$/);
    expect(x).not.toBe(y);
    expect(fake.prompts.at(-1)!.body.prompt).toEqual(ksamplerChain());
  });
});

describe("refusals as the instance gives them", () => {
  it.each<[string, () => void, unknown, string]>([
    [
      "a server that crashed on the request answers plain text",
      () => {},
      { nodes: [{ id: 1 }], links: [] },
      "提交失败（HTTP 500）：500 Internal Server Error\n\nServer got itself in trouble",
    ],
    [
      "a long plain-text answer is cut to 200 characters",
      () =>
        fake.script.failures.push({
          match: /^POST \/prompt$/,
          status: 500,
          body: "x".repeat(150) + "y".repeat(100),
          count: 1,
        }),
      ksamplerChain(),
      `提交失败（HTTP 500）：${"x".repeat(150)}${"y".repeat(50)}`,
    ],
  ])("%s", async (_label, arrange, workflow, message) => {
    arrange();
    const error = await submitPrompt(fake.base, workflow).catch((e) => e);
    expect(error.message).toBe(message);
  });

  it("names up to three node errors, in node order", async () => {
    const workflow = {
      "10": { class_type: "LoadImage", inputs: { image: "absent.png" } },
      "11": { class_type: "PreviewImage", inputs: { images: ["10", 0] } },
      "4": { class_type: "ImageScale", inputs: { image: ["1", 0] } },
      "5": { class_type: "SaveImage", inputs: { images: ["4", 0], filename_prefix: "s" } },
      "1": {
        class_type: "EmptyImage",
        inputs: { width: 0, height: "abc", batch_size: 1, color: 0 },
      },
    };
    const error = await submitPrompt(fake.base, workflow).catch((e) => e);
    expect(error.message).toBe(
      "工作流执行不了：节点 1（EmptyImage）的输入「width」取值不合要求——Value 0 smaller than min of 1；" +
        "节点 1（EmptyImage）的输入「height」取值不合要求——Failed to convert an input value to a INT value；" +
        "节点 4（ImageScale）缺少必填输入「upscale_method」" +
        "——这是工作流或节点参数里填的值不对，不是实例缺节点或模型，换一台实例也一样，所以没有再换机重试。请检查该输入的取值（范围、类型）后重试。",
    );
    expect(error.comfyWorkflowFault).toBe(true);
    expect(logged()[0].extra).toMatchObject({ step: "submit", nodeId: "1" });
  });
});

describe("time limits", () => {
  /**
   * Runs `start` under fake timers and tells how it stood one millisecond before `limitMs`
   * and at it, counted from when `sent` first holds (the request reached its server).
   */
  async function atLimit(start: () => Promise<unknown>, sent: () => boolean, limitMs: number) {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      let outcome: { value?: unknown; error?: Error } | null = null;
      const done = start().then(
        (value) => (outcome = { value }),
        (error) => (outcome = { error }),
      );
      while (!sent()) await new Promise((r) => setImmediate(r));
      await vi.advanceTimersByTimeAsync(limitMs - 1);
      const before = outcome;
      await vi.advanceTimersByTimeAsync(1);
      await done;
      return { before, after: outcome as unknown as { value?: unknown; error?: Error } };
    } finally {
      vi.useRealTimers();
    }
  }

  it.each<[string, () => Promise<unknown>, number, RegExp]>([
    [
      "a probe",
      () => probeInstance(fake.base),
      10_000,
      /^实例没有应答（http:\/\/127\.0\.0\.1:\d+ 在 10 秒内无响应）——/,
    ],
    [
      "a submission",
      () => submitPrompt(fake.base, ksamplerChain()),
      60_000,
      /^提交超时（http:\/\/127\.0\.0\.1:\d+ 在 60 秒内无响应）——/,
    ],
  ])("%s to a frozen instance fails at its limit", async (_label, start, limit, message) => {
    fake.freeze();
    const { before, after } = await atLimit(start, () => fake.requests.length > 0, limit);
    expect(before).toBeNull();
    expect(after.error?.message).toMatch(message);
    expect((after.error as { __kelboLogged?: boolean }).__kelboLogged).toBe(true);
  });

  it.each<[string, number]>([
    ["a small reference", 1024],
    ["a 5 MB reference, which is given 20 s more", 5 * 1024 * 1024],
  ])("%s to an instance that freezes during the upload fails at its limit", async (_l, size) => {
    const url = URL.createObjectURL(new Blob([new Uint8Array(size)], { type: "video/mp4" }));
    fake.script.freezeOn = { match: /^POST \/upload\/image$/ };
    try {
      const limit = uploadLimitMs(size);
      expect(limit).toBe(60_000 + Math.ceil((size / (256 * 1024)) * 1000));
      const uploading = () => fake.requests.some((r) => r.path === "/upload/image");
      const { before, after } = await atLimit(
        () => uploadInputFile(fake.base, url),
        uploading,
        limit,
      );
      expect(before).toBeNull();
      expect(after.error?.message).toMatch(
        new RegExp(
          `^参考文件上传超时（http://127\\.0\\.0\\.1:\\d+ 在 ${Math.round(limit / 1000)} 秒内没有收完）——`,
        ),
      );
      expect(logged()[0].extra).toMatchObject({ step: "upload" });
    } finally {
      URL.revokeObjectURL(url);
    }
  });

  describe("a reference download", () => {
    let server: ReturnType<typeof createServer>;
    let source = "";
    let asked = 0;
    // the picture comes in `parts` parts `gapMs` apart; without a gap only the first comes
    let gapMs: number | null = null;
    let parts = 3;
    beforeAll(async () => {
      server = createServer((_req, res: ServerResponse) => {
        asked += 1;
        res.writeHead(200, {
          "Content-Type": "image/png",
          "Content-Length": String(VIEW_PNG.length),
        });
        const size = Math.ceil(VIEW_PNG.length / parts);
        const part = (i: number) => VIEW_PNG.subarray(i * size, (i + 1) * size);
        res.write(part(0));
        if (gapMs === null) return;
        let i = 1;
        const next = () => {
          if (i === parts - 1) return void res.end(part(i));
          res.write(part(i++));
          setTimeout(next, gapMs!);
        };
        setTimeout(next, gapMs);
      });
      await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
      source = `http://127.0.0.1:${(server.address() as AddressInfo).port}/slow.png`;
    });
    afterAll(() => {
      server.closeAllConnections();
      server.close();
    });
    beforeEach(() => (asked = 0));

    it("fails after 60 s without a byte", async () => {
      gapMs = null;
      const { before, after } = await atLimit(
        () => uploadInputFile(fake.base, source),
        () => asked > 0,
        60_000,
      );
      expect(before).toBeNull();
      expect(after.error?.message).toBe(
        "参考图下载失败：60 秒没有收到数据——图片地址可能已失效或网络不通",
      );
      expect(fake.uploads).toHaveLength(0);
    });

    it("goes on past its limit while bytes keep coming", async () => {
      // parts 100 ms apart, a second in all, against a limit of 400 ms without a byte
      const saved = COMFY_LIMITS.downloadIdleMs;
      COMFY_LIMITS.downloadIdleMs = 400;
      gapMs = 100;
      parts = 10;
      try {
        await uploadInputFile(fake.base, source);
        expect(fake.uploads.at(-1)!.bytes.equals(VIEW_PNG)).toBe(true);
      } finally {
        COMFY_LIMITS.downloadIdleMs = saved;
        parts = 3;
      }
    });
  });

  it("keeps every limit at its figure", () => {
    expect(COMFY_LIMITS).toEqual({
      probeMs: 10_000,
      submitMs: 60_000,
      pollMs: 30_000,
      downloadIdleMs: 60_000,
      uploadMs: 60_000,
      uploadBytesPerSecond: 256 * 1024,
      silentMs: 90_000,
      refusalRetryMs: 2000,
    });
  });
});

describe("the lost test", () => {
  // Steps: 1 = first history, 2 = queue, 3 = second history.
  type Case = [string, boolean, () => unknown, boolean];
  const at = (re: RegExp, count: number, status?: number) => ({ match: re, count, status });
  const H = /^GET \/history\//;
  const Q = /^GET \/queue$/;
  it.each<Case>([
    ["finished: in history", true, () => {}, false],
    ["still queued", true, () => fake.queueOther(), false],
    ["running", true, () => (fake.script.outcomes = [{ kind: "running" }]), false],
    ["gone everywhere", false, () => {}, true],
    [
      "no answer at the first history request",
      false,
      () => fake.script.failures.push(at(H, 1)),
      false,
    ],
    [
      "a 5xx at the first history request",
      false,
      () => fake.script.failures.push(at(H, 1, 502)),
      false,
    ],
    ["no answer from the queue", false, () => fake.script.failures.push(at(Q, 1)), false],
    ["a 5xx from the queue", false, () => fake.script.failures.push(at(Q, 1, 503)), false],
    ["a 4xx from the queue", false, () => fake.script.failures.push(at(Q, 1, 404)), false],
  ])("%s", async (_label, submit, arrange, lost) => {
    arrange();
    const id = submit ? await submitPrompt(fake.base, ksamplerChain()) : "gone-1";
    expect(await isComfyTaskLost(fake.base, id)).toBe(lost);
  });

  it.each([
    ["no answer", undefined, false],
    ["a 5xx", 500, false],
    ["a 4xx", 404, true],
  ])("%s at the second history request", async (_label, status, lost) => {
    fake.script.failures = [{ match: /^GET \/history\//, count: 1, status: 404 }];
    // the first answer is definite (a 4xx lacks the prompt), the queue lacks it, then the second:
    fake.script.failures.push({ match: /^GET \/history\//, count: 1, status });
    expect(await isComfyTaskLost(fake.base, "gone-2")).toBe(lost);
  });

  it("is not lost without a base or a prompt id", async () => {
    expect(await isComfyTaskLost("", "p")).toBe(false);
    expect(await isComfyTaskLost(fake.base, "")).toBe(false);
  });
});

describe("uploads", () => {
  const bytes = (n: number) =>
    URL.createObjectURL(new Blob([new Uint8Array(n)], { type: "image/png" }));

  it("checks the size against the instance's /features before sending anything", async () => {
    fake.script.maxUploadSize = 4096;
    const url = bytes(5000);
    const error = await uploadInputFile(fake.base, url).catch((e) => e);
    URL.revokeObjectURL(url);
    expect(error.message).toBe(
      "参考文件太大（0.0 MB），超过实例允许的上传上限 0.0 MB——请压缩或裁短后再试",
    );
    expect(fake.requests.map((r) => `${r.method} ${r.path}`)).toEqual(["GET /features"]);
    // under the limit it goes
    const small = bytes(1000);
    await expect(uploadInputFile(fake.base, small)).resolves.toMatch(/^ref-/);
    URL.revokeObjectURL(small);
  });

  it("shows the instance's plain-text reason for a refused upload", async () => {
    // an instance that does not report its limit refuses the body itself, in plain text
    fake.script.maxUploadSize = 4096;
    fake.script.failures.push({
      match: /^GET \/features$/,
      status: 404,
      body: "404: Not Found",
      count: 1,
    });
    const url = bytes(5000);
    const error = await uploadInputFile(fake.base, url).catch((e) => e);
    URL.revokeObjectURL(url);
    expect(error.message).toMatch(
      /^参考图上传失败（HTTP 413）：Maximum request body size 4096 exceeded, actual body size \d+$/,
    );
  });

  it.each([
    ["audio/wav", "wav"],
    ["image/jpeg", "jpg"],
    ["audio/mpeg", "mp3"],
    ["video/mp4", "mp4"],
    ["", "png"],
    ["image/webp; q=1", "webp"],
  ])("a %j body gets the extension %s", (type, ext) => {
    expect(uploadExtension(type)).toBe(ext);
  });

  it("sends a blob: WAV from its blob under image, with overwrite and type", async () => {
    const url = URL.createObjectURL(new Blob([new Uint8Array(100)], { type: "audio/wav" }));
    const name = await uploadInputFile(fake.base, url);
    URL.revokeObjectURL(url);
    const up = fake.uploads.at(-1)!;
    expect(up).toMatchObject({
      fileField: "image",
      contentType: "audio/wav",
      size: 100,
      fields: { overwrite: "true", type: "input" },
    });
    expect(up.filename).toMatch(/^ref-\d+-[0-9a-z]+\.wav$/);
    expect(name).toBe(up.filename);
  });

  it("keeps five references sent at the same moment apart", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_797_402_911_551);
    try {
      const pictures = Array.from({ length: 5 }, (_, i) => new Uint8Array([137, 80, 78, 71, i]));
      const names = await Promise.all(
        pictures.map((bytes) =>
          uploadInputFile(
            fake.base,
            `data:image/png;base64,${Buffer.from(bytes).toString("base64")}`,
          ),
        ),
      );
      expect(new Set(names).size).toBe(5);
      for (const [i, name] of names.entries()) {
        const res = await fetch(
          `${fake.base}/view?filename=${encodeURIComponent(name)}&type=input`,
        );
        expect(Buffer.from(await res.arrayBuffer()).equals(Buffer.from(pictures[i]))).toBe(true);
      }
    } finally {
      vi.restoreAllMocks();
    }
  });

  it("downloads an http reference first and reads a data: reference", async () => {
    fake.putFile({ filename: "a.png", type: "output" }, VIEW_PNG);
    await uploadInputFile(fake.base, `${fake.base}/view?filename=a.png&type=output`);
    expect(fake.uploads.at(-1)).toMatchObject({
      contentType: "image/png",
      filename: expect.stringMatching(/\.png$/),
    });
    await uploadInputFile(fake.base, "data:image/jpeg;base64,/9j/4AAQ");
    expect(fake.uploads.at(-1)!.filename).toMatch(/\.jpg$/);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    [
      "an unsupported source",
      () => uploadInputFile("http://x", "file:///etc/passwd"),
      "参考图格式不支持：「file:///etc/passwd」——需要本地文件或 http(s) 地址",
    ],
    [
      "a failed download",
      () => uploadInputFile(fake.base, `${fake.base}/missing`),
      "参考图下载失败（HTTP 404）",
    ],
    [
      "a blob: reference already released",
      async () => {
        const u = URL.createObjectURL(new Blob(["x"]));
        URL.revokeObjectURL(u);
        return uploadInputFile(fake.base, u);
      },
      "参考文件读取失败（",
    ],
    [
      "a refused upload",
      async () => {
        fake.script.uploadStatus = 507;
        return uploadInputFile(fake.base, "data:image/png;base64,AAAA");
      },
      "参考图上传失败（HTTP 507）：disk full",
    ],
  ])("%s", async (_label, run, message) => {
    await expect(run()).rejects.toThrow(message);
  });
});

describe("outputs", () => {
  const base = "http://h:1";
  it.each<[string, unknown, string[]]>([
    [
      "images then gifs, output files only",
      {
        "9": {
          images: [
            { filename: "a.png", type: "output" },
            { filename: "t.png", type: "temp" },
          ],
          gifs: [{ filename: "v.mp4", subfolder: "vid" }],
        },
        "3": { images: [{ subfolder: "x" }] },
      },
      [
        `${base}/view?filename=a.png&subfolder=&type=output`,
        `${base}/view?filename=v.mp4&subfolder=vid&type=output`,
      ],
    ],
    [
      "temp files in a second pass",
      {
        "5": {
          images: [
            { filename: "ComfyUI_temp_1.png", type: "temp" },
            { filename: "in put.png", type: "input" },
          ],
        },
      },
      [
        `${base}/view?filename=ComfyUI_temp_1.png&subfolder=&type=temp`,
        `${base}/view?filename=in+put.png&subfolder=&type=input`,
      ],
    ],
    [
      "the audio of the server's audio save nodes",
      { "4": { audio: [{ filename: "voice_00001_.flac", subfolder: "audio", type: "output" }] } },
      [`${base}/view?filename=voice_00001_.flac&subfolder=audio&type=output`],
    ],
    ["nothing", {}, []],
  ])("%s", (_label, outputs, urls) => {
    expect(outputMediaUrls(base, outputs)).toEqual(urls);
  });

  it("takes the first present text field of each node, trimmed, without blanks", () => {
    expect(
      outputTexts({
        "1": { text: [" one ", ""], string: "skipped" },
        "2": { string: "two" },
        "3": { strings: ["three", 4] },
        "4": { images: [] },
      }),
    ).toEqual(["one", "two", "three", "4"]);
  });
});

describe("what an instance says about itself", () => {
  it.each([
    [
      "cannot identify image file '/root/ComfyUI/input/broken.png'",
      "cannot identify image file 'broken.png'",
    ],
    ["C:\\ComfyUI\\models\\loras\\x.safetensors not found", "x.safetensors not found"],
    ['File "/opt/app/nodes.py", line 3', 'File "nodes.py", line 3'],
    [
      "see https://example.com/a/b.png and ratio 16/9",
      "see https://example.com/a/b.png and ratio 16/9",
    ],
    // folders with blanks, a user folder among them: nothing of them is left
    [
      "cannot identify image file 'C:\\Users\\Wei Zhang\\ComfyUI\\input\\my pic.png'\n",
      "cannot identify image file 'my pic.png'",
    ],
    ["C:\\Users\\Wei Zhang\\ComfyUI\\input\\ref-1.png is not a file", "ref-1.png is not a file"],
    [
      "Error while loading /data/My Models/ComfyUI/models/loras/x y.safetensors: bad header\n",
      "Error while loading x y.safetensors: bad header",
    ],
    ['No such file: "/home/wei zhang/My Models/ComfyUI/models/"', 'No such file: ""'],
    ["nothing in D:/Wei Zhang/ComfyUI/output/", "nothing in"],
    ["\\\\nas\\Wei Zhang\\ComfyUI\\a.png missing", "a.png missing"],
    ["value 1 not in /a/b list, see /c/d e", "value 1 not in b list, see d e"],
    ["type 'image/png' is not 'video/mp4'", "type 'image/png' is not 'video/mp4'"],
    // a folder with two blanks in a row is a folder still
    ["/home/my user/My  Models/input/a.png is not a file", "a.png is not a file"],
    ["cannot open C:\\Users\\Wei  Zhang\\in\\b.png", "cannot open b.png"],
    // file URLs: their host and folders go
    ["cannot read file:///home/wei/ComfyUI/input/a.png", "cannot read a.png"],
    [
      "cannot read 'file:///C:/Users/Wei Zhang/ComfyUI/input/my pic.png'",
      "cannot read 'my pic.png'",
    ],
    ["file://nas/share/ComfyUI/b.png missing", "b.png missing"],
    ["FILE:///srv/x/c.png and file:///srv/y/d.png", "c.png and d.png"],
    // a path that ends in a folder goes with one of its blanks
    ["loading /srv/ComfyUI/models/loras/ failed", "loading failed"],
    ["loading file:///srv/ComfyUI/models/ failed", "loading failed"],
    ["/srv/ComfyUI/models/ is empty", "is empty"],
    ["keeps  its own  blanks /srv/a/ here", "keeps  its own  blanks here"],
  ])("%j is shown as %j", (text, shown) => {
    expect(withoutServerPaths(text)).toBe(shown);
  });
});

describe("diagnostics", () => {
  it("summarises outputs, cut at 220 characters", () => {
    expect(
      summarizeOutputs({ "9": { images: [1, 2], animated: [true] }, "3": { text: "x" } }),
    ).toBe("3{text}, 9{images×2|animated×1}");
    expect(summarizeOutputs({})).toBe("空");
    const long = summarizeOutputs(
      Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`n${i}`, { images: [] }])),
    );
    expect(long).toHaveLength(221);
    expect(long.endsWith("…")).toBe(true);
  });

  it("lists output nodes and describes what the instance ran", () => {
    const wf = ksamplerChain();
    expect(listOutputNodes(wf)).toBe("9:SaveImage");
    expect(listOutputNodes({ "1": { class_type: "KSampler" } })).toBe("无");
    const executed = {
      ...ksamplerChain(),
      "9": { class_type: "PreviewImage", inputs: { images: ["8", 0] } },
    };
    const entry = { prompt: [1, "p", executed, {}, ["9"]] };
    expect(describeExecutedOutputs(entry, wf)).toBe(
      '共8个节点；9→PreviewImage≠本地:SaveImage(images→8)；链路 29:无 4:CheckpointLoaderSimple 7:CLIPTextEncode；输出目标=["9"]',
    );
    expect(
      describeExecutedOutputs({ prompt: [1, "p", { "1": { class_type: "X", inputs: {} } }] }, wf),
    ).toBe(
      '共1个节点；9→未收到；链路 29:无 4:无 7:无；输出目标={"1":{"class_type":"X","inputs":{}}}',
    );
  });
});
