// Stop, the pool's switch and the resumption of cut-off tasks with the real store, the fake
// desktop disk and the real adapters against their fakes: ComfyUI instances on 127.0.0.1 and
// the provider proxy (RunningHub, APIMart, AutoDL) in-process.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startComfyFake, type ComfyFake } from "../../tests/fakes/comfyFake";
import { ksamplerChain } from "../../tests/fakes/comfyWorkflows";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { desktopPage, freshStorageEachTest, phonePage } from "../../tests/support/storageModes";
import { UNTIL } from "../../tests/waits";
import type { PendingTask } from "../../canvas/storage/pendingTasks";
import { CLOUD_HOSTS_OVERRIDE_KEY } from "../comfy/cloudHosts";

const DIR = "/home/user/Kelbo/项目";
const RH_KEY = "r".repeat(32);
let comfy: ComfyFake[];
let nodeTaskOf: typeof import("../../canvas/model/appStore").nodeTaskOf;

beforeAll(async () => {
  comfy = await Promise.all(["A", "B"].map((n) => startComfyFake(n)));
});
afterAll(async () => {
  await Promise.all(comfy.map((f) => f.close()));
});
freshStorageEachTest(["warn", "error", "info"]);
beforeEach(() => {
  for (const f of comfy) f.reset();
  let n = 0;
  URL.createObjectURL = () => `blob:kelbo/${++n}`;
  URL.revokeObjectURL = () => {};
});
afterEach(() => vi.unstubAllGlobals());

/**
 * Result downloads of the desktop shell: pictures under RESULTS answer (a held one only when the
 * test lets it), any other address fails as the shell's does, so its URL lands itself.
 */
const RESULTS = "https://g.test/";
function heldDownloads() {
  const asked: string[] = [];
  const held = new Map<string, () => void>();
  const hold = new Set<string>();
  return {
    asked,
    hold: (url: string) => void hold.add(url),
    release: (url: string) => held.get(url)?.(),
    handler: (a: Record<string, unknown>) => {
      const url = String(a.url);
      if (!url.startsWith(RESULTS)) throw "下载失败（HTTP 404）";
      asked.push(url);
      const bytes = PNG_OF(url);
      if (!hold.has(url)) return bytes.buffer;
      return new Promise<ArrayBuffer>((ok) => held.set(url, () => ok(bytes.buffer)));
    },
  };
}
// Each result's bytes name it, so a file shows which download it came from.
const PNG_OF = (url: string) =>
  new Uint8Array([
    0x89,
    0x50,
    0x4e,
    0x47,
    0x0d,
    0x0a,
    0x1a,
    0x0a,
    ...new TextEncoder().encode(url),
  ]);

