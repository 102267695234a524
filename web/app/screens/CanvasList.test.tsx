import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  act,
  cleanup,
  createEvent,
  fireEvent,
  render,
  screen,
  within,
} from "@testing-library/react";
import { createAppState, useAppStore } from "../../canvas/model/appStore";
import { makeCanvas, makeProject, type Canvas } from "../../canvas/model/records";
import type { LoadedProject } from "../../canvas/storage/projectFormat";
import { CANVAS_DRAG_TYPE, CanvasList } from "./CanvasList";
import { canvasRows, groupCanvasRows, searchCanvasRows } from "./CanvasListGroups";

function canvasIn(name: string, folder = ""): Canvas {
  return { ...makeCanvas(name), folder };
}

/** A project with canvases in folders, one in a folder no longer listed, and one unreadable. */
function project(): LoadedProject {
  const base = makeProject("项目");
  const [c1, c2, c3, c4] = [
    canvasIn("开场", "第一集"),
    canvasIn("Night Market"),
    canvasIn("旧稿", "已删除的文件夹"),
    canvasIn("尾声", "第一集"),
  ];
  return {
    ...base,
    folders: ["第一集", "空文件夹"],
    canvases: [c1, c2, c3, c4],
    activeCanvasId: c1.id,
    unreadableCanvases: [
      {
        entry: {
          id: "brokenCanvas",
          name: "坏掉的画布",
          file: "canvases/brokenCanvas.json",
          folder: "第一集",
        },
        after: c1.id,
      },
    ],
  };
}

function load(p: LoadedProject = project()) {
  useAppStore.setState({
    ...createAppState(),
    projects: [p],
    activeProjectId: p.id,
    view: "canvas",
  });
  return p;
}
const active = () => useAppStore.getState().getActiveProject()! as LoadedProject;
const names = (els: HTMLElement[]) => els.map((e) => e.textContent);

afterEach(cleanup);

describe("canvas list rows", () => {
  it("groups by folder in the project's order, then 未分组 with canvases of unknown folders", () => {
    const groups = groupCanvasRows(canvasRows(project()), project().folders);
    expect(groups.map((g) => [g.folder, g.head, g.rows.map((r) => r.name)])).toEqual([
      ["第一集", true, ["开场", "坏掉的画布", "尾声"]],
      ["空文件夹", true, []],
      ["", true, ["Night Market", "旧稿"]],
    ]);
  });

  it("without folders the last group has no head", () => {
    const p = { ...project(), folders: [] };
    expect(groupCanvasRows(canvasRows(p), []).map((g) => [g.head, g.rows.length])).toEqual([
      [false, 5],
    ]);
  });

  it("puts an unreadable canvas first when it led the file, and after a missing one at the end", () => {
    const p = project();
    p.unreadableCanvases = [
      { entry: { id: "a", file: "canvases/a.json" }, after: null },
      { entry: { id: "b", name: "B" }, after: "goneCanvas" },
    ];
    expect(canvasRows(p).map((r) => [r.name, r.unreadable])).toEqual([
      ["a", true],
      ["开场", false],
      ["Night Market", false],
      ["旧稿", false],
      ["尾声", false],
      ["B", true],
    ]);
  });

  it.each([
    ["night", ["Night Market"]],
    ["MARKET", ["Night Market"]],
    ["画布", ["坏掉的画布"]],
    ["zzz", []],
  ])("search %j finds %j", (q, found) => {
    expect(searchCanvasRows(canvasRows(project()), q).map((r) => r.name)).toEqual(found);
  });
});

