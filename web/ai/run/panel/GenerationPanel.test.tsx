// The media and text panels mounted alone, on the real store and catalogue, each test on a
// fresh module graph in its run mode. The dispatchers are stood in as in the run's own tests,
// so a real run shows exactly which references it hands over.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryDisk } from "../../../tests/support/memoryDisk";
import { desktopPage, freshStorageEachTest } from "../../../tests/support/storageModes";
import { link, node } from "../../../tests/support/canvasFixture";
import type { CanvasEdge, CanvasNode } from "../../../canvas/model/records";
import type { PreviewTarget } from "./types";

const { calls, remote } = vi.hoisted(() => ({
  calls: [] as Array<[string, Record<string, unknown>]>,
  remote: [] as string[],
}));
const stand = (name: string) => async (req: Record<string, unknown>) => {
  calls.push([name, req]);
  return name === "text" ? "正文" : [];
};
vi.mock("../../adapters/imageGenerate", () => ({ generateImage: stand("image") }));
vi.mock("../../adapters/videoGenerate", () => ({ generateVideo: stand("video") }));
vi.mock("../../adapters/audioGenerate", () => ({ generateAudio: stand("audio") }));
vi.mock("../../adapters/textGenerate", () => ({ generateText: stand("text") }));
vi.mock("../../adapters/workflowAdapters", () => ({ runToolWorkflow: stand("tool") }));
vi.mock(import("../../../canvas/remoteRun"), async (original) => ({
  ...(await original()),
  runRemoteNode: async (id: string) => void remote.push(`remote run ${id}`),
  stopRemoteNode: (id: string) => void remote.push(`remote stop ${id}`),
}));

const DIR = "/home/user/Kelbo/项目";
const IMG3 = {
  id: "img3",
  provider: "volc",
  mediaType: "image",
  params: [{ key: "ref_image", maxCount: 3 }],
};
const PLAIN = { id: "plain", provider: "volc", mediaType: "image" };
const TTS = {
  id: "IndexTTS-2",
  provider: "volc",
  mediaType: "audio",
  params: [{ key: "ref_audio", maxCount: 1 }],
};

const PRICED = {
  id: "priced",
  provider: "volc",
  mediaType: "image",
  params: [{ key: "count", def: 2 }],
  pricing: { price: 0.5, unit: "image" },
};
const NOTED = {
  id: "noted",
  provider: "volc",
  mediaType: "image",
  params: [{ key: "seed" }],
  pricing: { note: "按秒计费，以平台账单为准" },
};

type Mode = "desktop" | "browser";

async function page(mode: Mode = "browser", disk = new MemoryDisk()) {
  let shell: ReturnType<typeof desktopPage> | null = null;
  if (mode === "desktop") {
    disk.mkdirp(DIR);
    shell = desktopPage({ disk });
  } else {
    vi.resetModules();
    delete window.__KELBO_IPC__;
    delete window.__KELBO_REMOTE_DATA__;
  }
  const { useAppStore } = await import("../../../canvas/model/appStore");
  const fixture = await import("../../../tests/support/canvasFixture");
  const rig = await import("../../../tests/fakes/proxy/hostedRig");
  (await import("../install")).installRun();
  const { GenerationPanel, TextGenerationPanel } = await import("./index");
  rig.useModels([IMG3, PLAIN, TTS, PRICED, NOTED] as never);
  rig.giveKeys({ volc: "k" });
  const previews: PreviewTarget[] = [];
  const nodeOf = (id: string) =>
    useAppStore
      .getState()
      .getActiveCanvas()!
      .nodes.find((n) => n.id === id)!;
  const edges = () =>
    useAppStore
      .getState()
      .getActiveCanvas()!
      .edges.map((e) => e.id);
  const load = (nodes: CanvasNode[], links: CanvasEdge[] = [], withDir = false) => {
    const ids = fixture.loadCanvas({ nodes, edges: links });
    if (withDir) useAppStore.setState({ projectDirs: { [ids.projectId]: DIR } });
    return ids;
  };
  // The panel re-renders with the node as the card would hand it, whenever the store changes.
  function Host({ id }: { id: string }) {
    const node = useAppStore((s) => s.getActiveCanvas()?.nodes.find((n) => n.id === id));
    if (!node) return null;
    const Panel = node.type === "text" ? TextGenerationPanel : GenerationPanel;
    return (
      <Panel
        node={node}
        expanded={false}
        onToggleExpand={() => {}}
        onPreview={(t) => void previews.push(t)}
      />
    );
  }
  const mount = (id = "n") => render(<Host id={id} />);
  return { shell, disk, store: useAppStore, fixture, load, nodeOf, edges, mount, previews };
}

