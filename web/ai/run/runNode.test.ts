// runNode with the real store on the fake desktop shell's disk; the four dispatchers and the
// tool runner are stood in, so each test sees exactly what a run hands over and scripts what
// comes back. The adapters meet their fakes in resume.test.ts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { desktopPage, freshStorageEachTest } from "../../tests/support/storageModes";
import type { CanvasEdge, CanvasNode } from "../../canvas/model/records";

type Req = Record<string, unknown> & { signal?: AbortSignal };
const { calls, answers } = vi.hoisted(() => ({
  calls: [] as Array<[string, Record<string, unknown>]>,
  answers: {} as Record<string, (req: Record<string, unknown>) => Promise<unknown>>,
}));
const stand = (name: string) => async (req: Req) => {
  calls.push([name, req]);
  const answer = answers[name];
  if (!answer) throw new Error(`no answer for ${name}`);
  return answer(req);
};
vi.mock("../adapters/imageGenerate", () => ({ generateImage: stand("image") }));
vi.mock("../adapters/videoGenerate", () => ({ generateVideo: stand("video") }));
vi.mock("../adapters/audioGenerate", () => ({ generateAudio: stand("audio") }));
vi.mock("../adapters/textGenerate", () => ({ generateText: stand("text") }));
vi.mock("../adapters/workflowAdapters", () => ({ runToolWorkflow: stand("tool") }));

const DIR = "/home/user/Kelbo/项目";
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
const blobs = new Map<string, Blob>();

async function page(disk = new MemoryDisk()) {
  disk.mkdirp(DIR);
  const shell = desktopPage({ disk });
  const app = await import("../../canvas/model/appStore");
  const fixture = await import("../../tests/support/canvasFixture");
  const seam = await import("../../canvas/model/generationSeam");
  const rig = await import("../../tests/fakes/proxy/hostedRig");
  (await import("./install")).installRun();
  const store = app.useAppStore;
  const load = (nodes: CanvasNode[], edges: CanvasEdge[] = [], withDir = true) => {
    const ids = fixture.loadCanvas({ nodes, edges });
    if (withDir) store.setState({ projectDirs: { [ids.projectId]: DIR } });
    return ids;
  };
  const nodeOf = (id: string, canvasId?: string, projectId?: string) => {
    const s = store.getState();
    const p = s.projects.find((x) => x.id === (projectId ?? s.activeProjectId))!;
    return p.canvases
      .find((c) => c.id === (canvasId ?? p.activeCanvasId))!
      .nodes.find((n) => n.id === id)!;
  };
  return { shell, disk, store, fixture, seam, rig, load, nodeOf };
}

const tasksOn = (disk: MemoryDisk) =>
  JSON.parse(disk.text(`${DIR}/pending-tasks.json`) ?? '{"tasks":[]}').tasks as Array<{
    promptId: string;
  }>;

