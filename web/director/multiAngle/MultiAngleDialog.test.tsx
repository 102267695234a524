import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { CanvasNode } from "../../canvas/model/records";
import type { ModelDef, ToolWorkflowDef } from "../../ai/catalogue/types";
import type { StoreApi, UseBoundStore } from "zustand";
import type { MultiAngleStageProps } from "./MultiAngleStage";

// The store, the catalogue's lookups and the file read are stand-ins; the stage is a probe that
// shows what it was handed and lets a test play the user's drags.
vi.mock("../../canvas/model/appStore", async () => {
  const { create } = await import("zustand");
  return { useAppStore: create<Record<string, unknown>>()(() => ({})) };
});
vi.mock("../../canvas/storage/assets", () => ({ toDataUrl: vi.fn() }));
vi.mock("../../ai/catalogue/modelRegistry", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  findModel: vi.fn(),
  modelsWithCapability: vi.fn(),
  toolWorkflowsFor: vi.fn(),
}));
vi.mock("../../ai/catalogue/paramSchema", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  refCapability: vi.fn(),
}));
const stage = vi.hoisted(() => ({ props: null as MultiAngleStageProps | null }));
vi.mock("./MultiAngleStage", () => ({
  MultiAngleStage: (props: MultiAngleStageProps) => {
    stage.props = props;
    return <div data-testid="stage" data-src={props.src} />;
  },
}));

// The stand-in holds only what the dialog reads and calls.
const useAppStore = (await import("../../canvas/model/appStore"))
  .useAppStore as unknown as UseBoundStore<StoreApi<Record<string, unknown>>>;
const { toDataUrl } = await import("../../canvas/storage/assets");
const registry = await import("../../ai/catalogue/modelRegistry");
const { refCapability } = await import("../../ai/catalogue/paramSchema");
const { usePluginStore } = await import("../../ai/pluginStore");
const { MultiAngleDialog } = await import("./MultiAngleDialog");

const PICTURE = "assets/c/images/cat.png";

function sourceNode(over: Partial<CanvasNode> = {}): CanvasNode {
  return {
    id: "src",
    type: "image",
    title: "猫",
    position: { x: 100, y: 40 },
    measured: { width: 300, height: 300 },
    prompt: "一只猫",
    params: { model: "img-b", size: "1024x1024", refImages: ["old.png"], ref_image: "old.png" },
    outputs: [{ id: "out", label: "", type: "image" }],
    output: [PICTURE, "assets/c/images/cat2.png"],
    ...over,
  } as unknown as CanvasNode;
}

type Fake = {
  nodes: CanvasNode[];
  addNodeConnect: ReturnType<typeof vi.fn>;
  updateNode: ReturnType<typeof vi.fn>;
  runNode: ReturnType<typeof vi.fn>;
};

const nodes = () =>
  (useAppStore.getState() as unknown as { projects: { canvases: { nodes: CanvasNode[] }[] }[] })
    .projects[0].canvases[0].nodes;
const setNodes = (list: CanvasNode[]) =>
  useAppStore.setState((s) => {
    const p = (s.projects as { canvases: object[] }[])[0];
    return { projects: [{ ...p, canvases: [{ ...p.canvases[0], nodes: list }] }] };
  });

function fakeStore(source: CanvasNode, dir: string | null = null): Fake {
  const addNodeConnect = vi.fn((type: string, position: { x: number; y: number }) => {
    const id = `new${nodes().length}`;
    setNodes([
      ...nodes(),
      { id, type, position, title: "图片 2", prompt: "", params: {} } as unknown as CanvasNode,
    ]);
    useAppStore.setState({ selectedNodeId: id });
  });
  const updateNode = vi.fn((id: string, patch: Partial<CanvasNode>) =>
    setNodes(nodes().map((n) => (n.id === id ? { ...n, ...patch } : n))),
  );
  const runNode = vi.fn(() => Promise.resolve());
  useAppStore.setState(
    {
      projects: [{ id: "p", activeCanvasId: "c", canvases: [{ id: "c", nodes: [source] }] }],
      activeProjectId: "p",
      projectDirs: dir ? { p: dir } : {},
      selectedNodeId: source.id,
      addNodeConnect,
      updateNode,
      runNode,
    },
    true,
  );
  return { nodes: [source], addNodeConnect, updateNode, runNode };
}

