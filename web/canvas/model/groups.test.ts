import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SB_CELL, SB_COLS, sbGrid } from "./appStore";
import { layeredLayout, layoutCols } from "./groupLayout";
import { GROUP_TEXTS } from "./actionTexts";
import { mediaTypeOf, type CanvasNode } from "./records";
import { canvas, link, loadCanvas, node, nodeOf, store } from "../../tests/support/canvasFixture";

const at = (x: number, y: number) => ({ position: { x, y } });
const pos = (id: string) => nodeOf(id)!.position;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("storyboard grid", () => {
  it.each([
    [undefined, 0, 3, 1, 3],
    [undefined, 3, 3, 2, 6],
    [undefined, 6, 3, 3, 9],
    [{ cols: 2, rows: 4 }, 5, 2, 4, 8],
    [{ cols: 0, rows: 0 }, 2, 3, 1, 3],
    [{ cols: 4, rows: 1 }, 4, 4, 2, 8],
  ])("grid %j with %i images: %i × %i, capacity %i", (grid, n, cols, rows, capacity) => {
    expect(sbGrid({ grid }, n)).toEqual({ cols, rows, capacity });
  });

  it("exports the pitch and default columns from the store module", () => {
    expect([SB_COLS, SB_CELL]).toEqual([3, 202]);
  });
});

describe("layouts", () => {
  it.each([
    [0, 3],
    ["abc", 3],
    [undefined, 3],
    [-2, 1],
    [2, 2],
    ["4", 4],
  ])("columns %j give %i", (given, cols) => expect(layoutCols(given)).toBe(cols));

  it("grid layout takes reading order from the members' corner", () => {
    loadCanvas({
      nodes: [
        node("text", "a", at(500, 100)),
        node("text", "b", at(100, 50)),
        node("text", "c", at(300, 100)),
        node("text", "far", at(9, 9)),
      ],
    });
    store().layoutNodes(["a", "b", "c"], "grid", 2);
    expect([pos("b"), pos("c"), pos("a")]).toEqual([
      { x: 100, y: 50 },
      { x: 380, y: 50 },
      { x: 100, y: 390 },
    ]);
    expect(pos("far")).toEqual({ x: 9, y: 9 });
  });

  it("smart layout of A → B → C with D → C: sources in the first column, C in the third", () => {
    const members = [
      { id: "A", ...at(0, 0) },
      { id: "B", ...at(50, 400) },
      { id: "C", ...at(10, 10) },
      { id: "D", ...at(20, 700) },
    ];
    const placed = Object.fromEntries(
      layeredLayout(members, [link("A", "B"), link("B", "C"), link("D", "C")]).map((p) => [
        p.id,
        p.position,
      ]),
    );
    expect(placed).toEqual({
      A: { x: 0, y: 0 },
      D: { x: 0, y: 340 },
      // Layers are centred against the largest one (two members): half a row down.
      B: { x: 300, y: 170 },
      C: { x: 600, y: 170 },
    });
  });

  it("a two-node cycle has no source: both share level 0", () => {
    const placed = layeredLayout(
      [
        { id: "a", ...at(0, 100) },
        { id: "b", ...at(0, 0) },
      ],
      [link("a", "b"), link("b", "a")],
    );
    expect(placed.map((p) => p.position.x)).toEqual([0, 0]);
    // Within the layer each follows its predecessor's height: a's predecessor b stands higher.
    expect(placed.map((p) => [p.id, p.position.y])).toEqual([
      ["a", 0],
      ["b", 340],
    ]);
  });

  it("smart layout without inner edges falls back to a 3-column grid; one member never moves", () => {
    loadCanvas({
      nodes: [0, 1, 2, 3].map((i) => node("text", `n${i}`, at(i * 10, 0))),
      edges: [link("n0", "n0")],
    });
    store().layoutNodes(["n0", "n1", "n2", "n3"], "smart");
    expect(pos("n3")).toEqual({ x: 0, y: 340 });
    store().layoutNodes(["n3"], "grid", 1);
    expect(pos("n3")).toEqual({ x: 0, y: 340 });
  });
});