const slots = (c: HTMLElement, sel = ".gs-ref-slot") =>
  Array.from(c.querySelectorAll<HTMLElement>(sel)).map((el) => ({
    up: el.dataset.refUp === "1",
    filled: el.classList.contains("has-img"),
    unsent: el.classList.contains("unsent"),
    title: el.title,
  }));

freshStorageEachTest(["warn", "info", "error"]);
beforeEach(() => {
  calls.length = 0;
  remote.length = 0;
});
afterEach(() => {
  cleanup();
  delete window.__KELBO_REMOTE_DATA__;
});

describe("the reference strip", () => {
  it.each([
    {
      name: "three allowed, one upstream and three own: the upstream slot and two own, no add slot",
      model: "img3",
      own: ["assets/c/images/a.png", "assets/c/images/b.png", "assets/c/images/c.png"],
      upstream: true,
      want: [
        {
          up: true,
          filled: true,
          unsent: false,
          title: "参考图来自上游连线（up，点击放大，长按拖动排序）",
        },
        {
          up: false,
          filled: true,
          unsent: true,
          title: "参考图 1：上游已连接参考图，本次生成不会发送这张自有参考图",
        },
        {
          up: false,
          filled: true,
          unsent: true,
          title: "参考图 2：上游已连接参考图，本次生成不会发送这张自有参考图",
        },
      ],
    },
    {
      name: "own references alone are sent and leave room for more",
      model: "img3",
      own: ["assets/c/images/a.png"],
      upstream: false,
      want: [
        { up: false, filled: true, unsent: false, title: "参考图 1（点击放大，长按拖动排序）" },
        { up: false, filled: false, unsent: false, title: "添加参考图（最多 3 张）" },
      ],
    },
  ])("$name", async (c) => {
    const p = await page();
    const { node, link } = p.fixture;
    p.load(
      [
        node("image", "up", { output: ["https://cdn.example/u.png"] }),
        node("text", "t", { params: { text: "设定" } }),
        node("image", "n", { params: { model: c.model, refImages: c.own } }),
      ],
      c.upstream ? [link("t", "n"), link("up", "n")] : [link("t", "n")],
    );
    const { container } = p.mount();
    expect(slots(container)).toEqual(c.want);
  });

  it("a model without reference capability shows no strip: the top bar holds help and expand", async () => {
    const p = await page();
    p.load([p.fixture.node("image", "n", { params: { model: "plain", refImages: ["a.png"] } })]);
    const { container } = p.mount();
    expect(container.querySelector(".gs-ref-scroller")).toBeNull();
    expect(container.querySelector(".gs-topbar-divider")).toBeNull();
    const bar = container.querySelector(".gs-topbar")!;
    expect(Array.from(bar.querySelectorAll("button")).map((b) => b.title)).toEqual([
      "帮助",
      "放大编辑",
    ]);
    expect(bar.querySelectorAll("input.gs-hidden-file")).toHaveLength(3);
  });

  it("the clear buttons cut the upstream edge and drop the own reference, keeping the single field", async () => {
    const p = await page();
    const { node, link } = p.fixture;
    p.load(
      [
        node("image", "up", { output: "https://cdn.example/u.png" }),
        node("image", "n", {
          params: { model: "img3", refImages: ["a.png", "b.png"], refImage: "a.png" },
        }),
      ],
      [link("up", "n")],
    );
    p.mount();
    fireEvent.click(screen.getAllByTitle("删除参考图")[0]);
    expect(p.nodeOf("n").params).toMatchObject({ refImages: ["b.png"], refImage: "b.png" });
    fireEvent.click(screen.getByTitle("断开上游参考图连线"));
    expect(p.edges()).toEqual([]);
  });

  it("the add menu starts a pick from the asset library or from the canvas", async () => {
    const p = await page();
    p.load([p.fixture.node("image", "n", { params: { model: "img3" } })]);
    p.mount();
    fireEvent.click(screen.getByTitle("添加参考图（最多 3 张）"));
    fireEvent.click(screen.getByText("从资产库添加"));
    expect(p.store.getState()).toMatchObject({
      refPick: { mode: "asset", nodeId: "n", kind: "image" },
      assetPanelOpen: true,
    });
    expect(screen.queryByText("从画布选择")).toBeNull();
    fireEvent.click(screen.getByTitle("添加参考图（最多 3 张）"));
    fireEvent.click(screen.getByText("从画布选择"));
    expect(p.store.getState().refPick).toEqual({ mode: "canvas", nodeId: "n", kind: "image" });
  });
});

