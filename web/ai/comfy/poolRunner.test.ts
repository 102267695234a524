// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { inflateSync } from "node:zlib";
import {
  POOL_TIMING,
  isOutOfMemory,
  runWorkflowOnPool,
  stopWatchesForTests,
  type PoolRunOptions,
  type RunInfo,
} from "./poolRunner";
import { changedInputs } from "./poolSubmission";
import { POOL_KEY } from "../catalogue/instancePool";
import { OOM_MESSAGE, VIEW_PNG, startComfyFake, type ComfyFake } from "../../tests/fakes/comfyFake";
import { storePool } from "../../tests/fakes/comfyRig";
import { storeFakePool, fakePoolPerFile } from "../../tests/support/poolRig";
import { UNTIL } from "../../tests/waits";
import { COMFY_LIMITS } from "./client";
import {
  cfgGuiderGraph,
  ksamplerChain,
  threeLoadImages,
  textWorkflow,
  videoWithPoster,
  videoWorkflow,
} from "../../tests/fakes/comfyWorkflows";
import { ownKindFirst } from "./outputs";
import { landMedia, type RunStore } from "../run/runState";

const fakes = fakePoolPerFile(["A", "B", "C"], 2);
const PNG = "data:image/png;base64,iVBORw0KGgo=";

const pool = (n: number) => storeFakePool(fakes, n);

/** A run that records every callback. */
function run(extra: Partial<PoolRunOptions> = {}) {
  const infos: RunInfo[] = [];
  const submitted: unknown[] = [];
  const dropped: unknown[] = [];
  const params: unknown[] = [];
  const promise = runWorkflowOnPool({
    name: "测试流",
    api: ksamplerChain(),
    prompt: "a fox",
    params: { model: "m1", seed: 42 },
    onInfo: (i) => infos.push(i),
    onWorkflowSubmitted: (s) => submitted.push(s),
    onWorkflowDropped: (d) => dropped.push(d),
    onSubmitParams: (p) => params.push(p),
    ...extra,
  });
  const phases = () => infos.map((i) => `${i.instanceName}:${i.phase}`);
  return { promise, infos, phases, submitted, dropped, params };
}

const inputsOf = (f: ComfyFake, i = -1, node = "3") =>
  f.prompts.at(i)!.body.prompt[node] as { inputs: Record<string, unknown> };

// The phases of one try of the prompt on machine `name`, up to its outcome.
const tryOn = (name: string) => [`${name}:probing`, `${name}:submitting`, `${name}:running`];

