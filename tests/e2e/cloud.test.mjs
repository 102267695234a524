// The cloud panel in the real program: opened by the remote session's "remote-open-cloud" event,
// it lists the Xiangongyun instances of the fake maker's proxy, puts the lone running one into
// the pool and probes it, then grabs a new machine whose stock appears on the third pass. The
// instances are ComfyUI fakes on 127.0.0.1, allowed through the cloud-host test override. Last,
// a run asked for through the data service's run route lands from the grabbed machine.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { dataServiceKey, join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { startFakeMaker } from "./fakeMaker.mjs";
import { nodeModule, pageBundle, web } from "./pageBundle.mjs";
import { canvasFile, writeProjectFolder } from "./projectFolder.mjs";

const keysBundle = () =>
  pageBundle(
    `export { loadProviderKeys, writeProviderRecord, flushProviderKeyWrites } from "${web("ai/catalogue/providerKeys")}";`,
    "KelboKeys",
  );

const fakes = () =>
  nodeModule(
    `export { startComfyFake } from "${web("tests/fakes/comfyFake")}";
     export { ksamplerChain } from "${web("tests/fakes/comfyWorkflows")}";
     export { createProxyRouter } from "${web("tests/fakes/proxy/proxyRouter")}";
     export { xgyFake } from "${web("tests/fakes/proxy/xinggongyun")}";
     export { autodlCloudFake } from "${web("tests/fakes/proxy/autodlCloud")}";`,
  );

const PROJECT = "e2eCloudProject000001";
const CANVAS = "e2eCloudCanvas0000001";
const NODE = "e2eCloudImageNode0001";
const WORKFLOW = "e2ecloudwf1";

/** A project folder in the project format with one image node on the imported workflow. */
function writeProject(dir) {
  const node = {
    id: NODE,
    type: "image",
    position: { x: 40, y: 40 },
    title: "灯塔",
    prompt: "海边的灯塔",
    params: { model: "local:" + WORKFLOW, seed: 7 },
    status: "idle",
    output: null,
    error: null,
  };
  writeProjectFolder(dir, {
    projectId: PROJECT,
    name: "云端出图",
    canvasId: CANVAS,
    canvasName: "画布",
    assetFolders: true,
    canvas: { nodes: [node] },
  });
}