describe("uploading an own reference", () => {
  const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7, 7]);
  const file = () => new File([PNG], "猫.png", { type: "image/png" });
  const choose = (c: HTMLElement, f: File) =>
    fireEvent.change(c.querySelector('input.gs-hidden-file[data-kind="image"]')!, {
      target: { files: [f] },
    });

  it("on the desktop with a project folder it is stored as an asset and named by its project path", async () => {
    const p = await page("desktop");
    const ids = p.load(
      [p.fixture.node("image", "n", { params: { model: "img3", refImages: ["old.png"] } })],
      [],
      true,
    );
    const { container } = p.mount();
    choose(container, file());
    await waitFor(() => expect(p.nodeOf("n").params.refImages).toHaveLength(2));
    const [, path] = p.nodeOf("n").params.refImages as string[];
    expect(path).toMatch(new RegExp(`^assets/${ids.canvasId}/images/[^/]+\\.png$`));
    expect(p.disk.read(`${DIR}/${path}`)).toEqual(PNG);
    expect(p.nodeOf("n").params.refImage).toBe("old.png");
  });

  it("in a browser it travels as a data URL", async () => {
    const p = await page("browser");
    p.load([p.fixture.node("image", "n", { params: { model: "img3" } })]);
    const { container } = p.mount();
    choose(container, file());
    await waitFor(() => expect(p.nodeOf("n").params.refImage).toMatch(/^data:image\/png;base64,/));
    expect(p.nodeOf("n").params.refImages).toEqual([p.nodeOf("n").params.refImage]);
  });

  it("a file that cannot be read leaves the node as it was and says so on the console", async () => {
    const p = await page("desktop");
    p.load(
      [p.fixture.node("image", "n", { params: { model: "img3", refImages: ["old.png"] } })],
      [],
      true,
    );
    const { container } = p.mount();
    const bad = file();
    bad.arrayBuffer = () => Promise.reject(new Error("gone"));
    const before = p.nodeOf("n").params;
    choose(container, bad);
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith("[ref-image] 参考图上传失败：", expect.any(Error)),
    );
    expect(p.nodeOf("n").params).toBe(before);
  });
});

