import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ReactFlowProvider, useReactFlowStoreApi } from "@xyflow/react";
import { useEffect, type ReactNode } from "react";
import { createAppState, useAppStore } from "../../../canvas/model/appStore";
import { makeNode, makeProject, type CanvasNode } from "../../../canvas/model/records";
import { NodeActionItems, resetNodeComponents } from "../../../canvas/nodes/nodeComponents";
import { formatHistoryTime, historyPlacement } from "./historyModel";
import { installNodeActions } from "./install";
import { NodeHistoryPanel } from "./NodeHistoryPanel";
import { NodeHistory, registerNodeHistory } from "../../../canvas/nodes/historySlot";

const mode = vi.hoisted(() => ({ desktop: false }));
vi.mock(import("../../../canvas/storage/modeFlags"), async (original) => {
  const real = await original();
  return {
    ...real,
    get isDesktopShell() {
      return mode.desktop;
    },
  };
});
const shown = vi.hoisted(() => [] as string[]);
vi.mock(import("../../../canvas/storage/fileAccess"), async (original) => ({
  ...(await original()),
  fsShowInExplorer: async (path: string) => void shown.push(path),
}));

const node = (type: string, id: string, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  ...makeNode(type, { x: 0, y: 0 }),
  id,
  title: id,
  ...extra,
});

function seed(nodes: CanvasNode[], dir?: string) {
  const p = makeProject("历史");
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases: [{ ...p.canvases[0], nodes }] }],
    activeProjectId: p.id,
    projectDirs: dir ? { [p.id]: dir } : {},
  });
}

const nodeOf = (id: string) =>
  useAppStore
    .getState()
    .getActiveCanvas()!
    .nodes.find((n) => n.id === id);

beforeEach(() => {
  mode.desktop = false;
  shown.length = 0;
});
afterEach(() => {
  cleanup();
  resetNodeComponents();
});