describe("the cloud panel in the real program", () => {
  let f;
  let maker;
  let machines = [];
  let xgy;
  let desktop;
  let session;
  let dir;

  const inPage = (body, ...args) => session.run(body, ...args);
  const until = (body, what, ...args) =>
    waitFor(() => inPage(body, ...args).catch(() => false), what);
  const pool = async () => JSON.parse((await inPage("return localStorage.getItem('varneActiveInstance')")) || "[]");

  before(async () => {
    let keys;
    [f, keys] = await Promise.all([fakes(), keysBundle()]);
    machines = [await f.startComfyFake("老机器", { cors: "*" }), await f.startComfyFake("新机器", { cors: "*" })];
    const [old, fresh] = machines;
    xgy = f.xgyFake({
      instances: [
        { id: "x1", name: "老机器", status: "running", url: old.base },
        { id: "x2", name: "关着的", status: "stopped" },
      ],
      gpus: [{ gpu_model: "4090", name: "RTX 4090", gpu_memory: 24, price_per_hour: 1.98, available: 1, fromPass: 3 }],
      newInstanceUrl: fresh.base,
    });
    const adl = f.autodlCloudFake();
    maker = await startFakeMaker();
    maker.state.proxy.router = f.createProxyRouter({
      xinggongyun: xgy.handle,
      "autodl-api": adl.api,
      "autodl-app": adl.app,
    });
    desktop = await startDesktop({ sessionBus: true, testPage: true });
    session = await startSession(desktop);
    await session.waitForPage();
    // The key goes to the secret store as the settings page would put it; the reload reads it.
    await inPage(
      `const K = new Function(args[0] + "; return KelboKeys;")();
       await K.loadProviderKeys();
       K.writeProviderRecord("xinggongyun", { apiKey: args[1] });
       await K.flushProviderKeyWrites();
       return null;`,
      keys,
      xgy.state.token,
    );
    dir = join(desktop.home, "Kelbo", "云端出图");
    writeProject(dir);
    await session.reload(
      `localStorage.setItem('kelbo:backendBase', args[0]);
       localStorage.setItem('kelbo:cloudHosts', args[1]);
       localStorage.setItem("qelvanto:recentProjects", JSON.stringify({
         lastActiveId: args[2], items: [{ id: args[2], name: "云端出图", dir: args[3], updatedAt: 2000 }] }));
       localStorage.setItem("varneLocalWorkflows", JSON.stringify([
         { id: args[4], name: "云端-出图", api: args[5], group: "云端", createdAt: 1 }]));`,
      maker.base,
      machines.map((m) => m.base).join(","),
      PROJECT,
      dir,
      WORKFLOW,
      f.ksamplerChain(),
    );
    await session.waitForPage();
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    await maker?.close();
    await Promise.all(machines.map((m) => m.close()));
  });

  it("opened by remote-open-cloud, it lists the running instance, adds it to the pool and probes it", async () => {
    await until("return !!document.querySelector('#root *')", "the frame drawn");
    await inPage("await window.__KELBO_IPC__.invoke('plugin:event|emit', { event: 'remote-open-cloud', payload: null }); return null;");
    await until("return !!document.querySelector(\".cp-row[data-id='x1'] .cp-probe.ok\")", "the probed row");
    assert.deepEqual(
      (await pool()).map((p) => [p.providerId, p.instanceId, p.baseUrl]),
      [["xinggongyun", "x1", machines[0].base]],
    );
    assert.ok(machines[0].requests.some((r) => r.method === "GET" && r.path === "/system_stats"));
    const nav = await inPage("return document.querySelector('.cp-nav-item.on').textContent");
    assert.match(nav, /仙宫云.*1 台运行中/);
  });

  it("a grab whose stock appears on the third pass ends with the new instance ready and in the pool", async () => {
    await inPage("document.querySelector('.cp-xgbar button').click(); return null;");
    await until("return !!document.querySelector(\".cp-gpu-row[data-model='4090']\")", "the GPU list");
    await inPage(
      `document.querySelector(".cp-gpu-row[data-model='4090']").click();
       await new Promise((r) => setTimeout(r, 0));
       [...document.querySelectorAll('.cp-gpu-actions button')].find((b) => b.textContent === '排队抢机').click();
       return null;`,
    );
    await until(
      "return document.querySelector('.cp-grab.ok')?.textContent === '实例已就绪，已加入生成池'",
      "the ready instance",
    );
    assert.equal(xgy.state.deploys.length, 1);
    assert.ok(xgy.state.gpuPasses >= 3);
    assert.deepEqual(
      (await pool()).map((p) => p.baseUrl),
      [machines[0].base, machines[1].base],
    );
    await until("return !!document.querySelector(\".cp-row[data-id='xgy1new'] .cp-probe.ok\")", "the new row probed");
  });
  it("a run asked for through the data service's run route lands from the grabbed instance", async () => {
    const [old, fresh] = machines;
    // the old machine leaves the pool by hand, so the run can only go to the new one
    await inPage("document.querySelector(\".cp-row[data-id='x1'] .cp-act-pool\").click(); return null;");
    await waitFor(async () => (await pool()).length === 1, "the pool of the new machine");
    const port = await inPage(
      `return window.__KELBO_IPC__.invoke('data_service_start', {
         projects: [{ id: args[0], name: '云端出图', dir: args[1], updatedAt: 2000 }], defaultDir: null });`,
      PROJECT,
      dir,
    );
    const run = await fetch(`http://127.0.0.1:${port}/v1/projects/${PROJECT}/run`, {
      method: "POST",
      headers: { "content-type": "application/json", ...(await dataServiceKey(session)) },
      body: JSON.stringify({ canvasId: CANVAS, nodeId: NODE }),
    });
    assert.equal(run.status, 202);
    const landed = await waitFor(() => {
      const file = JSON.parse(readFileSync(canvasFile(dir, CANVAS), "utf8"));
      const node = file.nodes.find((n) => n.id === NODE);
      return node && (node.output || node.error) ? node : false;
    }, "the node's result on disk");
    assert.equal(landed.error ?? null, null, `run error: ${landed.error}`);
    assert.equal(fresh.prompts.length, 1);
    assert.equal(old.prompts.length, 0);
    assert.ok(fresh.requests.some((r) => r.path === "/view"), "the result came from the new machine");
    const outputs = [landed.output].flat();
    assert.equal(outputs.length, 1, JSON.stringify(landed.output));
    assert.match(String(outputs[0]), new RegExp(`^assets/${CANVAS}/images/`));
    assert.ok(existsSync(join(dir, outputs[0])));
    await inPage("await window.__KELBO_IPC__.invoke('data_service_stop'); return null;");
  });
});
