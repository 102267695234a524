import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { createAppState, useAppStore } from "../../canvas/model/appStore";
import { makeNode, makeProject, type CanvasNode } from "../../canvas/model/records";
import { useShortcutStore } from "../../frame/shortcuts/shortcutStore";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { useStudioStore } from "../../studio/studioStore";
import { EditorTopBar } from "./TopBar";

const config = vi.hoisted(() => ({
  status: { source: "local", error: "超时", at: 0 } as {
    source: string;
    error: string;
    at: number;
  },
  listeners: new Set<(s: unknown) => void>(),
  load: vi.fn(),
}));
vi.mock(import("../../ai/catalogue/configLoader"), async (original) => {
  const real = await original();
  return {
    ...real,
    getConfigStatus: () => config.status as never,
    subscribeConfigStatus: (fn: (s: never) => void) => {
      config.listeners.add(fn as never);
      return () => config.listeners.delete(fn as never);
    },
    loadConfig: config.load,
  };
});

const account = useAccountStore.getState();
const shortcuts = useShortcutStore.getState();

function node(id: string, over: Partial<CanvasNode> = {}): CanvasNode {
  return { ...makeNode("image", { x: 0, y: 0 }), id, title: id, ...over };
}

function load(name = "月光", nodes: CanvasNode[] = []) {
  const p = makeProject(name);
  p.canvases[0] = { ...p.canvases[0], nodes };
  useAppStore.setState({
    ...createAppState(),
    projects: [p],
    activeProjectId: p.id,
    view: "canvas",
  });
  return p;
}
const openPanel = () => document.querySelector(".tp-pop")?.className ?? null;
const sendOpen = (panel: string) =>
  act(() => {
    window.dispatchEvent(new CustomEvent("kelbo:open-top-panel", { detail: { panel } }));
  });

beforeEach(() => {
  useAccountStore.setState(account, true);
  useShortcutStore.setState(shortcuts, true);
  config.status = { source: "local", error: "超时", at: 0 };
  config.load.mockReset();
});
afterEach(cleanup);