describe("createGroup and setGroupKind", () => {
  it.each([
    {
      name: "storyboard of two images and a text",
      nodes: ["image", "image", "text"],
      kind: "storyboard",
      toast: GROUP_TEXTS.storyboardSkipped(1),
      grouped: ["n0", "n1"],
    },
    {
      name: "storyboard of one image and two texts",
      nodes: ["image", "text", "text"],
      kind: "storyboard",
      toast: GROUP_TEXTS.storyboardNeedsTwo,
      grouped: [],
    },
    {
      name: "normal group of mixed nodes",
      nodes: ["image", "text", "video"],
      kind: "normal",
      toast: null,
      grouped: ["n0", "n1", "n2"],
    },
  ])("$name", ({ nodes, kind, toast, grouped }) => {
    loadCanvas({ nodes: nodes.map((t, i) => node(t, `n${i}`, at(i * 500, i * 7))) });
    const id = store().createGroup(kind, ["n0", "n1", "n2"]);
    expect(store().toast).toBe(toast);
    const members = canvas()
      .nodes.filter((n) => n.groupId === id && id !== null)
      .map((n) => n.id);
    expect(members).toEqual(grouped);
    expect(store().hist.past).toHaveLength(grouped.length ? 1 : 0);
    if (id) expect(store().selectedGroupId).toBe(id);
    if (kind === "storyboard" && id) expect(pos("n1")).toEqual({ x: 0 + SB_CELL, y: 0 });
  });

  it("one id creates nothing and records nothing", () => {
    loadCanvas({ nodes: [node("text", "a")] });
    expect(store().createGroup("normal", ["a"])).toBeNull();
    expect(store().hist.past).toHaveLength(0);
  });

  it("names 编组, 编组 1, 编组 2, then 分镜组; a given name is trimmed", () => {
    loadCanvas({ nodes: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => node("image", `n${i}`)) });
    const names = [
      store().createGroup("normal", ["n0", "n1"]),
      store().createGroup("normal", ["n2", "n3"]),
      store().createGroup("normal", ["n4", "n5"]),
      store().createGroup("storyboard", ["n6", "n7"]),
      store().createGroup("normal", ["n8", "n9"], "  角色  "),
    ].map((id) => canvas().groups.find((g) => g.id === id)!.name);
    expect(names).toEqual(["编组", "编组 1", "编组 2", "分镜组", "角色"]);
  });

  it("moving all members of A into a new group B removes A", () => {
    loadCanvas({ nodes: [node("text", "a"), node("text", "b")] });
    const A = store().createGroup("normal", ["a", "b"]);
    const B = store().createGroup("normal", ["a", "b"]);
    expect(canvas().groups.map((g) => g.id)).toEqual([B]);
    expect(A).not.toBe(B);
  });

  it.each([
    { members: ["image", "video"], ok: true, toast: GROUP_TEXTS.movedOut(1), left: ["m0"] },
    {
      members: ["text", "text"],
      ok: false,
      toast: GROUP_TEXTS.noImageToConvert,
      left: ["m0", "m1"],
    },
  ])("to storyboard with $members", ({ members, ok, toast, left }) => {
    loadCanvas({
      nodes: members.map((t, i) => node(t, `m${i}`, { groupId: "g" })),
      groups: [{ id: "g", name: "编组", kind: "normal", color: null }],
    });
    expect(store().setGroupKind("g", "storyboard")).toBe(ok);
    expect(store().toast).toBe(toast);
    expect(canvas().groups[0].kind).toBe(ok ? "storyboard" : "normal");
    expect(
      canvas()
        .nodes.filter((n) => n.groupId === "g")
        .map((n) => n.id),
    ).toEqual(left);
  });
});

