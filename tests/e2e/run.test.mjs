// Node runs in the real program, started as the phone starts them: through the data service's
// run route, which hands the request to the page's listener and so to runNode. The provider key
// is typed into the settings dialog; the picture comes from a fake gateway task and lands as an
// asset file of the project folder, fetched by the program's own download command. A program
// closed while an AutoDL task and a ComfyUI task run follows both to their end when it reopens.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";

import { dataServiceKey, enterProviderKey, join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { configBundle, startFakeMaker } from "./fakeMaker.mjs";
import { nodeModule, web } from "./pageBundle.mjs";
import { filesIn, pendingTasks, writeProjectFolder } from "./projectFolder.mjs";

// A result is written under a temp name beside its own and takes its name once whole: a folder
// listed in between shows the temp.
const landedWhole = (names) => names.length > 0 && !names.some((n) => n.endsWith(".tmp"));

const PROJECT = "e2eRunProject00000001";
const CANVAS = "e2eRunCanvas000000001";
const NODE = "e2eRunImageNode000001";
const KEY = "sk-e2e-apimart-0123456789";
const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001249444154789c6338212777424e8e014201001f260411b88253000000000049454e44ae426082",
  "hex",
);

const fakes = () =>
  nodeModule(
    `export { createProxyRouter } from "${web("tests/fakes/proxy/proxyRouter")}";
     export { apimartFake } from "${web("tests/fakes/proxy/apimart")}";
     export { autoDlFake, autoDlStatus } from "${web("tests/fakes/proxy/autodl")}";
     export { startComfyFake } from "${web("tests/fakes/comfyFake")}";
     export { ksamplerChain } from "${web("tests/fakes/comfyWorkflows")}";`,
  );

const bundle = () =>
  configBundle({
    version: "e2e-run",
    providers: [{ id: "apimart", name: "APIMart", tag: "聚合", mediaTypes: ["image"], order: { image: 0 } }],
    models: [
      { id: "gpt-image-1", provider: "apimart", alias: "GPT Image", mediaType: "image" },
      { id: "minimax-hailuo", provider: "autodl", alias: "海螺", mediaType: "video" },
    ],
    pricingRules: [{ match: "gpt-image", unit: "image", label: "x" }],
  });

const imageNode = (id, title, model) => ({
  id,
  type: "image",
  position: { x: 0, y: 0 },
  title,
  prompt: "海边的灯塔",
  params: { model },
  status: "idle",
  output: null,
  error: null,
});

function writeProject(dir, nodes = [imageNode(NODE, "灯塔", "gpt-image-1")]) {
  writeProjectFolder(dir, { projectId: PROJECT, name: "出图项目", canvasId: CANVAS, canvas: { nodes } });
}

async function runFromPhone(session, dir, nodeId) {
  const started = await session.invoke("data_service_start", {
    projects: [{ id: PROJECT, name: "出图项目", dir, updatedAt: 2000 }],
    defaultDir: null,
  });
  assert.ok(Number.isInteger(started.ok), JSON.stringify(started));
  const run = await fetch(
    `http://127.0.0.1:${started.ok}/v1/projects/${PROJECT}/run`,
    {
      method: "POST",
      headers: { "content-type": "application/json", ...(await dataServiceKey(session)) },
      body: JSON.stringify({ canvasId: CANVAS, nodeId }),
    },
  );
  assert.equal(run.status, 202);
}