describe("CanvasList", () => {
  beforeEach(() => {
    load();
  });

  function openList() {
    render(<CanvasList />);
    fireEvent.click(screen.getByRole("button", { name: /开场/ }));
    return document.querySelector(".cs-pop") as HTMLElement;
  }

  it("opens with its search focused; a row switches the canvas and closes", () => {
    const pop = openList();
    expect(document.activeElement).toBe(screen.getByPlaceholderText("搜索画布"));
    const heads = names(Array.from(pop.querySelectorAll(".cs-group-name")));
    expect(heads).toEqual(["第一集", "空文件夹", "未分组"]);
    // Only the empty named folder offers its deletion.
    expect(screen.getAllByTitle("删除空文件夹")).toHaveLength(1);
    fireEvent.click(screen.getByText("尾声"));
    expect(active().canvases.find((c) => c.id === active().activeCanvasId)!.name).toBe("尾声");
    expect(document.querySelector(".cs-pop")).toBeNull();
  });

  it("lists an unreadable canvas greyed with its reason, and it cannot be opened", () => {
    openList();
    const broken = screen.getByText("坏掉的画布").closest(".cs-item") as HTMLElement;
    expect(broken).toHaveClass("unreadable");
    expect(broken).toHaveAttribute("title", "画布文件无法读取，已保留原文件");
    expect(broken.getAttribute("draggable")).toBeNull();
    const before = active().activeCanvasId;
    fireEvent.click(broken);
    expect(active().activeCanvasId).toBe(before);
    expect(within(broken).queryByTitle("画布操作")).toBeNull();
  });

  it("a row dropped on a folder head moves the canvas there; 未分组 empties its folder", () => {
    const pop = openList();
    const row = screen.getByText("Night Market").closest(".cs-item") as HTMLElement;
    const data = new Map<string, string>();
    const dataTransfer = {
      setData: (t: string, v: string) => data.set(t, v),
      getData: (t: string) => data.get(t) ?? "",
      get types() {
        return [...data.keys()];
      },
      effectAllowed: "",
      dropEffect: "",
    };
    fireEvent.dragStart(row, { dataTransfer });
    expect(dataTransfer.effectAllowed).toBe("move");
    expect(data.get(CANVAS_DRAG_TYPE)).toBeTruthy();
    const head = pop.querySelector('.cs-group-head[data-folder="空文件夹"]') as HTMLElement;
    const over = createEvent.dragOver(head, { dataTransfer });
    fireEvent(head, over);
    expect(over.defaultPrevented).toBe(true);
    expect(head).toHaveClass("drag-over");
    fireEvent.drop(head, { dataTransfer });
    expect(head).not.toHaveClass("drag-over");
    const moved = () => active().canvases.find((c) => c.name === "Night Market")!.folder;
    expect(moved()).toBe("空文件夹");
    fireEvent.dragStart(screen.getByText("Night Market").closest(".cs-item")!, { dataTransfer });
    fireEvent.drop(pop.querySelector('.cs-group-head[data-folder=""]')!, { dataTransfer });
    expect(moved()).toBe("");
  });

  it("the row menu renames on Enter, cancels on Escape and moves through its targets", () => {
    openList();
    const row = () => screen.getByText("Night Market").closest(".cs-row") as HTMLElement;
    fireEvent.click(within(row()).getByTitle("画布操作"));
    expect(within(row()).getByText("移动到（也可直接拖拽行到文件夹）")).toBeInTheDocument();
    fireEvent.click(within(row()).getByText("第一集"));
    expect(active().canvases.find((c) => c.name === "Night Market")!.folder).toBe("第一集");

    const editing = row();
    fireEvent.click(within(editing).getByTitle("画布操作"));
    fireEvent.click(within(editing).getByText("重命名"));
    let field = within(editing).getByRole("textbox");
    expect(editing.querySelector(".cs-item")!.getAttribute("draggable")).toBe("false");
    fireEvent.change(field, { target: { value: "  夜市  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(active().canvases.some((c) => c.name === "夜市")).toBe(true);

    const renamed = screen.getByText("夜市").closest(".cs-row") as HTMLElement;
    fireEvent.click(within(renamed).getByTitle("画布操作"));
    fireEvent.click(within(renamed).getByText("重命名"));
    field = within(renamed).getByRole("textbox");
    fireEvent.change(field, { target: { value: "不要" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(active().canvases.some((c) => c.name === "不要")).toBe(false);
    expect(screen.getByText("夜市")).toBeInTheDocument();
  });

  it("the only canvas has no 删除 in its menu", () => {
    const p = makeProject("单画布");
    load(p as LoadedProject);
    render(<CanvasList />);
    fireEvent.click(screen.getByRole("button", { name: /画布 1/ }));
    fireEvent.click(screen.getByTitle("画布操作"));
    expect(screen.getByText("重命名")).toBeInTheDocument();
    expect(screen.queryByText("删除")).toBeNull();
  });

  it("searches after a composition ends, not during it, and a new folder is added on Enter", () => {
    const pop = openList();
    const search = screen.getByPlaceholderText("搜索画布");
    const rows = () => names(Array.from(pop.querySelectorAll(".cs-name")));
    const all = rows();
    fireEvent.compositionStart(search);
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setValue.call(search, "ni");
      search.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing: true }));
    });
    expect((search as HTMLInputElement).value).toBe("ni");
    expect(rows()).toEqual(all);
    setValue.call(search, "night");
    fireEvent.compositionEnd(search);
    expect(rows()).toEqual(["Night Market"]);
    fireEvent.change(search, { target: { value: "无此画布" } });
    expect(screen.getByText("没有匹配的画布")).toBeInTheDocument();

    fireEvent.click(screen.getByText("新建文件夹"));
    const field = screen.getByPlaceholderText("文件夹名称");
    fireEvent.change(field, { target: { value: " 第二集 " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(active().folders).toEqual(["第一集", "空文件夹", "第二集"]);
    act(() => {
      fireEvent.pointerDown(document.body);
    });
    expect(document.querySelector(".cs-pop")).toBeNull();
  });
});
