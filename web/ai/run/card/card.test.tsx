// The generation card with the real store, drawn the way the canvas view draws it (one card per
// store node, inside a canvas zone with its pop-up layer); the memory figure against the ComfyUI
// fake on 127.0.0.1.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { Profiler } from "react";
import { ReactFlowProvider, type NodeProps } from "@xyflow/react";
import { createAppState, useAppStore } from "../../../canvas/model/appStore";
import { activeCanvas } from "../../../canvas/model/canvasChange";
import { makeNode, makeProject, type CanvasNode } from "../../../canvas/model/records";
import type { FlowNode } from "../../../canvas/view/flowMapping";
import { startComfyFake, type ComfyFake } from "../../../tests/fakes/comfyFake";
import { installMemoryStorage } from "../../../tests/fakes/comfyRig";
import { FlowStores, panAndZoom, paneReady } from "../../../tests/support/flowViewport";
import { useModels } from "../../../tests/fakes/proxy/hostedRig";
import { mergeRunInfo } from "../runState";
import { GenerationNodeCard } from "./GenerationNodeCard";
import { MEMORY_POLL_MS } from "./useMemoryFigure";
import { textBlocks } from "./TextPreview";

// The panel's inside belongs to the panel; here it only shows which panel the card hosts and
// hands the card's callbacks to the test. It and the real toolbar count how often they are drawn.
const drawn = vi.hoisted(() => ({ panel: 0, toolbar: 0 }));
vi.mock(import("../panel"), () => {
  const Stub =
    (kind: string) =>
    (p: {
      node: CanvasNode;
      expanded: boolean;
      onToggleExpand: () => void;
      onPreview: (t: { path: string; title: string }) => void;
    }) => {
      drawn.panel++;
      return (
        <div className="test-panel" data-kind={kind} data-expanded={String(p.expanded)}>
          <button type="button" onClick={p.onToggleExpand}>
            expand
          </button>
          <button type="button" onClick={() => p.onPreview({ path: "blob:ref", title: "参考一" })}>
            preview
          </button>
        </div>
      );
    };
  return { GenerationPanel: Stub("media"), TextGenerationPanel: Stub("text") };
});
vi.mock(import("../../../canvas/nodes/NodeToolbar"), async (original) => {
  const real = await original();
  return {
    ...real,
    NodeToolbar: (p: Parameters<typeof real.NodeToolbar>[0]) => {
      drawn.toolbar++;
      return real.NodeToolbar(p);
    },
  };
});

// Every probe the card makes goes to the fake; the test can wait for each answer to settle.
const probes = vi.hoisted(() => [] as Promise<unknown>[]);
vi.mock(import("../../comfy/client"), async (original) => {
  const real = await original();
  return {
    ...real,
    probeInstance: (base: string, signal?: AbortSignal | null) => {
      const p = real.probeInstance(base, signal);
      probes.push(p.catch(() => null));
      return p;
    },
  };
});

const node = (type: string, id: string, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  ...makeNode(type, { x: 0, y: 0 }),
  id,
  title: id,
  ...extra,
});

function seed(nodes: CanvasNode[]) {
  const p = makeProject("卡片");
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases: [{ ...p.canvases[0], nodes, edges: [] }] }],
    activeProjectId: p.id,
  });
}

const nodeOf = (id: string) =>
  activeCanvas(useAppStore.getState())!.nodes.find((n) => n.id === id)!;

/** Changes nodes as run-time state does: no undo step, straight into the active canvas. */
function patch(id: string, change: Partial<CanvasNode>) {
  act(() =>
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) =>
        p.id !== s.activeProjectId
          ? p
          : {
              ...p,
              canvases: p.canvases.map((c) =>
                c.id !== p.activeCanvasId
                  ? c
                  : { ...c, nodes: c.nodes.map((n) => (n.id === id ? { ...n, ...change } : n)) },
              ),
            },
      ),
    })),
  );
}
const select = (...ids: string[]) => {
  for (const n of activeCanvas(useAppStore.getState())!.nodes)
    patch(n.id, { selected: ids.includes(n.id) });
};

