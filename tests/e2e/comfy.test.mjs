// An imported ComfyUI workflow run on a two-machine pool from the real program's web view,
// against fake instances on 127.0.0.1: the first machine runs out of video memory, is freed,
// fails again and is left; the second takes the reference picture as a multipart upload and
// serves the result. The web view's own requests (CORS preflights, the upload) carry it all.
// A prompt stopped from an instance's own page ends the run there, and no other machine runs it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startDesktop, startSession, waitFor } from "./harness.mjs";
import { nodeModule, pageBundle, web } from "./pageBundle.mjs";

const poolBundle = () =>
  pageBundle(
    `export { addLocalWorkflow } from "${web("ai/catalogue/localWorkflows")}";
     export { writePool } from "${web("ai/catalogue/instancePool")}";
     export { runLocalWorkflow } from "${web("ai/adapters/workflowAdapters")}";
     export { POOL_TIMING, resetRoundRobinForTests } from "${web("ai/comfy/poolRunner")}";
     export { COMFY_LIMITS } from "${web("ai/comfy/client")}";
     export { ownKindFirst } from "${web("ai/comfy/outputs")}";
     export { pageGapMs, setSuspendClock } from "${web("ai/comfy/poll")}";`,
    "KelboPool",
  );

const fakes = () =>
  nodeModule(
    `export * from "${web("tests/fakes/comfyFake")}";
     export { ksamplerChain, threeLoadImages, videoWithPoster } from "${web("tests/fakes/comfyWorkflows")}";`,
  );

/** The fake machines as the pool's instances, in their order. */
const poolOf = (machines) =>
  machines.map((m, i) => ({
    providerId: "xinggongyun",
    instanceId: `i${i + 1}`,
    name: m.name,
    baseUrl: m.base,
  }));