const MODELS = [
  { id: "img-a", provider: "x", alias: "模型甲", mediaType: "image" },
  { id: "img-b", provider: "x", mediaType: "image", refMark: { image: "<图{n}>" } },
] as ModelDef[];

const workflow = (prompt: boolean, id = "wf1"): ToolWorkflowDef => ({
  id,
  tool: "multiAngle",
  name: `多角度流程 ${id}`,
  providers: [
    {
      providerId: "comfy-a",
      nodeMapping: [
        { slot: "image", node: "1", field: "image" },
        { slot: "angleH", node: "2", field: "value" },
        ...(prompt ? [{ slot: "prompt", node: "3", field: "text" }] : []),
      ],
    },
    { providerId: "comfy-b", nodeMapping: [] },
  ],
});

function catalogue({
  workflows = [] as ToolWorkflowDef[],
  models = MODELS,
  refOn = (id: string) => id !== "img-off",
  dialect = null as Record<string, string> | null,
} = {}) {
  vi.mocked(registry.toolWorkflowsFor).mockReturnValue(workflows);
  vi.mocked(registry.modelsWithCapability).mockReturnValue(models);
  vi.mocked(registry.findModel).mockImplementation((id) => models.find((m) => m.id === id) ?? null);
  vi.mocked(refCapability).mockImplementation((id) => ({ on: refOn(String(id)), max: 1 }));
  usePluginStore.setState({ getInstalledDialect: () => dialect });
}

const onClose = vi.fn();
function open(data: CanvasNode = nodes()[0]) {
  return render(<MultiAngleDialog data={data} onClose={onClose} />);
}
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const submit = () => fireEvent.click(button("生成新视角"));
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const created = () => nodes().find((n) => n.id !== "src")!;

beforeEach(() => {
  vi.clearAllMocks();
  onClose.mockReset();
  vi.mocked(toDataUrl).mockReset();
  stage.props = null;
});
afterEach(() => cleanup());

describe("the multi-angle dialog on the model route", () => {
  it("makes a connected node right of the source, titled, prompted and run once", () => {
    const store = fakeStore(sourceNode());
    catalogue();
    open();
    expect(screen.getByRole("dialog")).toHaveTextContent("多角度");
    expect(screen.queryByRole("combobox", { name: "工作流" })).toBeNull();
    // the source's own model is in the list, so it is the one chosen
    expect(screen.getByRole("combobox", { name: "模型" })).toHaveValue("img-b");
    fireEvent.click(button("背面"));
    expect(screen.getByText("相对原图 · 背面")).toBeInTheDocument();
    submit();

    expect(store.addNodeConnect).toHaveBeenCalledTimes(1);
    expect(store.addNodeConnect).toHaveBeenCalledWith(
      "image",
      { x: 448, y: 40 },
      { direction: "source", nodeId: "src", handleId: "out" },
    );
    const node = created();
    expect(node.title).toBe("猫 · 背面");
    // img-b brings a reference dialect of its own: the prompt names the picture "@1"
    expect(node.prompt.split("\n")[0]).toBe(
      "Generate the same scene as @1 from a different viewpoint.",
    );
    expect(node.prompt).toContain("Reverse view:");
    expect(node.params).toEqual({ model: "img-b", size: "1024x1024" });
    expect(store.runNode).toHaveBeenCalledTimes(1);
    expect(store.runNode).toHaveBeenCalledWith(node.id);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(nodes()[0]).toEqual(sourceNode());
  });

  it("names the attached reference image for a model without a dialect", () => {
    fakeStore(sourceNode({ title: "", params: { model: "unknown" } }));
    catalogue();
    open();
    expect(screen.getByRole("combobox", { name: "模型" })).toHaveValue("img-a");
    fireEvent.change(screen.getByRole("slider", { name: "水平环绕" }), {
      target: { value: "33" },
    });
    fireEvent.click(button("查看本次提示词"));
    expect(
      screen.getByText(/^Generate the same scene as the attached reference image/),
    ).toBeTruthy();
    submit();
    const node = created();
    expect(node.title).toBe("图片 · 自定义");
    expect(node.prompt).toMatch(/^Generate the same scene as the attached reference image from/);
    expect(node.prompt).toContain("Orbit the viewpoint 33° to the right");
    expect(node.params).toEqual({ model: "img-a" });
  });

  it("follows the chosen model at once: a dialect from an installed plug-in counts too", () => {
    fakeStore(sourceNode({ params: {} }));
    catalogue({ dialect: { image: "[img{n}]" } });
    open();
    fireEvent.click(button("查看本次提示词"));
    expect(screen.getByText(/^Generate the same scene as @1/)).toBeTruthy();
  });
});

