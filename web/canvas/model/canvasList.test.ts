import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppState, useAppStore } from "./appStore";
import { makeCanvas, makeProject, type Canvas, type Favorite } from "./records";
import { canvas, loadCanvas, node, nodeOf, store } from "../../tests/support/canvasFixture";
import { diskStore } from "../../tests/support/diskStore";
import { MODES } from "../../tests/support/storageModes";

const project = () => store().getActiveProject()!;
const names = () => project().canvases.map((c) => c.name);

/** One project with canvases named 画布 1 … 画布 n, the first active, one undo step recorded. */
function loadCanvases(n: number, folders: string[] = []) {
  const p = makeProject("测试");
  const canvases: Canvas[] = [
    p.canvases[0],
    ...Array.from({ length: n - 1 }, (_, i) => makeCanvas(`画布 ${i + 2}`)),
  ];
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases, folders, updatedAt: 1 }],
    activeProjectId: p.id,
  });
  store().batch(() => {});
  return canvases.map((c) => c.id);
}

beforeEach(() => vi.useFakeTimers({ now: 1000 }));
afterEach(() => vi.useRealTimers());

describe("canvases", () => {
  it("addCanvas numbers by count, becomes active, clears history; a number may repeat", () => {
    const ids = loadCanvases(3);
    store().addCanvas("第一集");
    expect(names()).toEqual(["画布 1", "画布 2", "画布 3", "画布 4"]);
    expect(project().activeCanvasId).toBe(project().canvases[3].id);
    expect(project().canvases[3].folder).toBe("第一集");
    expect(store().hist.past).toEqual([]);
    expect(project().updatedAt).toBe(1);
    store().deleteCanvas(ids[1]);
    store().addCanvas();
    expect(names()).toEqual(["画布 1", "画布 3", "画布 4", "画布 4"]);
  });

  it.each([
    {
      name: "the only canvas",
      count: 1,
      active: 0,
      remove: 0,
      left: 1,
      nowActive: 0,
      cleared: false,
    },
    {
      name: "the active one of three",
      count: 3,
      active: 1,
      remove: 1,
      left: 2,
      nowActive: 0,
      cleared: true,
    },
    {
      name: "the first and active one of three",
      count: 3,
      active: 0,
      remove: 0,
      left: 2,
      nowActive: 1,
      cleared: true,
    },
    {
      name: "a canvas that is not open",
      count: 3,
      active: 0,
      remove: 2,
      left: 2,
      nowActive: 0,
      cleared: false,
    },
  ])("deleteCanvas of $name", ({ count, active, remove, left, nowActive, cleared }) => {
    const ids = loadCanvases(count);
    store().switchCanvas(ids[active]);
    store().addNode("text", { x: 0, y: 0 });
    store().deleteCanvas(ids[remove]);
    expect(project().canvases).toHaveLength(left);
    expect(project().activeCanvasId).toBe(ids[nowActive]);
    expect(store().hist.past.length === 0).toBe(cleared);
  });

  it("switchCanvas clears the selection and the history; an unknown id changes nothing", () => {
    const ids = loadCanvases(2);
    store().addNode("text", { x: 0, y: 0 });
    useAppStore.setState({ selectedNodeId: "x" });
    store().switchCanvas("nope");
    expect([project().activeCanvasId, store().hist.past.length]).toEqual([ids[0], 1]);
    store().switchCanvas(ids[1]);
    expect([project().activeCanvasId, store().selectedNodeId, store().hist.past.length]).toEqual([
      ids[1],
      null,
      0,
    ]);
  });

  it("renameCanvas keeps the name as given and leaves updatedAt; setCanvasFolder refreshes it", () => {
    const ids = loadCanvases(2);
    store().renameCanvas(ids[1], " 草稿 ");
    expect([names()[1], project().updatedAt]).toEqual([" 草稿 ", 1]);
    vi.setSystemTime(5000);
    store().setCanvasFolder(ids[1], "角色");
    expect([project().canvases[1].folder, project().updatedAt]).toEqual(["角色", 5000]);
  });
});

describe("canvas folders", () => {
  it.each([
    [" 角色设定 ", ["角色设定"]],
    ["   ", []],
  ])("addCanvasFolder %j", (name, folders) => {
    loadCanvases(1);
    store().addCanvasFolder(name);
    store().addCanvasFolder(name);
    expect(project().folders).toEqual(folders);
  });

  it("deleting a folder of two canvases leaves both ungrouped", () => {
    const ids = loadCanvases(3, ["甲", "乙"]);
    store().setCanvasFolder(ids[0], "甲");
    store().setCanvasFolder(ids[1], "甲");
    store().setCanvasFolder(ids[2], "乙");
    store().deleteCanvasFolder("甲");
    expect(project().folders).toEqual(["乙"]);
    expect(project().canvases.map((c) => c.folder)).toEqual(["", "", "乙"]);
  });
});