describe("node runs in the real program", () => {
  let f;
  let maker;
  let desktop;
  let session;
  let results;
  const downloads = [];

  before(async () => {
    f = await fakes();
    maker = await startFakeMaker();
    maker.state.config.bundle = bundle();
    results = createServer((req, res) => {
      downloads.push(req.url);
      res.writeHead(200, { "Content-Type": "image/png" }).end(PNG);
    });
    await new Promise((ok) => results.listen(0, "127.0.0.1", ok));
    desktop = await startDesktop({ sessionBus: true, testPage: true });
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    await maker?.close();
    results?.close();
  });

  it("a key typed into settings, then an image run from the phone lands as an asset file", async () => {
    const resultUrl = `http://127.0.0.1:${results.address().port}/out/e2e.png`;
    const mart = f.apimartFake();
    mart.script("POST", "/images/generations", [
      { body: { data: [{ task_id: "task-run-1" }] } },
    ]);
    mart.script("GET", "/tasks/x", [
      { body: { data: { status: "processing" } } },
      {
        body: {
          data: {
            status: "completed",
            result: { images: [{ url: resultUrl }] },
          },
        },
      },
    ]);
    maker.state.proxy.router = f.createProxyRouter({ apimart: mart.handle });

    const dir = join(desktop.home, "Kelbo", "出图项目");
    writeProject(dir);
    await session.run(
      `localStorage.setItem('kelbo:backendBase', args[0]);
       localStorage.setItem("qelvanto:recentProjects", JSON.stringify({
         lastActiveId: args[1], items: [{ id: args[1], name: "出图项目", dir: args[2], updatedAt: 1 }] }));`,
      maker.base,
      PROJECT,
      dir,
    );
    await session.end();
    session = await startSession(desktop);

    await enterProviderKey(session, "apimart", KEY);
    await runFromPhone(session, dir, NODE);

    const images = join(dir, "assets", CANVAS, "images");
    const files = await waitFor(() => {
      try {
        const list = readdirSync(images);
        return landedWhole(list) && list;
      } catch {
        return false;
      }
    }, "the picture in the project folder");
    assert.deepEqual(files, [`灯塔__${NODE}__0001.png`]);
    assert.deepEqual(downloads, ["/out/e2e.png"]);
    const call = maker.state.proxy.router.requests.find(
      (r) => r.path === "/images/generations",
    );
    assert.equal(call.authorization, `Bearer ${KEY}`);
    await waitFor(() => pendingTasks(dir)?.length === 0, "no task left");
  });

  it("closed while an AutoDL task and a ComfyUI task run, the reopened program resumes each once", async () => {
    const comfy = await f.startComfyFake("机器一", { cors: "*" });
    try {
      // While the first program runs, the instance's history never answers: its prompt stays.
      comfy.script.failures = [{ match: /^GET \/history\//, count: 1e9 }];
      const adl = f.autoDlFake();
      adl.statuses(f.autoDlStatus("RUNNING"));
      maker.state.proxy.router = f.createProxyRouter({ autodl: adl.handle });
      const dir = join(desktop.home, "Kelbo", "出图项目");
      const IMG = "e2eRunComfyNode000001";
      const VID = "e2eRunHostedNode00001";
      const video = {
        ...imageNode(VID, "海浪", "minimax-hailuo"),
        type: "video",
      };
      writeProject(dir, [imageNode(IMG, "小屋", "local:e2ewf"), video]);
      await session.run(
        `localStorage.setItem("varneLocalWorkflows", JSON.stringify([{ id: "e2ewf", name: "小屋流",
           api: args[0], group: "小屋流", createdAt: 1 }]));
         localStorage.setItem("varneActiveInstance", JSON.stringify([{ providerId: "xinggongyun",
           instanceId: "i1", name: "机器一", baseUrl: args[1] }]));`,
        f.ksamplerChain(),
        comfy.base,
      );
      await session.end();
      session = await startSession(desktop);
      await enterProviderKey(session, "autodl", "adl-e2e-token-42");
      await runFromPhone(session, dir, IMG);
      await runFromPhone(session, dir, VID);
      await waitFor(() => pendingTasks(dir)?.length === 2, "both tasks recorded");
      await session.end();
      session = null;

      const resultUrl = `http://127.0.0.1:${results.address().port}/out/wave.mp4`;
      adl.statuses(f.autoDlStatus("SUCCESS", [resultUrl]));
      comfy.script.failures = [];
      session = await startSession(desktop);
      const images = join(dir, "assets", CANVAS, "images");
      const videos = join(dir, "assets", CANVAS, "video");
      // the first test's picture shares the folder
      const mine = () => filesIn(images).filter((n) => n.includes(IMG));
      await waitFor(
        () => landedWhole(mine()) && landedWhole(filesIn(videos)),
        "both results in the project folder",
      );
      await waitFor(() => pendingTasks(dir)?.length === 0, "no task left");
      assert.deepEqual(mine(), [`小屋__${IMG}__0001.png`]);
      assert.equal(filesIn(videos).length, 1);
      assert.equal(comfy.prompts.length, 1, "the prompt was submitted once");
      assert.equal(
        adl.calls.filter((c) => c.method === "POST").length,
        1,
        "the hosted task was submitted once",
      );
    } finally {
      await comfy.close();
    }
  });
});
