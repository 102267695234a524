import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { desktopPage } from "../../tests/support/storageModes";
import type { Favorite } from "../model/records";

const DIR = "/home/user/Kelbo/项目";
const img = (name: string) => `assets/c1/images/${name}`;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const fav = (path: string, over: Partial<Favorite> = {}): Favorite => ({
  path,
  kind: "images",
  title: "",
  nodeId: null,
  canvasId: "c1",
  category: "",
  addedAt: 1,
  ...over,
});

/** A desktop page whose project folder holds the files; the panel open on it. */
async function openPanel(files: string[], favorites: Favorite[] = []) {
  const disk = new MemoryDisk();
  for (const f of files) disk.put(`${DIR}/${f}`, "bytes");
  const shell = desktopPage({ disk });
  const fixture = await import("../../tests/support/canvasFixture");
  const { useAppStore } = await import("../model/appStore");
  const { AssetPanel } = await import("./AssetPanel");
  const ids = fixture.loadCanvas({
    nodes: [
      fixture.node("image", "n1", { title: "女主", output: img("女主__n1__0001.png") }),
      fixture.node("video", "v1", { title: "镜头" }),
      fixture.node("image", "n2", {
        title: "旧图",
        output: null,
        artifacts: [{ p: img("女主__n1__0002.png"), t: 1 }],
      }),
    ],
  });
  const s = useAppStore.getState();
  const project = s.getActiveProject()!;
  const canvases = project.canvases.map((c, i) => (i === 0 ? { ...c, id: "c1" } : c));
  const next = { ...project, canvases, activeCanvasId: "c1", favorites };
  useAppStore.setState({
    projects: [next],
    projectDirs: { [ids.projectId]: DIR },
    assetPanelOpen: true,
  });
  const view = render(<AssetPanel />);
  return { shell, disk, useAppStore, view };
}

const cellOf = (name: string) =>
  document.querySelector(`.ap-cell[data-path$="${name}"]`) as HTMLElement;

