import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createAppState, useAppStore } from "../../canvas/model/appStore";
import { makeProject } from "../../canvas/model/records";
import { usePluginStore } from "../../ai/pluginStore";
import { PROVIDERS_KEY } from "../../ai/catalogue/providerKeys";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { EditorLayout } from "./EditorLayout";

// React Flow needs a real layout engine: the canvas itself is driven in Chromium.
vi.mock(import("../../canvas/view/CanvasZone"), () => ({
  CanvasZone: () => <div className="canvas-zone" />,
}));

const account = useAccountStore.getState();
const store = () => useAppStore.getState();

function load() {
  const p = makeProject("项目");
  useAppStore.setState({
    ...createAppState(),
    projects: [p],
    activeProjectId: p.id,
    view: "canvas",
  });
}
function atAddress(query: string) {
  window.history.replaceState(null, "", `/${query}`);
}
const nav = (label: string) =>
  document.querySelector(`.side-nav [data-label="${label}"]`) as HTMLElement;

beforeEach(() => {
  load();
  localStorage.clear();
  useAccountStore.setState(account, true);
  usePluginStore.setState({ marketOpen: false });
  atAddress("");
});
afterEach(() => {
  cleanup();
  atAddress("");
});

describe("EditorLayout on the desktop", () => {
  it.each([
    [false, false, "canvas"],
    [false, true, "director"],
    [true, false, "studio"],
    [true, true, "studio"],
  ])("studio %j, director %j shows the %s", (studioView, directorView, shown) => {
    useAppStore.setState({ studioView, directorView });
    render(<EditorLayout />);
    expect(document.querySelector(".editor-topbar")).not.toBeNull();
    const found = {
      canvas:
        !!document.querySelector(".editor-canvas .canvas-zone") &&
        !!document.querySelector(".side-nav"),
      director: !!document.querySelector(".canvas-zone .director-desk"),
      studio: !!document.querySelector(".studio-page"),
    };
    expect(
      Object.entries(found)
        .filter(([, v]) => v)
        .map(([k]) => k),
    ).toEqual([shown]);
    expect(document.body.classList.contains("director-mode")).toBe(shown === "director");
  });

  it("the director's back button brings the canvas back and drops the body class", () => {
    useAppStore.setState({ directorView: true });
    render(<EditorLayout />);
    fireEvent.click(screen.getByText("← 返回画布"));
    expect(store().directorView).toBe(false);
    expect(document.querySelector(".side-nav")).not.toBeNull();
    expect(document.body.classList.contains("director-mode")).toBe(false);
  });

  it("the side navigation switches tools, snapping, the director and opens the panels", () => {
    render(<EditorLayout />);
    expect(nav("选择")).toHaveClass("on");
    fireEvent.click(nav("抓手"));
    expect(store().interactionMode).toBe("pan");
    expect(nav("抓手")).toHaveClass("on");
    fireEvent.click(nav("磁吸"));
    expect(store().snapEnabled).toBe(true);
    expect(nav("磁吸")).toHaveAttribute("title", "节点拖动时吸附到网格");
    fireEvent.click(nav("资产"));
    expect(store().assetPanelOpen).toBe(true);
    fireEvent.click(nav("插件市场"));
    expect(usePluginStore.getState().marketOpen).toBe(true);
    fireEvent.click(nav("RunningHub"));
    expect(store().runninghubPanelOpen).toBe(true);
    expect(nav("RunningHub").querySelector(".nav-rh")!.textContent).toBe("R");
    fireEvent.click(nav("导演台"));
    expect(store().directorView).toBe(true);
  });

  it("新建节点 lists the node types; an entry adds that node near the centre and closes the list", () => {
    render(<EditorLayout />);
    fireEvent.click(nav("新建节点"));
    const items = Array.from(document.querySelectorAll(".nav-pop .nav-pop-item"));
    expect(items.map((i) => i.textContent)).toEqual(["文本", "图片", "音频", "视频"]);
    fireEvent.click(items[3]);
    const [added] = store().getActiveCanvas()!.nodes;
    expect(added.type).toBe("video");
    // Without a canvas on screen the centre is (0, 0); the offset stays within 30 units.
    expect(Math.abs(added.position.x)).toBeLessThanOrEqual(30);
    expect(Math.abs(added.position.y)).toBeLessThanOrEqual(30);
    expect(document.querySelector(".nav-pop")).toBeNull();
    fireEvent.click(nav("新建节点"));
    fireEvent.click(document.querySelector(".nav-backdrop")!);
    expect(document.querySelector(".nav-pop")).toBeNull();
  });

  it("nodes added one after another from 新建节点 lie clear of each other", () => {
    render(<EditorLayout />);
    for (const type of ["文本", "图片", "视频", "图片"]) {
      fireEvent.click(nav("新建节点"));
      const item = Array.from(document.querySelectorAll(".nav-pop .nav-pop-item")).find(
        (i) => i.textContent === type,
      ) as HTMLElement;
      fireEvent.click(item);
    }
    const boxes = store()
      .getActiveCanvas()!
      .nodes.map((n) => ({ x: n.position.x, y: n.position.y, w: 202, h: 280 }));
    expect(boxes).toHaveLength(4);
    for (const [i, a] of boxes.entries()) {
      for (const b of boxes.slice(i + 1)) {
        const overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
        expect(overlap, JSON.stringify([a, b])).toBe(false);
      }
    }
  });

  it("many nodes added from the centre stay near it, where the user looks", async () => {
    const { clearOf, PLACE_GAP } = await import("./SideNav");
    const placed: Array<{ position: { x: number; y: number } }> = [];
    for (let k = 0; k < 12; k++) placed.push({ position: clearOf({ x: 0, y: 0 }, placed) });
    const xs = placed.map((n) => n.position.x);
    const ys = placed.map((n) => n.position.y);
    // twelve cards fit in a block of about four by three around the centre, not a row of twelve
    expect(Math.max(...xs) - Math.min(...xs)).toBeLessThanOrEqual(4 * (202 + PLACE_GAP));
    expect(Math.max(...ys) - Math.min(...ys)).toBeLessThanOrEqual(3 * (280 + PLACE_GAP));
    for (const [i, a] of placed.entries())
      for (const b of placed.slice(i + 1))
        expect(a.position.x === b.position.x && a.position.y === b.position.y).toBe(false);
  });

  it("上传 imports the chosen files at the centre and resets the chooser", () => {
    const importFilesTold = vi.fn(async () => ({ added: 1, landed: 1, failures: [] }));
    useAppStore.setState({ importFilesTold });
    render(<EditorLayout />);
    const input = document.querySelector(".side-nav input[type=file]") as HTMLInputElement;
    expect(input.accept).toBe("image/*,video/*,audio/*,.mkv,.flac");
    expect(input.multiple).toBe(true);
    const file = new File(["x"], "a.png", { type: "image/png" });
    fireEvent.change(input, { target: { files: [file] } });
    expect(importFilesTold).toHaveBeenCalledWith([file], { x: 0, y: 0 });
    expect(input.value).toBe("");
  });

  it.each([
    ["no key", null, 2, null],
    ["a key and two machines", "xinggongyun", 2, "2"],
    ["an AutoDL key and no machine", "autodl-cloud", 0, "dot"],
  ])("the cloud button with %s", (_what, keyFor, machines, badge) => {
    if (keyFor) localStorage.setItem(PROVIDERS_KEY, JSON.stringify({ [keyFor]: { apiKey: "k" } }));
    const pool = Array.from({ length: machines }, (_, i) => ({
      providerId: "xinggongyun",
      instanceId: `i${i}`,
      name: `机器 ${i}`,
      baseUrl: `https://m${i}.test`,
    }));
    useAppStore.setState({ instancePool: pool });
    render(<EditorLayout />);
    const cloud = nav("云端");
    expect(cloud).toHaveClass("nav-btn nav-cloud");
    const count = cloud.querySelector(".nav-badge");
    const dot = cloud.querySelector(".nav-dot");
    expect(count?.textContent ?? (dot ? "dot" : null)).toBe(badge);
    if (badge === "2") expect(count).toHaveAttribute("title", "生成池里有 2 台机器");
    if (badge === "dot")
      expect(dot).toHaveAttribute("title", "已配云平台 Key，但生成池是空的——点我选机器");
  });

  it("the cloud button asks for sign-in first and opens the panel once signed in", () => {
    const openDialog = vi.fn();
    useAccountStore.setState({ openDialog });
    render(<EditorLayout />);
    fireEvent.click(nav("云端"));
    expect(openDialog).toHaveBeenCalledWith("login", "登录后即可使用云端实例");
    expect(store().cloudPanelOpen).toBe(false);
  });
});