describe("the send button", () => {
  const TASK = { taskId: "rh-1", provider: "runninghub", at: 1 };
  it.each([
    {
      name: "idle: runs",
      node: {},
      task: false,
      phone: false,
      did: "run",
      title: "生成",
      stop: false,
    },
    {
      name: "running: stops",
      node: { status: "running" },
      task: false,
      phone: false,
      did: "stop",
      title: "停止",
      stop: true,
    },
    {
      name: "a RunningHub task: cancels it",
      node: { status: "running" },
      task: true,
      phone: false,
      did: "cancel",
      title: "取消 RunningHub 任务（真实取消云端任务）",
      stop: true,
    },
    {
      name: "phone, idle: the desktop runs it",
      node: {},
      task: false,
      phone: true,
      did: "remote run",
      title: "生成",
      stop: false,
    },
    {
      name: "phone, running: the desktop stops it",
      node: { status: "running" },
      task: true,
      phone: true,
      did: "remote stop",
      title: "取消 RunningHub 任务（真实取消云端任务）",
      stop: true,
    },
  ])("$name", async (c) => {
    const p = await page();
    p.load([p.fixture.node("image", "n", { params: { model: "img3" }, ...c.node } as never)]);
    const did: string[] = [];
    p.store.setState({
      runNode: async (id: string) => void did.push(`run ${id}`),
      stopNode: (id: string) => void did.push(`stop ${id}`),
      cancelNodeTask: (id: string) => void did.push(`cancel ${id}`),
      nodeTaskMap: c.task ? { [`${p.store.getState().activeProjectId}/n`]: TASK } : {},
    });
    p.mount();
    const send = document.querySelector<HTMLButtonElement>(".gs-send")!;
    expect([send.title, send.classList.contains("stop")]).toEqual([c.title, c.stop]);
    if (c.phone) window.__KELBO_REMOTE_DATA__ = { fetch: async () => new Response("{}") };
    fireEvent.click(send);
    expect([...did, ...remote]).toEqual([`${c.did} n`]);
  });

  it.each([
    { name: "only a text node upstream: refused before any request", audio: false, failed: true },
    { name: "an audio node upstream: the run starts", audio: true, failed: false },
  ])("IndexTTS, $name", async (c) => {
    const p = await page();
    const { node, link } = p.fixture;
    p.load(
      [
        node("text", "t", { params: { text: "台词来源" } }),
        node("audio", "voice", { output: "https://cdn.example/v.wav" }),
        node("audio", "n", { prompt: "你好", params: { model: "IndexTTS-2" } }),
      ],
      c.audio ? [link("t", "n"), link("voice", "n")] : [link("t", "n")],
    );
    p.mount();
    fireEvent.click(document.querySelector(".gs-send")!);
    if (c.failed) {
      expect(p.nodeOf("n")).toMatchObject({
        status: "failed",
        error: "请先提供参考音频（音色来源）：点击顶栏 + 上传本地音频，或从音频节点连线接入",
      });
      await act(async () => {});
      expect(calls).toEqual([]);
    } else {
      await waitFor(() => expect(calls.map(([k]) => k)).toEqual(["audio"]));
      expect(calls[0][1].params).toMatchObject({ refAudios: ["https://cdn.example/v.wav"] });
    }
  });

  it.each(["image", "text"])(
    "a %s node of a version opened to look at: send and fields off, the reason as their tooltip",
    async (type) => {
      const p = await page();
      const { projectId } = p.load([
        p.fixture.node(type, "n", {
          prompt: "原文",
          params: { model: type === "text" ? "plain" : "img3" },
        }),
      ]);
      p.store.setState({ viewOnlyProjects: { [projectId]: "real" } });
      p.mount();
      const reason = "这是另一端版本的只读查看：不能运行、修改或保存";
      const send = document.querySelector<HTMLButtonElement>(".gs-send")!;
      expect([send.disabled, send.title]).toEqual([true, reason]);
      fireEvent.click(send);
      const field = document.querySelector<HTMLElement>(
        type === "text" ? "textarea.gs-prompt" : ".gs-prompt-ce",
      )!;
      expect(field.title).toBe(reason);
      if (type === "text") expect((field as HTMLTextAreaElement).readOnly).toBe(true);
      else expect(field.getAttribute("contenteditable")).toBe("false");
      await act(async () => {});
      expect(calls).toEqual([]);
      expect(p.nodeOf("n").status).not.toBe("running");
    },
  );

  it("the text panel runs, stops, and on the phone asks the desktop", async () => {
    const p = await page();
    p.load([p.fixture.node("text", "n", { params: { model: "plain" } })]);
    const did: string[] = [];
    p.store.setState({
      runNode: async (id: string) => void did.push(`run ${id}`),
      stopNode: (id: string) => void did.push(`stop ${id}`),
    });
    p.mount();
    const send = () => document.querySelector<HTMLButtonElement>(".gs-send")!;
    fireEvent.click(send());
    act(() => p.store.getState().updateNode("n", { status: "running" }));
    expect(send().title).toBe("停止");
    fireEvent.click(send());
    window.__KELBO_REMOTE_DATA__ = { fetch: async () => new Response("{}") };
    fireEvent.click(send());
    expect([...did, ...remote]).toEqual(["run n", "stop n", "remote stop n"]);
  });
});