const renders: Record<string, number> = {};
function LiveCard({ id }: { id: string }) {
  const n = useAppStore((s) => activeCanvas(s)?.nodes.find((x) => x.id === id));
  if (!n) return null;
  const props = { id, data: n, selected: n.selected, dragging: false, type: "thumb" };
  return (
    <Profiler id={id} onRender={() => void (renders[id] = (renders[id] ?? 0) + 1)}>
      <GenerationNodeCard {...(props as unknown as NodeProps<FlowNode>)} />
    </Profiler>
  );
}

function renderCanvas(...ids: string[]) {
  const view = render(
    <ReactFlowProvider>
      <FlowStores />
      <div className="canvas-zone">
        {ids.map((id) => (
          <div key={id} data-card={id}>
            <LiveCard id={id} />
          </div>
        ))}
        <div className="node-pop-layer" />
      </div>
    </ReactFlowProvider>,
  );
  const card = (id: string) =>
    view.container.querySelector(`[data-card="${id}"] .node`) as HTMLElement;
  const layer = () => view.container.querySelector(".node-pop-layer") as HTMLElement;
  return { ...view, card, layer };
}

const clipboard: string[] = [];
beforeAll(() => {
  installMemoryStorage();
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: async (t: string) => void clipboard.push(t) },
  });
});
beforeEach(() => {
  clipboard.length = 0;
  probes.length = 0;
  for (const k of Object.keys(renders)) delete renders[k];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("what the card shows in each state", () => {
  const PNG = "data:image/png;base64,AAAA";
  it.each([
    {
      name: "a running text node",
      node: node("text", "n", { status: "running", startedAt: Date.now(), params: { text: "旧" } }),
      body: ".node-run",
      panel: "text",
    },
    {
      name: "a text node with its text",
      node: node("text", "n", { params: { text: "# 标题\n正文" } }),
      body: ".node-preview-body .node-md-h1",
      panel: "text",
    },
    {
      name: "a failed text node without text: error and run line",
      node: node("text", "n", {
        status: "failed",
        error: "超时",
        runInfo: { providerId: "xinggongyun", instanceName: "A机" },
      }),
      body: ".node-preview-label.error[title='超时'] + .node-runinfo",
      panel: "text",
    },
    {
      name: "an empty text node",
      node: node("text", "n"),
      body: ".node-preview-icon.glyph + .node-preview-hint",
      text: "双击编辑文本",
      panel: "text",
    },
    {
      name: "a failed media node: the error alone",
      node: node("image", "n", { status: "failed", error: "", runInfo: { instanceName: "A机" } }),
      body: ".node-preview-label.error[title='生成失败']",
      none: ".node-runinfo",
      panel: "media",
    },
    {
      name: "a running media node",
      node: node("video", "n", { status: "running", startedAt: Date.now() }),
      body: ".node-spin + .node-preview-time",
      panel: "media",
    },
    {
      name: "an image node with one output",
      node: node("image", "n", { output: PNG, status: "succeeded", prompt: "猫" }),
      body: ".node-preview.has-output img.node-preview-img[alt='猫']",
      panel: "media",
    },
    {
      name: "a video node with an output",
      node: node("video", "n", { output: "blob:v", status: "succeeded" }),
      body: ".node-preview.has-output video",
      panel: "media",
    },
    {
      name: "an audio node with an output",
      node: node("audio", "n", { output: "blob:a", status: "succeeded" }),
      body: ".node-preview.has-output .audio-wf.compact",
      panel: "media",
    },
    {
      name: "an empty media node: only its icon, faded as one path",
      node: node("image", "n"),
      body: ".node-preview:not(.has-output) > .node-preview-icon.glyph > svg > path:only-child",
      panel: "media",
    },
    {
      name: "an imported file: no panel",
      node: node("image", "n", { isUpload: true, output: PNG }),
      body: "img.node-preview-img",
      panel: null,
    },
  ])("$name", ({ node: n, body, text, none, panel }) => {
    seed([{ ...n, selected: true }]);
    const { card, layer } = renderCanvas("n");
    const shown = card("n").querySelector(`.node-body ${body}`);
    expect(shown).not.toBeNull();
    if (text) expect(shown!.textContent).toBe(text);
    if (none) expect(card("n").querySelector(none)).toBeNull();
    const slot = layer().querySelector(".node-genslot");
    expect(slot?.querySelector(".test-panel")?.getAttribute("data-kind") ?? null).toBe(panel);
  });

  it("a text node being edited shows the text area and keeps its panel", () => {
    seed([node("text", "n", { selected: true, params: { text: "原文" } })]);
    const { card, layer } = renderCanvas("n");
    fireEvent.doubleClick(card("n").querySelector(".node-preview-text")!);
    const area = card("n").querySelector("textarea.node-text-edit") as HTMLTextAreaElement;
    expect(area.value).toBe("原文");
    expect(area).toHaveFocus();
    expect(card("n").querySelector(".node-preview-text.editing")).not.toBeNull();
    expect(layer().querySelector(".test-panel")!.getAttribute("data-kind")).toBe("text");
  });

  it("sets the root's classes and size variables", () => {
    seed([
      node("text", "n", {
        selected: true,
        status: "failed",
        colorOverride: "#ff0000",
        params: { text: "x", textSize: { w: 300, h: 250 } },
      }),
    ]);
    const root = renderCanvas("n").card("n");
    expect(root.className).toBe("node type-text selected status-failed resized");
    expect(root.style.getPropertyValue("--node-color")).toBe("#ff0000");
    expect(root.style.width).toBe("300px");
    expect(root.style.getPropertyValue("--text-node-h")).toBe("250px");
  });
});

describe("focus", () => {
  it("two selected nodes hide toolbar and panel; one again shows them", () => {
    seed([node("image", "a", { selected: true }), node("text", "b")]);
    const { layer } = renderCanvas("a", "b");
    const shown = () => ({
      bars: layer().querySelectorAll(".node-floatbar-slot").length,
      panels: layer().querySelectorAll(".node-genslot").length,
    });
    expect(shown()).toEqual({ bars: 1, panels: 1 });
    select("a", "b");
    expect(shown()).toEqual({ bars: 0, panels: 0 });
    select("b");
    expect(shown()).toEqual({ bars: 1, panels: 1 });
    expect(layer().querySelector(".test-panel")!.getAttribute("data-kind")).toBe("text");
  });

  it("deselecting closes the menu, the enlarged panel and the reader", () => {
    seed([node("text", "n", { selected: true, params: { text: "正文" } })]);
    const { card, layer } = renderCanvas("n");
    fireEvent.click(card("n").querySelector(".node-more")!);
    expect(document.querySelector(".node-menu-backdrop + .node-menu")).not.toBeNull();
    fireEvent.click(within(layer()).getByText("expand"));
    expect(document.querySelector(".gs-expand-overlay .node-genslot.expanded")).not.toBeNull();
    expect(layer().querySelector(".node-genslot")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "查看生成结果" }));
    expect(document.querySelector(".gs-reader-overlay")).not.toBeNull();

    select();
    select("n");
    expect(document.querySelector(".node-menu")).toBeNull();
    expect(document.querySelector(".gs-expand-overlay")).toBeNull();
    expect(document.querySelector(".gs-reader-overlay")).toBeNull();
    expect(layer().querySelector(".node-genslot")).not.toBeNull();
  });

  it("Escape closes the enlarged panel and the reader together", () => {
    seed([node("image", "n", { selected: true, output: "blob:x", status: "succeeded" })]);
    const { layer } = renderCanvas("n");
    fireEvent.click(within(layer()).getByText("expand"));
    fireEvent.click(screen.getByRole("button", { name: "放大查看产物" }));
    expect(document.querySelector(".gs-reader.media img")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".gs-expand-overlay")).toBeNull();
    expect(document.querySelector(".gs-reader-overlay")).toBeNull();
  });

  it("the panel's preview opens the media preview overlay", () => {
    seed([node("image", "n", { selected: true })]);
    const { layer } = renderCanvas("n");
    fireEvent.click(within(layer()).getByText("preview"));
    expect(document.querySelector(".gs-reader-overlay .gs-reader-title")!.textContent).toBe(
      "参考一",
    );
  });

  it("the menu holds the node's actions and a click on its backdrop closes it", () => {
    seed([node("image", "n", { selected: true })]);
    const { card } = renderCanvas("n");
    fireEvent.click(card("n").querySelector(".node-more")!);
    expect(document.querySelectorAll(".node-menu .node-menu-item").length).toBeGreaterThan(0);
    fireEvent.click(document.querySelector(".node-menu-backdrop")!);
    expect(document.querySelector(".node-menu")).toBeNull();
  });

  it("a change to another node does not redraw the card", () => {
    seed([node("image", "a"), node("image", "b")]);
    renderCanvas("a", "b");
    const before = renders.a;
    patch("b", { title: "改了" });
    patch("b", { status: "running", startedAt: Date.now() });
    expect(renders.a).toBe(before);
    expect(renders.b).toBeGreaterThan(1);
  });

  it("the pane's zoom set up after the canvas opens, a pan and a zoom redraw no card", () => {
    seed([node("image", "a"), node("text", "b", { params: { text: "正文" } })]);
    renderCanvas("a", "b");
    const before = { ...renders };
    paneReady();
    panAndZoom();
    expect(renders).toEqual(before);
  });
});