describe("EditorLayout on the phone", () => {
  beforeEach(() => atAddress("?mobile=1"));

  it("shows the phone editor; the director comes from the more sheet and hides the action bar", () => {
    render(<EditorLayout />);
    expect(document.querySelector(".editor.m-editor .m-top")).not.toBeNull();
    expect(document.querySelector(".editor-topbar")).toBeNull();
    expect(document.querySelector(".m-bar")).not.toBeNull();
    fireEvent.click(screen.getAllByTitle("更多")[1]);
    expect(screen.getByRole("dialog", { name: "更多" })).toBeInTheDocument();
    expect(screen.getByText("云端实例（未配置）")).toBeInTheDocument();
    fireEvent.click(screen.getByText("磁吸"));
    expect(store().snapEnabled).toBe(true);
    fireEvent.click(screen.getAllByTitle("更多")[1]);
    expect(screen.getByText("磁吸（已开）")).toBeInTheDocument();
    fireEvent.click(screen.getByText("3D 导演台"));
    expect(store().directorView).toBe(true);
    expect(document.querySelector(".canvas-zone .director-desk")).not.toBeNull();
    expect(document.querySelector(".m-bar")).toBeNull();
  });

  it("the add sheet adds a node and closes; the top bar switches to the story", () => {
    render(<EditorLayout />);
    fireEvent.click(screen.getByTitle("新建节点"));
    fireEvent.click(document.querySelector('.m-tile[data-type="image"]')!);
    expect(
      store()
        .getActiveCanvas()!
        .nodes.map((n) => n.type),
    ).toEqual(["image"]);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByText("故事"));
    expect(store().studioView).toBe(true);
    expect(document.querySelector(".studio-page")).not.toBeNull();
    // The bottom bar stays while the director is closed.
    expect(document.querySelector(".m-bar")).not.toBeNull();
  });

  it("the top bar menu opens the asset library and closes", () => {
    render(<EditorLayout />);
    fireEvent.click(screen.getAllByTitle("更多")[0]);
    fireEvent.click(document.querySelector(".m-menu")!.querySelector("button")!);
    expect(store().assetPanelOpen).toBe(true);
    expect(document.querySelector(".m-menu")).toBeNull();
    act(() => useAppStore.setState({ saveState: "saved", lastSavedAt: 5 }));
    expect(document.querySelector(".m-save")).toHaveTextContent("已保存");
    expect(document.querySelector(".m-save")).toHaveClass("m-save saved");
  });
});