describe("reordering by a long press", () => {
  const SLOT = { width: 40, height: 40, left: 0, top: 0, right: 40, bottom: 40, x: 0, y: 0 };
  async function strip(nodes: CanvasNode[], links: CanvasEdge[]) {
    const p = await page();
    p.load(nodes, links);
    const view = p.mount();
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      ...SLOT,
      toJSON: () => SLOT,
    } as DOMRect);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const filled = (up: boolean) =>
      Array.from(
        view.container.querySelectorAll<HTMLElement>(
          up ? '.gs-ref-slot[data-ref-up="1"]' : ".gs-ref-slot.has-img:not([data-ref-up])",
        ),
      );
    // Press, hold for `hold` ms, move by dx, release, and the click the release brings.
    const press = (el: HTMLElement, hold: number, dx = 0) => {
      fireEvent.pointerDown(el, { button: 0, clientX: 200, clientY: 10 });
      act(() => void vi.advanceTimersByTime(hold));
      const lifted = !!document.querySelector(".gs-ref-ghost");
      const cursor = document.body.style.cursor;
      fireEvent.pointerMove(window, { clientX: 200 + dx, clientY: 14 });
      fireEvent.pointerUp(window, { button: 0, clientX: 200 + dx, clientY: 14 });
      fireEvent.click(el);
      return { lifted, cursor };
    };
    return { ...p, filled, press };
  }

  it("moving the second upstream image first reorders the edges, and the next run sends it first", async () => {
    const s = await strip(
      [
        node("image", "up1", { output: "https://cdn.example/1.png" }),
        node("image", "gap"),
        node("image", "up2", { output: ["https://cdn.example/2.png"] }),
        node("image", "n", { prompt: "合成", params: { model: "img3" } }),
      ],
      [link("up1", "n"), link("gap", "n"), link("up2", "n")],
    );
    const drag = s.press(s.filled(true)[1], 250, -44);
    expect(drag).toEqual({ lifted: true, cursor: "grabbing" });
    expect(document.body.style.cursor).toBe("");
    expect(s.previews).toEqual([]);
    expect(s.edges()).toEqual(["up2>n", "up1>n", "gap>n"]);
    expect(s.filled(true).map((el) => el.title)).toEqual([
      "参考图来自上游连线（up2，点击放大，长按拖动排序）",
      "参考图来自上游连线（up1，点击放大，长按拖动排序）",
    ]);
    vi.useRealTimers();
    await s.store.getState().runNode("n");
    expect(calls.map(([k, req]) => [k, req.refImages])).toEqual([
      ["image", ["https://cdn.example/2.png", "https://cdn.example/1.png"]],
    ]);
  });

  it("a press shorter than 250 ms opens the preview and moves nothing", async () => {
    const s = await strip(
      [
        node("image", "up1", { output: "https://cdn.example/1.png" }),
        node("image", "up2", { output: "https://cdn.example/2.png" }),
        node("image", "n", { params: { model: "img3" } }),
      ],
      [link("up1", "n"), link("up2", "n")],
    );
    expect(s.press(s.filled(true)[1], 249, -44).lifted).toBe(false);
    expect(s.edges()).toEqual(["up1>n", "up2>n"]);
    expect(s.previews).toEqual([
      { path: "https://cdn.example/2.png", title: "上游参考图", type: "image" },
    ]);
  });

  it.each([
    {
      name: "the third one slot left",
      from: 2,
      dx: -40,
      want: ["a.png", "c.png", "b.png"],
      single: "a.png",
    },
    {
      name: "the third two slots left",
      from: 2,
      dx: -90,
      want: ["c.png", "a.png", "b.png"],
      single: "c.png",
    },
    {
      name: "the first far right stops at the end",
      from: 0,
      dx: 900,
      want: ["b.png", "c.png", "a.png"],
      single: "b.png",
    },
    {
      name: "less than half a slot stays",
      from: 1,
      dx: 21,
      want: ["a.png", "b.png", "c.png"],
      single: undefined,
    },
  ])("own references: $name", async (c) => {
    const s = await strip(
      [node("image", "n", { params: { model: "img3", refImages: ["a.png", "b.png", "c.png"] } })],
      [],
    );
    s.press(s.filled(false)[c.from], 300, c.dx);
    const { refImages, refImage } = s.nodeOf("n").params;
    expect([refImages, refImage]).toEqual([c.want, c.single]);
    expect(s.previews).toEqual([]);
  });
});