describe("the generation slot", () => {
  it("a pan or zoom step moves the toolbar and the panel without drawing either again", () => {
    seed([node("image", "n", { selected: true })]);
    const { layer } = renderCanvas("n");
    const bar = () => layer().querySelector<HTMLElement>(".node-floatbar-slot")!;
    const slot = () => layer().querySelector<HTMLElement>(".node-genslot")!;
    expect(bar()).not.toBeNull();
    expect(slot()).not.toBeNull();
    const before = { bar: bar().style.cssText, slot: slot().style.cssText, ...drawn };
    const reads = vi.spyOn(HTMLElement.prototype, "offsetWidth", "get");
    panAndZoom();
    expect(bar().style.cssText).not.toBe(before.bar);
    expect(slot().style.cssText).not.toBe(before.slot);
    expect(slot().style.left).toBe(`${(0 + 101) * 1.5 + 80}px`);
    expect(drawn.toolbar).toBe(before.toolbar);
    expect(drawn.panel).toBe(before.panel);
    // Nor is a box read: that laid the page out again at every step.
    expect(reads).not.toHaveBeenCalled();
    reads.mockRestore();
    // What the toolbar shows still draws it again.
    patch("n", { title: "新名" });
    expect(drawn.toolbar).toBeGreaterThan(before.toolbar);
  });

  it("sits under the node, centred and scaled with the canvas", async () => {
    const { genSlotStyle } = await import("./GenSlot");
    expect(genSlotStyle({ x: 10, y: 20 }, undefined, { x: 5, y: 7, zoom: 2 })).toEqual({
      left: (10 + 101) * 2 + 5,
      top: (20 + 280) * 2 + 7 + 24,
      transform: "translateX(-50%) scale(2)",
      transformOrigin: "top center",
    });
    expect(
      genSlotStyle({ x: 0, y: 0 }, { width: 300, height: 100 }, { x: 0, y: 0, zoom: 1 }),
    ).toMatchObject({ left: 150, top: 112 });
  });
});