describe("favourites and categories", () => {
  const fav = (path: string, kind: Favorite["kind"], category = ""): Favorite => ({
    path,
    kind,
    title: path,
    nodeId: null,
    canvasId: null,
    category,
    addedAt: 1,
  });

  it("toggleFavorite adds and removes a node's output; a text node or no output does nothing", () => {
    const { canvasId, otherCanvasId } = loadCanvas({
      nodes: [
        node("image", "img", { output: ["a.png", "b.png"], title: "海报" }),
        node("text", "txt", { output: "文字" }),
        node("video", "empty"),
      ],
    });
    store().toggleFavorite("txt");
    store().toggleFavorite("empty");
    store().toggleFavorite("img");
    expect(project().favorites).toEqual([
      {
        path: "a.png",
        kind: "images",
        title: "海报",
        nodeId: "img",
        canvasId,
        category: "",
        addedAt: 1000,
      },
    ]);
    store().toggleFavorite("img");
    expect(project().favorites).toEqual([]);
    // A node of another canvas is found there, and its favourite names that canvas.
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({
        ...p,
        canvases: p.canvases.map((c) =>
          c.id === otherCanvasId ? { ...c, nodes: [node("audio", "au", { output: "x.mp3" })] } : c,
        ),
      })),
    }));
    store().toggleFavorite("au");
    expect(project().favorites[0]).toMatchObject({ kind: "audio", canvasId: otherCanvasId });
  });

  it("toggleFavoritePath, setFavoriteCategory and removeFavorites", () => {
    const { canvasId } = loadCanvas();
    store().toggleFavoritePath({});
    store().toggleFavoritePath({ path: "p1" });
    store().toggleFavoritePath({
      path: "p2",
      kind: "audio",
      title: "台词",
      nodeId: "n",
      canvasId: "c",
    });
    expect(project().favorites.map((f) => [f.path, f.kind, f.title, f.nodeId, f.canvasId])).toEqual(
      [
        ["p1", "images", "", null, canvasId],
        ["p2", "audio", "台词", "n", "c"],
      ],
    );
    store().setFavoriteCategory(["p2"], "台词");
    expect(project().favorites[1].category).toBe("台词");
    store().toggleFavoritePath({ path: "p1" });
    store().removeFavorites(["p2", "nope"]);
    expect(project().favorites).toEqual([]);
  });

  it("categories: add once, rename only to a free name of the kind, delete clears the favourites", () => {
    loadCanvas();
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({
        ...p,
        assetCategories: [
          { name: "角色", kind: "images" },
          { name: "场景", kind: "images" },
        ],
        favorites: [fav("a", "images", "角色"), fav("b", "audio", "角色")],
      })),
    }));
    store().addAssetCategory(" 道具 ", "images");
    store().addAssetCategory("道具", "images");
    store().addAssetCategory("道具", "audio");
    store().renameAssetCategory("images", "角色", "场景");
    expect(project().assetCategories.map((c) => `${c.kind}:${c.name}`)).toEqual([
      "images:角色",
      "images:场景",
      "images:道具",
      "audio:道具",
    ]);
    store().renameAssetCategory("images", "角色", " 人物 ");
    expect(project().assetCategories[0].name).toBe("人物");
    expect(project().favorites.map((f) => f.category)).toEqual(["人物", "角色"]);
    store().deleteAssetCategory("images", "人物");
    expect(project().assetCategories.map((c) => c.name)).toEqual(["场景", "道具", "道具"]);
    expect(project().favorites.map((f) => f.category)).toEqual(["", "角色"]);
  });
});