describe("formatHistoryTime", () => {
  it.each([
    [new Date(2024, 0, 5, 3, 7).getTime(), "2024-01-05 03:07"],
    [new Date(2025, 11, 31, 23, 59).getTime(), "2025-12-31 23:59"],
    [null, "—"],
    [undefined, "—"],
    [0, "—"],
    [-5, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
  ])("%s → %s", (ms, text) => {
    expect(formatHistoryTime(ms as number | null)).toBe(text);
  });
});

describe("the history panel's placement", () => {
  const base = {
    rect: { left: 100, top: 50 },
    transform: [20, 30, 1] as const,
    position: { x: 0, y: 0 },
    width: 200,
    win: { width: 1600, height: 900 },
  };
  it.each([
    { name: "right of the node", over: {}, want: { left: 330, top: 80, maxHeight: 420 } },
    {
      name: "unmeasured node counts 202 wide",
      over: { width: null },
      want: { left: 332, top: 80, maxHeight: 420 },
    },
    {
      name: "zoom scales position and width",
      over: { transform: [0, 0, 2] as const, position: { x: 10, y: 10 } },
      want: { left: 530, top: 70, maxHeight: 420 },
    },
    {
      name: "near the right edge: on the left",
      over: { position: { x: 1200, y: 0 } },
      want: { left: 1320 - 274, top: 80, maxHeight: 420 },
    },
    {
      name: "a low window: limited height, kept 8 from the top",
      over: { win: { width: 1600, height: 400 }, position: { x: 0, y: 200 } },
      want: { left: 330, top: 8, maxHeight: 384 },
    },
    {
      name: "never off the left edge",
      over: { rect: { left: 0, top: 0 }, transform: [-2000, -10, 1] as const },
      want: { left: 8, top: 8, maxHeight: 420 },
    },
  ])("$name", ({ over, want }) => {
    expect(historyPlacement({ ...base, ...over })).toEqual(want);
  });
});

// The panel sits inside the canvas; the test gives the flow a canvas element as the view would.
function Canvas({ children }: { children: ReactNode }) {
  return (
    <ReactFlowProvider>
      <DomNode />
      {children}
    </ReactFlowProvider>
  );
}
function DomNode() {
  const api = useReactFlowStoreApi();
  useEffect(() => {
    api.optionsStore.setState({ domNode: document.createElement("div") });
  }, [api]);
  return null;
}

const ARTS = [
  { p: "assets/a.png", t: new Date(2024, 1, 1, 9, 5).getTime() },
  { p: "", t: 1 },
  { p: "https://x.test/b.png", t: null },
  { p: "assets/c.png", t: new Date(2024, 1, 3, 10, 0).getTime() },
];

describe("NodeHistoryPanel", () => {
  const rows = () => [...document.querySelectorAll(".nh-row")];
  const seqs = () => rows().map((r) => r.querySelector(".nh-seq")!.textContent);

  it("lists newest first, marks the output as current, and a click picks an entry", async () => {
    seed([node("image", "n", { artifacts: ARTS, output: "https://x.test/b.png" })]);
    useAppStore.getState().setHistoryNode("n");
    render(
      <Canvas>
        <NodeHistoryPanel nodeId="n" />
      </Canvas>,
    );
    await screen.findByText("历史记录");
    expect(seqs()).toEqual(["#3", "#2", "#1"]);
    expect(document.querySelector(".nh-count")!.textContent).toBe("3 条");
    const cur = rows().map((r) => r.classList.contains("current"));
    expect(cur).toEqual([false, true, false]);
    expect(rows()[1].querySelector(".nh-cur")?.textContent).toBe("当前");
    expect(rows()[1].getAttribute("title")).toBe("当前显示中");
    expect(rows()[0].getAttribute("title")).toBe("点击设为当前显示");
    expect(rows()[1].querySelector(".nh-time")!.textContent).toBe("—");
    expect(rows()[0].querySelector(".nh-time")!.textContent).toBe("2024-02-03 10:00");
    fireEvent.click(rows()[0]);
    expect(nodeOf("n")!.output).toBe("assets/c.png");
    expect(nodeOf("n")!.artifacts).toEqual(ARTS);
  });

  it("says which entry a second run brought", async () => {
    const arts = [
      { p: "assets/a.png", t: 1 },
      { p: "assets/a（第二份）.png", t: 2, second: true as const },
    ];
    seed([node("image", "n", { artifacts: arts, output: "assets/a.png" })]);
    useAppStore.getState().setHistoryNode("n");
    render(
      <Canvas>
        <NodeHistoryPanel nodeId="n" />
      </Canvas>,
    );
    await screen.findByText("历史记录");
    const marks = rows().map((r) => r.querySelector(".nh-second"));
    expect(marks[1]).toBeNull();
    expect([marks[0]?.textContent, marks[0]?.getAttribute("title")]).toEqual([
      "第二次运行",
      "另一台机器也跑完了同一次提示词：这是第二次运行的结果",
    ]);
  });

  it("an output list marks no row; picking makes it the single path", async () => {
    seed([node("image", "n", { artifacts: ARTS, output: ["assets/a.png", "assets/c.png"] })]);
    render(
      <Canvas>
        <NodeHistoryPanel nodeId="n" />
      </Canvas>,
    );
    await screen.findByText("历史记录");
    expect(document.querySelectorAll(".nh-row.current")).toHaveLength(0);
    fireEvent.click(rows()[2]);
    expect(nodeOf("n")!.output).toBe("assets/a.png");
  });

  it("the thumbnail opens the reader without picking the entry; video rows play", async () => {
    seed([node("video", "v", { artifacts: [{ p: "https://x.test/v.mp4", t: 5 }], output: null })]);
    render(
      <Canvas>
        <NodeHistoryPanel nodeId="v" />
      </Canvas>,
    );
    const thumb = await screen.findByTitle("播放视频");
    expect(thumb.querySelector("video")).toBeTruthy();
    expect(thumb.querySelector(".art-play-badge")).toBeTruthy();
    fireEvent.click(thumb);
    expect(nodeOf("v")!.output).toBeNull();
    expect(document.querySelector(".gs-reader-overlay")).toBeTruthy();
  });

  it("audio rows show an icon; an empty history says so", async () => {
    seed([node("audio", "a", { artifacts: [{ p: "x.mp3", t: 1 }] }), node("image", "e")]);
    const { unmount } = render(
      <Canvas>
        <NodeHistoryPanel nodeId="a" />
      </Canvas>,
    );
    await screen.findByText("历史记录");
    expect(document.querySelector(".nh-thumb.nh-audio")).toBeTruthy();
    expect(document.querySelector(".nh-thumb-btn")).toBeNull();
    unmount();
    render(
      <Canvas>
        <NodeHistoryPanel nodeId="e" />
      </Canvas>,
    );
    expect((await screen.findByText("暂无生成历史")).className).toBe("nh-empty");
  });

  it.each([
    { name: "Escape", close: () => fireEvent.keyDown(window, { key: "Escape" }) },
    {
      name: "a backdrop click",
      close: () => fireEvent.click(document.querySelector(".nh-backdrop")!),
    },
    {
      name: "a backdrop right click",
      close: () => fireEvent.contextMenu(document.querySelector(".nh-backdrop")!),
    },
    { name: "the close button", close: () => fireEvent.click(screen.getByTitle("关闭")) },
  ])("closes on $name; a click inside does not", async ({ close }) => {
    seed([node("image", "n", { artifacts: ARTS })]);
    useAppStore.getState().setHistoryNode("n");
    render(
      <Canvas>
        <NodeHistoryPanel nodeId="n" />
      </Canvas>,
    );
    await screen.findByText("历史记录");
    fireEvent.click(document.querySelector(".nh-head")!);
    expect(useAppStore.getState().historyNodeId).toBe("n");
    close();
    expect(useAppStore.getState().historyNodeId).toBeNull();
  });

  it("leaves nothing on screen when the node goes away", async () => {
    seed([node("image", "n", { artifacts: ARTS })]);
    render(
      <Canvas>
        <NodeHistoryPanel nodeId="n" />
      </Canvas>,
    );
    await screen.findByText("历史记录");
    act(() => useAppStore.getState().deleteNode("n"));
    expect(document.querySelector(".nh-panel")).toBeNull();
    expect(document.querySelector(".nh-backdrop")).toBeNull();
  });

  it.each([
    { name: "desktop with a project folder", desktop: true, dir: "/p", dirs: 2 },
    { name: "browser mode", desktop: false, dir: "/p", dirs: 0 },
    { name: "desktop without a folder", desktop: true, dir: undefined, dirs: 0 },
  ])("folder buttons for local entries: $name", async ({ desktop, dir, dirs }) => {
    mode.desktop = desktop;
    seed([node("image", "n", { artifacts: ARTS })], dir);
    render(
      <Canvas>
        <NodeHistoryPanel nodeId="n" />
      </Canvas>,
    );
    await screen.findByText("历史记录");
    const buttons = [...document.querySelectorAll(".nh-dir")];
    expect(buttons).toHaveLength(dirs);
    if (dirs) {
      fireEvent.click(buttons[0]);
      await vi.waitFor(() => expect(shown).toEqual(["/p/assets/c.png"]));
      expect(nodeOf("n")!.output).toBeNull();
    }
  });
});

it("a card's slot shows the panel only while the open history is its node's", async () => {
  seed([node("image", "a", { artifacts: ARTS }), node("image", "b")]);
  // the cards draw the slot through the canvas's seam, empty until the run code registers it
  registerNodeHistory(null);
  render(
    <Canvas>
      <NodeHistory nodeId="a" />
      <NodeHistory nodeId="b" />
    </Canvas>,
  );
  act(() => useAppStore.getState().setHistoryNode("a"));
  expect(document.querySelector(".nh-panel")).toBeNull();
  act(() => installNodeActions());
  await screen.findByText("3 条");
  expect(document.querySelectorAll(".nh-panel")).toHaveLength(1);
  act(() => useAppStore.getState().setHistoryNode("b"));
  await screen.findByText("暂无生成历史");
  expect(document.querySelectorAll(".nh-panel")).toHaveLength(1);
  act(() => useAppStore.getState().setHistoryNode(null));
  expect(document.querySelector(".nh-panel")).toBeNull();
});

describe("the node actions", () => {
  const labels = () => [...document.querySelectorAll("button")].map((b) => b.textContent);
  const renderActions = (n: CanvasNode) => {
    const done = { count: 0 };
    installNodeActions();
    render(<NodeActionItems node={n} onDone={() => done.count++} itemClass="ctx-item" />);
    return done;
  };

  it("come in order; copy, history and properties act and close", () => {
    const n = node("image", "i");
    seed([n]);
    const done = renderActions(n);
    expect(labels()).toEqual(["复制", "删除", "打开文件目录", "历史记录", "属性"]);
    fireEvent.click(screen.getByText("复制"));
    fireEvent.click(screen.getByText("历史记录"));
    fireEvent.click(screen.getByText("属性"));
    const s = useAppStore.getState();
    expect(s.clipboardNode?.data.title).toBe("i");
    expect(s.historyNodeId).toBe("i");
    expect(s.propsNodeId).toBe("i");
    expect(done.count).toBe(3);
  });

  it.each([
    { name: "no history: deleted at once", count: 0, left: [], req: null },
    { name: "five entries: asks first", count: 5, left: ["i"], req: { nodeIds: ["i"], count: 5 } },
  ])("delete, $name", ({ count, left, req }) => {
    const n = node("image", "i", {
      artifacts: Array.from({ length: count }, (_, k) => ({ p: `a${k}.png`, t: k + 1 })),
    });
    seed([n]);
    const done = renderActions(n);
    const button = screen.getByText("删除");
    expect(button.className).toBe("ctx-item danger");
    fireEvent.click(button);
    const s = useAppStore.getState();
    expect(s.getActiveCanvas()!.nodes.map((x) => x.id)).toEqual(left);
    expect(s.nodeDelReq).toEqual(req);
    expect(done.count).toBe(1);
  });

  it("a text node's history is disabled", () => {
    const n = node("text", "t");
    seed([n]);
    const done = renderActions(n);
    const button = screen.getByText("历史记录");
    expect(button.className).toBe("ctx-item disabled");
    expect(button.title).toBe("文本节点无媒体素材");
    fireEvent.click(button);
    expect(useAppStore.getState().historyNodeId).toBeNull();
    expect(done.count).toBe(0);
  });

  it.each([
    { name: "browser mode", desktop: false, dir: "/p", output: "assets/a.png", local: false },
    {
      name: "desktop, no project folder",
      desktop: true,
      dir: undefined,
      output: "assets/a.png",
      local: false,
    },
    {
      name: "desktop, remote output",
      desktop: true,
      dir: "/p",
      output: "https://x.test/a.png",
      local: false,
    },
    {
      name: "desktop, inline output",
      desktop: true,
      dir: "/p",
      output: "data:image/png;base64,AA",
      local: false,
    },
    { name: "desktop, no output", desktop: true, dir: "/p", output: null, local: false },
    {
      name: "desktop, local output",
      desktop: true,
      dir: "/p",
      output: "assets/a.png",
      local: true,
    },
  ])("open folder: $name", async ({ desktop, dir, output, local }) => {
    mode.desktop = desktop;
    const n = node("image", "i", { output });
    seed([n], dir);
    const done = renderActions(n);
    const button = screen.getByText("打开文件目录");
    expect(button.classList.contains("disabled")).toBe(!local);
    expect(button.title).toBe(local ? "" : "仅本地素材文件可用");
    fireEvent.click(button);
    expect(done.count).toBe(local ? 1 : 0);
    if (local) await vi.waitFor(() => expect(shown).toEqual(["/p/assets/a.png"]));
    else expect(shown).toEqual([]);
  });
});