async function page(mode: "desktop" | "phone" = "desktop", disk = new MemoryDisk()) {
  disk.mkdirp(DIR);
  const downloads = heldDownloads();
  const shell =
    mode === "desktop"
      ? desktopPage({ disk, handlers: { download_url: downloads.handler } })
      : (phonePage({ disk, projects: [{ id: "p1", name: "项目", dir: DIR, updatedAt: 1 }] }), null);
  const app = await import("../../canvas/model/appStore");
  nodeTaskOf = app.nodeTaskOf;
  const fixture = await import("../../tests/support/canvasFixture");
  const seam = await import("../../canvas/model/generationSeam");
  const rig = await import("../../tests/fakes/proxy/hostedRig");
  const { runningHubFake } = await import("../../tests/fakes/proxy/runninghub");
  const { apimartFake } = await import("../../tests/fakes/proxy/apimart");
  const { autoDlFake } = await import("../../tests/fakes/proxy/autodl");
  const { shotVideoModel, videoProviderFake } =
    await import("../../tests/fakes/proxy/videoProvider");
  const { POOL_TIMING, resetRoundRobinForTests } = await import("../comfy/poolRunner");
  const { addLocalWorkflow } = await import("../catalogue/localWorkflows");
  const { storePool } = await import("../../tests/fakes/comfyRig");
  const tasks = await import("../../canvas/storage/pendingTasks");
  (await import("./install")).installRun();
  POOL_TIMING.pollIntervalMs = 5;
  // a fresh page starts its machine turn at random: these cases begin on the first machine
  resetRoundRobinForTests();
  const rh = runningHubFake(RH_KEY);
  const mart = apimartFake();
  const adl = autoDlFake();
  // a video API's task: "running" for the first polls of each task, then its clip
  const vid = videoProviderFake({ pollsBeforeDone: 2 });
  const hosted = rig.installHostedRig({
    runninghub: rh.handle,
    apimart: mart.handle,
    autodl: adl.handle,
    shotvid: vid.handle,
  });
  rig.useModels(
    [
      {
        id: "rh-img",
        provider: "runninghub",
        workflowId: "19001",
        paramMapping: { prompt: { node: "6", field: "text" } },
      },
      { id: "gpt-image-1", provider: "apimart", mediaType: "image" },
      shotVideoModel("shot-vid", "shotvid"),
    ],
    [
      { id: "runninghub", name: "RunningHub", tag: "云端", mediaTypes: ["image"], proxy: true },
      { id: "shotvid", name: "视频云", tag: "官方", mediaTypes: ["video"], proxy: true },
    ],
  );
  rig.giveKeys({
    runninghub: RH_KEY,
    apimart: "sk-mart",
    autodl: "adl-token",
    shotvid: "sk-shotvid-1",
  });
  storePool(comfy.map((f) => ({ base: f.base, name: f.name })));
  const local = addLocalWorkflow({ name: "测试流", api: ksamplerChain() });
  const store = app.useAppStore;
  store.setState({ instancePool: [] });
  const folder = mode === "desktop" ? DIR : "remote:p1";
  const load = (nodes: Parameters<typeof fixture.node>[], ...rest: never[]) => {
    void rest;
    const ids = fixture.loadCanvas({ nodes: nodes.map((a) => fixture.node(...a)) });
    store.setState({ projectDirs: { [ids.projectId]: folder } });
    return ids;
  };
  const nodeOf = (id: string) => fixture.nodeOf(id)!;
  const listed = () =>
    JSON.parse(disk.text(`${DIR}/pending-tasks.json`) ?? '{"tasks":[]}').tasks as PendingTask[];
  const seed = async (list: PendingTask[]) => {
    for (const t of list) await tasks.addPendingTask(folder, t);
  };
  return {
    shell,
    disk,
    store,
    seam,
    hosted,
    rh,
    mart,
    adl,
    vid,
    local,
    load,
    nodeOf,
    listed,
    seed,
    downloads,
    fixture,
  };
}

/** A prompt the instance knows, as an earlier page left it running there. */
async function promptOn(f: ComfyFake): Promise<string> {
  const res = await fetch(`${f.base}/prompt`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ prompt: ksamplerChain(), client_id: "earlier" }),
  });
  return ((await res.json()) as { prompt_id: string }).prompt_id;
}

const task = (ids: { projectId: string; canvasId: string }, over: Partial<PendingTask>) =>
  ({
    projectId: ids.projectId,
    canvasId: ids.canvasId,
    nodeId: "n",
    promptId: "x",
    baseUrl: "",
    name: "",
    wantText: false,
    model: "",
    startedAt: 1_000,
    ...over,
  }) as PendingTask;