describe("the run lines", () => {
  it.each([
    { position: 0, text: "排队中，前面还有 0 个", bold: "0" },
    { position: 3, text: "排队中，前面还有 3 个", bold: "3" },
    { position: -1, text: "排队中", bold: null },
  ])("queue position $position", ({ position, text, bold }) => {
    seed([
      node("image", "n", { status: "running", startedAt: Date.now(), queuePosition: position }),
    ]);
    const q = renderCanvas("n").card("n").querySelector(".node-running-line .node-queue-text")!;
    expect(q.textContent).toBe(text);
    expect(q.querySelector("b")?.textContent ?? null).toBe(bold);
  });

  it.each([
    { model: "local:flux", label: "本地工作流 · 生成中" },
    { model: "img-x", label: "仙宫云 · 生成中" },
    { model: "img-unknown-provider", label: "tiny · 生成中" },
    { model: "", label: "生成中" },
  ])("the provider label of $model", ({ model, label }) => {
    useModels([
      { id: "img-x", provider: "xinggongyun" },
      { id: "img-unknown-provider", provider: "tiny" },
    ]);
    seed([node("image", "n", { status: "running", params: { model } })]);
    const line = renderCanvas("n").card("n").querySelector(".node-running-line")!;
    expect(line.textContent).toBe(label);
  });

  const FIRST_MACHINE = [
    { providerId: "xinggongyun", instanceId: "a", instanceName: "A机", phase: "probing" },
    { phase: "running" },
    { phase: "switching", failedName: "A机", error: "CUDA out of memory" },
  ];
  it.each([
    { reports: FIRST_MACHINE, text: "仙宫云 · A机 · 换机重试 · 换机1次" },
    // The next machine's probe comes at once; the switch stays on the line until it answers.
    {
      reports: [...FIRST_MACHINE, { instanceId: "b", instanceName: "B机", phase: "probing" }],
      text: "仙宫云 · B机 · 换机重试 · 换机1次",
    },
    {
      reports: [
        ...FIRST_MACHINE,
        { instanceName: "B机", phase: "probing" },
        { phase: "submitting" },
      ],
      text: "仙宫云 · B机 · 提交中 · 换机1次",
    },
  ])("after one switch: $text, with the error as tooltip", ({ reports, text }) => {
    useModels([{ id: "wf", provider: "xinggongyun", direct: true }]);
    const info = reports.reduce<Record<string, unknown> | null>((r, x) => mergeRunInfo(r, x), null);
    seed([
      node("image", "n", {
        status: "running",
        startedAt: Date.now(),
        params: { model: "wf" },
        runInfo: info,
      }),
    ]);
    const card = renderCanvas("n").card("n");
    const line = card.querySelector(".node-run .node-runinfo")!;
    expect(line.textContent).toBe(text);
    expect(line.getAttribute("title")).toBe("CUDA out of memory");
    // With a run record, the running line names no provider.
    expect(card.querySelector(".node-running-line")!.textContent).toBe("生成中");
  });

  it.each([
    {
      info: { providerId: "autodl-cloud", instanceId: "i-9" },
      text: "AutoDL 云端 · i-9",
      title: null,
    },
    { info: { providerId: "mine", phase: "uploading" }, text: "mine · 传参考图", title: null },
    {
      info: { instanceName: "M", phase: "running", switches: 0, error: "" },
      text: "M",
      title: null,
    },
  ])("run record $text", ({ info, text, title }) => {
    seed([node("text", "n", { status: "failed", runInfo: info })]);
    const line = renderCanvas("n").card("n").querySelector(".node-runinfo")!;
    expect(line.textContent).toBe(text);
    expect(line.getAttribute("title")).toBe(title);
  });

  it("the elapsed time counts from the start and redraws every second", () => {
    vi.useFakeTimers({ now: new Date("2026-01-01T00:01:05Z") });
    seed([
      node("image", "n", {
        status: "running",
        startedAt: new Date("2026-01-01T00:00:00Z").getTime(),
      }),
    ]);
    const time = () => renderedCard.querySelector(".node-preview-time")!.textContent;
    const renderedCard = renderCanvas("n").card("n");
    expect(time()).toBe("1m 05s");
    act(() => vi.advanceTimersByTime(1000));
    expect(time()).toBe("1m 06s");
    patch("n", { startedAt: undefined });
    expect(time()).toBe("00s");
  });

  it("says the machine is silent, and for how long, while the run waits for it", () => {
    vi.useFakeTimers({ now: new Date("2026-01-01T00:02:00Z") });
    const heard = new Date("2026-01-01T00:00:30Z").getTime();
    seed([
      node("image", "n", {
        status: "running",
        startedAt: heard,
        runInfo: { instanceName: "A机", phase: "waiting", lastAnswerAt: heard },
      }),
    ]);
    const card = renderCanvas("n").card("n");
    const line = () => card.querySelector(".node-runinfo")!.textContent;
    expect(line()).toBe("A机 · 与实例失联，等待恢复（可随时停止） · 距上次应答 1m 30s");
    act(() => vi.advanceTimersByTime(1000));
    expect(line()).toBe("A机 · 与实例失联，等待恢复（可随时停止） · 距上次应答 1m 31s");
    // the machine answers again: the line is the running one's
    patch("n", { runInfo: { instanceName: "A机", phase: "running" } });
    expect(line()).toBe("A机");
  });
});