describe("the asset panel on the desktop", () => {
  it("lists the scanned images, newest file name first, and opens a file's folder through the project path", async () => {
    const { shell } = await openPanel([
      img("女主__n1__0001.png"),
      img("女主__n1__0002.png"),
      "assets/c1/audio/台词__n9__0001.mp3",
    ]);
    expect(screen.getByText("扫描中…")).toBeInTheDocument();
    await screen.findAllByText("女主");
    const names = [...document.querySelectorAll(".ap-cell")].map((c) =>
      c.getAttribute("data-path"),
    );
    expect(names).toEqual([img("女主__n1__0002.png"), img("女主__n1__0001.png")]);
    fireEvent.click(within(cellOf("0001.png")).getByTitle("打开文件目录"));
    expect(shell.explorerOpened).toEqual([`${DIR}/${img("女主__n1__0001.png")}`]);
    fireEvent.click(screen.getByText("音频"));
    expect(await screen.findAllByText("台词")).toHaveLength(2);
    fireEvent.click(screen.getByText("文档"));
    expect(
      screen.getByText("该类型暂无素材（生成/上传的产物会自动出现在这里）"),
    ).toBeInTheDocument();
  });

  it("a pending video pick refuses two images with a toast and stays open; a document adds nothing", async () => {
    const { useAppStore } = await openPanel([
      img("女主__n1__0001.png"),
      img("女主__n1__0002.png"),
      "assets/c1/docs/大纲__n9__0001.md",
    ]);
    act(() => useAppStore.getState().setRefPick({ mode: "asset", nodeId: "v1", kind: "video" }));
    await screen.findAllByText("女主");
    fireEvent.click(cellOf("0001.png"));
    fireEvent.click(cellOf("0002.png"));
    expect(screen.getByText("已选择 2 个素材")).toBeInTheDocument();
    fireEvent.click(screen.getByText("确认"));
    expect(useAppStore.getState().toast).toBe("请选择视频素材");
    expect(useAppStore.getState().assetPanelOpen).toBe(true);
    act(() => useAppStore.getState().setRefPick(null));
    fireEvent.click(screen.getByText("文档"));
    fireEvent.doubleClick(await screen.findByTitle("大纲"));
    expect(useAppStore.getState().assetPanelOpen).toBe(true);
    expect(useAppStore.getState().getActiveCanvas()!.nodes).toHaveLength(3);
  });

  it("warns how many nodes use the files, deletes them and rescans", async () => {
    const { useAppStore, disk } = await openPanel([
      img("女主__n1__0001.png"),
      img("女主__n1__0002.png"),
    ]);
    await screen.findAllByText("女主");
    fireEvent.click(cellOf("0001.png"));
    fireEvent.click(cellOf("0002.png"));
    fireEvent.click(screen.getByText("删除"));
    expect(screen.getByText("永久删除 2 个素材？文件将从磁盘删除，不可恢复。")).toBeInTheDocument();
    expect(
      screen.getByText("其中 2 个正被节点使用，删除后这些节点的产物会失效。"),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByText("永久删除"));
    expect(
      await screen.findByText("该类型暂无素材（生成/上传的产物会自动出现在这里）"),
    ).toBeInTheDocument();
    expect(disk.isFile(`${DIR}/${img("女主__n1__0001.png")}`)).toBe(false);
    expect(screen.getByText("已选择 0 个素材")).toBeInTheDocument();
    expect(useAppStore.getState().getActiveCanvas()!.nodes[0].output).toBeNull();
  });

  it("favourites: a vanished file is dead with only its record to remove; a move of one of three selected moves all", async () => {
    const favs = [
      fav(img("a__n1__0001.png"), { addedAt: 3 }),
      fav(img("b__n1__0002.png"), { addedAt: 2 }),
      fav(img("c__n1__0003.png"), { addedAt: 1 }),
      fav(img("gone__n1__0009.png"), { addedAt: 0, title: "没了" }),
    ];
    const { useAppStore } = await openPanel(
      favs.slice(0, 3).map((f) => f.path),
      favs,
    );
    fireEvent.click(screen.getByText("收藏"));
    expect(await screen.findByText("文件缺失")).toBeInTheDocument();
    const dead = cellOf("0009.png");
    expect(dead).toHaveClass("dead");
    expect(dead.getAttribute("title")).toBe("文件已被外部删除，只剩收藏记录");
    expect(
      [...dead.querySelectorAll(".ap-acts button")].map((b) => b.getAttribute("title")),
    ).toEqual(["移除这条收藏记录"]);
    for (const n of ["0001.png", "0002.png", "0003.png"]) fireEvent.click(cellOf(n));
    fireEvent.click(within(cellOf("0002.png")).getByTitle("移动到分类"));
    fireEvent.click(screen.getByRole("menuitem", { name: "角色" }));
    const categories = () =>
      useAppStore
        .getState()
        .getActiveProject()!
        .favorites.map((f) => f.category);
    expect(categories()).toEqual(["角色", "角色", "角色", ""]);
    // Only the deselected one moves when its own menu is used.
    fireEvent.click(cellOf("0003.png"));
    fireEvent.click(within(cellOf("0003.png")).getByTitle("移动到分类"));
    fireEvent.click(screen.getByRole("menuitem", { name: "未分类" }));
    expect(categories()).toEqual(["角色", "角色", "", ""]);
    fireEvent.click(within(dead).getByTitle("移除这条收藏记录"));
    expect(
      screen.getByText("移除这条收藏记录？（文件已不在磁盘，仅清除记录）"),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByText("移除"));
    expect(useAppStore.getState().getActiveProject()!.favorites).toHaveLength(3);
  });

  it("categories: new, rename to an existing or empty name changes nothing, delete returns the filter to all", async () => {
    const { useAppStore } = await openPanel([]);
    fireEvent.click(screen.getByText("收藏"));
    const names = () =>
      useAppStore
        .getState()
        .getActiveProject()!
        .assetCategories.filter((c) => c.kind === "images")
        .map((c) => c.name);
    expect(names()).toEqual(["角色", "场景", "道具"]);
    fireEvent.click(screen.getByText("新建分类"));
    const field = screen.getByPlaceholderText("分类名");
    fireEvent.change(field, { target: { value: " 服装 " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(names()).toEqual(["角色", "场景", "道具", "服装"]);
    const rename = (from: string, to: string) => {
      fireEvent.contextMenu(screen.getByText(from).closest(".ap-catrow")!);
      fireEvent.click(screen.getByRole("menuitem", { name: "重命名" }));
      const input = screen.getByDisplayValue(from);
      fireEvent.change(input, { target: { value: to } });
      fireEvent.blur(input);
    };
    rename("服装", "角色");
    rename("服装", "   ");
    expect(names()).toEqual(["角色", "场景", "道具", "服装"]);
    rename("服装", "戏服");
    expect(names()).toEqual(["角色", "场景", "道具", "戏服"]);
    fireEvent.click(screen.getByText("戏服"));
    expect(screen.getByText("戏服").closest(".ap-catrow")).toHaveClass("on");
    fireEvent.click(within(screen.getByText("戏服").closest(".ap-catrow")!).getByTitle("更多操作"));
    fireEvent.click(screen.getByRole("menuitem", { name: "删除分类（条目回「全部」）" }));
    expect(names()).toEqual(["角色", "场景", "道具"]);
    expect(screen.getByText("全部")).toHaveClass("on");
    expect(
      screen.getByText("还没有收藏——在节点悬浮条点 ⓑ 收藏产物，或在「资产」页直接收藏"),
    ).toBeInTheDocument();
  });
});