describe("stop and the pool at the fakes", () => {
  it("stopping a ComfyUI run cancels the prompt there and removes its task", async () => {
    const p = await page();
    comfy[0].script.outcomes = [{ kind: "running" }];
    p.load([["image", "n", { prompt: "猫", params: { model: `local:${p.local.id}` } }]]);
    const run = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(p.listed()).toHaveLength(1), UNTIL);
    p.store.getState().stopNode("n");
    await run;
    const id = comfy[0].prompts[0].id;
    await vi.waitFor(() => expect(comfy[0].interrupts).toEqual([{ prompt_id: id }]), UNTIL);
    expect(comfy[0].queueDeletes).toEqual([[id]]);
    expect(p.nodeOf("n")).toMatchObject({ status: "idle", output: null, error: null });
    expect(p.listed()).toEqual([]);
  });

  it("stopping a RunningHub run sends /cancel and leaves no task of the node", async () => {
    const p = await page();
    p.rh.statuses(() => ({ body: { code: 0, msg: "success", data: "RUNNING" } }) as never);
    p.load([["image", "n", { prompt: "猫", params: { model: "rh-img" } }]]);
    const run = p.store.getState().runNode("n");
    await vi.waitFor(
      () =>
        expect([p.nodeOf("n").error, nodeTaskOf(p.store.getState(), "n")?.taskId]).toEqual([
          null,
          "rh-1",
        ]),
      UNTIL,
    );
    p.store.getState().cancelNodeTask("n");
    await run;
    await vi.waitFor(() => expect(p.rh.callsTo(/^\/cancel$/)).toHaveLength(1), UNTIL);
    expect(p.nodeOf("n").status).toBe("idle");
    expect(p.store.getState().nodeTaskMap).toEqual({});
  });

  it("a machine failing after its prompt was accepted: the next one lands, no task is left", async () => {
    const p = await page();
    comfy[0].script.outcomes = [{ kind: "error", exception: "ValueError: bad tensor" }];
    p.load([["image", "n", { prompt: "猫", params: { model: `local:${p.local.id}` } }]]);
    await p.store.getState().runNode("n");
    expect(p.nodeOf("n").status).toBe("succeeded");
    expect((p.nodeOf("n").output as string[])[0]).toContain(comfy[1].base);
    expect(comfy[0].prompts).toHaveLength(1);
    expect(comfy[1].prompts).toHaveLength(1);
    expect(p.listed()).toEqual([]);
    expect(p.nodeOf("n").runInfo).toMatchObject({ phase: "done", switches: 1 });
  });
});