describe("numbered references follow what the run sends", () => {
  it.each([
    {
      name: "a text node upstream gives no number; the own image is sent and named by its file",
      type: "image",
      params: { refImages: ["assets/c/images/%E7%8C%AB.png"] },
      from: ["t"],
      want: [{ kind: "image", n: 1, perType: 1, src: "assets/c/images/%E7%8C%AB.png", name: "猫" }],
    },
    {
      name: "upstream images replace the own ones; kinds count on in image, video, audio order",
      type: "video",
      params: { refImages: ["own.png"], refVideos: ["clip.mp4"] },
      from: ["t", "voice", "pic"],
      want: [
        { kind: "image", n: 1, perType: 1, src: "https://cdn.example/p.png", name: "pic" },
        { kind: "video", n: 2, perType: 1, src: "clip.mp4", name: "clip" },
        { kind: "audio", n: 3, perType: 1, src: "https://cdn.example/v.wav", name: "voice" },
      ],
    },
  ])("$name", async (c) => {
    const p = await page();
    const { node, link } = p.fixture;
    p.load(
      [
        node("text", "t", { params: { text: "设定" } }),
        node("audio", "voice", { output: "https://cdn.example/v.wav" }),
        node("image", "pic", { output: ["https://cdn.example/p.png"] }),
        node(c.type, "n", { params: c.params }),
      ],
      c.from.map((id) => link(id, "n")),
    );
    const { panelRefs } = await import("./panelModel");
    expect(panelRefs(p.store.getState().getActiveCanvas()!, p.nodeOf("n"))).toEqual(c.want);
  });
});

describe("the text panel's prompt", () => {
  it("writes each change, nothing while a composition is open, and the composed text once at its end", async () => {
    const p = await page();
    p.load([p.fixture.node("text", "n", { prompt: "旧", params: { model: "plain" } })]);
    p.mount();
    const area = document.querySelector<HTMLTextAreaElement>("textarea.gs-prompt")!;
    expect([area.value, area.placeholder, area.rows]).toEqual([
      "旧",
      "输入提示词，描述你想生成的正文…",
      3,
    ]);
    fireEvent.change(area, { target: { value: "写" } });
    expect(p.nodeOf("n").prompt).toBe("写");
    fireEvent.compositionStart(area);
    fireEvent.change(area, { target: { value: "写x" } });
    act(() => p.store.getState().updateNode("n", { prompt: "别处" }));
    expect([p.nodeOf("n").prompt, area.value]).toEqual(["别处", "写x"]);
    fireEvent.change(area, { target: { value: "写字" } });
    fireEvent.compositionEnd(area);
    expect([p.nodeOf("n").prompt, area.value]).toEqual(["写字", "写字"]);
    act(() => p.store.getState().updateNode("n", { prompt: "撤销后" }));
    expect(area.value).toBe("撤销后");
    expect(document.querySelector(".gs-ref-scroller, .gs-params-btn, .gs-skill-btn")).toBeNull();
  });
});