describe("EditorTopBar", () => {
  it.each([
    ["一二三四五六七八九十".repeat(3), 40],
    ["ab", 6],
  ])("the title field of %j is %i characters wide", (name, size) => {
    load(name);
    render(<EditorTopBar />);
    expect(document.querySelector(".project-title")).toHaveAttribute("size", String(size));
  });

  it("the title field stores every change, and a composition only at its end", () => {
    load("月光");
    render(<EditorTopBar />);
    const field = document.querySelector(".project-title") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "月光 第二集" } });
    expect(useAppStore.getState().getActiveProject()!.name).toBe("月光 第二集");
    fireEvent.compositionStart(field);
    fireEvent.change(field, { target: { value: "月光 yue" } });
    expect(useAppStore.getState().getActiveProject()!.name).toBe("月光 第二集");
    expect(field.value).toBe("月光 yue");
    fireEvent.compositionEnd(field, { target: { value: "月光 月" } });
    expect(useAppStore.getState().getActiveProject()!.name).toBe("月光 月");
  });

  it("the open-panel event opens the named panel and closes it when it is the open one; F1 the shortcuts", () => {
    load();
    render(<EditorTopBar />);
    sendOpen("search");
    expect(openPanel()).toBe("tp-pop search");
    expect(document.activeElement).toBe(screen.getByPlaceholderText("搜索节点标题或文本内容"));
    sendOpen("search");
    expect(openPanel()).toBeNull();
    sendOpen("nonsense");
    expect(openPanel()).toBeNull();
    fireEvent.keyDown(window, { key: "F1" });
    expect(openPanel()).toBe("tp-pop shortcuts");
    fireEvent.click(screen.getByTitle("生成历史"));
    expect(openPanel()).toBe("tp-pop history");
    expect(screen.getByTitle("生成历史")).toHaveClass("on");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(openPanel()).toBeNull();
    fireEvent.keyDown(window, { key: "F1" });
    fireEvent.pointerDown(document.body);
    expect(openPanel()).toBeNull();
  });

  it("the shortcut panel shows effective keys as caps and marks overrides", () => {
    load();
    useShortcutStore.setState({ overrides: { group: "Ctrl+Shift+K" } });
    render(<EditorTopBar />);
    fireEvent.keyDown(window, { key: "F1" });
    const pop = document.querySelector(".tp-pop") as HTMLElement;
    expect(
      within(pop).getByText("更多键位可在设置页 → 快捷键里自定义（F1 随时唤起此面板）"),
    ).toBeInTheDocument();
    const caps = (name: string) => {
      const row = within(pop).getByText(name).closest(".tp-sc-row") as HTMLElement;
      return [
        Array.from(row.querySelectorAll("kbd")).map((k) => k.textContent),
        !!within(row).queryByText("已改"),
      ];
    };
    expect(caps("放大")).toEqual([["Ctrl", "+"], false]);
    expect(caps("解散组")).toEqual([["Ctrl", "Shift", "G"], false]);
    expect(caps("编组")).toEqual([["Ctrl", "Shift", "K"], true]);
  });

  it("a colour swatch selects its class, a second click clears the selection", () => {
    load("项目", [
      node("a"),
      node("b"),
      node("t", { type: "text" }),
      node("r", { colorOverride: "#FF0000" }),
    ]);
    render(<EditorTopBar />);
    fireEvent.click(screen.getByTitle("颜色分类"));
    const swatch = () => document.querySelector('.tp-swatch[data-color="#a78bfa"]') as HTMLElement;
    expect(swatch()).toHaveAttribute("title", "2 个节点");
    fireEvent.click(swatch());
    const selected = () =>
      useAppStore
        .getState()
        .getActiveCanvas()!
        .nodes.filter((n) => n.selected)
        .map((n) => n.id);
    expect(selected()).toEqual(["a", "b"]);
    expect(swatch()).toHaveClass("on");
    expect(swatch()).toHaveAttribute("title", "2 个节点（已选中，点击取消）");
    fireEvent.click(swatch());
    expect(selected()).toEqual([]);
  });

  it("a history row focuses its node; the empty canvas says so", () => {
    const p = load("项目", [
      node("a", { artifacts: [{ p: "https://x.test/a.png", t: Date.now() }] }),
    ]);
    render(<EditorTopBar />);
    fireEvent.click(screen.getByTitle("生成历史"));
    const head = document.querySelector(".tp-head") as HTMLElement;
    expect(head.textContent).toBe("生成历史1");
    fireEvent.click(screen.getByTitle("定位到该节点"));
    const s = useAppStore.getState();
    expect(s.focusNodeReq?.id).toBe("a");
    expect(s.selectedNodeId).toBe("a");
    expect(p.activeCanvasId).toBe(s.getActiveProject()!.activeCanvasId);
    // The reader opened from a row neither focuses the node again nor closes the panel.
    const focus = vi.spyOn(useAppStore.getState(), "focusNode");
    fireEvent.click(screen.getByTitle("查看大图"));
    fireEvent.pointerDown(screen.getByTitle("关闭（Esc）"));
    fireEvent.click(screen.getByTitle("关闭（Esc）"));
    expect(focus).not.toHaveBeenCalled();
    expect(openPanel()).toBe("tp-pop history");
    fireEvent.click(screen.getByTitle("查看大图"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".gs-reader-overlay")).toBeNull();
    expect(openPanel()).toBe("tp-pop history");
    cleanup();
    load("空");
    render(<EditorTopBar />);
    fireEvent.click(screen.getByTitle("生成历史"));
    expect(screen.getByText("当前画布还没有生成记录")).toBeInTheDocument();
  });

  it("the story view hides the panel buttons and a running studio call marks 故事", () => {
    load();
    useAppStore.setState({ studioView: true });
    useStudioStore.setState({ aiCall: null });
    render(<EditorTopBar />);
    expect(screen.queryByTitle("生成历史")).toBeNull();
    expect(screen.queryByTitle("AI 生成中，可随时切回故事页查看进度")).toBeNull();
    act(() =>
      useStudioStore.setState({
        aiCall: {
          feature: "outline",
          stepIndex: 0,
          steps: [],
          status: "running",
          startedAt: Date.now(),
          cloud: false,
          staged: false,
        },
      }),
    );
    expect(screen.getByTitle("AI 生成中，可随时切回故事页查看进度")).toBeInTheDocument();
    fireEvent.click(screen.getByText("画布"));
    expect(useAppStore.getState().studioView).toBe(false);
    expect(screen.getByTitle("生成历史")).toBeInTheDocument();
    act(() => useStudioStore.setState({ aiCall: null }));
    expect(screen.queryByTitle("AI 生成中，可随时切回故事页查看进度")).toBeNull();
  });

  it("the degraded button names the local configuration and retries once at a time", async () => {
    load();
    let finish: () => void = () => {};
    config.load.mockImplementation(() => new Promise<void>((ok) => (finish = ok)));
    const hydrate = vi.fn(async () => {});
    useAccountStore.setState({ hydrate });
    render(<EditorTopBar />);
    const button = document.querySelector(".tb-degraded") as HTMLElement;
    expect(button).toHaveTextContent("本地配置");
    expect(button).toHaveAttribute("title", "后台配置未加载：超时（点击重试）");
    fireEvent.click(button);
    expect(button).toHaveTextContent("重试中…");
    fireEvent.click(button);
    expect(config.load).toHaveBeenCalledTimes(1);
    config.status = { source: "backend", error: "", at: 1 };
    await act(async () => finish());
    expect(hydrate).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".tb-degraded")).toBeNull();
  });

  it("with the backend configuration, an offline signed-in account shows 离线", () => {
    load();
    config.status = { source: "backend", error: "", at: 1 };
    useAccountStore.setState({ loggedIn: true, offline: true });
    render(<EditorTopBar />);
    const button = document.querySelector(".tb-degraded") as HTMLElement;
    expect(button).toHaveTextContent("离线");
    expect(button).toHaveAttribute("title", "网络不可用，账号信息可能已过期（点击重试）");
    act(() => useAccountStore.setState({ offline: false }));
    expect(document.querySelector(".tb-degraded")).toBeNull();
  });

  it("the save hint shows saving, failure and the last save time", () => {
    load();
    render(<EditorTopBar />);
    const hint = () => document.querySelector(".save-hint") as HTMLElement;
    expect(hint()).toHaveTextContent("已保存");
    expect(hint().style.opacity).toBe("0");
    act(() => useAppStore.setState({ saveState: "saving" }));
    expect(hint()).toHaveTextContent("保存中…");
    expect(hint()).toHaveClass("save-hint saving");
    act(() => useAppStore.setState({ saveState: "error" }));
    expect(hint()).toHaveTextContent("保存失败");
    act(() =>
      useAppStore.setState({
        saveState: "saved",
        lastSavedAt: new Date(2026, 0, 1, 9, 5).getTime(),
      }),
    );
    expect(hint()).toHaveTextContent("已保存 09:05");
    expect(hint().style.opacity).toBe("");
  });

  it("a version opened to look at says 只读, never the app's save time", () => {
    load();
    const id = useAppStore.getState().activeProjectId!;
    useAppStore.setState({
      saveState: "saved",
      lastSavedAt: new Date(2026, 0, 1, 6, 17).getTime(),
      viewOnlyProjects: { [id]: true } as never,
    });
    render(<EditorTopBar />);
    const hint = document.querySelector(".save-hint") as HTMLElement;
    expect(hint).toHaveTextContent(/^只读$/);
    expect(hint).toHaveAttribute("title", "这是另一端版本的只读查看：不能运行、修改或保存");
  });

  it("a failed save tells its reason once, and keeps it on the hint", () => {
    load();
    const toast = vi.spyOn(useAppStore.getState(), "showToast");
    useAppStore.setState({ showToast: toast as never });
    render(<EditorTopBar />);
    const reason = "有项目未能保存：月光（项目文件夹不存在或不可写：/home/user/Kelbo/月光）";
    act(() => useAppStore.getState().setSaveInfo({ saveState: "error", saveError: reason }));
    const hint = document.querySelector(".save-hint") as HTMLElement;
    expect(hint).toHaveTextContent("保存失败");
    expect(hint).toHaveAttribute("title", reason);
    // The same failure again (the next autosave) is not told twice.
    act(() => useAppStore.getState().setSaveInfo({ saveState: "saving", saveError: reason }));
    act(() => useAppStore.getState().setSaveInfo({ saveState: "error", saveError: reason }));
    expect(toast.mock.calls).toEqual([[reason]]);
  });

  it("a failed write of the director's scene is a failed save, though the canvas saved", () => {
    const p = load();
    render(<EditorTopBar />);
    const reason = "导演台场景保存失败：磁盘空间已满，未能保存";
    const fail = (project: string) =>
      act(() =>
        useAppStore.getState().setSaveInfo({
          saveState: "saved",
          lastSavedAt: Date.now(),
          saveError: "",
          sceneSaveError: reason,
          sceneSaveProject: project,
        }),
      );
    // Another project's scene is not this project's save.
    fail("another-project");
    expect(document.querySelector(".save-hint")).toHaveTextContent("已保存");
    fail(p.id);
    const hint = document.querySelector(".save-hint") as HTMLElement;
    expect(hint).toHaveTextContent("保存失败");
    expect(hint).toHaveAttribute("title", reason);
    expect(useAppStore.getState().toast).toBe(reason);
    act(() => useAppStore.getState().setSaveInfo({ sceneSaveError: "" }));
    expect(hint).toHaveTextContent("已保存");
  });
});