describe("resuming the open project's tasks", () => {
  it("a task whose node is gone is removed and nothing else changes", async () => {
    const p = await page();
    const ids = p.load([["image", "other", {}]]);
    await p.seed([task(ids, { nodeId: "gone", promptId: "p-9", baseUrl: comfy[0].base })]);
    await p.store.getState().resumePendingTasks();
    expect(p.listed()).toEqual([]);
    expect(comfy[0].requests).toEqual([]);
    expect(p.nodeOf("other").status).toBe("idle");
  });

  it("a prompt the instance no longer knows fails the node as lost", async () => {
    const p = await page();
    const ids = p.load([["image", "n", {}]]);
    await p.seed([task(ids, { promptId: "p-unknown", baseUrl: comfy[0].base })]);
    await p.store.getState().resumePendingTasks();
    expect(p.nodeOf("n")).toMatchObject({
      status: "failed",
      error: "云端任务已丢失（不会再有结果）——请重新生成",
    });
    expect(p.listed()).toEqual([]);
  });

  it("a known prompt resumes running from its first start, then lands once", async () => {
    const p = await page();
    const id = await promptOn(comfy[0]);
    comfy[0].script.runningPolls = 0;
    const ids = p.load([["image", "n", { artifacts: [] }]]);
    await p.seed([
      task(ids, { promptId: id, baseUrl: `${comfy[0].base}/`, name: "A", startedAt: 1234 }),
    ]);
    let seen: unknown = null;
    const stop = p.store.subscribe((s) => {
      const n = s.projects[0].canvases[0].nodes[0];
      if (n.status === "running" && !seen) seen = { startedAt: n.startedAt, runInfo: n.runInfo };
    });
    await p.store.getState().resumePendingTasks();
    await vi.waitFor(() => expect(p.nodeOf("n").status).toBe("succeeded"), UNTIL);
    stop();
    // this machine's picture cannot be fetched here: the node says it is not stored yet
    expect(p.nodeOf("n").error).toMatch(/^结果还没存进项目：下载失败（HTTP 404）/);
    expect(seen).toEqual({
      startedAt: 1234,
      runInfo: { phase: "running", resumed: true, instanceName: "A" },
    });
    expect(p.nodeOf("n").artifacts).toHaveLength(1);
    await vi.waitFor(() => expect(p.listed()).toEqual([]), UNTIL);
    expect(p.seam.runControllers.size).toBe(0);
  });

  it("a lost test that fails on the network counts as not lost; an AutoDL task lands its video", async () => {
    const p = await page();
    p.mart.script("GET", "/tasks/t", [
      { drop: true },
      {
        body: { data: { status: "completed", result: { images: [{ url: ["https://g/1.png"] }] } } },
      },
    ]);
    const ids = p.load([
      ["image", "n", {}],
      ["video", "v", {}],
    ]);
    await p.seed([
      task(ids, { promptId: "t-1", provider: "apimart" }),
      task(ids, { nodeId: "v", promptId: "adl-1", provider: "autodl" }),
    ]);
    await p.store.getState().resumePendingTasks();
    await vi.waitFor(() => expect(p.nodeOf("n").status).toBe("succeeded"), UNTIL);
    await vi.waitFor(() => expect(p.nodeOf("v").status).toBe("succeeded"), UNTIL);
    expect(p.nodeOf("n").output).toEqual(["https://g/1.png"]);
    expect(p.nodeOf("v").output).toBe("https://autodl.example/out.mp4");
    await vi.waitFor(() => expect(p.listed()).toEqual([]), UNTIL);
  });

  it.each([
    {
      name: "an APIMart task the gateway answers 404 is lost without a poll",
      provider: "apimart",
      arrange: (p: Awaited<ReturnType<typeof page>>) =>
        p.mart.script("GET", "/tasks/t", [{ status: 404, body: { error: { message: "nf" } } }]),
      calls: (p: Awaited<ReturnType<typeof page>>) => p.mart.callsTo(/^\/tasks\//).length,
      error: "云端任务已丢失（不会再有结果）——请重新生成",
      requests: 1,
    },
    {
      name: "an AutoDL task answered 500 is not lost, and its poll fails at once",
      provider: "autodl",
      arrange: (p: Awaited<ReturnType<typeof page>>) => p.adl.statuses({ status: 500, body: {} }),
      calls: (p: Awaited<ReturnType<typeof page>>) => p.adl.callsTo(/\/result\//).length,
      error: "AutoDL 任务查询失败（HTTP 500）",
      requests: 2,
    },
  ])("$name", async (c) => {
    const p = await page();
    c.arrange(p);
    const ids = p.load([["video", "n", {}]]);
    await p.seed([task(ids, { promptId: "t-7", provider: c.provider })]);
    await p.store.getState().resumePendingTasks();
    await vi.waitFor(() => expect(p.nodeOf("n").status).toBe("failed"), UNTIL);
    expect(p.nodeOf("n").error).toBe(c.error);
    expect(c.calls(p)).toBe(c.requests);
    await vi.waitFor(() => expect(p.listed()).toEqual([]), UNTIL);
  });

  it("a video API's accepted task is recorded for resuming; a restart polls it to its clip", async () => {
    const p = await page();
    // the first poll hangs (the provider still at work), the later ones answer the clip
    p.vid.script("GET", "/videos/vt1", [
      { hang: true },
      (_, m) => ({ body: { data: { status: "succeeded", video_url: p.vid.clipUrl(m[1]) } } }),
    ]);
    const ids = p.load([["video", "v", { prompt: "雨夜", params: { model: "shot-vid" } }]]);
    const run = p.store.getState().runNode("v");
    // accepted: the task id is written down, and the run is no call a close would lose
    await vi.waitFor(() => expect(p.listed()).toHaveLength(1), UNTIL);
    expect(p.listed()[0]).toMatchObject({
      nodeId: "v",
      promptId: "vt1",
      provider: "official",
      model: "shot-vid",
      name: "视频云",
    });
    const paid = await import("../../frame/paidCalls");
    await vi.waitFor(() => expect(paid.paidCallsAtRisk()).toBe(0), UNTIL);
    expect(paid.paidCallsInFlight()).toBe(1);
    p.store.getState().stopNode("v");
    await run;
    await vi.waitFor(() => expect(p.listed()).toEqual([]), UNTIL);
    // as a restart finds it: the task of an earlier page, still running at the provider
    await p.seed([
      task(ids, { nodeId: "v", promptId: "vt9", provider: "official", model: "shot-vid" }),
    ]);
    await p.store.getState().resumePendingTasks();
    await vi.waitFor(() => expect(p.nodeOf("v").output).toBe(p.vid.clipUrl("vt9")), UNTIL);
    expect(p.nodeOf("v").status).toBe("succeeded");
    expect(p.vid.callsTo(/^\/videos\/vt9$/)).toHaveLength(1);
    await vi.waitFor(() => expect(p.listed()).toEqual([]), UNTIL);
  });

  it("an address outside the pool is refused before any request", async () => {
    const p = await page();
    const outside = await startComfyFake("outside");
    try {
      const id = await promptOn(outside);
      outside.requests.length = 0;
      const ids = p.load([["image", "n", {}]]);
      await p.seed([task(ids, { promptId: id, baseUrl: outside.base })]);
      await p.store.getState().resumePendingTasks();
      expect(p.nodeOf("n")).toMatchObject({
        status: "failed",
        error: "续跑已取消：任务地址不是你的云端实例",
      });
      expect(outside.requests).toEqual([]);
      expect(p.listed()).toEqual([]);
    } finally {
      await outside.close();
    }
  });

  it("an address outside the pool but on a cloud host's domain resumes", async () => {
    const p = await page();
    const host = await startComfyFake("cloud");
    localStorage.setItem(CLOUD_HOSTS_OVERRIDE_KEY, host.base);
    try {
      const id = await promptOn(host);
      const ids = p.load([["image", "n", {}]]);
      await p.seed([task(ids, { promptId: id, baseUrl: host.base })]);
      await p.store.getState().resumePendingTasks();
      await vi.waitFor(() => expect(p.nodeOf("n").status).toBe("succeeded"), UNTIL);
      expect((p.nodeOf("n").output as string[])[0]).toContain(host.base);
      await vi.waitFor(() => expect(p.listed()).toEqual([]), UNTIL);
    } finally {
      localStorage.removeItem(CLOUD_HOSTS_OVERRIDE_KEY);
      await host.close();
    }
  });

  it("stop during a resumption leaves the node idle and the task gone; opening twice resumes once", async () => {
    const p = await page();
    const id = await promptOn(comfy[0]);
    comfy[0].script.runningPolls = 100000;
    const ids = p.load([["image", "n", {}]]);
    await p.seed([task(ids, { promptId: id, baseUrl: comfy[0].base })]);
    await Promise.all([
      p.store.getState().resumePendingTasks(),
      p.store.getState().resumePendingTasks(),
    ]);
    await p.store.getState().resumePendingTasks();
    expect(p.nodeOf("n").status).toBe("running");
    expect(p.seam.resumingPrompts.size).toBe(1);
    const polls = () => comfy[0].requests.filter((r) => r.path.startsWith("/history/")).length;
    await vi.waitFor(() => expect(polls()).toBeGreaterThan(0), UNTIL);
    // a start of the node meanwhile joins the resumption instead of running again
    const joined = p.store.getState().runNode("n");
    p.store.getState().stopNode("n");
    await joined;
    expect(p.nodeOf("n")).toMatchObject({ status: "idle", output: null });
    await vi.waitFor(() => expect(p.listed()).toEqual([]), UNTIL);
    expect(p.seam.resumingPrompts.size).toBe(0);
    expect(comfy[0].prompts).toHaveLength(1);
  });

  it("the phone resumes nothing when it opens a project", async () => {
    const p = await page("phone");
    const id = await promptOn(comfy[0]);
    const ids = p.load([["image", "n", {}]]);
    await p.seed([task(ids, { promptId: id, baseUrl: comfy[0].base })]);
    comfy[0].requests.length = 0;
    p.store.getState().openProject(ids.projectId);
    await new Promise((r) => setTimeout(r, 50));
    expect(p.nodeOf("n").status).toBe("idle");
    expect(comfy[0].requests).toEqual([]);
    expect(p.listed().map((t) => t.promptId)).toEqual([id]);
  });
});

/** The gateway answers each picture request with a task, finished at its first poll. */
function gatewayTasks(p: Awaited<ReturnType<typeof page>>, ...urls: string[]) {
  let n = 0;
  p.mart.script("POST", "/images/generations", [
    () => ({ body: { data: [{ task_id: `task-${++n}` }] } }),
  ]);
  p.mart.script("GET", "/tasks/t", [
    (_call, m) => ({
      body: {
        data: {
          status: "completed",
          result: { images: [{ url: urls[Number(m[1].slice(5)) - 1] }] },
        },
      },
    }),
  ]);
}
const picture = { prompt: "灯塔", params: { model: "gpt-image-1" } };
const imagesOf = (p: Awaited<ReturnType<typeof page>>, canvasId: string) =>
  p.disk.list(`${DIR}/assets/${canvasId}/images`).map((e) => e.name);

describe("a stop while the result downloads", () => {
  it("lands nothing, frees the node at once, and the next send is a run of its own", async () => {
    const p = await page();
    const [first, second] = ["https://g.test/first.png", "https://g.test/second.png"];
    gatewayTasks(p, first, second);
    p.downloads.hold(first);
    const ids = p.load([["image", "n", picture]]);
    let firstDone = false;
    const run = p.store
      .getState()
      .runNode("n")
      .then(() => (firstDone = true));
    await vi.waitFor(() => expect(p.downloads.asked).toEqual([first]), UNTIL);

    p.store.getState().stopNode("n");
    expect(p.nodeOf("n")).toMatchObject({ status: "idle", output: null });
    // the stopped run ends without waiting for its download
    await vi.waitFor(() => expect(firstDone).toBe(true), UNTIL);

    const again = p.store.getState().runNode("n");
    await again;
    expect(p.mart.callsTo(/^\/images\/generations$/)).toHaveLength(2);
    expect(p.nodeOf("n")).toMatchObject({
      status: "succeeded",
      output: [`assets/${ids.canvasId}/images/n__n__0001.png`],
    });

    // the first picture arrives after all: it lands neither in the node nor in the folder
    p.downloads.release(first);
    await run;
    await new Promise((r) => setTimeout(r, 20));
    expect(imagesOf(p, ids.canvasId)).toEqual(["n__n__0001.png"]);
    expect(p.disk.text(`${DIR}/assets/${ids.canvasId}/images/n__n__0001.png`)).toContain(second);
    expect(p.nodeOf("n").artifacts.map((a) => a.p)).toEqual([
      `assets/${ids.canvasId}/images/n__n__0001.png`,
    ]);
    expect(p.listed()).toEqual([]);
    expect(p.seam.runControllers.size).toBe(0);
  });
});

describe("a node deleted while it runs", () => {
  it("keeps the result with its undo record: undo brings it back with its picture", async () => {
    const p = await page();
    const url = "https://g.test/late.png";
    gatewayTasks(p, url);
    p.downloads.hold(url);
    const ids = p.load([
      ["image", "n", picture],
      ["text", "other", {}],
    ]);
    const run = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(p.downloads.asked).toEqual([url]), UNTIL);
    p.store.getState().deleteNode("n");
    p.downloads.release(url);
    await run;

    p.store.getState().undo();
    const path = `assets/${ids.canvasId}/images/n__n__0001.png`;
    expect(p.nodeOf("n")).toMatchObject({ status: "succeeded", output: [path], error: null });
    expect(p.nodeOf("n").artifacts.map((a) => a.p)).toEqual([path]);
    expect(p.disk.isFile(`${DIR}/${path}`)).toBe(true);
    expect(p.listed()).toEqual([]);
  });

  it("undone past its creation while it runs, a redo brings it back landed", async () => {
    const p = await page();
    const url = "https://g.test/redo.png";
    gatewayTasks(p, url);
    p.downloads.hold(url);
    const ids = p.load([["text", "other", {}]]);
    p.store.getState().addNode("image", { x: 0, y: 0 });
    const id = p.fixture.canvas().nodes[1].id;
    p.store.getState().updateNode(id, picture, ids);
    const run = p.store.getState().runNode(id);
    await vi.waitFor(() => expect(p.downloads.asked).toEqual([url]), UNTIL);
    p.store.getState().undo();
    p.store.getState().undo();
    expect(p.fixture.canvas().nodes.map((n) => n.id)).toEqual(["other"]);
    p.downloads.release(url);
    await run;
    p.store.getState().redo();
    p.store.getState().redo();
    expect(p.fixture.nodeOf(id)).toMatchObject({ status: "succeeded", error: null });
    expect(p.fixture.nodeOf(id)!.output).toHaveLength(1);
  });

  it.each([
    { name: "with no run under way it comes back idle", underWay: false, status: "idle" },
    { name: "with its run under way it comes back running", underWay: true, status: "running" },
  ])("$name", async (c) => {
    const p = await page();
    const url = "https://g.test/held.png";
    gatewayTasks(p, url);
    p.downloads.hold(url);
    // A running node whose run this page does not have, as a page that ran it left it.
    p.load([["image", "n", { ...picture, status: "running" }]]);
    const run = c.underWay ? p.store.getState().runNode("n") : null;
    if (run) await vi.waitFor(() => expect(p.downloads.asked).toEqual([url]), UNTIL);
    p.store.getState().deleteNode("n");
    p.store.getState().undo();
    expect(p.nodeOf("n").status).toBe(c.status);
    if (!run) return;
    p.downloads.release(url);
    await run;
    expect(p.nodeOf("n").status).toBe("succeeded");
  });
});

describe("a copied project keeps its node ids", () => {
  it("runs of the same node in both run, stop and land apart", async () => {
    const p = await page();
    const DIR2 = `${DIR} 副本`;
    p.disk.mkdirp(DIR2);
    const [inOriginal, inCopy] = ["https://g.test/a.png", "https://g.test/b.png"];
    gatewayTasks(p, inOriginal, inCopy);
    p.downloads.hold(inOriginal);
    p.downloads.hold(inCopy);
    const ids = p.load([["image", "n", picture]]);
    p.store.setState((s) => ({
      projects: [...s.projects, { ...s.projects[0], id: "copy" }],
      projectDirs: { ...s.projectDirs, copy: DIR2 },
    }));
    const original = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(p.downloads.asked).toEqual([inOriginal]), UNTIL);

    p.store.setState({ activeProjectId: "copy" });
    const copy = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(p.downloads.asked).toEqual([inOriginal, inCopy]), UNTIL);
    // the copy's stop is the copy's
    p.store.getState().stopNode("n");
    await copy;
    p.downloads.release(inOriginal);
    await original;

    const inProject = (projectId: string) =>
      p.store
        .getState()
        .projects.find((x) => x.id === projectId)!
        .canvases[0].nodes.find((n) => n.id === "n")!;
    expect(inProject("copy")).toMatchObject({ status: "idle", output: null });
    expect(inProject(ids.projectId)).toMatchObject({
      status: "succeeded",
      output: [`assets/${ids.canvasId}/images/n__n__0001.png`],
    });
    expect(p.disk.list(`${DIR2}/assets/${ids.canvasId}/images`)).toEqual([]);
  });

  it("a remote task known in one project is not offered for cancel in the copy", async () => {
    const p = await page();
    p.rh.statuses(() => ({ body: { code: 0, msg: "success", data: "RUNNING" } }) as never);
    const ids = p.load([["image", "n", { prompt: "猫", params: { model: "rh-img" } }]]);
    p.store.setState((s) => ({ projects: [...s.projects, { ...s.projects[0], id: "copy" }] }));
    const run = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(nodeTaskOf(p.store.getState(), "n")?.taskId).toBe("rh-1"), UNTIL);
    p.store.setState({ activeProjectId: "copy" });
    expect(nodeTaskOf(p.store.getState(), "n")).toBeUndefined();
    p.store.getState().cancelNodeTask("n");
    expect(p.rh.callsTo(/^\/cancel$/)).toHaveLength(0);
    p.store.setState({ activeProjectId: ids.projectId });
    p.store.getState().cancelNodeTask("n");
    await run;
    await vi.waitFor(() => expect(p.rh.callsTo(/^\/cancel$/)).toHaveLength(1), UNTIL);
  });
});
