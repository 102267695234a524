import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serveHarness } from "./harnessSite";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import type { WorkflowFakeState } from "../fakes/routes/workflows";
import { OOM_MESSAGE, VIEW_PNG, startComfyFake, type ComfyFake } from "../fakes/comfyFake";

// the page is on another origin: its instances are started as --enable-cors-header "*" does
const PAGE_ALLOWED = { cors: "*" };
import { threeLoadImages } from "../fakes/comfyWorkflows";

let maker: FakeMakerServer;
let machines: ComfyFake[];

beforeAll(async () => {
  maker = await startFakeMakerServer();
  machines = [
    await startComfyFake("机器一", PAGE_ALLOWED),
    await startComfyFake("机器二", PAGE_ALLOWED),
  ];
});
afterAll(async () => {
  await maker?.close().catch(() => {});
  await Promise.all((machines ?? []).map((m) => m.close()));
});
const harness = serveHarness("comfyHarness", {
  initScript: () => `window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};`,
});

describe("a cloud workflow on a two-machine pool in Chromium", () => {
  it("frees the first machine, retries, switches and brings back the second machine's files", async () => {
    const [one, two] = machines;
    one.script.outcomes = [{ kind: "error", exception: OOM_MESSAGE }];
    (maker.state.workflows as unknown as WorkflowFakeState).workflows["cloud-img"] = {
      hash: "h1",
      api: threeLoadImages(),
    };

    const page = await harness.context.newPage();
    await page.goto(harness.url());
    await page.waitForSelector("#root[data-ready='1']", { state: "attached" });
    const result = await page.evaluate((run) => window.__runCloud(run), {
      model: {
        id: "cloud-img",
        provider: "xinggongyun",
        mediaType: "image" as const,
        direct: true,
        alias: "云图",
        workflowHash: "h1",
      },
      pool: machines.map((m, i) => ({
        providerId: "xinggongyun",
        instanceId: `i${i + 1}`,
        name: m.name,
        baseUrl: m.base,
      })),
      prompt: "山间小屋",
      reference: [...VIEW_PNG],
      referenceType: "image/png",
    });

    expect(result.error).toBeUndefined();
    expect(result.phases).toEqual([
      "机器一:probing",
      "机器一:uploading",
      "机器一:submitting",
      "机器一:running",
      "机器一:freeing",
      "机器一:probing",
      "机器一:uploading",
      "机器一:submitting",
      "机器一:running",
      "机器一:switching",
      "机器二:probing",
      "机器二:uploading",
      "机器二:submitting",
      "机器二:running",
      "机器二:done",
    ]);

    // The page's JSON requests carry Content-Type application/json, so even the GETs are preflighted.
    // (the cancels are not awaited by the run: wait for them to arrive)
    await expect.poll(() => one.interrupts.length).toBe(2);
    const preflights = one.requests.filter((r) => r.method === "OPTIONS");
    expect(new Set(preflights.map((r) => r.path))).toEqual(
      new Set([
        "/system_stats",
        "/prompt",
        "/history/" + encodeURIComponent(one.prompts[0].id),
        "/history/" + encodeURIComponent(one.prompts[1].id),
        "/free",
        "/queue",
        "/interrupt",
        // the upload limit, asked before the reference goes up
        "/features",
      ]),
    );
    for (const p of preflights)
      expect(String(p.headers["access-control-request-headers"])).toMatch(/content-type/i);
    expect(one.frees).toEqual([{ unload_models: true, free_memory: true }]);
    expect(one.prompts).toHaveLength(2);
    expect(one.queueDeletes).toEqual(
      expect.arrayContaining([[one.prompts[0].id], [one.prompts[1].id]]),
    );
    expect(result.dropped).toEqual(one.prompts.map((p) => ({ promptId: p.id, baseUrl: one.base })));
    expect(result.submitted.map((s) => s.baseUrl)).toEqual([one.base, one.base, two.base]);

    // The reference went up as a multipart file straight from its blob: URL.
    expect(result.reference.startsWith("blob:")).toBe(true);
    const upload = two.uploads[0];
    expect(upload).toMatchObject({
      fileField: "image",
      contentType: "image/png",
      fields: { overwrite: "true", type: "input" },
    });
    expect(upload.filename).toMatch(/^ref-\d+-[0-9a-z]+\.png$/);
    expect(Buffer.compare(upload.bytes, VIEW_PNG)).toBe(0);
    const post = two.requests.find((r) => r.method === "POST" && r.path === "/upload/image")!;
    expect(String(post.headers["content-type"])).toMatch(/^multipart\/form-data; boundary=/);
    const wf = two.prompts[0].body.prompt as Record<string, { inputs: Record<string, unknown> }>;
    expect(wf["11"].inputs.image).toBe(upload.filename);
    expect(wf["20"].inputs.text).toBe("山间小屋");

    // The result is the second machine's /view URL, and the picture it serves decodes in the page.
    expect(result.urls).toEqual([
      `${two.base}/view?filename=kelbo_00001_.png&subfolder=&type=output`,
    ]);
    expect(result.loaded).toEqual([{ src: result.urls![0], width: 2 }]);
    expect(two.requests.some((r) => r.method === "GET" && r.path === "/view")).toBe(true);
    await page.close();
  });

  it("meets an instance started without a CORS origin as one it cannot reach, naming CORS", async () => {
    const closed = await startComfyFake("没开跨域");
    try {
      (maker.state.workflows as unknown as WorkflowFakeState).workflows["cloud-img"] = {
        hash: "h1",
        api: threeLoadImages(),
      };
      const page = await harness.context.newPage();
      await page.goto(harness.url());
      await page.waitForSelector("#root[data-ready='1']", { state: "attached" });
      const result = await page.evaluate((run) => window.__runCloud(run), {
        model: {
          id: "cloud-img",
          provider: "xinggongyun",
          mediaType: "image" as const,
          direct: true,
          alias: "云图",
          workflowHash: "h1",
        },
        pool: [
          { providerId: "xinggongyun", instanceId: "i9", name: closed.name, baseUrl: closed.base },
        ],
        prompt: "山间小屋",
        reference: [...VIEW_PNG],
        referenceType: "image/png",
      });
      // the instance refuses the page's preflight with 403, which the page sees as no answer
      expect(result.error).toContain(`连不上实例（${closed.base}）`);
      expect(result.error).toContain("③没开 CORS");
      expect(result.phases).toEqual(["没开跨域:probing", "没开跨域:failed"]);
      expect(closed.requests.map((r) => `${r.method} ${r.path}`)).toEqual([
        "OPTIONS /system_stats",
      ]);
      await page.close();
    } finally {
      await closed.close();
    }
  });
});