describe("an imported ComfyUI workflow on a two-machine pool in the real program", () => {
  let bundle;
  let comfy;
  let machines = [];
  let desktop;
  let session;

  /**
   * One run of the imported workflow `api` on the pool, in the page, as a node runs it: the
   * turn starts again at the pool's first machine and its polls come fast. Answers the phases
   * the run went through ("机器一:probing"), its result's URLs or its error, and the prompts it
   * submitted and dropped. `reference` (PNG bytes) goes in as the node's picture, from a blob:
   * URL; `decode` loads each result in an image; `firstOf` names the kind whose file is put
   * first (`video`); `limits` scale down the ComfyUI client's own, for this run only;
   * `phaseErrors` adds each phase's error ("机器一:switching|…"); `holdWhile` ("机器一:running")
   * holds the page's poll waits well past the page's own gap while the run is in that phase, as
   * in a window whose timers are throttled hard, and answers in `held` how many waits were held
   * and what the shell's suspend clock read meanwhile.
   */
  const runPoolInPage = (session, pool, { name, api, prompt = "山间小屋", params = { seed: 7 }, ...more }) => {
    const { reference = null, pollMs = 50, limits = {}, decode = false, firstOf = null, phaseErrors = false } = more;
    const { holdWhile = null } = more;
    return session.run(
      `const K = new Function(args[0] + "; return KelboPool;")();
       const [pool, o] = args.slice(1);
       K.POOL_TIMING.pollIntervalMs = o.pollMs;
       const kept = Object.fromEntries(Object.keys(o.limits).map((k) => [k, K.COMFY_LIMITS[k]]));
       Object.assign(K.COMFY_LIMITS, o.limits);
       K.resetRoundRobinForTests();
       K.writePool(pool);
       const imported = K.addLocalWorkflow({ name: o.name, api: o.api });
       const reference = o.reference && URL.createObjectURL(new Blob([new Uint8Array(o.reference)], { type: "image/png" }));
       const phases = [];
       const submitted = [];
       const dropped = [];
       const out = { reference, phases, submitted, dropped, loaded: [] };
       const realTimeout = window.setTimeout;
       const held = { on: false, waits: 0, reads: [] };
       let realClock = null;
       if (o.holdWhile) {
         out.held = held;
         const holdMs = K.pageGapMs(o.pollMs) + 1500;
         window.setTimeout = (fn, ms, ...rest) =>
           realTimeout(fn, held.on && ms === o.pollMs ? (held.waits++, ms + holdMs) : ms, ...rest);
         realClock = K.setSuspendClock(async () => null);
         K.setSuspendClock(async () => {
           const ms = await realClock();
           held.reads.push(ms);
           return ms;
         });
       }
       try {
         out.urls = await K.runLocalWorkflow({
           model: "local:" + imported.id,
           prompt: o.prompt,
           params: o.params,
           ...(reference ? { refImage: reference } : {}),
           onInfo: (i) => {
             phases.push(i.instanceName + ":" + i.phase + (o.phaseErrors && i.error ? "|" + i.error : ""));
             held.on = o.holdWhile === i.instanceName + ":" + i.phase;
           },
           onWorkflowSubmitted: (s) => submitted.push({ promptId: s.promptId, baseUrl: s.baseUrl }),
           onWorkflowDropped: (d) => dropped.push(d),
         });
         if (o.firstOf) out.first = K.ownKindFirst(out.urls, o.firstOf).ordered[0];
       } catch (e) {
         out.error = String(e && e.message || e);
       } finally {
         if (reference) URL.revokeObjectURL(reference);
         Object.assign(K.COMFY_LIMITS, kept);
         window.setTimeout = realTimeout;
         if (realClock) K.setSuspendClock(realClock);
       }
       for (const src of o.decode ? out.urls ?? [] : []) {
         const img = new Image();
         img.src = src;
         await img.decode().catch(() => undefined);
         out.loaded.push({ src, width: img.naturalWidth });
       }
       return out;`,
      bundle,
      pool,
      { name, api, prompt, params, reference: reference && [...reference], pollMs, limits, decode, firstOf, phaseErrors, holdWhile },
    );
  };

  before(async () => {
    [bundle, comfy] = await Promise.all([poolBundle(), fakes()]);
    machines = [await comfy.startComfyFake("机器一", { cors: "*" }), await comfy.startComfyFake("机器二", { cors: "*" })];
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    await Promise.all(machines.map((m) => m.close()));
  });

  it("frees the first machine, retries, switches and brings back the second machine's files", async () => {
    const [one, two] = machines;
    // The last outcome repeats: the retry after the free runs out of memory too.
    one.script.outcomes = [{ kind: "error", exception: comfy.OOM_MESSAGE }];
    const pool = poolOf(machines);

    const result = await runPoolInPage(session, pool, {
      name: "导入-图生图",
      api: comfy.threeLoadImages(),
      reference: comfy.VIEW_PNG,
      decode: true,
    });

    assert.equal(result.error, undefined);
    const run = (name) => ["probing", "uploading", "submitting", "running"].map((p) => `${name}:${p}`);
    assert.deepEqual(result.phases, [
      ...run("机器一"),
      "机器一:freeing",
      ...run("机器一"),
      "机器一:switching",
      ...run("机器二"),
      "机器二:done",
    ]);

    // Each failed prompt is taken back; the cancels are not awaited by the run.
    await waitFor(() => one.interrupts.length === 2, "the first machine's two interrupts", 60000);
    assert.deepEqual(one.frees, [{ unload_models: true, free_memory: true }]);
    assert.equal(one.prompts.length, 2);
    for (const p of one.prompts) assert.ok(one.queueDeletes.some((d) => d.includes(p.id)), p.id);
    assert.deepEqual(
      result.dropped,
      one.prompts.map((p) => ({ promptId: p.id, baseUrl: one.base })),
    );
    assert.deepEqual(
      result.submitted.map((s) => s.baseUrl),
      [one.base, one.base, two.base],
    );

    // The JSON requests carry Content-Type application/json, so the web view asks first.
    const preflights = one.requests.filter((r) => r.method === "OPTIONS");
    const asked = new Set(preflights.map((r) => r.path));
    for (const path of ["/system_stats", "/prompt", "/free", "/queue", "/interrupt"]) assert.ok(asked.has(path), path);
    for (const p of one.prompts) assert.ok(asked.has("/history/" + encodeURIComponent(p.id)), p.id);
    for (const p of preflights) assert.match(String(p.headers["access-control-request-headers"]), /content-type/i);

    // The reference went up as a multipart file straight from its blob: URL.
    assert.ok(result.reference.startsWith("blob:"), result.reference);
    assert.equal(two.uploads.length, 1);
    const [upload] = two.uploads;
    assert.equal(upload.fileField, "image");
    assert.equal(upload.contentType, "image/png");
    assert.deepEqual(upload.fields, { overwrite: "true", type: "input" });
    assert.match(upload.filename, /^ref-\d+-[0-9a-z]+\.png$/);
    assert.ok(upload.bytes.equals(comfy.VIEW_PNG));
    const post = two.requests.find((r) => r.method === "POST" && r.path === "/upload/image");
    assert.match(String(post.headers["content-type"]), /^multipart\/form-data; boundary=/);
    const workflow = two.prompts[0].body.prompt;
    assert.equal(workflow["11"].inputs.image, upload.filename);
    assert.equal(workflow["20"].inputs.text, "山间小屋");

    // The result is the second machine's /view URL, and the picture it serves decodes in the web view.
    const url = `${two.base}/view?filename=kelbo_00001_.png&subfolder=&type=output`;
    assert.deepEqual(result.urls, [url]);
    assert.deepEqual(result.loaded, [{ src: url, width: 2 }]);
    assert.ok(two.requests.some((r) => r.method === "GET" && r.path === "/view"));
    assert.ok(!one.requests.some((r) => r.path === "/view"));
  });

  it("ends a prompt interrupted on its instance's own page there, once", async () => {
    const [one, two] = machines;
    for (const m of machines) m.reset();
    one.script.outcomes = [{ kind: "running" }];
    const pool = poolOf(machines);
    const running = runPoolInPage(session, pool, { name: "导入-文生图", api: comfy.ksamplerChain() });
    // someone presses stop on the first machine's own page while the prompt runs
    await waitFor(() => one.queue().running.length === 1, "the prompt running on the first machine", 60000);
    const stop = await fetch(`${one.base}/interrupt`, { method: "POST" });
    assert.equal(stop.status, 200);
    const result = await running;

    assert.equal(result.error, "任务在实例上被中断");
    assert.equal(result.urls, undefined);
    assert.deepEqual(result.phases, ["机器一:probing", "机器一:submitting", "机器一:running", "机器一:failed"]);
    assert.equal(one.prompts.length, 1);
    // the second machine was asked how busy it is, and nothing more (its preflight, if the
    // web view did not keep an earlier one)
    assert.deepEqual(
      two.requests.filter((r) => r.method !== "OPTIONS").map((r) => `${r.method} ${r.path}`),
      ["GET /prompt"],
    );
  });

  it("passes over a busy machine and lands the video of a workflow that saves a poster first", async () => {
    const [one, two] = machines;
    for (const m of machines) m.reset();
    // two prompts of other clients wait on the first machine; the second is idle
    one.queueOther();
    one.queueOther();
    two.script.outputsFromWorkflow = true;
    const pool = poolOf(machines);
    const result = await runPoolInPage(session, pool, {
      name: "导入-图生视频",
      api: comfy.videoWithPoster(),
      prompt: "海浪",
      params: { seed: 7, duration: 5 },
      firstOf: "video",
    });

    assert.equal(result.error, undefined);
    assert.deepEqual(result.phases, ["机器二:probing", "机器二:submitting", "机器二:running", "机器二:done"]);
    assert.equal(one.prompts.length, 0);
    // submitted under the id the page chose; the clip length went to the video latent only
    const [sent] = two.prompts;
    assert.equal(sent.body.prompt_id, sent.id);
    assert.equal(sent.body.prompt["10"].inputs.length, 81);
    assert.equal(sent.body.prompt["1"].inputs.length, 1);
    // the poster comes first from the instance; the video node takes the clip
    const names = result.urls.map((u) => new URL(u).searchParams.get("filename"));
    assert.match(names[0], /^poster_[0-9a-f]{8}_00001_\.png$/);
    assert.match(names[1], /^clip_[0-9a-f]{8}_00001_\.mp4$/);
    assert.equal(result.first, result.urls[1]);
  });

  for (const minimised of [false, true]) {
  it(`leaves a machine that freezes mid-run once it has answered nothing for the silence limit${minimised ? ", the window minimised" : ""}`, async () => {
    const [one, two] = machines;
    // A minimised window may have its timers throttled: that is no sleep of the computer. This
    // web view throttles a minimised window's timers to about one a second (measured under
    // Xvfb), well inside the page's own gap, so that alone would never put the rule to the
    // test: the run's poll waits are held past the gap as well while the machine is polled.
    if (minimised) {
      await session.invoke("plugin:window|minimize");
      await waitFor(() => session.invoke("plugin:window|is_minimized").then((r) => r.ok === true), "the window minimised");
    }
    for (const m of machines) m.reset();
    one.script.outcomes = [{ kind: "running" }];
    // the first machine answers its first history request and then stops answering
    one.script.freezeOn = { match: /^GET \/history\//, after: 1 };
    const pool = poolOf(machines);
    const started = Date.now();
    const result = await runPoolInPage(session, pool, {
      name: "导入-文生图",
      api: comfy.ksamplerChain(),
      // the limits of a real run, scaled down: 90 s of silence become 3 s
      pollMs: 100,
      limits: { pollMs: 1000, silentMs: 3000 },
      phaseErrors: true,
      holdWhile: minimised ? "机器一:running" : null,
    });
    const took = Date.now() - started;
    one.thaw();
    if (minimised) await session.invoke("plugin:window|show");

    assert.equal(result.error, undefined);
    assert.deepEqual(result.phases.slice(0, 3), ["机器一:probing", "机器一:submitting", "机器一:running"]);
    assert.match(result.phases[3], /^机器一:switching\|实例失联（3 秒没有任何应答）/);
    assert.deepEqual(result.phases.slice(4), ["机器二:probing", "机器二:submitting", "机器二:running", "机器二:done"]);
    assert.deepEqual(result.urls, [`${two.base}/view?filename=kelbo_00001_.png&subfolder=&type=output`]);
    if (minimised) {
      // the page's waits did come back far too late, and the shell said the computer had not
      // slept meanwhile: the late waits were not taken for a sleep, so the silence counted on
      assert.ok(result.held.waits >= 1, JSON.stringify(result.held));
      assert.ok(result.held.reads.length > result.held.waits, JSON.stringify(result.held));
      assert.ok(result.held.reads.every((ms) => typeof ms === "number"), JSON.stringify(result.held));
      assert.equal(new Set(result.held.reads).size, 1, JSON.stringify(result.held));
    }
    // well short of what 40 misses of 1 s requests would take
    assert.ok(took < 30000, `${took} ms`);
    // once it answers again, the prompt left on it is stopped
    const [left] = one.prompts;
    await waitFor(() => one.interrupts.some((b) => b && b.prompt_id === left.id), "the left prompt interrupted", 60000);
  });
  }
});