describe("the machine loop", () => {
  it("starts four runs of a fresh page on machines 1, 2, 3 and 1", async () => {
    pool(3);
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      const r = run();
      const urls = (await r.promise) as string[];
      seen.push(r.infos[0].instanceName);
      expect(urls[0]).toMatch(/\/view\?filename=kelbo_00001_\.png&subfolder=&type=output$/);
    }
    expect(seen).toEqual(["A", "B", "C", "A"]);
    expect(fakes.map((f) => f.prompts.length)).toEqual([2, 1, 1]);
  });

  it("starts the turn of each freshly loaded page at a machine of its own", async () => {
    pool(3);
    const random = vi.spyOn(Math, "random");
    const seen: string[] = [];
    try {
      // three pages loaded at the same moment, each drawing its own start
      for (const draw of [0, 1.5e-6, 2.5e-6]) {
        vi.resetModules();
        random.mockReturnValueOnce(draw);
        const page = await import("./poolRunner");
        // A module loaded afresh has the product's waits: it polls as fast as the first one here.
        page.POOL_TIMING.pollIntervalMs = POOL_TIMING.pollIntervalMs;
        const infos: RunInfo[] = [];
        await page.runWorkflowOnPool({
          name: "测试流",
          api: ksamplerChain(),
          prompt: "a fox",
          params: { model: "m1", seed: 42 },
          onInfo: (i) => infos.push(i),
        });
        seen.push(infos[0].instanceName);
      }
    } finally {
      random.mockRestore();
      vi.resetModules();
    }
    expect(seen).toEqual(["A", "B", "C"]);
  });

  it("frees a machine out of memory and tries it once more", async () => {
    fakes[0].script.outcomes = [{ kind: "error", exception: OOM_MESSAGE }, { kind: "done" }];
    const r = run();
    const urls = (await r.promise) as string[];
    expect(urls[0].startsWith(fakes[0].base)).toBe(true);
    expect(r.phases()).toEqual([...tryOn("A"), "A:freeing", ...tryOn("A"), "A:done"]);
    expect(fakes[0].frees).toEqual([{ unload_models: true, free_memory: true }]);
    expect(fakes[0].prompts).toHaveLength(2);
    expect(r.infos.every((i) => i.attempt === 1 && i.poolSize === 2)).toBe(true);
    // the failed prompt is taken back and dropped, the retry is reported as a new submission
    expect(r.dropped).toEqual([{ promptId: fakes[0].prompts[0].id, baseUrl: fakes[0].base }]);
    expect(r.submitted).toHaveLength(2);
    // the same seed serves every try
    expect(inputsOf(fakes[0], 0).inputs.seed).toBe(42);
    expect(inputsOf(fakes[0], 1).inputs.seed).toBe(42);
  });

  it("switches after a second out of memory", async () => {
    fakes[0].script.outcomes = [{ kind: "error", exception: OOM_MESSAGE }];
    const r = run();
    await r.promise;
    expect(r.phases()).toEqual([
      ...tryOn("A"),
      "A:freeing",
      ...tryOn("A"),
      "A:switching",
      ...tryOn("B"),
      "B:done",
    ]);
    const switching = r.infos.find((i) => i.phase === "switching")!;
    expect(switching).toMatchObject({
      failedName: "A",
      error: `工作流执行失败：${OOM_MESSAGE}`,
      attempt: 1,
    });
    expect(r.infos.at(-1)).toMatchObject({
      attempt: 2,
      instanceId: "inst-2",
      providerId: "xinggongyun",
      baseUrl: fakes[1].base,
    });
    expect(fakes[0].frees).toHaveLength(1);
  });

  it("cancels and drops the prompt of a machine that failed after submitting; the next one succeeds", async () => {
    fakes[0].script.outcomes = [{ kind: "error", exception: "ValueError: bad tensor" }];
    const r = run();
    const urls = (await r.promise) as string[];
    expect(urls[0].startsWith(fakes[1].base)).toBe(true);
    const id = fakes[0].prompts[0].id;
    // the cancel is not awaited by the run: wait for it to arrive
    await vi.waitFor(() => expect(fakes[0].interrupts).toEqual([{ prompt_id: id }]), UNTIL);
    expect(fakes[0].queueDeletes).toEqual([[id]]);
    expect(fakes[0].frees).toHaveLength(0);
    expect(r.dropped).toEqual([{ promptId: id, baseUrl: fakes[0].base }]);
    expect(r.submitted).toEqual([
      { promptId: id, baseUrl: fakes[0].base, name: "测试流" },
      { promptId: fakes[1].prompts[0].id, baseUrl: fakes[1].base, name: "测试流" },
    ]);
  });

  it("clears a queue position shown for a prompt that failed", async () => {
    // another client's prompt runs on A, so ours waits behind it; B is as busy, so A's turn
    // decides that the run starts there
    fakes[0].queueOther();
    fakes[1].queueOther({ kind: "done" });
    const queue: Array<number | null> = [];
    const infos: string[] = [];
    await run({
      onInfo: (i) => infos.push(`${i.instanceName}:${i.phase}`),
      onQueue: (p) => {
        queue.push(p);
        // the instance refuses the next history request while the prompt waits in its queue
        if (p === 1)
          fakes[0].script.failures.push({ match: /^GET \/history\//, status: 404, count: 1 });
      },
    }).promise;
    expect(infos).toContain("A:switching");
    // A's position is cleared when its prompt is dropped; B's poll then starts its own reports
    expect(queue).toEqual([1, null, null]);
  });

  it("ends with the pool-wide message when both fail", async () => {
    for (const f of fakes) f.script.outcomes = [{ kind: "error", exception: "boom" }];
    const r = run();
    const error = await r.promise.catch((e) => e);
    expect(error.message).toBe("实例池里 2 台机器都失败了：B：工作流执行失败：boom");
    expect(error.__kelboLogged).toBe(true);
    expect(
      r.infos
        .filter((i) => i.phase === "switching" || i.phase === "failed")
        .map((i) => `${i.failedName}:${i.phase}`),
    ).toEqual(["A:switching", "B:failed"]);
  });

  it("keeps a one-machine pool's own error", async () => {
    pool(1);
    fakes[0].script.statsStatus = 403;
    const error = await run().promise.catch((e) => e);
    expect(error.message).toBe("实例要求鉴权（HTTP 403）——确认直连地址与网关是否放行 ComfyUI 接口");
  });

  it("cancels on an abort while polling, without switching", async () => {
    fakes[0].script.outcomes = [{ kind: "running" }];
    const controller = new AbortController();
    const r = run({
      signal: controller.signal,
      onInfo: (i) => {
        r2.push(i);
        if (i.phase === "running") setTimeout(() => controller.abort(), 30);
      },
    });
    const r2: RunInfo[] = [];
    await expect(r.promise).rejects.toMatchObject({ name: "AbortError", message: "已停止" });
    const id = fakes[0].prompts[0].id;
    await vi.waitFor(() => expect(fakes[0].interrupts).toEqual([{ prompt_id: id }]), UNTIL);
    expect(fakes[0].queueDeletes).toEqual([[id]]);
    expect(r2.map((i) => i.phase)).toEqual(["probing", "submitting", "running"]);
    expect(fakes[1].requests.filter((q) => q.path === "/system_stats")).toHaveLength(0);
  });

  it("fails with the empty-pool message before any request", async () => {
    localStorage.removeItem(POOL_KEY);
    await expect(run().promise).rejects.toThrow(
      "没有可用的云端实例——请到 设置 → 云端接口 配置仙宫云访问令牌或 AutoDL Token，并开机一台实例",
    );
  });
});

describe("prompts that end on the instance", () => {
  const post = (f: ComfyFake, path: string, body?: unknown) =>
    fetch(`${f.base}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });

  it("ends an interrupted prompt on its own machine, once, as interrupted", async () => {
    fakes[0].script.outcomes = [{ kind: "running" }];
    const r = run({
      onInfo: (i) => {
        r.infos.push(i);
        // someone presses stop on the instance's own page
        if (i.phase === "running") void post(fakes[0], "/interrupt");
      },
    });
    const error = await r.promise.catch((e) => e);
    expect(error.message).toBe("任务在实例上被中断");
    expect(fakes[0].prompts).toHaveLength(1);
    // B was asked how busy it is, and nothing else
    expect(fakes[1].requests.map((q) => `${q.method} ${q.path}`)).toEqual(["GET /prompt"]);
    expect(r.phases()).toEqual([...tryOn("A"), "A:failed"]);
    expect(r.infos.at(-1)).toMatchObject({ failedName: "A", error: "任务在实例上被中断" });
  });

  it.each<[string, (f: ComfyFake) => void, (f: ComfyFake, promptId: string) => unknown]>([
    [
      "a waiting prompt deleted from the instance's own page",
      // another client's prompt holds A, so ours waits there (B is as busy, for a while)
      (f) => {
        f.queueOther();
        fakes[1].queueOther({ kind: "done" });
      },
      (f, id) => post(f, "/queue", { delete: [id] }),
    ],
    [
      "a running prompt forgotten by a restart",
      (f) => (f.script.outcomes = [{ kind: "running" }]),
      (f) => f.restart(),
    ],
  ])("moves on from %s and lands from the next machine", async (_label, arrange, lose) => {
    arrange(fakes[0]);
    let lost = false;
    const r = run({
      onInfo: (i) => {
        r.infos.push(i);
        if (i.phase === "running" && !lost) {
          lost = true;
          void lose(fakes[0], fakes[0].prompts[0].id);
        }
      },
    });
    const urls = (await r.promise) as string[];
    expect(urls[0].startsWith(fakes[1].base)).toBe(true);
    expect(r.infos.find((i) => i.phase === "switching")).toMatchObject({
      failedName: "A",
      error:
        "任务在实例上已不存在（实例重启或任务被清理，这次运行已丢失）——请确认实例已开机后重新运行",
    });
  });

  it("fails a frozen machine's probe at its limit and lands from the next one", async () => {
    const saved = COMFY_LIMITS.probeMs;
    COMFY_LIMITS.probeMs = 200;
    // A says it is idle, and freezes when it is probed
    fakes[0].script.freezeOn = { match: /^GET \/system_stats$/ };
    try {
      const r = run();
      const urls = (await r.promise) as string[];
      expect(urls[0].startsWith(fakes[1].base)).toBe(true);
      expect(r.phases()).toEqual(["A:probing", "A:switching", ...tryOn("B"), "B:done"]);
      expect(r.infos[1].error).toMatch(
        /^实例没有应答（http:\/\/127\.0\.0\.1:\d+ 在 0 秒内无响应）/,
      );
    } finally {
      COMFY_LIMITS.probeMs = saved;
      fakes[0].thaw();
    }
  });
});

describe("the prompt of a guided graph", () => {
  const texts = (f: ComfyFake) => {
    const wf = f.prompts[0].body.prompt as Record<string, { inputs: Record<string, unknown> }>;
    return { negative: wf["6"].inputs.text, positive: wf["7"].inputs.text };
  };
  it.each<[string, unknown]>([
    ["without a mapping", undefined],
    ["with a mapping bound to the positive encoder", { prompt: { node: "7", field: "text" } }],
  ])("goes into the positive encoder only, %s", async (_label, mapping) => {
    await run({ api: cfgGuiderGraph(), prompt: "a red fox", mapping }).promise;
    expect(texts(fakes[0])).toEqual({ negative: "blurry, low quality", positive: "a red fox" });
  });
});

describe("preparation", () => {
  it.each<[string, Partial<PoolRunOptions>, string]>([
    [
      "a prompt with nowhere to go",
      { api: { "1": { class_type: "SaveImage", inputs: {} } } },
      "工作流「测试流」里找不到可注入提示词的节点",
    ],
    [
      "pictures without a LoadImage",
      { refImage: PNG },
      "工作流「测试流」里没有图片输入节点（LoadImage）",
    ],
    [
      "pictures the mapping cannot place",
      { api: threeLoadImages(), refImage: PNG, mapping: { prompt: { node: "20", field: "text" } } },
      "该模型不支持参考图（后台未配置 ref_image 绑定点）",
    ],
    [
      "a video the mapping cannot place",
      { params: { ref_video: "x.mp4" }, mapping: { prompt: { node: "6", field: "text" } } },
      "该模型不支持参考视频",
    ],
    [
      "audio the mapping cannot place",
      {
        refAudios: ["data:audio/wav;base64,AA"],
        mapping: { prompt: { node: "6", field: "text" } },
      },
      "该模型不支持参考音频",
    ],
  ])("%s is refused before anything is sent", async (_label, extra, message) => {
    await expect(run(extra).promise).rejects.toThrow(message);
    expect(fakes[0].requests).toHaveLength(0);
  });
});

describe("references", () => {
  const threeTargets = {
    prompt: { node: "20", field: "text" },
    ref_image: {
      targets: [
        { node: "11", field: "image" },
        { node: "12", field: "image" },
        { node: "13", field: "image" },
      ],
    },
  };
  const api = () => {
    const w = threeLoadImages();
    w["12"].inputs!.image = "b.png";
    return w;
  };

  it("tops up three mapped picture inputs with two grey placeholders", async () => {
    await run({ api: api(), refImage: PNG, mapping: threeTargets }).promise;
    const ups = fakes[0].uploads;
    expect(ups).toHaveLength(3);
    expect(ups.map((u) => u.contentType)).toEqual(["image/png", "image/png", "image/png"]);
    const raw = inflateSync(ups[1].bytes.subarray(41, 41 + ups[1].bytes.readUInt32BE(33)));
    expect(raw.length).toBe(196864);
    const wf = fakes[0].prompts[0].body.prompt as Record<
      string,
      { inputs: Record<string, unknown> }
    >;
    expect([wf["11"].inputs.image, wf["12"].inputs.image, wf["13"].inputs.image]).toEqual(
      ups.map((u) => u.filename),
    );
  });

  it("uploads nothing and drops the picture entry without a picture", async () => {
    // the template's own pictures are on the instance
    for (const filename of ["a.png", "b.png", "c.png"])
      fakes[0].putFile({ filename, type: "input" }, VIEW_PNG);
    await run({ api: api(), mapping: threeTargets }).promise;
    expect(fakes[0].uploads).toHaveLength(0);
    const wf = fakes[0].prompts[0].body.prompt as Record<
      string,
      { inputs: Record<string, unknown> }
    >;
    expect(wf["12"].inputs.image).toBe("b.png");
  });

  it("fails every machine with the count message for ref_video", async () => {
    const mapping = {
      prompt: { node: "2", field: "text" },
      ref_video: {
        targets: [
          { node: "7", field: "text" },
          { node: "3", field: "aspect_ratio" },
        ],
      },
    };
    const error = await run({
      api: videoWorkflow(),
      refVideos: ["data:video/mp4;base64,AAAA"],
      mapping,
    }).promise.catch((e) => e);
    expect(error.message).toBe(
      "实例池里 2 台机器都失败了：B：参考视频数量不足：工作流绑定点需要 2 个，实际只上传了 1 个——请在节点上补齐参考视频（缺的输入点会带着模板占位文件名提交，实例必报错）",
    );
    expect(fakes.slice(0, 2).map((f) => [f.uploads.length, f.prompts.length])).toEqual([
      [1, 0],
      [1, 0],
    ]);
    expect(fakes[0].uploads[0].filename).toMatch(/\.mp4$/);
  });

  it("goes on with fewer files when a later upload fails", async () => {
    fakes[0].script.failures = [{ match: /^POST \/upload\/image$/, status: 500, count: 1 }];
    const r = run({ api: threeLoadImages(), refImages: [PNG, PNG] });
    await r.promise;
    // the first upload failed with nothing uploaded yet: machine A fails, B takes both
    expect(r.infos.find((i) => i.phase === "switching")!.error).toMatch(
      /^参考图上传失败（HTTP 500）/,
    );
    expect(fakes[1].uploads).toHaveLength(2);
  });
});

describe("values", () => {
  it.each<[string, unknown, (seed: unknown) => boolean]>([
    [
      "0 draws a random seed",
      0,
      (s) => Number.isInteger(s) && (s as number) >= 1 && (s as number) <= 999999,
    ],
    [
      "a missing seed draws one",
      undefined,
      (s) => Number.isInteger(s) && (s as number) >= 1 && (s as number) <= 999999,
    ],
    ["42.7 becomes 42", 42.7, (s) => s === 42],
  ])("seed: %s", async (_label, seed, check) => {
    await run({ params: { model: "m1", seed } }).promise;
    expect(check(inputsOf(fakes[0]).inputs.seed)).toBe(true);
  });

  it("writes a count of 6 as a batch size of 6", async () => {
    await run({ params: { model: "m1", count: 6 } }).promise;
    expect(
      (fakes[0].prompts[0].body.prompt["5"] as { inputs: Record<string, unknown> }).inputs
        .batch_size,
    ).toBe(6);
  });

  it("reports the changed inputs with short labels where they are unique", async () => {
    const r = run({
      api: videoWorkflow(),
      params: { model: "m1", seed: 9, duration: "3s", ratio: "9:16" },
    });
    await r.promise;
    expect(r.params[0]).toEqual([
      ["text", "a fox"],
      ["length", 49],
      ["aspect_ratio", "9:16"],
      ["noise_seed", 9],
    ]);
    // the LoRA path was normalised before the comparison, so it is not reported
    expect(
      (fakes[0].prompts[0].body.prompt["1"] as { inputs: Record<string, unknown> }).inputs
        .lora_name,
    ).toBe("wan/loras/motion.safetensors");
  });

  it("returns the text outputs joined by a blank line", async () => {
    fakes[0].script.outcomes = [{ kind: "done", outputs: { "3": { text: ["first", "second "] } } }];
    await expect(run({ api: textWorkflow(), wantText: true }).promise).resolves.toBe(
      "first\n\nsecond",
    );
  });

  it("says what ran when no files came back", async () => {
    pool(1);
    fakes[0].script.outcomes = [{ kind: "done", outputs: { "9": { animated: [false] } } }];
    const error = await run().promise.catch((e) => e);
    expect(error.message).toMatch(
      /^工作流跑完了但没有产物——本次提交的输出节点：9:SaveImage；实例执行：共8个节点；9→SaveImage\(images→8\)；链路 .*；history\.outputs=9\{animated×1\}$/,
    );
  });
});

describe("helpers", () => {
  it.each([
    ["CUDA out of memory. Tried to allocate", true],
    ["torch.cuda: not enough memory", true],
    ["Allocation on device failed", true],
    ["allocation would exceed the limit", true],
    ["OOM killer", true],
    ["CUDA_OOM", true],
    ["boom: room too small", false],
    ["ValueError: bad", false],
  ])("isOutOfMemory(%j) → %s", (message, expected) => {
    expect(isOutOfMemory(new Error(message))).toBe(expected);
  });

  it("labels changed inputs by name, or node.name where a name repeats", () => {
    const before = {
      "1": { class_type: "A", inputs: { text: "a", seed: 1 } },
      "2": { class_type: "B", inputs: { text: "b" } },
    };
    const after = {
      "1": { class_type: "A", inputs: { text: "x", seed: 1 } },
      "2": { class_type: "B", inputs: { text: "y", extra: [1, 2] } },
      "3": { class_type: "C", inputs: { w: 5 } },
    };
    expect(changedInputs(before, after)).toEqual([
      ["1.text", "x"],
      ["2.text", "y"],
      ["extra", [1, 2]],
      ["w", 5],
    ]);
  });
});

describe("on real servers", () => {
  const post = (f: ComfyFake, path: string, body?: unknown) =>
    fetch(`${f.base}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  const sentPrompts = (f: ComfyFake) =>
    f.requests.filter((q) => q.method === "POST" && q.path === "/prompt");

  it("leaves a machine that freezes during an upload at the upload's limit", async () => {
    const saved = COMFY_LIMITS.uploadMs;
    COMFY_LIMITS.uploadMs = 200;
    fakes[0].script.freezeOn = { match: /^POST \/upload\/image$/ };
    try {
      const r = run({ api: threeLoadImages(), refImage: PNG });
      const urls = (await r.promise) as string[];
      expect(urls[0].startsWith(fakes[1].base)).toBe(true);
      expect(r.phases().slice(0, 3)).toEqual(["A:probing", "A:uploading", "A:switching"]);
      expect(r.infos[2].error).toMatch(/^参考文件上传超时/);
    } finally {
      COMFY_LIMITS.uploadMs = saved;
      fakes[0].thaw();
    }
  });

  it("sends an upload to the next machine when the first does not answer its size question", async () => {
    const saved = COMFY_LIMITS.probeMs;
    COMFY_LIMITS.probeMs = 200;
    fakes[0].script.freezeOn = { match: /^GET \/features$/ };
    try {
      const r = run({ api: threeLoadImages(), refImage: PNG });
      const urls = (await r.promise) as string[];
      expect(urls[0].startsWith(fakes[1].base)).toBe(true);
      expect(r.phases().slice(0, 3)).toEqual(["A:probing", "A:uploading", "A:switching"]);
      expect(r.infos[2].error).toMatch(/^实例没有应答/);
      expect(fakes[0].requests.map((q) => `${q.method} ${q.path}`)).not.toContain(
        "POST /upload/image",
      );
      expect(fakes[1].uploads).toHaveLength(1);
    } finally {
      COMFY_LIMITS.probeMs = saved;
      fakes[0].thaw();
    }
  });

  it("moves to the next machine within two minutes of the running one freezing", async () => {
    // the real poll interval and limits, on a clock that moves only when the test says
    const realImmediate = (n = 3) =>
      Array.from({ length: n }).reduce<Promise<unknown>>(
        (p) => p.then(() => new Promise((res) => setImmediate(res))),
        Promise.resolve(),
      );
    POOL_TIMING.pollIntervalMs = 3000;
    fakes[0].script.outcomes = [{ kind: "running" }];
    // B refuses its probe at once, so that the run ends there without a clock to run on
    fakes[1].script.statsStatus = 403;
    let frozenAt: number | null = null;
    let switchedAt: number | null = null;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      const r = run({
        onInfo: (i) => {
          r.infos.push(i);
          // the prompt is queued on A, and A stops answering from now on
          if (i.instanceName === "A" && i.phase === "running") {
            fakes[0].freeze();
            frozenAt = Date.now();
          }
          if (i.phase === "switching") switchedAt = Date.now();
        },
      });
      const ended = r.promise.catch((e) => e);
      // probe and submission talk to a live A: the clock stands still meanwhile
      await vi.waitFor(() => expect(frozenAt).not.toBeNull(), UNTIL);
      for (let s = 0; s < 600 && switchedAt === null; s++) {
        await vi.advanceTimersByTimeAsync(1000);
        await realImmediate();
      }
      expect(switchedAt).not.toBeNull();
      const took = switchedAt! - frozenAt!;
      expect(took).toBeLessThan(120_000);
      // the limit is the silence, not the 40 misses: 90 s, and not before
      expect(took).toBeGreaterThanOrEqual(90_000);
      expect(r.infos.find((i) => i.phase === "switching")!.error).toBe(
        "实例失联（90 秒没有任何应答）——实例可能卡死、关机或网络断开；云端任务可能仍在跑，恢复后可到实例的 ComfyUI 页面查看",
      );
      expect((await ended).message).toMatch(/^实例池里 2 台机器都失败了：B：实例要求鉴权/);
      expect(fakes[1].requests.map((q) => q.path)).toEqual(["/prompt", "/system_stats"]);
    } finally {
      vi.useRealTimers();
      POOL_TIMING.pollIntervalMs = 5;
      stopWatchesForTests();
      fakes[0].thaw();
    }
  });

  describe("a machine whose line goes silent, with no other machine to run the prompt", () => {
    const realImmediate = (n = 3) =>
      Array.from({ length: n }).reduce<Promise<unknown>>(
        (p) => p.then(() => new Promise((res) => setImmediate(res))),
        Promise.resolve(),
      );
    let savedSilent: number;
    beforeEach(() => {
      pool(1);
      POOL_TIMING.pollIntervalMs = 3000;
      savedSilent = COMFY_LIMITS.silentMs;
      COMFY_LIMITS.silentMs = 15_000;
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    });
    afterEach(() => {
      vi.useRealTimers();
      POOL_TIMING.pollIntervalMs = 5;
      COMFY_LIMITS.silentMs = savedSilent;
      fakes[0].thaw();
    });
    /** Moves the clock on a second at a time until `until` holds, at most `most` seconds. */
    const advance = async (until: () => boolean, most: number) => {
      for (let s = 0; s < most && !until(); s++) {
        await vi.advanceTimersByTimeAsync(1000);
        await realImmediate();
      }
    };

    it.each([
      // the line holds every byte for 20 s while the prompt runs
      ["while the prompt runs", /^GET \/history\//, "running"],
      // the line holds the submission itself: the machine reads and runs it on the wake
      ["during the submission", /^POST \/prompt$/, "waiting"],
    ])(
      "waits for it %s, takes the result, and interrupts nothing",
      async (_label, match, first) => {
        const held = first === "running";
        fakes[0].script.outcomes = [held ? { kind: "running" } : { kind: "done" }];
        fakes[0].script.freezeOn = { match };
        const saved = COMFY_LIMITS.submitMs;
        COMFY_LIMITS.submitMs = 5_000;
        try {
          let settled = false;
          const r = run();
          const ended = r.promise.then(
            (urls) => ((settled = true), urls),
            (error) => ((settled = true), error),
          );
          await vi.waitFor(() => expect(fakes[0].requests.length).toBeGreaterThan(0), UNTIL);
          await advance(() => false, 20);
          const frozen = r.infos.filter((i) => i.phase === "waiting");
          expect(frozen).toHaveLength(1);
          expect(typeof frozen[0].lastAnswerAt).toBe("number");
          expect(settled).toBe(false);
          // the line comes back: the prompt ends and the run takes its result
          if (held) fakes[0].release();
          fakes[0].thaw();
          await advance(() => settled, 60);
          expect(await ended).toEqual([
            `${fakes[0].base}/view?filename=kelbo_00001_.png&subfolder=&type=output`,
          ]);
          const phases = r.phases().filter((p) => p !== "A:probing" && p !== "A:submitting");
          expect(phases).toEqual(
            first === "running"
              ? ["A:running", "A:waiting", "A:running", "A:done"]
              : ["A:waiting", "A:running", "A:done"],
          );
          expect(fakes[0].prompts).toHaveLength(1);
          expect(fakes[0].interrupts).toEqual([]);
          expect(fakes[0].queueDeletes).toEqual([]);
          expect(r.submitted).toEqual([
            { promptId: fakes[0].prompts[0].id, baseUrl: fakes[0].base, name: "测试流" },
          ]);
        } finally {
          COMFY_LIMITS.submitMs = saved;
        }
      },
    );

    it("takes the prompt back at a stop only", async () => {
      fakes[0].script.outcomes = [{ kind: "running" }];
      fakes[0].script.freezeOn = { match: /^GET \/history\// };
      const controller = new AbortController();
      const r = run({ signal: controller.signal });
      const ended = r.promise.catch((e) => e);
      await advance(() => r.infos.some((i) => i.phase === "waiting"), 60);
      await advance(() => false, 120);
      expect(fakes[0].interrupts).toEqual([]);
      controller.abort();
      expect((await ended).name).toBe("AbortError");
      fakes[0].thaw();
      const id = fakes[0].prompts[0].id;
      await advance(() => fakes[0].interrupts.length > 0, 30);
      expect(fakes[0].interrupts).toEqual([{ prompt_id: id }]);
    });
  });

  it("fails a one-machine run at once when its machine is gone, saying the prompt did not finish", async () => {
    const saved = COMFY_LIMITS.refusalRetryMs;
    COMFY_LIMITS.refusalRetryMs = 5;
    const dead = await startComfyFake("D");
    storePool([{ base: dead.base, name: "D" }]);
    dead.script.outcomes = [{ kind: "running" }];
    try {
      const r = run({
        onInfo: (i) => {
          r.infos.push(i);
          // the process dies with the prompt running: its port refuses from now on
          if (i.phase === "running") void dead.close();
        },
      });
      const error = await r.promise.catch((e) => e);
      expect(error.message).toMatch(/^实例已不在（连续 4 次拒绝连接/);
      expect(r.phases().at(-1)).toBe("D:failed");
      expect(r.infos.some((i) => i.phase === "waiting")).toBe(false);
    } finally {
      COMFY_LIMITS.refusalRetryMs = saved;
    }
  });

  describe("a submission the machine never answered", () => {
    let saved: number;
    beforeEach(() => {
      saved = COMFY_LIMITS.submitMs;
      COMFY_LIMITS.submitMs = 200;
    });
    afterEach(() => {
      COMFY_LIMITS.submitMs = saved;
    });

    it("is taken off that machine's queue when it wakes, while the run lands elsewhere", async () => {
      // another client's prompt holds A, so ours would wait there
      const other = fakes[0].queueOther();
      fakes[1].queueOther({ kind: "done" });
      fakes[0].script.freezeOn = { match: /^POST \/prompt$/ };
      const r = run();
      const urls = (await r.promise) as string[];
      expect(urls[0].startsWith(fakes[1].base)).toBe(true);
      expect(r.infos.find((i) => i.phase === "switching")!.error).toMatch(/^提交超时/);
      fakes[0].thaw();
      // A reads the held submission when it wakes, under the id the client chose
      await vi.waitFor(() => expect(fakes[0].prompts).toHaveLength(1), UNTIL);
      const id = fakes[0].prompts[0].id;
      expect(id).toBe(fakes[0].prompts[0].body.prompt_id);
      await vi.waitFor(() => expect(fakes[0].queueDeletes).toContainEqual([id]), UNTIL);
      expect(fakes[0].queue()).toEqual({ running: [other], pending: [] });
      expect(r.submitted).toEqual([
        { promptId: fakes[1].prompts[0].id, baseUrl: fakes[1].base, name: "测试流" },
      ]);
    });

    it.each([
      // a quick prompt: done on the wake before the watch could look (time on the fake moves
      // with history requests: one held ahead of the watch's question lets it finish first)
      ["kept beside the result that landed when it finished first", true],
      // still running when the watch looks, the run having its result: only paid for
      ["stopped when it still runs once the run has its result", false],
    ])("a copy that machine runs on its wake is %s", async (_label, quick) => {
      // room for the history request to go out before the watch's first question
      COMFY_LIMITS.submitMs = 1500;
      fakes[0].script.freezeOn = { match: /^POST \/prompt$/ };
      const late: unknown[] = [];
      const r = run({ onLateResult: (l) => late.push(l) });
      await vi.waitFor(() => expect(sentPrompts(fakes[0])).toHaveLength(1), UNTIL);
      const ahead = quick ? fetch(`${fakes[0].base}/history`) : null;
      const urls = (await r.promise) as string[];
      expect(urls[0].startsWith(fakes[1].base)).toBe(true);
      fakes[0].thaw();
      await ahead;
      await vi.waitFor(() => expect(fakes[0].prompts).toHaveLength(1), UNTIL);
      const id = fakes[0].prompts[0].id;
      if (quick) {
        await vi.waitFor(() => expect(late).toHaveLength(1), UNTIL);
        expect(late[0]).toEqual({
          baseUrl: fakes[0].base,
          promptId: id,
          result: [`${fakes[0].base}/view?filename=kelbo_00001_.png&subfolder=&type=output`],
        });
        expect(fakes[0].interrupts).toEqual([]);
      } else {
        await vi.waitFor(
          () => expect(fakes[0].interrupts).toContainEqual({ prompt_id: id }),
          UNTIL,
        );
        expect(late).toEqual([]);
      }
      expect(r.phases().at(-1)).toBe("B:done");
    });

    it("takes that machine's result when it wakes having run it, and takes back the other try", async () => {
      fakes[0].script.freezeOn = { match: /^POST \/prompt$/ };
      // B holds its copy of the prompt running
      fakes[1].script.outcomes = [{ kind: "running" }];
      const r = run({
        onInfo: (i) => {
          r.infos.push(i);
          if (i.instanceName === "B" && i.phase === "running") fakes[0].thaw();
        },
      });
      const urls = (await r.promise) as string[];
      expect(urls).toEqual([
        `${fakes[0].base}/view?filename=kelbo_00001_.png&subfolder=&type=output`,
      ]);
      expect(r.phases().at(-1)).toBe("A:done");
      // B's copy is taken off and stopped, and its pending task dropped
      const theirs = fakes[1].prompts[0].id;
      await vi.waitFor(
        () => expect(fakes[1].interrupts).toContainEqual({ prompt_id: theirs }),
        UNTIL,
      );
      expect(r.dropped).toContainEqual({ promptId: theirs, baseUrl: fakes[1].base });
    });
  });

  /** A run on A whose prompt finishes while another client clears the history. */
  const clearedHistoryRun = (extra: Partial<PoolRunOptions> = {}) => {
    pool(2);
    fakes[0].script.outputsFromWorkflow = true;
    fakes[0].script.outcomes = [{ kind: "running" }];
    const r = run({
      ...extra,
      onInfo: (i) => {
        r.infos.push(i);
        if (i.phase !== "running") return;
        // the prompt finishes and another client clears the history before our poll looks
        const hold = { match: /^GET \/history\/./, status: 502, count: 1_000 };
        fakes[0].script.failures.push(hold);
        fakes[0].release();
        void fetch(`${fakes[0].base}/history`)
          .then(() => post(fakes[0], "/history", { clear: true }))
          .then(() => (hold.count = 0));
      },
    });
    return r;
  };

  it("looks for the files of a prompt whose history someone cleared before running it again", async () => {
    const r = clearedHistoryRun();
    const urls = (await r.promise) as string[];
    expect(urls).toHaveLength(1);
    expect(urls[0]).toMatch(
      new RegExp(
        `^${fakes[0].base}/view\\?filename=kelbo_[0-9a-f]{8}_00001_\\.png&subfolder=&type=output$`,
      ),
    );
    expect(fakes[1].prompts).toHaveLength(0);
    expect(r.phases().at(-1)).toBe("A:done");
    // the file is there to be landed
    const res = await fetch(urls[0]);
    expect(res.status).toBe(200);
  });

  const savedBy = (cls: string, input: string, prefix: string | null = "kelbo") => ({
    "1": { class_type: "EmptyImage", inputs: { width: 64, height: 48, batch_size: 1, color: 0 } },
    "2": {
      class_type: cls,
      inputs: { [input]: ["1", 0], ...(prefix === null ? {} : { filename_prefix: prefix }) },
    },
  });

  it.each([
    ["SaveWEBM", "images", "sub/clip", "sub", "webm"],
    ["SaveAnimatedWEBP", "images", "kelbo", "", "webp"],
    ["SaveAnimatedPNG", "images", "kelbo", "", "png"],
    ["SaveAudio", "audio", "audio/voice", "audio", "flac"],
    ["SaveAudioMP3", "audio", "kelbo", "", "mp3"],
  ])(
    "finds what %s wrote when the history is cleared, and runs nothing again",
    async (cls, input, prefix, folder, ext) => {
      const r = clearedHistoryRun({ api: savedBy(cls, input, prefix), prompt: "" });
      const urls = (await r.promise) as string[];
      const stem = prefix.slice(prefix.lastIndexOf("/") + 1);
      expect(urls).toEqual([
        `${fakes[0].base}/view?filename=${stem}_${fakes[0].prompts[0].id.slice(0, 8)}_00001_.${ext}&subfolder=${folder}&type=output`,
      ]);
      expect((await fetch(urls[0])).status).toBe(200);
      expect(fakes.map((f) => f.prompts.length)).toEqual([1, 0, 0]);
    },
  );

  it.each([
    ["PreviewImage", "images"],
    ["PreviewAudio", "audio"],
  ])(
    "asks before paying again for a %s-only prompt whose history is cleared",
    async (cls, input) => {
      const r = clearedHistoryRun({ api: savedBy(cls, input, null), prompt: "" });
      await expect(r.promise).rejects.toThrow(
        `输出节点 2:${cls} 的结果无法按文件名找回——任务可能已经跑完并计费，为免重复付费没有自动重跑`,
      );
      expect(r.phases().at(-1)).toBe("A:failed");
      expect(fakes.map((f) => f.prompts.length)).toEqual([1, 0, 0]);
    },
  );

  it("lands the video of a workflow that saves a poster before it", async () => {
    fakes[0].script.outputsFromWorkflow = true;
    const r = run({
      api: videoWithPoster(),
      prompt: "waves",
      params: { model: "m1", duration: 5 },
    });
    const urls = (await r.promise) as string[];
    // the instance lists the poster first
    expect(urls.map((u) => new URL(u).searchParams.get("filename"))).toEqual([
      expect.stringMatching(/^poster_[0-9a-f]{8}_00001_\.png$/),
      expect.stringMatching(/^clip_[0-9a-f]{8}_00001_\.mp4$/),
    ]);
    expect(ownKindFirst(urls, "video")).toEqual({ ordered: [urls[1], urls[0]], own: 1 });
    expect(ownKindFirst(urls, "image")).toEqual({ ordered: urls, own: 1 });

    // landing on a video node: the clip is its output, both are in its history
    const patches: Array<Record<string, unknown>> = [];
    const node = { id: "n1", type: "video", title: "视频", artifacts: [] } as never;
    const state = {
      projectDirs: {},
      projects: [{ id: "p", canvases: [{ id: "c", nodes: [node] }] }],
      updateNode: (_id: string, patch: Record<string, unknown>) => patches.push(patch),
      bumpAssets: () => {},
    };
    const store = { getState: () => state, setState: () => {} } as unknown as RunStore;
    await landMedia(store, { projectId: "p", canvasId: "c" }, node, "video", urls);
    expect(patches[0].output).toBe(urls[1]);
    expect(JSON.stringify(patches[0].artifacts)).toContain("poster_");
    expect(JSON.stringify(patches[0].artifacts)).toContain("clip_");
  });

  it("writes the clip length into the video latent only, not into ImageFromBatch", async () => {
    await run({ api: videoWithPoster(), prompt: "waves", params: { model: "m1", duration: 5 } })
      .promise;
    const sent = fakes[0].prompts[0].body.prompt as Record<
      string,
      { inputs: Record<string, unknown> }
    >;
    // 5 s at the workflow's 16 fps
    expect(sent["10"].inputs.length).toBe(81);
    expect(sent["1"].inputs.length).toBe(1);
  });

  it.each<[string, (a: ComfyFake) => void]>([
    // two prompts of other clients wait on A, none on B
    ["a machine with a queue, when the next one is idle", (a) => (a.queueOther(), a.queueOther())],
    // another page's run is on A: this page's first run goes to B all the same
    ["the machine another page's run is on", (a) => void a.queueOther()],
  ])("passes over %s", async (_label, arrange) => {
    arrange(fakes[0]);
    const r = run();
    const urls = (await r.promise) as string[];
    expect(urls[0].startsWith(fakes[1].base)).toBe(true);
    expect(r.phases()).toEqual([...tryOn("B"), "B:done"]);
    expect(sentPrompts(fakes[0])).toHaveLength(0);
  });

  it("refuses a value error once, on the first machine, with advice to check the value", async () => {
    const api = ksamplerChain();
    (api["5"].inputs as Record<string, unknown>).width = 0;
    const r = run({ api });
    const error = await r.promise.catch((e) => e);
    expect(error.message).toBe(
      "工作流执行不了：节点 5（EmptyLatentImage）的输入「width」取值不合要求——Value 0 smaller than min of 16——这是工作流或节点参数里填的值不对，不是实例缺节点或模型，换一台实例也一样，所以没有再换机重试。请检查该输入的取值（范围、类型）后重试。",
    );
    expect(r.phases()).toEqual(["A:probing", "A:submitting", "A:failed"]);
    expect(sentPrompts(fakes[1])).toHaveLength(0);
  });

  it("refuses a workflow in the page's own format before any request", async () => {
    const ui = { nodes: [{ id: 1, type: "KSampler" }], links: [], version: 0.4 };
    const error = await run({ api: ui as never }).promise.catch((e) => e);
    expect(error.message).toBe(
      "工作流「测试流」是 ComfyUI 界面格式（含 nodes / links），实例只能执行 API 格式——请在 ComfyUI 里用「Save (API Format)」重新导出后替换，任务未发出",
    );
    expect(fakes.flatMap((f) => f.requests)).toEqual([]);
  });

  it("sends links written with numbers as the instance reads them", async () => {
    const api = ksamplerChain();
    (api["9"].inputs as Record<string, unknown>).images = [8, 0];
    (api["3"].inputs as Record<string, unknown>).latent_image = [5, 0];
    await run({ api }).promise;
    expect(inputsOf(fakes[0], 0, "9").inputs.images).toEqual(["8", 0]);
    expect(inputsOf(fakes[0], 0, "3").inputs.latent_image).toEqual(["5", 0]);
  });
});