describe("the memory figure", () => {
  let fake: ComfyFake;
  beforeAll(async () => {
    fake = await startComfyFake();
  });
  afterAll(() => fake.close());
  beforeEach(() => {
    fake.reset();
    useModels([
      { id: "wf", provider: "xinggongyun", direct: true },
      { id: "hosted", provider: "volc" },
    ]);
  });

  const GIB = 1024 ** 3;
  const statsAsked = () => fake.requests.filter((r) => r.path === "/system_stats").length;
  const running = (model: string, base: string | null) =>
    node("image", "n", {
      status: "running",
      startedAt: Date.now(),
      params: { model },
      runInfo: base === null ? null : { baseUrl: base, phase: "running" },
    });
  const vram = (card: HTMLElement) =>
    card.querySelector(".node-head .node-vram")?.textContent ?? null;

  it("reads the instance while a direct model runs, every 5 s, and goes when the run ends", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    fake.script.vram = { total: 24 * GIB, free: 5.2 * GIB };
    seed([running("wf", fake.base)]);
    const card = renderCanvas("n").card("n");
    await expect.poll(() => vram(card)).toBe("显存 5.2 / 24G");
    expect(statsAsked()).toBe(1);

    fake.script.vram = { total: 24 * GIB, free: 11.04 * GIB };
    act(() => vi.advanceTimersByTime(MEMORY_POLL_MS));
    await expect.poll(() => vram(card)).toBe("显存 11.0 / 24G");
    expect(statsAsked()).toBe(2);

    patch("n", { status: "succeeded" });
    expect(vram(card)).toBeNull();
    // Nothing is left to ask again: the probe's timer and the elapsed-time timer are gone.
    expect(vi.getTimerCount()).toBe(0);
  });

  it("an answer that comes after the run ended is ignored", async () => {
    let release = () => {};
    fake.script.statsHold = new Promise<void>((r) => (release = r));
    fake.script.vram = { total: 24 * GIB, free: 5.2 * GIB };
    seed([running("wf", fake.base)]);
    const card = renderCanvas("n").card("n");
    await expect.poll(statsAsked).toBe(1);
    patch("n", { status: "succeeded" });
    release();
    await act(async () => void (await Promise.all(probes)));
    expect(probes.length).toBe(1);
    expect(vram(card)).toBeNull();
  });

  it("after a move to another instance, the old instance's late answer is ignored", async () => {
    const other = await startComfyFake("other");
    try {
      let release = () => {};
      fake.script.statsHold = new Promise<void>((r) => (release = r));
      seed([running("wf", fake.base)]);
      const card = renderCanvas("n").card("n");
      await expect.poll(statsAsked).toBe(1);
      other.script.vram = { total: 24 * GIB, free: 5.2 * GIB };
      patch("n", { runInfo: { baseUrl: other.base, phase: "running" } });
      await expect.poll(() => vram(card)).toBe("显存 5.2 / 24G");
      fake.script.vram = { total: 24 * GIB, free: 1 * GIB };
      release();
      await act(async () => void (await Promise.all(probes)));
      expect(probes.length).toBe(2);
      expect(vram(card)).toBe("显存 5.2 / 24G");
    } finally {
      await other.close();
    }
  });

  it("a failed request changes nothing", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    fake.script.vram = { total: 24 * GIB, free: 5.2 * GIB };
    seed([running("wf", fake.base)]);
    const card = renderCanvas("n").card("n");
    await expect.poll(() => vram(card)).toBe("显存 5.2 / 24G");
    fake.script.statsStatus = 500;
    act(() => vi.advanceTimersByTime(MEMORY_POLL_MS));
    await act(async () => void (await Promise.all(probes)));
    expect(probes.length).toBe(2);
    expect(vram(card)).toBe("显存 5.2 / 24G");
  });

  it.each([
    { name: "a hosted model", node: () => running("hosted", fake.base) },
    { name: "a run record without an address", node: () => running("wf", null) },
    {
      name: "a node that does not run",
      node: () => ({ ...running("wf", fake.base), status: "idle" as const }),
    },
  ])("no probe for $name", async ({ node: make }) => {
    seed([make()]);
    const card = renderCanvas("n").card("n");
    await act(async () => {});
    expect(probes.length).toBe(0);
    expect(vram(card)).toBeNull();
  });

  it.each([
    [{ devices: [{ torch_vram_total: 8 * GIB, torch_vram_free: 2 * GIB }] }, "显存 2.0 / 8G"],
    [{ devices: [{ vram_total: 0, vram_free: 1 }] }, null],
    [{ devices: [{ vram_total: 8 * GIB, vram_free: "x" }] }, null],
    [{ devices: [] }, null],
    [{}, null],
  ])("figure of %j", async (stats, text) => {
    const { memoryFigure } = await import("./runText");
    expect(memoryFigure(stats)).toBe(text);
  });
});

