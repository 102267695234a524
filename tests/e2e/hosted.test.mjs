// A gateway (APIMart) picture made from the real program's web view through the fake maker's
// provider proxy on 127.0.0.1: the reference held as a blob: URL goes up as a multipart file,
// the generation answers with a task, and the task is polled until it brings the picture.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { freePort, startDesktop, startSession } from "./harness.mjs";
import { nodeModule, pageBundle, web } from "./pageBundle.mjs";

const imageBundle = () =>
  pageBundle(
    `export { applyBundle, DEFAULT_BUNDLE } from "${web("ai/catalogue/configLoader")}";
     export { writeProviderRecord } from "${web("ai/catalogue/providerKeys")}";
     export { generateImage } from "${web("ai/adapters/imageGenerate")}";
     export { ADAPTER_TIMING } from "${web("ai/adapters/shared")}";
     export { abortableSleep } from "${web("ai/comfy/poll")}";`,
    "KelboHosted",
  );

const fakes = () =>
  nodeModule(
    `export { startFakeMakerServer } from "${web("tests/fakes/fakeServer")}";
     export { createProxyRouter } from "${web("tests/fakes/proxy/proxyRouter")}";
     export { apimartFake } from "${web("tests/fakes/proxy/apimart")}";`,
  );

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const MART_KEY = "sk-mart-e2e-0001";

describe("a hosted gateway picture in the real program", () => {
  let bundle;
  let f;
  let maker;
  let desktop;
  let session;

  before(async () => {
    [bundle, f] = await Promise.all([imageBundle(), fakes()]);
    maker = await f.startFakeMakerServer();
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    await maker?.close();
  });

  it("uploads a blob: reference through the proxy, then polls the gateway's task to the picture", async () => {
    const mart = f.apimartFake();
    mart.script("POST", "/images/generations", [{ body: { data: [{ task_id: "task-e1" }] } }]);
    mart.script("GET", "/tasks/x", [
      { body: { data: { status: "processing" } } },
      { body: { data: { status: "completed", result: { images: [{ url: "https://g.example/e1.png" }] } } } },
    ]);
    const router = f.createProxyRouter({ apimart: mart.handle });
    maker.state.proxy.router = router;

    const model = {
      id: "gpt-image-1",
      provider: "apimart",
      mediaType: "image",
      params: [{ key: "ref_image", maxCount: 2 }],
    };
    const r = await session.run(
      `const K = new Function(args[0] + "; return KelboHosted;")();
       const [base, model, key, png] = args.slice(1);
       // The page's API base is read on every request; only a loopback origin is honoured.
       window.__KELBO_BACKEND_BASE__ = base;
       // polls answer at once here; their intervals are the unit tests' business
       K.ADAPTER_TIMING.sleep = (_ms, signal) => K.abortableSleep(20, signal);
       K.applyBundle({
         ...K.DEFAULT_BUNDLE,
         registry: { ...K.DEFAULT_BUNDLE.registry, models: [model] },
       });
       K.writeProviderRecord("apimart", { apiKey: key });
       const reference = URL.createObjectURL(new Blob([new Uint8Array(png)], { type: "image/png" }));
       const out = { reference, submitted: [] };
       try {
         out.urls = await K.generateImage({
           model: model.id,
           prompt: "灯塔",
           refImage: reference,
           onWorkflowSubmitted: (s) => out.submitted.push(s),
         });
       } catch (e) {
         out.error = String(e && e.message || e);
       } finally {
         URL.revokeObjectURL(reference);
       }
       return out;`,
      bundle,
      maker.base,
      model,
      MART_KEY,
      PNG,
    );

    assert.equal(r.error, undefined);
    assert.ok(r.reference.startsWith("blob:"), r.reference);
    assert.deepEqual(r.urls, ["https://g.example/e1.png"]);
    assert.deepEqual(r.submitted, [
      { promptId: "task-e1", baseUrl: "", name: "APIMart", provider: "apimart", model: "gpt-image-1" },
    ]);

    // The upload reached the gateway as a multipart file with the user's key.
    const uploads = mart.callsTo(/^\/uploads\/images$/);
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].authorization, `Bearer ${MART_KEY}`);
    assert.match(String(uploads[0].contentType), /^multipart\/form-data; boundary=/);
    const file = uploads[0].form.get("file");
    // the fake maker reads bodies as text, so the bytes are not compared here
    assert.match(file.name, /^ref-\d+\.png$/);
    assert.equal(file.type, "image/png");

    // The generation names the uploaded picture; the task was asked twice.
    const [generation] = mart.callsTo(/^\/images\/generations$/);
    assert.equal(generation.json.model, "gpt-image-1");
    assert.equal(generation.json.prompt, "灯塔");
    assert.deepEqual(generation.json.image_urls, ["https://apimart.example/up-1.png"]);
    assert.equal(mart.callsTo(/^\/tasks\/task-e1$/).length, 2);

    // Every call went through the maker's proxy route, with the device id and the key.
    assert.deepEqual(
      router.requests.map((q) => `${q.method} ${q.provider}${q.path}`),
      [
        "POST apimart/uploads/images",
        "POST apimart/images/generations",
        "GET apimart/tasks/task-e1",
        "GET apimart/tasks/task-e1",
      ],
    );
    for (const q of router.requests) {
      assert.ok(q.deviceId, `${q.path} carries a device id`);
      assert.equal(q.authorization, `Bearer ${MART_KEY}`);
    }
  });

  it("a gateway that cannot be reached is named on the node in Chinese, with the web view's cause", async () => {
    // a loopback port nobody listens on: the request gets no answer at all
    const closed = `http://127.0.0.1:${await freePort()}`;
    const r = await session.run(
      `const K = new Function(args[0] + "; return KelboHosted;")();
       const [base, key] = args.slice(1);
       window.__KELBO_BACKEND_BASE__ = base;
       K.applyBundle({
         ...K.DEFAULT_BUNDLE,
         registry: {
           ...K.DEFAULT_BUNDLE.registry,
           models: [{ id: "gpt-image-1", provider: "apimart", mediaType: "image" }],
         },
       });
       K.writeProviderRecord("apimart", { apiKey: key });
       try {
         await K.generateImage({ model: "gpt-image-1", prompt: "灯塔" });
         return { error: null };
       } catch (e) {
         return { error: String(e && e.message || e) };
       }`,
      bundle,
      closed,
      MART_KEY,
    );
    assert.match(r.error, /^APIMart 连接失败（[^）]+）——请检查网络后重试$/);
    assert.ok(!r.error.includes(MART_KEY));
  });
});