describe("the multi-angle dialog on the workflow route", () => {
  it("with a prompt slot: the prompt travels in the slots and on the node, no model", () => {
    const store = fakeStore(sourceNode());
    catalogue({ workflows: [workflow(true), workflow(false, "wf2")] });
    open();
    expect(screen.queryByRole("combobox", { name: "模型" })).toBeNull();
    expect(screen.getByText("角度由客户端拼成提示词后传入")).toBeInTheDocument();
    fireEvent.click(button("右侧"));
    fireEvent.click(button("俯拍"));
    fireEvent.click(button("特写"));
    submit();
    const node = created();
    const tool = node.params.toolWorkflow as { slots: Record<string, unknown> };
    expect(node.params).toEqual({
      size: "1024x1024",
      toolWorkflow: {
        tool: "multiAngle",
        toolWorkflowId: "wf1",
        providerId: "comfy-a",
        slots: { angleH: 90, angleV: 60, zoom: 8, prompt: node.prompt },
      },
    });
    expect(tool.slots.prompt).toContain("Orbit the viewpoint 90° to the right");
    expect(node.prompt).toMatch(/^Generate the same scene as the attached reference image/);
    expect(node.title).toBe("猫 · 自定义");
    expect(store.runNode).toHaveBeenCalledTimes(1);
  });

  it("without a prompt slot: an empty prompt and no prompt key in the slots", () => {
    fakeStore(sourceNode());
    catalogue({ workflows: [workflow(true), workflow(false, "wf2")] });
    open();
    fireEvent.change(screen.getByRole("combobox", { name: "工作流" }), {
      target: { value: "wf2" },
    });
    expect(screen.getByText("角度与提示词由工作流内部节点处理")).toBeInTheDocument();
    expect(
      screen.getByText("该工作流按角度数值直接出图，提示词由工作流内部节点生成，这里不显示。"),
    ).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "查看本次提示词" })).toBeNull();
    fireEvent.change(screen.getByRole("combobox", { name: "服务商" }), {
      target: { value: "comfy-b" },
    });
    fireEvent.click(button("左侧"));
    submit();
    const node = created();
    expect(node.prompt).toBe("");
    expect(node.title).toBe("猫 · 左侧");
    expect(node.params.toolWorkflow).toEqual({
      tool: "multiAngle",
      toolWorkflowId: "wf2",
      providerId: "comfy-b",
      slots: { angleH: 270, angleV: 0, zoom: 5.2 },
    });
    expect("model" in node.params).toBe(false);
  });

  it("reads the route lists once, however often the dialog draws", () => {
    fakeStore(sourceNode());
    catalogue({ workflows: [workflow(false)] });
    open();
    for (const v of ["10", "20", "30"])
      fireEvent.change(screen.getByRole("slider", { name: "垂直俯仰" }), { target: { value: v } });
    expect(screen.getByText("30°")).toBeInTheDocument();
    expect(registry.toolWorkflowsFor).toHaveBeenCalledTimes(1);
    expect(registry.modelsWithCapability).toHaveBeenCalledTimes(1);
  });
});