freshStorageEachTest(["warn", "error", "info"]);
beforeEach(() => {
  calls.length = 0;
  for (const k of Object.keys(answers)) delete answers[k];
  blobs.clear();
  let n = 0;
  URL.createObjectURL = (b: Blob) => {
    const url = `blob:kelbo/${++n}`;
    blobs.set(url, b);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void blobs.delete(url);
});
afterEach(() => vi.unstubAllGlobals());

describe("a run's checks fail the node with the user's text", () => {
  const MODEL = { id: "seed-img", provider: "volc", mediaType: "image" };
  it.each([
    {
      name: "no key, started here: the settings open at the provider",
      models: [MODEL],
      keys: {},
      options: false,
      node: { params: { model: "seed-img" }, prompt: "猫" },
      error:
        "模型 seed-img 所属厂商尚未配置 API Key——已为你打开设置页并定位到该厂商，填好 Key 后重新生成即可",
      settings: "volc",
    },
    {
      name: "no key, a phone request: nothing opens",
      models: [MODEL],
      keys: {},
      options: true,
      node: { params: { model: "seed-img" }, prompt: "猫" },
      error: "模型 seed-img 所属厂商尚未配置 API Key——请在电脑端设置里填好 Key 后重新生成",
      settings: null,
    },
    {
      name: "a required value left empty, though it has a default",
      models: [{ ...MODEL, params: [{ key: "style", label: "风格", required: true, def: "x" }] }],
      keys: { volc: "k" },
      options: false,
      node: { params: { model: "seed-img" }, prompt: "猫" },
      error: "「风格」为必填项，请填写后再生成",
      settings: null,
    },
    {
      name: "a reference file moved away",
      models: [MODEL],
      keys: { volc: "k" },
      options: false,
      node: { params: { model: "seed-img", refImage: "assets/c/images/gone.png" }, prompt: "猫" },
      error: "参考图准备失败——项目素材读取失败，文件可能被移动或删除：assets/c/images/gone.png",
      settings: null,
    },
    {
      name: "a required reference kind with nothing of it",
      models: [{ ...MODEL, params: [{ key: "ref_image", required: true, maxCount: 2 }] }],
      keys: { volc: "k" },
      options: false,
      node: { params: { model: "seed-img" }, prompt: "猫" },
      error: "该模型需要参考图：请从画布图片节点连线或本地上传",
      settings: null,
    },
    {
      name: "@1 for a model without a marker format",
      models: [MODEL],
      keys: { volc: "k" },
      options: false,
      node: { params: { model: "seed-img" }, prompt: "把 @1 画成猫" },
      error:
        "当前模型不支持 @ 引用：请直接使用该模型的参考标记格式，或在后台为模型配置参考标记格式",
      settings: null,
    },
  ])("$name", async (c) => {
    const p = await page();
    p.rig.useModels(c.models as never);
    p.rig.giveKeys(c.keys as Record<string, string>);
    const before = [{ p: "assets/old.png", t: 1 }];
    const ids = p.load([
      p.fixture.node("image", "n", { ...c.node, output: ["assets/old.png"], artifacts: before }),
    ]);
    await p.store.getState().runNode("n", c.options ? ids : undefined);
    const n = p.nodeOf("n");
    expect([n.status, n.error, n.output, n.artifacts]).toEqual(["failed", c.error, null, before]);
    expect(p.store.getState().providerDeepLink).toBe(c.settings);
    expect(calls).toEqual([]);
  });

  it.each([
    ["the dispatcher's message", new Error("余额不足"), "余额不足"],
    ["no message", new Error(""), "生成失败"],
  ])("a dispatcher failure with %s, logged once as node.execute", async (_n, error, text) => {
    const p = await page();
    answers.image = async () => {
      throw error;
    };
    p.load([p.fixture.node("image", "n", { prompt: "猫" })]);
    await p.store.getState().runNode("n");
    expect(p.nodeOf("n")).toMatchObject({ status: "failed", error: text, output: null });
    const logs = JSON.parse(localStorage.getItem("kelbo_logs") ?? "[]");
    expect(logs.map((l: { source: string }) => l.source)).toEqual(["node.execute"]);
    expect(p.seam.runControllers.size).toBe(0);
  });

  it("a reference path that climbs out of the folder or is absolute is refused before any read", async () => {
    for (const bad of ["../secret.png", "/etc/passwd", "C:/x.png", "\\\\host\\share\\x.png"]) {
      const p = await page();
      p.load([p.fixture.node("video", "n", { prompt: "猫", params: { refVideos: [bad] } })]);
      p.shell.touched.length = 0;
      await p.store.getState().runNode("n");
      expect(p.nodeOf("n").error).toBe(`参考视频准备失败——素材路径不在项目目录内：${bad}`);
      expect(p.shell.fsCalls().filter((c) => c.startsWith("read_file"))).toEqual([]);
    }
  });

  it("without a project folder a project path names the missing folder", async () => {
    const p = await page();
    p.shell.answerDialogs(null);
    p.load(
      [p.fixture.node("audio", "n", { prompt: "旁白", params: { refAudio: "a.wav" } })],
      [],
      false,
    );
    await p.store.getState().runNode("n");
    expect(p.nodeOf("n").error).toBe(
      "参考音频准备失败——项目目录未设置（请重新保存项目到磁盘，或在 Kelbo 桌面应用里打开项目；浏览器预览模式读不了本地素材）",
    );
    expect(p.shell.dialogsShown).toHaveLength(1);
  });
});

describe("a version opened to look at", () => {
  it("runs nothing, through the store or straight: no folder asked for, no call, no change", async () => {
    const p = await page();
    const { runNode } = await import("./runNode");
    answers.image = async () => [];
    const { projectId } = p.load([p.fixture.node("image", "n", { prompt: "猫" })], [], false);
    p.store.setState({ viewOnlyProjects: { [projectId]: "real" } });
    const before = p.nodeOf("n");
    p.shell.touched.length = 0;
    await p.store.getState().runNode("n");
    await runNode(p.store as never, "n");
    expect(calls).toEqual([]);
    expect(p.shell.dialogsShown).toEqual([]);
    expect(p.shell.touched).toEqual([]);
    expect(p.nodeOf("n")).toBe(before);
    expect(p.store.getState().toast).toBe("这是另一端版本的只读查看：不能运行、修改或保存");
  });
});

describe("references", () => {
  it("upstream outputs in edge order replace the node's own; texts come from both", async () => {
    const p = await page();
    p.disk.put(`${DIR}/assets/c/images/a.png`, PNG);
    answers.image = async () => [];
    const { node, link } = p.fixture;
    p.load(
      [
        node("image", "up2", { output: "https://cdn.example/b.png" }),
        node("image", "up1", { output: ["assets/c/images/a.png", "assets/c/images/zz.png"] }),
        node("image", "empty"),
        node("text", "t1", { params: { text: "上游设定" } }),
        node("image", "n", {
          prompt: "合成",
          params: { refImages: ["own.png"], refTexts: ["自带文本", ""] },
        }),
      ],
      [link("up1", "n"), link("t1", "n"), link("empty", "n"), link("up2", "n")],
    );
    await p.store.getState().runNode("n");
    const [[, req]] = calls;
    const refImages = req.refImages as string[];
    expect(refImages).toHaveLength(2);
    expect(refImages[0]).toMatch(/^blob:/);
    expect(refImages[1]).toBe("https://cdn.example/b.png");
    expect(req.refImage).toBe(refImages[0]);
    expect(req.refTexts).toEqual(["上游设定", "自带文本"]);
    // the blob was the file's bytes, and it is gone once the run has ended
    expect(blobs.size).toBe(0);
    expect(p.shell.fsCalls()).toContain(`read_file ${DIR}/assets/c/images/a.png`);
  });

  it("the own references count when nothing upstream of the kind has an output", async () => {
    const p = await page();
    p.disk.put(`${DIR}/own.png`, PNG);
    let seen: Blob | undefined;
    answers.video = async (req) => {
      seen = blobs.get((req.refImages as string[])[0]);
      return ["https://v/1.mp4"];
    };
    p.shell.downloads.set(
      "https://v/1.mp4",
      new Uint8Array([0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70]),
    );
    const { node, link } = p.fixture;
    p.load(
      [
        node("image", "up"),
        node("video", "n", { prompt: "动起来", params: { refImages: ["own.png"] } }),
      ],
      [link("up", "n")],
    );
    await p.store.getState().runNode("n");
    expect(seen?.type).toBe("image/png");
    expect(new Uint8Array(await seen!.arrayBuffer())).toEqual(PNG);
  });
});

describe("landing", () => {
  it("an image list lands whole, every file under the canvas's images, artifacts sharing one time", async () => {
    const p = await page();
    answers.image = async () => ["https://g/1.png", "https://g/2.png"];
    p.shell.downloads.set("https://g/1.png", PNG);
    p.shell.downloads.set("https://g/2.png", PNG);
    const ids = p.load([
      p.fixture.node("image", "n", { prompt: "猫", artifacts: ["old.png"] as never }),
    ]);
    await p.store.getState().runNode("n");
    const n = p.nodeOf("n");
    expect(n.status).toBe("succeeded");
    expect(n.output).toEqual([
      `assets/${ids.canvasId}/images/n__n__0001.png`,
      `assets/${ids.canvasId}/images/n__n__0002.png`,
    ]);
    expect(n.artifacts[0]).toEqual({ p: "old.png", t: null });
    expect(n.artifacts.slice(1).map((a) => a.p)).toEqual(n.output);
    expect(new Set(n.artifacts.slice(1).map((a) => a.t)).size).toBe(1);
    expect(p.disk.isFile(`${DIR}/assets/${ids.canvasId}/images/n__n__0002.png`)).toBe(true);
  });

  it.each([
    ["succeeded", async () => ["https://g/1.png"]],
    [
      "failed",
      async () => {
        throw new Error("实例失联");
      },
    ],
  ])("a second copy's result after a run that %s is kept, never dropped", async (ended, answer) => {
    const p = await page();
    let late: ((l: { result: string[] }) => void) | undefined;
    answers.image = async (req) => {
      late = req.onLateResult as typeof late;
      return answer();
    };
    p.shell.downloads.set("https://g/1.png", PNG);
    p.shell.downloads.set("https://g/late.png", PNG);
    const ids = p.load([p.fixture.node("image", "n", { prompt: "猫" })]);
    await p.store.getState().runNode("n");
    expect(p.nodeOf("n").status).toBe(ended);
    const before = p.nodeOf("n").output;
    late!({ result: ["https://g/late.png"] });
    await vi.waitFor(() =>
      expect(p.nodeOf("n").artifacts).toHaveLength(ended === "failed" ? 1 : 2),
    );
    const kept = p.nodeOf("n").artifacts.at(-1)!.p;
    if (ended === "succeeded") {
      // beside the result that landed, named as the second copy; the output stays
      expect(kept).toMatch(
        new RegExp(`^assets/${ids.canvasId}/images/n（第二份）__n__\\d{4}\\.png$`),
      );
      expect(p.nodeOf("n").output).toEqual(before);
      // the history says which entry the second run brought
      expect(p.nodeOf("n").artifacts.map((a) => a.second === true)).toEqual([false, true]);
    } else {
      // the run had nothing: the copy is its result
      expect(p.nodeOf("n")).toMatchObject({ status: "succeeded", output: [kept] });
      expect(p.nodeOf("n").artifacts[0].second).toBeUndefined();
    }
    expect(p.disk.isFile(`${DIR}/${kept}`)).toBe(true);
  });

  it("a video keeps its first entry as output and all three as artifacts", async () => {
    const p = await page();
    answers.video = async () => ["https://v/1.mp4", "https://v/2.mp4", "https://v/3.mp4"];
    p.load([p.fixture.node("video", "n", { prompt: "跑" })]);
    await p.store.getState().runNode("n");
    const n = p.nodeOf("n");
    // downloads fail in this shell: the URLs land themselves
    expect(n.output).toBe("https://v/1.mp4");
    expect(n.artifacts.map((a) => a.p)).toEqual([
      "https://v/1.mp4",
      "https://v/2.mp4",
      "https://v/3.mp4",
    ]);
    expect(new Set(n.artifacts.map((a) => a.t)).size).toBe(1);
  });

  it("text lands in params.text and a .md file its textFile points at; a failed write keeps the text", async () => {
    const p = await page();
    answers.text = async () => "第一章";
    const ids = p.load(
      [
        p.fixture.node("text", "up", { prompt: "设定" }),
        p.fixture.node("text", "n", { prompt: "写", params: { textFile: "old.md" } }),
      ],
      [p.fixture.link("up", "n")],
    );
    await p.store.getState().runNode("n");
    const file = `assets/${ids.canvasId}/docs/n__n__0001.md`;
    expect(calls[0][1].prompt).toBe("设定\n\n写");
    expect(p.nodeOf("n")).toMatchObject({
      status: "succeeded",
      output: "第一章",
      params: { text: "第一章", textFile: file },
      artifacts: [],
    });
    expect(p.disk.text(`${DIR}/${file}`)).toBe("第一章");

    p.shell.failNext("write_text_file");
    answers.text = async () => "第二章";
    await p.store.getState().runNode("n");
    expect(p.nodeOf("n").params).toMatchObject({ text: "第二章", textFile: file });
  });

  it("lands in its own canvas after a switch of canvas and of project", async () => {
    const p = await page();
    let release!: (v: string[]) => void;
    answers.image = () => new Promise((ok) => (release = ok));
    const ids = p.load([p.fixture.node("image", "n", { prompt: "猫" })], [], false);
    const run = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    p.store.getState().switchCanvas(ids.otherCanvasId);
    p.store.setState((s) => ({
      projects: [...s.projects, { ...s.projects[0], id: "p2", canvases: [] }],
      activeProjectId: "p2",
    }));
    release(["https://g/x.png"]);
    await run;
    expect(p.nodeOf("n", ids.canvasId, ids.projectId)).toMatchObject({
      status: "succeeded",
      output: ["https://g/x.png"],
    });
  });
});

describe("one run per node, and stop", () => {
  it("a second start joins the first: one dispatch, one set of results", async () => {
    const p = await page();
    let release!: (v: string[]) => void;
    answers.image = () => new Promise((ok) => (release = ok));
    p.load([p.fixture.node("image", "n", { prompt: "猫" })], [], false);
    const first = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    let secondDone = false;
    const second = p.store
      .getState()
      .runNode("n")
      .then(() => (secondDone = true));
    await Promise.resolve();
    expect(secondDone).toBe(false);
    release(["https://g/1.png"]);
    await Promise.all([first, second]);
    expect(calls).toHaveLength(1);
    expect(p.nodeOf("n").artifacts).toHaveLength(1);
    expect(p.seam.runControllers.size).toBe(0);
  });

  it("stop leaves the node idle with nothing landed, and its recorded task removed", async () => {
    const p = await page();
    answers.image = (req) =>
      new Promise((_ok, fail) => {
        (req.onWorkflowSubmitted as (t: object) => void)({
          promptId: "p-1",
          baseUrl: "http://127.0.0.1:1",
          name: "wf",
        });
        (req.signal as AbortSignal).addEventListener("abort", () =>
          fail(Object.assign(new Error("已停止"), { name: "AbortError" })),
        );
      });
    p.load([p.fixture.node("image", "n", { prompt: "猫" })]);
    const run = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(tasksOn(p.disk).map((t) => t.promptId)).toEqual(["p-1"]));
    p.store.getState().stopNode("n");
    await run;
    expect(p.nodeOf("n")).toMatchObject({ status: "idle", error: null, output: null });
    expect(tasksOn(p.disk)).toEqual([]);
    expect(localStorage.getItem("kelbo_logs")).toBeNull();
  });

  it("every submitted prompt is recorded; a dropped one goes at once, the rest at the end", async () => {
    const p = await page();
    let release!: (v: string[]) => void;
    const seen: string[][] = [];
    answers.image = (req) => {
      const submit = req.onWorkflowSubmitted as (t: object) => void;
      const drop = req.onWorkflowDropped as (t: object) => void;
      submit({ promptId: "a-1", baseUrl: "http://a", name: "A" });
      drop({ promptId: "a-1", baseUrl: "http://a" });
      submit({ promptId: "b-1", baseUrl: "http://b", name: "B" });
      return new Promise((ok) => (release = ok));
    };
    const ids = p.load([p.fixture.node("image", "n", { prompt: "猫", params: { model: "" } })]);
    const run = p.store.getState().runNode("n");
    await vi.waitFor(() => {
      seen.push(tasksOn(p.disk).map((t) => t.promptId));
      expect(seen.at(-1)).toEqual(["b-1"]);
    });
    expect(JSON.parse(p.disk.text(`${DIR}/pending-tasks.json`)!).tasks[0]).toEqual({
      projectId: ids.projectId,
      canvasId: ids.canvasId,
      nodeId: "n",
      promptId: "b-1",
      baseUrl: "http://b",
      name: "B",
      wantText: false,
      model: "",
      startedAt: expect.any(Number),
    });
    release([]);
    await run;
    expect(tasksOn(p.disk)).toEqual([]);
  });

  it("reports become the node's run record, queue position and submitted values", async () => {
    const p = await page();
    let release!: (v: string[]) => void;
    let reports!: Record<string, (v: unknown) => void>;
    answers.image = (req) => {
      const r = (reports = req as Record<string, (v: unknown) => void>);
      r.onInfo({ phase: "probing", instanceName: "A", attempt: 1 });
      r.onInfo({ phase: "switching", error: "down" });
      r.onInfo({ phase: "switching" });
      r.onQueue(2);
      r.onSubmitParams([
        ["prompt", "猫"],
        ["image", "data:image/png;base64," + "A".repeat(100)],
        ["cfg", { a: 1 }],
      ]);
      return new Promise((ok) => (release = ok));
    };
    p.load([p.fixture.node("image", "n", { prompt: "猫" })], [], false);
    const run = p.store.getState().runNode("n");
    await vi.waitFor(() => expect(p.nodeOf("n").queuePosition).toBe(2));
    const n = p.nodeOf("n");
    // The same position again changes nothing: the node object stays the one the card drew.
    reports.onQueue(2);
    expect(p.nodeOf("n")).toBe(n);
    expect(n.runInfo).toMatchObject({
      phase: "switching",
      instanceName: "A",
      attempt: 1,
      error: "down",
      switches: 2,
    });
    const long = "data:image/png;base64," + "A".repeat(100);
    expect(n.submitRecord?.values).toEqual([
      ["prompt", "猫"],
      ["image", long.slice(0, 48) + `…（共 ${long.length} 字符，已截断）`],
      ["cfg", '{"a":1}'],
    ]);
    release([]);
    await run;
    expect(p.nodeOf("n").queuePosition).toBeNull();
  });
});