describe("assets on the canvas", () => {
  it("five picks add four nodes in one row as one undo step", () => {
    loadCanvas({ nodes: [node("text", "t")] });
    const added = store().addAssetsToCanvas(
      [
        { path: "assets/c/images/a.png", kind: "images", title: "甲" },
        { path: "assets/c/docs/b.md", kind: "docs", title: "文" },
        { path: "assets/c/video/c.mp4", kind: "video", title: "" },
        { path: "assets/c/audio/d.mp3", kind: "audio", title: "丁" },
        { path: "assets/c/audio/e.mp3", kind: "audio", title: "戊" },
      ],
      { x: 10, y: 20 },
    );
    expect(added).toBe(4);
    const made = canvas().nodes.slice(1);
    expect(
      made.map((n) => [n.type, n.title, n.output, n.isUpload, n.position.x, n.position.y]),
    ).toEqual([
      ["image", "甲", "assets/c/images/a.png", true, 10, 20],
      ["video", "未命名", "assets/c/video/c.mp4", true, 250, 20],
      ["audio", "丁", "assets/c/audio/d.mp3", true, 490, 20],
      ["audio", "戊", "assets/c/audio/e.mp3", true, 730, 20],
    ]);
    expect(store().selectedNodeId).toBe(made[3].id);
    expect(store().hist.past).toHaveLength(1);
    store().undo();
    expect(canvas().nodes.map((n) => n.id)).toEqual(["t"]);
  });

  it("without a position the block starts around the window centre in canvas coordinates", () => {
    loadCanvas();
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({
        ...p,
        canvases: p.canvases.map((c, i) =>
          i === 0 ? { ...c, viewport: { x: 100, y: 50, zoom: 2 } } : c,
        ),
      })),
    }));
    store().addAssetsToCanvas([{ path: "a.png", kind: "images" }]);
    const n = canvas().nodes[0];
    expect(n.position).toEqual({
      x: (-100 + window.innerWidth / 2) / 2 - 240,
      y: (-50 + window.innerHeight / 2) / 2 - 140,
    });
    expect(nodeOf(n.id)!.title).toBe("未命名");
  });
});

describe("deleting asset files for good", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each(MODES)(
    "%s: keeps the favourite and references of a file whose delete failed",
    async (mode) => {
      vi.useRealTimers();
      const out = (i: number) => `assets/c1/images/图__n__000${i}.png`;
      const t = await diskStore(mode, {});
      for (const i of [1, 2, 3, 4]) t.disk.put(`${t.dir}/${out(i)}`, `file ${i}`);
      t.app.useAppStore.setState((s) => ({
        projects: s.projects.map((p) => ({
          ...p,
          favorites: [out(3), out(4)].map((path) => ({ ...fav(path), path })),
          canvases: p.canvases.map((c, i) =>
            i === 0
              ? {
                  ...c,
                  nodes: [
                    {
                      ...t.records.makeNode("image", { x: 0, y: 0 }),
                      id: "n",
                      output: out(3),
                      artifacts: [
                        { p: out(1), t: 1 },
                        { p: out(2), t: 2 },
                        { p: out(3), t: 3 },
                      ],
                    },
                    {
                      ...t.records.makeNode("image", { x: 0, y: 0 }),
                      id: "m",
                      output: out(4),
                      artifacts: [{ p: out(4), t: 4 }],
                    },
                    { ...t.records.makeNode("text", { x: 0, y: 0 }), id: "other" },
                  ],
                }
              : c,
          ),
        })),
      }));
      const untouched = t.nodeOf("other");
      vi.spyOn(console, "warn").mockImplementation(() => {});
      // The delete of the first listed file fails; the second goes.
      if (t.shell) t.shell.failNext("remove");
      else t.service!.failNext(1);
      const removed = await t.store().deleteAssetsPermanent([out(4), out(3)]);
      expect(removed).toBe(1);
      expect(t.disk.isFile(`${t.dir}/${out(4)}`)).toBe(true);
      expect(t.disk.isFile(`${t.dir}/${out(3)}`)).toBe(false);
      expect(t.store().projects[0].favorites.map((f) => f.path)).toEqual([out(4)]);
      // The current output falls back to the oldest remaining artifact.
      expect(t.nodeOf("n")).toMatchObject({
        output: out(1),
        artifacts: [
          { p: out(1), t: 1 },
          { p: out(2), t: 2 },
        ],
      });
      expect(t.nodeOf("m")).toMatchObject({ output: out(4), artifacts: [{ p: out(4), t: 4 }] });
      expect(t.nodeOf("other")).toBe(untouched);
      expect(t.store().assetsVersion).toBe(1);
    },
  );

  it("in browser mode answers 0 and deletes nothing", async () => {
    loadCanvas({ nodes: [node("image", "n", { output: "assets/x.png" })] });
    expect(await store().deleteAssetsPermanent(["assets/x.png"])).toBe(0);
    expect([nodeOf("n")!.output, store().assetsVersion]).toEqual(["assets/x.png", 0]);
  });

  function fav(path: string): Favorite {
    return {
      path,
      kind: "images",
      title: "",
      nodeId: null,
      canvasId: null,
      category: "",
      addedAt: 1,
    };
  }
});