describe("the cost element", () => {
  it("an exact estimate is shown as is, with the default tip", async () => {
    const p = await page();
    p.load([p.fixture.node("image", "n", { params: { model: "priced" } })]);
    p.mount();
    const cost = document.querySelector<HTMLElement>(".gs-cost")!;
    expect([cost.tagName, cost.className, cost.title]).toEqual([
      "SPAN",
      "gs-cost exact",
      "按当前参数估算，以平台账单为准",
    ]);
    // two pictures by default, at ¥0.5 each
    expect(cost.textContent).toBe("约 ¥1.00");
  });

  it("otherwise a price button whose pop stays inside the window above the button", async () => {
    const p = await page();
    p.load([p.fixture.node("image", "n", { params: { model: "noted" } })]);
    p.mount();
    const button = screen.getByText("价格");
    expect(button.title).toBe("按秒计费，以平台账单为准");
    vi.spyOn(button, "getBoundingClientRect").mockReturnValue({ left: 2000, top: 500 } as DOMRect);
    fireEvent.click(button);
    const pop = document.body.querySelector<HTMLElement>(":scope > .gs-cost-pop")!;
    expect([pop.textContent, pop.style.left, pop.style.bottom]).toEqual([
      "按秒计费，以平台账单为准",
      `${window.innerWidth - 268}px`,
      `${window.innerHeight - 500 + 8}px`,
    ]);
    fireEvent.click(document.body.querySelector(":scope > .gs-pop-backdrop")!);
    expect(document.querySelector(".gs-cost-pop")).toBeNull();
  });

  it("no model, no price", async () => {
    const p = await page();
    p.load([p.fixture.node("image", "n")]);
    p.mount();
    expect(document.querySelector(".gs-cost")).toBeNull();
    const params = document.querySelector<HTMLButtonElement>(".gs-params-btn")!;
    expect([params.disabled, params.title]).toEqual([true, "请先选择模型"]);
  });
});

describe("the row's skill and parameter buttons", () => {
  it("the skill button waits for an installed skill card, then opens the picker and shows it open", async () => {
    const p = await page();
    p.load([p.fixture.node("image", "n", { params: { model: "img3" } })]);
    p.mount();
    const skill = () => document.querySelector<HTMLButtonElement>(".gs-skill-btn")!;
    expect([skill().disabled, skill().title]).toEqual([
      true,
      "还没有已安装的技能卡，去插件市场看看",
    ]);
    const { usePluginStore } = await import("../../pluginStore");
    act(() =>
      usePluginStore.setState({
        installed: {
          k1: { pluginId: "k1", name: "分镜", capabilities: ["knowledge"], appliesTo: [] },
        },
      }),
    );
    expect([skill().disabled, skill().title]).toEqual([
      false,
      "插入技能卡（也可以直接在提示词里打 /）",
    ]);
    fireEvent.click(skill());
    expect(document.querySelector(".gs-skill-pick")?.textContent).toContain("/分镜");
    expect(skill().classList.contains("open")).toBe(true);
  });

  it("the parameter button opens the popover over a backdrop that closes it", async () => {
    const p = await page();
    p.load([p.fixture.node("image", "n", { params: { model: "priced" } })]);
    p.mount();
    const btn = document.querySelector<HTMLButtonElement>(".gs-params-btn")!;
    expect([btn.disabled, btn.title, btn.textContent]).toEqual([false, "生成参数设置", "参数修改"]);
    fireEvent.click(btn);
    expect(btn.classList.contains("open")).toBe(true);
    expect(document.querySelector('.gs-params-pop [data-param="count"]')).not.toBeNull();
    fireEvent.click(document.querySelector(".gs-params-wrap > .gs-pop-backdrop")!);
    expect(document.querySelector(".gs-params-pop")).toBeNull();
  });
});

describe("the prompt editor in the panel", () => {
  it("draws the node's prompt with the panel's numbers, and a chip click opens that reference", async () => {
    const p = await page();
    p.load(
      [
        node("text", "t", { params: { text: "设定" } }),
        node("image", "up", { output: ["https://cdn.example/u.png"] }),
        node("image", "n", { prompt: "把@1画成猫", params: { model: "img3" } }),
      ],
      [link("t", "n"), link("up", "n")],
    );
    const { container } = p.mount();
    const chip = container.querySelector<HTMLElement>('.gs-prompt-ce .gs-chip[data-token="@1"]')!;
    expect(chip.classList.contains("miss")).toBe(false);
    fireEvent.click(chip);
    expect(p.previews).toEqual([{ path: "https://cdn.example/u.png", title: "up", type: "image" }]);
  });
});