describe("submitting", () => {
  it.each<[string, () => void, string]>([
    [
      "the source deleted while the dialog is open",
      () => setNodes([]),
      "原节点不存在或已被删除，请关闭后重试",
    ],
    [
      "the source's picture gone since",
      () => setNodes([sourceNode({ output: null })]),
      "该节点还没有产物，先在上方生成一张图片",
    ],
    [
      "no model to choose",
      () => catalogue({ models: [] }),
      "没有可选模型：后台还没有给任何图片模型配置「参考图（ref_image）」参数",
    ],
    [
      "a model listed by its capability whose reference picture is off",
      () => catalogue({ refOn: () => false }),
      "所选模型不支持参考图（图生图），换一个带「参考图」参数的模型后再用多角度",
    ],
  ])("refuses %s and creates nothing", (_name, arrange, message) => {
    const store = fakeStore(sourceNode());
    catalogue();
    arrange();
    open(sourceNode());
    submit();
    expect(alertText()).toBe(message);
    expect(store.addNodeConnect).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(button("生成新视角")).not.toBeDisabled();
  });

  it("shows the empty-model note and no selector when no model qualifies", () => {
    fakeStore(sourceNode());
    catalogue({ models: [] });
    open();
    expect(screen.getByText("暂无支持多角度的图片模型")).toBeInTheDocument();
    expect(
      screen.getByText("请到后台「工具工作流」配置多角度工作流，或给图片模型开放多角度能力"),
    ).toBeInTheDocument();
  });

  it("a store that added no node leaves the source untouched", () => {
    const store = fakeStore(sourceNode());
    store.addNodeConnect.mockImplementation(() => {});
    catalogue();
    open();
    submit();
    expect(alertText()).toBe("创建图片节点失败，请重试");
    expect(store.updateNode).not.toHaveBeenCalled();
    expect(store.runNode).not.toHaveBeenCalled();
    expect(nodes()).toEqual([sourceNode()]);
  });

  it.each<[string, unknown, string]>([
    ["its message", new Error("磁盘已满"), "磁盘已满"],
    ["the general text for one without", new Error(""), "生成失败，请重试"],
  ])("a throwing updateNode keeps the new node and shows %s", (_n, thrown, message) => {
    const store = fakeStore(sourceNode());
    store.updateNode.mockImplementation(() => {
      throw thrown;
    });
    catalogue();
    open();
    submit();
    expect(alertText()).toBe(message);
    expect(nodes().map((n) => n.id)).toEqual(["src", "new1"]);
    expect(store.runNode).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(button("生成新视角")).not.toBeDisabled();
    expect(button("取消")).not.toBeDisabled();
    expect(screen.getByRole("slider", { name: "水平环绕" })).not.toBeDisabled();
    // the form works again: a second try that succeeds clears the line
    store.updateNode.mockImplementation(() => {});
    submit();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("ignores closing while it submits", () => {
    const store = fakeStore(sourceNode());
    catalogue();
    open();
    store.runNode.mockImplementation(() => {
      fireEvent.click(button("取消"));
      fireEvent.click(screen.getByTitle("关闭"));
      return Promise.resolve();
    });
    submit();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("is disabled while the source has no picture", () => {
    fakeStore(sourceNode({ output: null }));
    catalogue();
    open();
    expect(button("生成新视角")).toBeDisabled();
    expect(screen.getByText("该节点还没有产物，先在上方生成一张图片再来调角度")).toBeTruthy();
  });
});

describe("the picture on the stage", () => {
  it.each<[string, string | null, string]>([
    ["a data URL as it is", "/p", "data:image/png;base64,AAAA"],
    ["a web URL as it is", "/p", "HTTPS://example.com/a.png"],
    ["a project file without a folder as it is", null, PICTURE],
  ])("shows %s", (_n, dir, output) => {
    fakeStore(sourceNode({ output }), dir);
    catalogue();
    open();
    expect(stage.props?.src).toBe(output);
    expect(toDataUrl).not.toHaveBeenCalled();
  });

  it("reads a project file into a data URL, the raw path when that fails", async () => {
    fakeStore(sourceNode(), "/home/u/猫项目");
    catalogue();
    vi.mocked(toDataUrl).mockResolvedValueOnce("data:image/png;base64,QUJD");
    open();
    expect(toDataUrl).toHaveBeenCalledWith("/home/u/猫项目", PICTURE);
    await expect.poll(() => stage.props?.src).toBe("data:image/png;base64,QUJD");
    cleanup();
    vi.mocked(toDataUrl).mockRejectedValueOnce(new Error("读不到"));
    open();
    await expect.poll(() => stage.props?.src).toBe(PICTURE);
  });

  it("ignores a late read for a picture it no longer shows, and one after closing", async () => {
    fakeStore(sourceNode(), "/p");
    catalogue();
    const reads: ((v: string) => void)[] = [];
    vi.mocked(toDataUrl).mockImplementation(
      () => new Promise<string>((resolve) => reads.push(resolve)),
    );
    const view = open();
    view.rerender(
      <MultiAngleDialog
        data={sourceNode({ output: "assets/c/images/dog.png" })}
        onClose={onClose}
      />,
    );
    await act(async () => reads[1]("data:dog"));
    expect(stage.props?.src).toBe("data:dog");
    await act(async () => reads[0]("data:cat"));
    expect(stage.props?.src).toBe("data:dog");
    view.unmount();
    open().unmount();
    const last = stage.props;
    expect(last?.src).toBe("");
    await act(async () => reads[2]("data:late"));
    expect(stage.props).toBe(last);
  });
});

describe("the controls", () => {
  it("takes the stage's drags, resets, and keeps keys from the canvas behind", () => {
    fakeStore(sourceNode());
    catalogue();
    const parentKeys = vi.fn();
    render(
      <div onKeyDown={parentKeys}>
        <MultiAngleDialog data={sourceNode()} onClose={onClose} />
      </div>,
    );
    act(() => stage.props!.onChange({ azimuth: -135, elevation: 0 }));
    expect(screen.getByText("相对原图 · 左后")).toBeInTheDocument();
    expect(button("左后")).toHaveAttribute("aria-pressed", "true");
    fireEvent.keyDown(screen.getByRole("slider", { name: "拍摄距离" }), { key: "ArrowLeft" });
    fireEvent.keyDown(button("标准 50mm"), { key: "ArrowUp" });
    expect(parentKeys).not.toHaveBeenCalled();
    fireEvent.click(button("广角 24mm"));
    fireEvent.click(button("参考平面"));
    expect(stage.props?.settings).toMatchObject({ lens: "wide", viewMode: "camera" });
    fireEvent.click(button("重置"));
    expect(stage.props?.settings).toEqual({
      azimuth: 0,
      elevation: 0,
      distance: 4.8,
      lens: "standard",
      viewMode: "orbit",
    });
    expect(screen.getByText("相对原图 · 0° / 0° · 中景")).toBeInTheDocument();
    expect(screen.getByText("4.8 · 中景")).toBeInTheDocument();
  });
});

describe("Escape", () => {
  it.each([
    ["inside the dialog", () => button("背面")],
    ["outside it", () => document.body],
  ])("closes the dialog with the focus %s", (_, focus) => {
    fakeStore(sourceNode());
    catalogue();
    open();
    const el = focus();
    el.focus();
    fireEvent.keyDown(el, { key: "Escape", code: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