describe("the title", () => {
  it.each([
    { name: "Enter commits the trimmed title", type: "  新名字 ", end: "Enter", title: "新名字" },
    { name: "leaving the field commits", type: "别名", end: "blur", title: "别名" },
    { name: "Escape puts it back", type: "不要", end: "Escape", title: "旧名" },
    { name: "a blank title is not taken", type: "   ", end: "Enter", title: "旧名" },
  ])("$name", ({ type, end, title }) => {
    seed([{ ...node("image", "n"), title: "旧名" }]);
    const { card } = renderCanvas("n");
    const label = card("n").querySelector(".node-title")!;
    expect(label.getAttribute("title")).toBe("双击改名");
    fireEvent.doubleClick(label);
    const input = card("n").querySelector("input.node-title-input") as HTMLInputElement;
    expect(input).toHaveFocus();
    expect(input.value).toBe("旧名");
    fireEvent.change(input, { target: { value: type } });
    if (end === "blur") fireEvent.blur(input);
    else fireEvent.keyDown(input, { key: end });
    expect(nodeOf("n").title).toBe(title);
    expect(card("n").querySelector("input.node-title-input")).toBeNull();
    expect(card("n").querySelector(".node-title")!.textContent).toBe(title);
  });
});

describe("a text node's text", () => {
  const edit = (card: HTMLElement, value: string) => {
    fireEvent.doubleClick(card.querySelector(".node-preview-text")!);
    const area = card.querySelector("textarea.node-text-edit") as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value } });
    return area;
  };

  it.each([
    {
      name: "Ctrl+Enter commits",
      value: "新的",
      end: { key: "Enter", ctrlKey: true },
      text: "新的",
    },
    {
      name: "Cmd+Enter commits",
      value: "新的",
      end: { key: "Enter", metaKey: true },
      text: "新的",
    },
    { name: "leaving the area commits", value: "离开", end: "blur", text: "离开" },
    { name: "Escape restores the text", value: "作废", end: { key: "Escape" }, text: "原文" },
    { name: "a blank text removes it", value: "  \n ", end: "blur", text: undefined },
  ])("$name", ({ value, end, text }) => {
    seed([node("text", "n", { params: { text: "原文", keep: 1 } })]);
    const { card } = renderCanvas("n");
    const area = edit(card("n"), value);
    if (end === "blur") fireEvent.blur(area);
    else fireEvent.keyDown(area, end as object);
    expect(nodeOf("n").params).toEqual(text === undefined ? { keep: 1 } : { text, keep: 1 });
    expect(card("n").querySelector("textarea")).toBeNull();
  });

  it("a plain Enter is a line break, not a commit", () => {
    seed([node("text", "n", { params: { text: "原文" } })]);
    const { card } = renderCanvas("n");
    const area = edit(card("n"), "一");
    fireEvent.keyDown(area, { key: "Enter" });
    expect(card("n").querySelector("textarea")).not.toBeNull();
    expect(nodeOf("n").params.text).toBe("原文");
  });

  it("a running node cannot be edited", () => {
    seed([node("text", "n", { status: "running", params: { text: "原文" } })]);
    const { card } = renderCanvas("n");
    fireEvent.doubleClick(card("n").querySelector(".node-preview-text")!);
    expect(card("n").querySelector("textarea")).toBeNull();
  });

  it("the resize handle stops at 202; the size is kept by the next commit; Escape drops it", () => {
    seed([node("text", "n", { selected: true, params: { text: "原文" } })]);
    const { card } = renderCanvas("n");
    const handle = card("n").querySelector(".node-resize-handle.nodrag.nopan")!;
    expect(handle.getAttribute("title")).toBe("拖拽调整节点大小");
    const drag = (dx: number, dy: number) => {
      fireEvent.pointerDown(handle, { button: 0, clientX: 100, clientY: 100 });
      fireEvent.pointerMove(window, { clientX: 100 + dx, clientY: 100 + dy });
      fireEvent.pointerUp(window);
    };
    drag(98.4, -50);
    expect(card("n").style.width).toBe("300px");
    expect(card("n").style.getPropertyValue("--text-node-h")).toBe("202px");
    expect(nodeOf("n").params.textSize).toBeUndefined();

    fireEvent.keyDown(edit(card("n"), "作废"), { key: "Escape" });
    expect(card("n").classList.contains("resized")).toBe(false);

    drag(-500, 40);
    fireEvent.blur(edit(card("n"), "新文"));
    expect(nodeOf("n").params).toEqual({ text: "新文", textSize: { w: 202, h: 242 } });
  });

  it("copy from the toolbar and the reader, with the count and the copied state", async () => {
    seed([node("text", "n", { selected: true, params: { text: "一二三" } })]);
    renderCanvas("n");
    fireEvent.click(screen.getByRole("button", { name: "查看生成结果" }));
    expect(document.querySelector(".gs-reader-count")!.textContent).toBe("3 字");
    expect(document.querySelector(".gs-reader-body")!.textContent).toBe("一二三");
    const copy = document.querySelector(".gs-reader-copy") as HTMLButtonElement;
    expect(copy.textContent).toBe("复制");
    fireEvent.click(copy);
    await expect.poll(() => copy.className).toBe("gs-reader-copy ok");
    expect(copy.textContent).toBe("已复制");
    expect(clipboard).toEqual(["一二三"]);
    // The toolbar shows the same copied state.
    expect(screen.getByRole("button", { name: "复制正文" }).classList.contains("ok")).toBe(true);
  });
});