describe("membership", () => {
  const sb = { id: "s", name: "分镜组", kind: "storyboard" as const, color: null };

  it("detaching the middle image of three closes the gap", () => {
    loadCanvas({
      nodes: [0, 1, 2].map((i) => node("image", `i${i}`, { groupId: "s", ...at(i * SB_CELL, 0) })),
      groups: [sb],
    });
    store().detachNodeFromGroup("i1");
    expect(pos("i2")).toEqual({ x: SB_CELL, y: 0 });
    expect(nodeOf("i1")!.groupId).toBeNull();
  });

  it("detaching the last member of a normal group removes the group and its selection", () => {
    loadCanvas({
      nodes: [node("text", "t", { groupId: "g" })],
      groups: [{ id: "g", name: "编组", kind: "normal", color: null }],
    });
    store().selectGroup("g");
    store().detachNodeFromGroup("t");
    expect(canvas().groups).toEqual([]);
    expect(store().selectedGroupId).toBeNull();
  });

  it("attaching places new images in a row below and lays the storyboard out; a text is refused", () => {
    loadCanvas({
      nodes: [
        node("image", "i0", { groupId: "s", ...at(100, 100) }),
        node("image", "i1", { groupId: "s", ...at(100 + SB_CELL, 100) }),
        node("image", "new", at(900, 900)),
        node("text", "txt"),
      ],
      groups: [{ ...sb, grid: { cols: 2, rows: 2 } }],
    });
    expect(store().addNodeToGroup("s", "txt")).toBe(0);
    expect(store().toast).toBe(GROUP_TEXTS.onlyImages);
    expect(store().addNodeToGroup("s", "new")).toBe(1);
    expect(pos("new")).toEqual({ x: 100, y: 100 + SB_CELL });
    expect(store().addNodeToGroup("s", "new")).toBe(0);
  });

  it("setGroupGrid keeps the grid on the group and lays out again", () => {
    loadCanvas({
      nodes: [0, 1, 2].map((i) => node("image", `i${i}`, { groupId: "s", ...at(i * SB_CELL, 0) })),
      groups: [sb],
    });
    store().setGroupGrid("s", 2, 3);
    expect(canvas().groups[0].grid).toEqual({ cols: 2, rows: 3 });
    expect(pos("i2")).toEqual({ x: 0, y: SB_CELL });
  });

  it("ungroup, rename, colour, numbering and moving by the frame", () => {
    loadCanvas({
      nodes: [
        node("text", "a", { selected: true, groupId: "g" }),
        node("text", "b", { groupId: "g" }),
      ],
      groups: [{ id: "g", name: "编组", kind: "normal", color: null }],
    });
    store().renameGroup("g", "   ");
    store().renameGroup("g", " 人物 ");
    store().setGroupColor("g", "#fb923c");
    store().setGroupShowIndex("g", true);
    expect(canvas().groups[0]).toMatchObject({ name: "人物", color: "#fb923c", showIndex: true });
    store().moveGroupNodesTo("g", { a: { x: 10, y: 20 } }, 5, -5);
    expect([pos("a"), pos("b")]).toEqual([
      { x: 15, y: 15 },
      { x: 0, y: 0 },
    ]);
    store().selectGroup("g");
    store().ungroup("g");
    expect(canvas().groups).toEqual([]);
    expect(canvas().nodes.map((n) => [n.groupId, n.selected])).toEqual([
      [null, false],
      [null, false],
    ]);
    expect(store().selectedGroupId).toBeNull();
    expect(store().hist.past).toHaveLength(0);
  });
});

