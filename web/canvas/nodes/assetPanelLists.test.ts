// @vitest-environment node
import { describe, expect, it } from "vitest";
import { makeProject, type Favorite, type Project } from "../model/records";
import { parseAssetFileName, type Asset } from "../storage/assets";
import {
  ALL_CATEGORIES,
  assetItems,
  favoriteItems,
  initialKind,
  movePaths,
  nodeIndex,
  nodesUsing,
  pickMissText,
  searchItems,
} from "./assetPanelLists";

const asset = (
  canvasId: string,
  kind: Asset["kind"],
  fileName: string,
  over: Partial<Asset> = {},
): Asset => {
  const m = parseAssetFileName(fileName);
  return {
    path: `assets/${canvasId}/${kind}/${fileName}`,
    kind,
    fileName,
    titleSeg: m?.title ?? null,
    nodeId: m?.nodeId ?? null,
    canvasId,
    ...over,
  };
};

const fav = (path: string, over: Partial<Favorite> = {}): Favorite => ({
  path,
  kind: "images",
  title: "",
  nodeId: null,
  canvasId: null,
  category: "",
  addedAt: 0,
  ...over,
});

function project(
  nodes: { id: string; title: string; output?: unknown; artifacts?: unknown }[],
): Project {
  const p = makeProject("测试");
  const canvas = { ...p.canvases[0], id: "c1", nodes: nodes as never };
  return { ...p, canvases: [canvas] };
}

describe("display names and search", () => {
  const p = project([{ id: "n1", title: "女主 新" }]);
  const nodes = nodeIndex(p);
  const scanned = [
    asset("c1", "images", "女主__n1__0001.png"),
    asset("c1", "images", "背景__gone__0002.png"),
    asset("c1", "images", "loose.png"),
    asset("c1", "audio", "台词__n1__0001.mp3"),
  ];

  it("the node's current title first, then the file's title part, then the file name", () => {
    const items = assetItems(scanned, "images", nodes);
    // File names descending, plain text order.
    expect(items.map((i) => [i.fileName, i.display])).toEqual([
      ["背景__gone__0002.png", "背景"],
      ["女主__n1__0001.png", "女主 新"],
      ["loose.png", "loose.png"],
    ]);
  });

  it.each([
    ["女主 新", ["女主__n1__0001.png"]],
    ["女主", ["女主__n1__0001.png"]],
    ["  LOOSE ", ["loose.png"]],
    ["", ["背景__gone__0002.png", "女主__n1__0001.png", "loose.png"]],
    ["配角", []],
  ])("search %j", (query, names) => {
    const found = searchItems(assetItems(scanned, "images", nodes), query);
    expect(found.map((i) => i.fileName)).toEqual(names);
  });

  it("a renamed node's files are found by the new title even though the file keeps the old one", () => {
    const renamed = nodeIndex(project([{ id: "n1", title: "林晚" }]));
    expect(
      searchItems(assetItems(scanned, "images", renamed), "林晚").map((i) => i.fileName),
    ).toEqual(["女主__n1__0001.png"]);
  });

  it("a favourite falls back to its stored title, then the file name; nothing at all is 未命名", () => {
    const items = favoriteItems(
      [
        fav("https://cdn/x/a.png", { title: "远程图", addedAt: 2 }),
        fav("https://cdn/x/", { addedAt: 1 }),
      ],
      { kind: "images", category: ALL_CATEGORIES, disk: true, scanned: [] },
      nodes,
    );
    expect(items.map((i) => i.display)).toEqual(["远程图", "未命名"]);
  });
});

describe("favourites", () => {
  const scanned = [
    asset("c1", "images", "a__n1__0001.png"),
    asset("c1", "images", "b__n1__0002.png"),
  ];
  const list = [
    fav(scanned[0].path, { addedAt: 5, category: "角色" }),
    fav("assets/c1/images/gone__n1__0003.png", { addedAt: 9 }),
    fav("https://cdn/remote.png", { addedAt: 7 }),
    fav("data:image/png;base64,AAAA", { addedAt: undefined as never }),
    fav("assets/c1/audio/x.mp3", { kind: "audio", addedAt: 1 }),
  ];
  const nodes = nodeIndex(project([]));

  it.each([
    ["on disk, scan done", true, scanned, ["gone__n1__0003.png"]],
    ["on disk, still scanning", true, null, []],
    ["browser mode", false, [], []],
  ])("%s: dead are the missing project files only", (_, disk, scan, dead) => {
    const items = favoriteItems(
      list,
      { kind: "images", category: ALL_CATEGORIES, disk, scanned: scan },
      nodes,
    );
    expect(items.filter((i) => i.dead).map((i) => i.fileName)).toEqual(dead);
  });

  it("newest first (a missing time counts as 0), of the kind and category", () => {
    const all = favoriteItems(
      list,
      { kind: "images", category: ALL_CATEGORIES, disk: true, scanned },
      nodes,
    );
    expect(all.map((i) => i.addedAt ?? 0)).toEqual([9, 7, 5, 0]);
    const uncategorised = favoriteItems(
      list,
      { kind: "images", category: "", disk: true, scanned },
      nodes,
    );
    expect(uncategorised).toHaveLength(3);
    const roles = favoriteItems(
      list,
      { kind: "images", category: "角色", disk: true, scanned },
      nodes,
    );
    expect(roles.map((i) => i.path)).toEqual([scanned[0].path]);
  });
});

describe("moves, deletions and picks", () => {
  it.each([
    ["one of three selected", ["a", "b", "c"], "b", ["a", "b", "c"]],
    ["an unselected one", ["a", "b", "c"], "d", ["d"]],
    ["the only selected one", ["a"], "a", ["a"]],
    ["nothing selected", [], "a", ["a"]],
  ])("a move of %s", (_, selected, path, moved) => {
    expect(movePaths(new Set(selected), path)).toEqual(moved);
  });

  it("counts the nodes whose output or history holds a deleted path", () => {
    const p = project([
      { id: "a", title: "a", output: "assets/c1/images/x.png" },
      { id: "b", title: "b", output: ["assets/c1/images/z.png", "assets/c1/images/y.png"] },
      { id: "c", title: "c", output: null, artifacts: [{ p: "assets/c1/images/y.png", t: 1 }] },
      { id: "d", title: "d", output: "assets/c1/images/other.png" },
    ]);
    expect(nodesUsing(p, ["assets/c1/images/y.png"])).toBe(2);
    expect(nodesUsing(p, ["assets/c1/images/x.png", "assets/c1/images/y.png"])).toBe(3);
    expect(nodesUsing(p, ["assets/c1/images/none.png"])).toBe(0);
  });

  it.each([
    ["image", "images", "请选择图片素材"],
    ["video", "video", "请选择视频素材"],
    ["audio", "audio", "请选择音频素材"],
    ["text", "images", "请选择对应类型素材"],
  ])("a %s pick opens on %s and misses with %s", (pick, kind, toast) => {
    expect(initialKind(pick)).toBe(kind);
    expect(pickMissText(pick)).toBe(toast);
  });
});
