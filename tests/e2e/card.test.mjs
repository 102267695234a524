// The node card in the real program, as a person uses it: a node clicked on the canvas shows its
// panel, a prompt typed there and the send button start the run, and the card shows the run
// line, the memory figure and the result. Against fakes on 127.0.0.1: the maker's gateway for
// APIMart, its catalogue and cloud workflow, and ComfyUI machines whose prompts the test holds
// running and lets finish. Closed mid-task, the reopened program's card shows the run resumed
// and counts its time from the first start; the send button stops a run and the machine sees it.
// A stop while the result downloads lands nothing and the next send runs anew; a node deleted
// while it runs comes back with its result when the deletion is undone.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import {
  clickWhenThere,
  distinctColours,
  enterProviderKey,
  join,
  pressElement,
  startDesktop,
  startSession,
  typeInto,
  waitFor,
} from "./harness.mjs";
import { configBundle, startFakeMaker } from "./fakeMaker.mjs";
import { nodeModule, web } from "./pageBundle.mjs";
import { RECENT_PROJECT_SCRIPT, filesIn, pendingTasks, storedNode, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eCardProject0000001";
const CANVAS = "e2eCardCanvas00000001";
const NAME = "卡片项目";
const KEY = "sk-e2e-apimart-card-0123";
const CLOUD_MODEL = "e2e-cloud-lighthouse";
const NODES = {
  picture: "e2eCardPictureNode001",
  cloud: "e2eCardCloudNode00001",
  resumed: "e2eCardResumedNode001",
  stopped: "e2eCardStoppedNode001",
};

const fakes = () =>
  nodeModule(
    `export { createProxyRouter } from "${web("tests/fakes/proxy/proxyRouter")}";
     export { apimartFake } from "${web("tests/fakes/proxy/apimart")}";
     export { startComfyFake, OOM_MESSAGE, VIEW_PNG } from "${web("tests/fakes/comfyFake")}";
     export { ksamplerChain } from "${web("tests/fakes/comfyWorkflows")}";`,
  );

const bundle = () =>
  configBundle({
    version: "e2e-card",
    providers: [{ id: "apimart", name: "APIMart", tag: "聚合", mediaTypes: ["image"], order: { image: 0 } }],
    models: [
      { id: "gpt-image-1", provider: "apimart", alias: "GPT Image", mediaType: "image" },
      {
        id: CLOUD_MODEL,
        provider: "xinggongyun",
        alias: "灯塔云流",
        mediaType: "image",
        direct: true,
        workflowHash: "h1",
      },
    ],
    pricingRules: [{ match: "gpt-image", unit: "image", label: "x" }],
  });

const imageNode = (id, x, title, model, prompt) => ({
  id,
  type: "image",
  position: { x, y: 0 },
  title,
  prompt,
  params: { model },
  status: "idle",
  output: null,
  error: null,
});

function writeProject(dir) {
  writeProjectFolder(dir, {
    projectId: PROJECT,
    name: NAME,
    canvasId: CANVAS,
    assetFolders: true,
    canvas: {
      // a row clear of the tool dock, with room between the cards for the panel under each
      nodes: [
        imageNode(NODES.picture, 160, "灯塔", "gpt-image-1", ""),
        imageNode(NODES.cloud, 540, "云端灯塔", CLOUD_MODEL, "雾中的灯塔"),
        imageNode(NODES.resumed, 920, "续跑灯塔", CLOUD_MODEL, "雨夜的灯塔"),
        imageNode(NODES.stopped, 1300, "停下的灯塔", CLOUD_MODEL, "雪中的灯塔"),
      ],
      viewport: { x: 40, y: 40, zoom: 1 },
      viewportSet: true,
    },
  });
}

const card = (id) => `.canvas-zone .react-flow__node[data-id="${id}"]`;

/** "07s", "1m 05s", "1h 05m" as seconds. */
function seconds(text) {
  const m = /^(?:(\d+)h )?(?:(\d+)m)? ?(?:(\d+)s)?$/.exec(text.trim());
  assert.ok(m && text.trim(), `an elapsed time: ${JSON.stringify(text)}`);
  return Number(m[1] ?? 0) * 3600 + Number(m[2] ?? 0) * 60 + Number(m[3] ?? 0);
}

describe("the node card in the real program", () => {
  let f;
  let maker;
  let machines;
  let results;
  let desktop;
  let session;
  let dir;
  const downloads = [];
  // result downloads under /held/ answer only when the test lets them
  const held = new Map();
  const answered = [];

  const inPage = (body, ...args) => session.run(body, ...args);
  const until = (body, what, ...args) => waitFor(() => inPage(body, ...args).catch(() => false), what);
  const assetsOf = (nodeId) => filesIn(join(dir, "assets", CANVAS, "images")).filter((n) => n.includes(nodeId));
  const usePool = (...list) =>
    inPage(
      "localStorage.setItem('varneActiveInstance', JSON.stringify(args[0])); return null;",
      list.map((m, i) => ({ providerId: "xinggongyun", instanceId: `x${i + 1}`, name: m.name, baseUrl: m.base })),
    );
  /** The card's picture once it has loaded: its source, else null. */
  const loadedPicture = (id) =>
    inPage(
      `const img = document.querySelector(args[0] + " .node-preview-img");
       return img && img.complete && img.naturalWidth > 0 ? img.getAttribute("src") : null;`,
      card(id),
    );
  const statusOf = (id) =>
    inPage(
      `const dot = document.querySelector(args[0] + " .node-status");
       return dot ? [...dot.classList].filter((c) => c !== "node-status").join(" ") : null;`,
      card(id),
    );

  /** The workbench's card of the project, clicked, until the canvas shows the four cards. */
  async function openCanvas() {
    if (await inPage("return document.querySelectorAll('.canvas-zone .react-flow__node .node').length === 4")) return;
    await clickWhenThere(session, `.project-card[data-project-id="${PROJECT}"]`);
    await until(
      "return document.querySelectorAll('.canvas-zone .react-flow__node .node').length === 4",
      "the four cards on the canvas",
    );
  }

  /** A click on the card's head focuses it: its panel shows, with the send button. */
  async function focus(id) {
    await openCanvas();
    await pressElement(session, `${card(id)} .node-head`);
    await until(
      `return !!document.querySelector(args[0] + ".selected") && !!document.querySelector(".node-genslot .gs-send");`,
      `the panel of ${id}`,
      `${card(id)} .node`,
    );
  }

  before(async () => {
    f = await fakes();
    maker = await startFakeMaker();
    maker.state.config.bundle = bundle();
    maker.state.workflows.workflows[CLOUD_MODEL] = { hash: "h1", api: f.ksamplerChain() };
    machines = await Promise.all(["机器一", "机器二", "机器三", "机器四"].map((n) => f.startComfyFake(n, { cors: "*" })));
    results = createServer((req, res) => {
      downloads.push(req.url);
      const answer = () => {
        held.delete(req.url);
        res.writeHead(200, { "Content-Type": "image/png" }).end(f.VIEW_PNG, () => answered.push(req.url));
      };
      if (req.url.startsWith("/held/")) held.set(req.url, answer);
      else answer();
    });
    await new Promise((ok) => results.listen(0, "127.0.0.1", ok));
    desktop = await startDesktop({ sessionBus: true, testPage: true });
    session = await startSession(desktop);
    dir = join(desktop.home, "Kelbo", NAME);
    writeProject(dir);
    await inPage(RECENT_PROJECT_SCRIPT, PROJECT, NAME, dir, 2000);
    await session.reload("localStorage.setItem('kelbo:backendBase', args[0])", maker.base);
  });
  after(async () => {
    for (const answer of held.values()) answer();
    await session?.end();
    await desktop?.stop();
    await maker?.close();
    results?.close();
    await Promise.all((machines ?? []).map((m) => m.close()));
  });

  it("a key entered in settings and a prompt typed in the panel: the picture shows in the card and is an asset file", async () => {
    const resultUrl = `http://127.0.0.1:${results.address().port}/out/card.png`;
    const mart = f.apimartFake();
    mart.script("POST", "/images/generations", [{ body: { data: [{ task_id: "task-card-1" }] } }]);
    mart.script("GET", "/tasks/x", [
      { body: { data: { status: "processing" } } },
      { body: { data: { status: "completed", result: { images: [{ url: resultUrl }] } } } },
    ]);
    maker.state.proxy.router = f.createProxyRouter({ apimart: mart.handle });

    await enterProviderKey(session, "apimart", KEY);
    await clickWhenThere(session, ".ui-modal-close");
    await until("return !document.querySelector('.set-dialog')", "the settings closed");
    await focus(NODES.picture);
    await typeInto(session, ".node-genslot .gs-prompt-ce", "海边的灯塔");
    await pressElement(session, ".node-genslot .gs-send");

    const src = await waitFor(() => loadedPicture(NODES.picture), "the picture in the card");
    assert.deepEqual(assetsOf(NODES.picture), [`灯塔__${NODES.picture}__0001.png`]);
    assert.match(decodeURIComponent(src), new RegExp(`${NODES.picture}__0001\\.png`), "the card shows the asset file");
    assert.deepEqual(downloads, ["/out/card.png"]);
    const call = maker.state.proxy.router.requests.find((r) => r.path === "/images/generations");
    assert.equal(call.authorization, `Bearer ${KEY}`);
    assert.equal(JSON.parse(call.body).prompt, "海边的灯塔");
    assert.equal(await statusOf(NODES.picture), "succeeded");
    await waitFor(() => pendingTasks(dir)?.length === 0, "no task left");
    // For a person to look at: the focused card with its picture, toolbar and panel.
    const shot = await session.screenshot(join(tmpdir(), "kelbo-e2e-card.png"));
    assert.ok(distinctColours(shot) > 30, "the screenshot shows the card");
  });

  it("a cloud workflow whose first machine runs out of memory twice: the run line shows the switch, then the result lands", async () => {
    const [one, two] = machines;
    one.script.outcomes = [{ kind: "error", exception: f.OOM_MESSAGE }];
    two.script.outcomes = [{ kind: "running" }];
    // another client's prompt on the second machine makes the first the less busy one, so the
    // run starts there (equally idle machines are taken in a page's own random turn)
    two.queueOther({ kind: "done" });
    await usePool(one, two);
    // Every text the run line and the memory figure take on, however briefly.
    await inPage(
      `const root = document.querySelector(args[0]);
       const seen = (window.__cardSeen = []);
       const note = () => {
         for (const el of root.querySelectorAll(".node-runinfo, .node-vram")) {
           const text = el.className.split(" ")[0] + ": " + el.textContent;
           if (seen.at(-1) !== text) seen.push(text);
         }
       };
       new MutationObserver(note).observe(root, { subtree: true, childList: true, characterData: true });
       return null;`,
      card(NODES.cloud),
    );
    // The second machine holds its probe's answer, then its prompt, each until the card has
    // been seen showing that step.
    let answerProbe;
    two.script.statsHold = new Promise((ok) => (answerProbe = ok));
    two.script.vram = { total: 48 * 1024 ** 3, free: Math.round(5.2 * 1024 ** 3) };
    await focus(NODES.cloud);
    await pressElement(session, ".node-genslot .gs-send");

    const runInfo = (pattern, what) =>
      until(
        `const text = document.querySelector(args[0] + " .node-runinfo")?.textContent ?? "";
         return new RegExp(args[1]).test(text) && text;`,
        what,
        card(NODES.cloud),
        pattern,
      );
    assert.equal(await runInfo("换机重试", "the switch on the run line"), "仙宫云 · 机器二 · 换机重试 · 换机1次");
    assert.equal(two.prompts.length, 0);
    two.script.statsHold = null;
    answerProbe();

    await waitFor(() => two.prompts.length === 1, "the prompt on the second machine");
    assert.equal(await runInfo("^仙宫云 · 机器二 · 换机1次$", "the run line on the second machine"), "仙宫云 · 机器二 · 换机1次");
    await until(
      "return document.querySelector(args[0] + ' .node-vram')?.textContent.replace(/\\s+/g, ' ').trim() === '显存 5.2 / 48G'",
      "the second machine's memory figure",
      card(NODES.cloud),
    );
    const seen = await inPage("return window.__cardSeen");
    assert.ok(
      seen.includes("node-runinfo: 仙宫云 · 机器一 · 释放显存后重试"),
      `the run line showed the free: ${JSON.stringify(seen)}`,
    );

    assert.equal(two.release(), 1);
    await waitFor(() => loadedPicture(NODES.cloud), "the result in the card");
    assert.deepEqual(assetsOf(NODES.cloud), [`云端灯塔__${NODES.cloud}__0001.png`]);
    assert.equal(one.prompts.length, 2, "the first machine was tried twice");
    assert.equal(one.frees.length, 1, "and freed between the tries");
    assert.ok(two.requests.some((r) => r.path === "/view"), "the result came from the second machine");
    await waitFor(
      () => inPage("return !document.querySelector(args[0] + ' .node-vram')", card(NODES.cloud)),
      "the memory figure gone with the run",
    );
    assert.equal(await statusOf(NODES.cloud), "succeeded");
  });

  it("closed mid-task and reopened: the card shows the resumed run timed from its first start, and it lands once", async () => {
    const three = machines[2];
    three.script.outcomes = [{ kind: "running" }];
    await usePool(three);
    await focus(NODES.resumed);
    await pressElement(session, ".node-genslot .gs-send");
    const task = await waitFor(
      () => pendingTasks(dir)?.find((t) => t.nodeId === NODES.resumed),
      "the task in the pending list",
    );
    await session.end();
    session = null;

    session = await startSession(desktop);
    await openCanvas();
    const shown = await until(
      // the run line of the resumption, not the node as the canvas file left it
      `const time = document.querySelector(args[0] + " .node-preview-time");
       const info = document.querySelector(args[0] + " .node-runinfo");
       return time && info ? { time: time.textContent, at: Date.now(), info: info.textContent } : null;`,
      "the resumed run's line",
      card(NODES.resumed),
    );
    assert.equal(await statusOf(NODES.resumed), "running");
    assert.equal(shown.info, task.name, "the run line names the resumed task");
    // The line is redrawn once a second: it may be up to a second behind, and whole seconds.
    const sinceFirstStart = (shown.at - task.startedAt) / 1000;
    assert.ok(
      seconds(shown.time) >= sinceFirstStart - 2,
      `shown ${shown.time}, ${sinceFirstStart.toFixed(1)} s since the first start`,
    );

    assert.equal(three.release(), 1);
    await waitFor(() => loadedPicture(NODES.resumed), "the resumed result in the card");
    await waitFor(() => pendingTasks(dir)?.length === 0, "no task left");
    assert.deepEqual(assetsOf(NODES.resumed), [`续跑灯塔__${NODES.resumed}__0001.png`]);
    assert.equal(three.prompts.length, 1, "the prompt was submitted once");
    assert.equal(await statusOf(NODES.resumed), "succeeded");
  });

  it("stopped from the send button: the node is idle, nothing lands, and the machine saw the cancel", async () => {
    const four = machines[3];
    four.script.outcomes = [{ kind: "running" }];
    await usePool(four);
    await focus(NODES.stopped);
    await pressElement(session, ".node-genslot .gs-send");
    await waitFor(() => four.prompts.length === 1, "the prompt on the machine");
    await waitFor(() => pendingTasks(dir)?.some((t) => t.nodeId === NODES.stopped), "the task in the pending list");
    await until("return !!document.querySelector('.node-genslot .gs-send.stop')", "the send button turned to stop");
    await pressElement(session, ".node-genslot .gs-send.stop");

    await until("return !document.querySelector('.node-genslot .gs-send.stop')", "the send button back");
    assert.equal(await statusOf(NODES.stopped), "idle");
    const [prompt] = four.prompts;
    await waitFor(
      () => four.interrupts.length > 0 && four.queueDeletes.some((d) => d.includes(prompt.id)),
      "the machine's cancel",
    );
    await waitFor(() => pendingTasks(dir)?.length === 0, "the task taken off the list");
    const polls = () => four.requests.filter((r) => r.method === "GET" && r.path.startsWith("/history/")).length;
    const polled = polls();
    await waitFor(() => storedNode(dir, CANVAS, NODES.stopped)?.status === "idle", "the idle node saved");
    assert.equal(polls(), polled, "no poll after the stop");
    assert.equal(await statusOf(NODES.stopped), "idle");
    assert.equal(await loadedPicture(NODES.stopped), null);
    assert.deepEqual(assetsOf(NODES.stopped), []);
    assert.equal(storedNode(dir, CANVAS, NODES.stopped).output ?? null, null);
  });

  /** WebDriver key actions, as a person's key presses in the window. */
  const keys = (...values) =>
    session.call("POST", `/session/${session.sid}/actions`, {
      actions: [{ type: "key", id: "keyboard", actions: values.map(([type, value]) => ({ type, value })) }],
    });
  const CTRL = "\uE009";
  const DELETE = "\uE017";

  it("stopped while its picture downloads: nothing lands, and the next send is a run of its own", async () => {
    const base = `http://127.0.0.1:${results.address().port}`;
    const mart = f.apimartFake();
    mart.script("POST", "/images/generations", [
      { body: { data: [{ task_id: "task-stopped" }] } },
      { body: { data: [{ task_id: "task-again" }] } },
    ]);
    mart.script("GET", "/tasks/x", [
      (_call, m) => ({
        body: {
          data: {
            status: "completed",
            result: { images: [{ url: m[1] === "task-stopped" ? `${base}/held/stopped.png` : `${base}/out/again.png` }] },
          },
        },
      }),
    ]);
    maker.state.proxy.router = f.createProxyRouter({ apimart: mart.handle });
    const before = assetsOf(NODES.picture);

    await focus(NODES.picture);
    await pressElement(session, ".node-genslot .gs-send");
    await waitFor(() => held.has("/held/stopped.png"), "the picture's download under way");
    await until("return !!document.querySelector('.node-genslot .gs-send.stop')", "the send button turned to stop");
    await pressElement(session, ".node-genslot .gs-send.stop");
    await until("return !document.querySelector('.node-genslot .gs-send.stop')", "the send button back");
    assert.equal(await statusOf(NODES.picture), "idle");

    await pressElement(session, ".node-genslot .gs-send");
    await waitFor(() => downloads.includes("/out/again.png"), "the second run's download");
    await until(`return document.querySelector(args[0] + " .node-status.succeeded") ? true : false`, "the second run landed", card(NODES.picture));
    assert.equal(mart.callsTo(/^\/images\/generations$/).length, 2, "the second send was a run of its own");
    const landed = assetsOf(NODES.picture);
    assert.equal(landed.length, before.length + 1);

    held.get("/held/stopped.png")();
    await waitFor(() => answered.includes("/held/stopped.png"), "the stopped run's picture delivered");
    // the program has the bytes now; give its page a moment to do whatever it would with them
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(assetsOf(NODES.picture), landed, "the stopped run's picture is not in the folder");
    assert.equal(await statusOf(NODES.picture), "succeeded");
    const src = await waitFor(() => loadedPicture(NODES.picture), "the second picture in the card");
    assert.ok(decodeURIComponent(src).includes(landed.at(-1)), "the card shows the second run's picture");
  });

  it("deleted while it runs and undone after the result came: the card is back with its picture", async () => {
    const four = machines[3];
    four.script.outcomes = [{ kind: "running" }];
    await usePool(four);
    await focus(NODES.stopped);
    await pressElement(session, ".node-genslot .gs-send");
    await waitFor(() => four.prompts.length === 2, "the prompt on the machine");
    await pressElement(session, `${card(NODES.stopped)} .node-head`);
    await keys(["keyDown", DELETE], ["keyUp", DELETE]);
    await until("return !document.querySelector(args[0])", "the card deleted", card(NODES.stopped));

    assert.equal(four.release(), 1);
    await waitFor(() => assetsOf(NODES.stopped).length === 1, "the result in the project folder");
    await waitFor(() => pendingTasks(dir)?.every((t) => t.nodeId !== NODES.stopped), "no task of the node left");
    assert.equal(await inPage("return !!document.querySelector(args[0])", card(NODES.stopped)), false);

    await keys(["keyDown", CTRL], ["keyDown", "z"], ["keyUp", "z"], ["keyUp", CTRL]);
    await until("return !!document.querySelector(args[0])", "the card back", card(NODES.stopped));
    assert.equal(await statusOf(NODES.stopped), "succeeded");
    const src = await waitFor(() => loadedPicture(NODES.stopped), "the picture in the card that came back");
    assert.ok(decodeURIComponent(src).includes(assetsOf(NODES.stopped)[0]));
    await waitFor(() => storedNode(dir, CANVAS, NODES.stopped)?.status === "succeeded", "the landed node saved");
  });
});