describe("the output grid", () => {
  const six = Array.from({ length: 6 }, (_, i) => `blob:img-${i + 1}`);

  it("shows four cells, takes a click as the main image, and a new output starts over", async () => {
    seed([node("image", "n", { selected: true, status: "succeeded", prompt: "猫", output: six })]);
    const { card } = renderCanvas("n");
    const cells = () => [...card("n").querySelectorAll(".node-preview-grid .grid-cell")];
    const main = () => cells().findIndex((c) => c.classList.contains("selected"));
    expect(cells().length).toBe(4);
    expect(cells()[1].getAttribute("title")).toBe("第 2 张（点击设为主图）");
    expect(cells()[1].querySelector("img")!.getAttribute("alt")).toBe("猫 2");
    expect(main()).toBe(0);
    expect(cells()[0].querySelector(".grid-cell-badge")!.textContent).toBe("主图");

    fireEvent.click(cells()[2]);
    expect(main()).toBe(2);
    expect(card("n").querySelectorAll(".grid-cell-badge").length).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: "放大查看产物" }));
    expect(document.querySelector(".gs-reader-media img")!.getAttribute("src")).toBe("blob:img-3");
    fireEvent.keyDown(window, { key: "Escape" });

    patch("n", { output: ["blob:new-1", "blob:new-2"] });
    await expect.poll(() => cells().length).toBe(2);
    expect(main()).toBe(0);
  });
});

describe("textBlocks", () => {
  it.each([
    [
      "# 一\n正文\n续行",
      [
        { heading: 1, text: "一" },
        { heading: 0, text: "正文\n续行" },
      ],
    ],
    [
      "甲\r\n###### 六\r\n乙",
      [
        { heading: 0, text: "甲" },
        { heading: 6, text: "六" },
        { heading: 0, text: "乙" },
      ],
    ],
    ["####### 七个不算\n#没有空格", [{ heading: 0, text: "####### 七个不算\n#没有空格" }]],
  ])("%j", (text, blocks) => {
    expect(textBlocks(text)).toEqual(blocks);
  });
});