describe("random sequences of group operations", () => {
  // A small fixed-seed generator, so that a failing sequence can be replayed.
  function rng(seed: number) {
    let x = seed >>> 0;
    return () => {
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      return (x >>> 0) / 0x100000000;
    };
  }

  function invariantBroken(): string | null {
    const c = canvas();
    const byGroup = new Map(c.groups.map((g) => [g.id, g]));
    for (const g of c.groups) {
      if (!c.nodes.some((n) => n.groupId === g.id)) return `empty group ${g.id}`;
    }
    for (const n of c.nodes) {
      if (n.groupId == null) continue;
      const g = byGroup.get(n.groupId);
      if (!g) return `dangling groupId on ${n.id}`;
      if (g.kind === "storyboard" && mediaTypeOf(n.type) !== "image")
        return `${n.id} in storyboard`;
    }
    const sel = store().selectedGroupId;
    if (sel != null && !byGroup.has(sel)) return `selected group ${sel} gone`;
    return null;
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("seed %i keeps every invariant for 300 steps", (seed) => {
    const types = ["image", "image", "image", "text", "video", "audio"];
    const nodes: CanvasNode[] = Array.from({ length: 10 }, (_, i) =>
      node(types[i % types.length], `n${i}`, at(i * 37, (i % 3) * 91)),
    );
    loadCanvas({ nodes });
    const r = rng(seed * 7919);
    const pick = <T>(list: T[]): T => list[Math.floor(r() * list.length)];
    const someIds = () =>
      canvas()
        .nodes.filter(() => r() < 0.4)
        .map((n) => n.id);
    const groupId = () => pick([...canvas().groups.map((g) => g.id), "nope"]);
    const nodeId = () => pick([...canvas().nodes.map((n) => n.id), "nope"]);
    const ops: (() => void)[] = [
      () => store().createGroup(pick(["normal", "storyboard"]), someIds()),
      () => store().ungroup(groupId()),
      () => store().setGroupKind(groupId(), pick(["normal", "storyboard"])),
      () => store().attachNodesToGroup(groupId(), someIds()),
      () => store().addNodeToGroup(groupId(), nodeId()),
      () => store().detachNodeFromGroup(nodeId()),
      () => store().selectGroup(groupId()),
      () => store().setGroupGrid(groupId(), 1 + Math.floor(r() * 4), Math.floor(r() * 4)),
      () => store().layoutNodes(someIds(), pick(["grid", "smart"]), 2),
      () => store().deleteNode(nodeId()),
      () => store().undo(),
      () => store().linkNodes(nodeId(), nodeId()),
    ];
    let mostGroups = 0;
    for (let step = 0; step < 300; step++) {
      const op = Math.floor(r() * ops.length);
      ops[op]();
      const broken = invariantBroken();
      if (broken) throw new Error(`seed ${seed}, step ${step}, op ${op}: ${broken}`);
      mostGroups = Math.max(mostGroups, canvas().groups.length);
      if (canvas().nodes.length < 3) loadCanvas({ nodes });
    }
    expect(mostGroups).toBeGreaterThan(1);
  });
});

describe("adding files and assets to a storyboard", () => {
  const sb = { id: "s", name: "分镜组", kind: "storyboard" as const, color: null };
  const members = () => canvas().nodes.filter((n) => n.groupId === "s");

  it("imports the files, attaches the images and reports the others, which stay outside", async () => {
    vi.useRealTimers();
    loadCanvas({
      nodes: [0, 1].map((i) => node("image", `i${i}`, { groupId: "s", ...at(i * SB_CELL, 0) })),
      groups: [sb],
    });
    const files = ["a.png", "notes.txt", "c.mp3"].map((n) => new File(["x"], n));
    expect(await store().addFilesToGroup("s", files)).toBe(1);
    // The text file, which no node takes, is named beside the sound left out of the grid.
    expect(store().toast).toBe(
      `未导入 notes.txt（不支持的文件类型）；${GROUP_TEXTS.filesSkipped(1)}`,
    );
    expect(members().map((n) => n.title)).toEqual(["i0", "i1", "a"]);
    expect(members()[2].position).toEqual({ x: 2 * SB_CELL, y: 0 });
    expect(canvas().nodes.find((n) => n.title === "c")!.groupId).toBeNull();
    expect(await store().addFilesToGroup("s", [])).toBe(0);
  });

  it("keeps the image assets only and attaches them", () => {
    loadCanvas({ nodes: [node("image", "i0", { groupId: "s" })], groups: [sb] });
    const added = store().addAssetsToGroup("s", [
      { path: "assets/c/images/a.png", kind: "images", title: "甲" },
      { path: "assets/c/audio/b.mp3", kind: "audio", title: "乙" },
      { path: "assets/c/images/c.png", kind: "images", title: "丙" },
    ]);
    expect(added).toBe(2);
    expect(members().map((n) => n.title)).toEqual(["i0", "甲", "丙"]);
    expect(store().addAssetsToGroup("s", [{ path: "x.mp3", kind: "audio" }])).toBe(0);
  });
});
