// @vitest-environment node
import { describe, expect, it } from "vitest";
import { makeNode, type CanvasGroup, type CanvasNode } from "../model/records";
import {
  FlowEdgeCache,
  FlowNodeCache,
  edgeHighlighted,
  fromFlowEdge,
  fromFlowNodes,
  pickClass,
  sameStoryboardClasses,
  storyboardClasses,
  toFlowEdges,
  toFlowNode,
  type NodeContext,
} from "./flowMapping";

const at = (type: string, id: string, x: number, y: number, extra: Partial<CanvasNode> = {}) =>
  ({ ...makeNode(type, { x, y }), id, ...extra }) as CanvasNode;

const ctx = (over: Partial<NodeContext> = {}): NodeContext => ({
  storyboard: { members: new Set(), corners: new Map() },
  longPressId: null,
  selectedGroupId: null,
  refPick: null,
  groupAddPick: null,
  ...over,
});

describe("storyboard corner classes", () => {
  const board = (grid?: { cols: number; rows: number }): CanvasGroup => ({
    id: "g",
    name: "分镜组",
    kind: "storyboard",
    color: null,
    grid,
  });
  // Members given out of order: reading order is by y, then x.
  const members = (n: number) =>
    Array.from({ length: n }, (_, i) =>
      at("image", `m${i}`, (i % 3) * 202, Math.floor(i / 3) * 202, { groupId: "g" }),
    ).reverse();

  it.each([
    // 1 image on 3 columns: grid 3 x 1 (one free cell after it): top-left and bottom-left.
    { n: 1, grid: undefined, want: { m0: "sb-tl sb-bl" } },
    // 3 images: 3 x 2, the free cell starts row 1, so none of row 0 is bottom.
    { n: 3, grid: undefined, want: { m0: "sb-tl", m2: "sb-tr" } },
    // 5 images: 3 x 2; the last row's first column is m3; no member on the last cell.
    { n: 5, grid: undefined, want: { m0: "sb-tl", m2: "sb-tr", m3: "sb-bl" } },
    // 6 images on a 2-column grid: rows ceil(7/2) = 4, the bottom row is empty.
    { n: 6, grid: { cols: 2, rows: 1 }, want: { m0: "sb-tl", m1: "sb-tr" } },
    // 2 images on 2 columns: rows ceil(3/2) = 2, the bottom row holds only the free cell.
    { n: 2, grid: { cols: 2, rows: 1 }, want: { m0: "sb-tl", m1: "sb-tr" } },
  ])("$n images, grid $grid", ({ n, grid, want }) => {
    const nodes = members(n);
    const { members: m, corners } = storyboardClasses(nodes, [board(grid)]);
    expect(m.size).toBe(n);
    expect(Object.fromEntries(corners)).toEqual(want);
  });

  it("only image members of storyboard groups count", () => {
    const nodes = [
      at("image", "a", 0, 0, { groupId: "g" }),
      at("text", "t", 10, 0, { groupId: "g" }),
      at("image", "n", 0, 0, { groupId: "normal" }),
    ];
    const normal: CanvasGroup = { id: "normal", name: "组", kind: "normal", color: null };
    const { members } = storyboardClasses(nodes, [board(), normal]);
    expect([...members]).toEqual(["a"]);
  });
});

describe("flow nodes", () => {
  it.each([
    { name: "plain", node: {}, c: {}, cls: "", z: 2 },
    {
      name: "selected wins over everything",
      node: { selected: true },
      c: { longPressId: "x" },
      cls: "node-lp",
      z: 1000,
    },
    { name: "long-pressed", node: {}, c: { longPressId: "x" }, cls: "node-lp", z: 1500 },
    {
      name: "in the selected group",
      node: { groupId: "g" },
      c: { selectedGroupId: "g" },
      cls: "",
      z: 4,
    },
    {
      name: "storyboard member with a corner",
      node: {},
      c: {
        storyboard: { members: new Set(["x"]), corners: new Map([["x", "sb-tl sb-bl"]]) },
      },
      cls: "sb-member sb-tl sb-bl",
      z: 2,
    },
  ])("$name", ({ node, c, cls, z }) => {
    const flow = toFlowNode(at("image", "x", 5, 6, node as Partial<CanvasNode>), ctx(c));
    expect(flow).toMatchObject({ id: "x", type: "thumb", position: { x: 5, y: 6 } });
    expect(flow.className).toBe(cls);
    expect(flow.zIndex).toBe(z);
    expect("measured" in flow).toBe(false);
  });

  it.each([
    { name: "ref pick: itself", id: "me", type: "image", output: "a.png", cls: "pick-dim" },
    {
      name: "ref pick: right kind with output",
      id: "o",
      type: "image",
      output: "a.png",
      cls: "pick-ok",
    },
    {
      name: "ref pick: right kind, no output",
      id: "o",
      type: "image",
      output: null,
      cls: "pick-dim",
    },
    { name: "ref pick: wrong kind", id: "o", type: "video", output: "a.mp4", cls: "pick-dim" },
  ])("$name", ({ id, type, output, cls }) => {
    const n = at(type, id, 0, 0, { output });
    const refPick = { mode: "canvas" as const, nodeId: "me", kind: "image" as const };
    expect(pickClass(n, { refPick, groupAddPick: null })).toBe(cls);
  });

  it("an add pick takes images; an asset-library pick changes nothing on the canvas", () => {
    const add = { mode: "canvas" as const, groupId: "g" };
    expect(pickClass(at("image", "i", 0, 0), { refPick: null, groupAddPick: add })).toBe("pick-ok");
    expect(pickClass(at("text", "t", 0, 0), { refPick: null, groupAddPick: add })).toBe("pick-dim");
    const asset = { mode: "asset" as const, groupId: "g" };
    expect(pickClass(at("text", "t", 0, 0), { refPick: null, groupAddPick: asset })).toBe("");
  });

  it("the cache gives unchanged store nodes their old flow node and a changed one a new one", () => {
    const a = at("image", "a", 0, 0);
    const b = at("image", "b", 300, 0);
    const cache = new FlowNodeCache();
    const first = cache.map([a, b], ctx());
    const moved = { ...b, position: { x: 310, y: 0 } };
    const second = cache.map([a, moved], ctx());
    expect(second[0]).toBe(first[0]);
    expect(second[1]).not.toBe(first[1]);
    expect(second[1].position).toEqual({ x: 310, y: 0 });
    // A class change (long press) makes a new flow node for that node only.
    const third = cache.map([a, moved], ctx({ longPressId: "a" }));
    expect(third[0]).not.toBe(second[0]);
    expect(third[1]).toBe(second[1]);
  });

  it("the cache follows nodes reordered, added and removed under one context", () => {
    const c = ctx();
    const cache = new FlowNodeCache();
    const a = at("image", "a", 0, 0);
    const b = at("text", "b", 300, 0);
    const list = [a, b];
    const first = cache.map(list, c);
    expect(cache.map(list, c)).toBe(first);
    const again = cache.map([a, b], c);
    expect(again[0]).toBe(first[0]);
    expect(again[1]).toBe(first[1]);
    const swapped = cache.map([b, a], c);
    expect(swapped).toEqual([first[1], first[0]]);
    expect(swapped[0]).toBe(first[1]);
    // In that order a moved node is found by id, the other kept.
    const a2 = { ...a, position: { x: 9, y: 9 } };
    const moved = cache.map([b, a2], c);
    expect(moved[0]).toBe(first[1]);
    expect(moved[1].position).toEqual({ x: 9, y: 9 });
    const d = at("video", "d", 600, 0);
    const grown = cache.map([d, a2], c);
    expect(grown.map((f) => f.id)).toEqual(["d", "a"]);
    expect(grown[1]).toBe(moved[1]);
    // A node gone and back is made again from its record, not from a stale entry.
    const b2 = { ...b, title: "again" };
    const back = cache.map([a2, b2, d], c);
    expect(back[0]).toBe(moved[1]);
    expect(back[1].data).toBe(b2);
    expect(back[2]).toBe(grown[0]);
  });

  it("storyboard answers compare by the nodes they mark", () => {
    const sb = (members: string[], corners: [string, string][]) => ({
      members: new Set(members),
      corners: new Map(corners),
    });
    const base = sb(["a", "b"], [["a", "sb-tl"]]);
    const cases: [string, ReturnType<typeof sb>, boolean][] = [
      ["the same marks", sb(["b", "a"], [["a", "sb-tl"]]), true],
      ["another member", sb(["a", "c"], [["a", "sb-tl"]]), false],
      ["one member more", sb(["a", "b", "c"], [["a", "sb-tl"]]), false],
      ["another corner", sb(["a", "b"], [["a", "sb-tr"]]), false],
      ["a corner on another node", sb(["a", "b"], [["b", "sb-tl"]]), false],
      ["no corner", sb(["a", "b"], []), false],
    ];
    for (const [name, other, same] of cases)
      expect([name, sameStoryboardClasses(base, other)]).toEqual([name, same]);
  });

  it("back from React Flow only the changed nodes become new objects", () => {
    const a = at("image", "a", 0, 0);
    const b = at("image", "b", 300, 0, { measured: { width: 202, height: 280 } });
    const flow = new FlowNodeCache().map([a, b], ctx());
    expect(fromFlowNodes(flow, [a, b])).toEqual([a, b]);
    expect(fromFlowNodes(flow, [a, b])[0]).toBe(a);
    const next = fromFlowNodes(
      [
        { ...flow[0], position: { x: 5, y: 0 } },
        { ...flow[1], selected: true, measured: { width: 202, height: 280 } },
      ],
      [a, b],
    );
    expect(next[0]).not.toBe(a);
    expect(next[0]).toMatchObject({ id: "a", position: { x: 5, y: 0 }, selected: false });
    expect(next[1]).toMatchObject({ id: "b", selected: true });
    expect(next[1].measured).toBe(b.measured);
    const sized = fromFlowNodes([{ ...flow[0], measured: { width: 210, height: 300 } }], [a]);
    expect(sized[0].measured).toEqual({ width: 210, height: 300 });
  });
});

describe("flow nodes of a fixed size", () => {
  // A card that tells its size for images only.
  const cardBox = (n: CanvasNode) => (n.type === "image" ? { width: 202, height: 213 } : null);

  it("come measured with their handles; others, and every node without the card's sizes, do not", () => {
    const img = at("image", "i", 0, 0);
    const flow = toFlowNode(img, ctx({ cardBox }));
    expect(flow.measured).toEqual({ width: 202, height: 213 });
    // The handles on the card's padding edge, half outside, at half its inner height.
    expect(flow.handles).toEqual([
      { id: "in", type: "target", position: "left", x: -6, y: 99.5, width: 14, height: 14 },
      { id: "out", type: "source", position: "right", x: 194, y: 99.5, width: 14, height: 14 },
    ]);
    expect(toFlowNode(at("text", "t", 0, 0), ctx({ cardBox })).handles).toBeUndefined();
    const plain = toFlowNode(img, ctx());
    expect(plain.measured).toBeUndefined();
    expect(plain.handles).toBeUndefined();
  });

  it("React Flow's last measurement is the size when the node has one", () => {
    const img = at("image", "i", 0, 0, { measured: { width: 202, height: 241 } });
    const flow = toFlowNode(img, ctx({ cardBox }));
    expect(flow.measured).toEqual({ width: 202, height: 241 });
    expect(flow.handles?.map((h) => h.y)).toEqual([113.5, 113.5]);
  });

  it("a current box wins over the size measured before; a box in fractions of a pixel is measured whole", () => {
    const grown = () => ({ width: 202, height: 298.328125, current: true });
    const img = at("image", "i", 0, 0, { measured: { width: 202, height: 213 } });
    const flow = toFlowNode(img, ctx({ cardBox: grown }));
    expect(flow.measured).toEqual({ width: 202, height: 298 });
    // The handles where the card's exact height puts them: 1 + floor64(296.328125 / 2) - 7.
    expect(flow.handles?.map((h) => h.y)).toEqual([142.15625, 142.15625]);
  });

  it("the cache makes every flow node again when another card comes to draw them", () => {
    const cache = new FlowNodeCache();
    const ns = [at("image", "i", 0, 0)];
    const first = cache.map(ns, ctx());
    const second = cache.map(ns, ctx({ cardBox }));
    expect(second[0]).not.toBe(first[0]);
    expect(second[0].handles).toHaveLength(2);
    expect(cache.map(ns, ctx({ cardBox }))[0]).toBe(second[0]);
  });

  it("new sizes make again only the flow nodes they change", () => {
    const cache = new FlowNodeCache();
    const ns = [at("image", "i", 0, 0), at("image", "j", 300, 0), at("text", "t", 600, 0)];
    const first = cache.map(ns, ctx({ cardBox }));
    // A picture's shape came in for "j": a new box function, the same box for the others.
    const shaped = (n: CanvasNode) =>
      n.id === "j" ? { width: 202, height: 237, current: true } : cardBox(n);
    const second = cache.map(ns, ctx({ cardBox: shaped }));
    expect(second[0]).toBe(first[0]);
    expect(second[1]).not.toBe(first[1]);
    expect(second[1].measured).toEqual({ width: 202, height: 237 });
    expect(second[1].handles?.map((h) => h.y)).toEqual([111.5, 111.5]);
    expect(second[2]).toBe(first[2]);
  });
});

describe("flow edges", () => {
  const nodes = [
    at("image", "a", 0, 0, { measured: { width: 200, height: 100 } }),
    at("video", "b", 500, 40),
    at("video", "c", 500, 400),
  ];
  const edges = [
    { id: "ab", source: "a", sourceHandle: "out", target: "b", targetHandle: "in" },
    { id: "bc", source: "b", sourceHandle: "out", target: "c", targetHandle: "in" },
    { id: "ax", source: "a", sourceHandle: "out", target: "gone", targetHandle: "in" },
  ];

  it.each<{ name: string; sel: string[]; edgeSel?: string; flow: string[] }>([
    { name: "nothing selected", sel: [], edgeSel: undefined, flow: [] },
    { name: "a selected", sel: ["a"], edgeSel: undefined, flow: ["ab", "ax"] },
    { name: "c selected", sel: ["c"], edgeSel: undefined, flow: ["bc"] },
    { name: "edge bc selected", sel: [], edgeSel: "bc", flow: ["bc"] },
  ])("highlight: $name", ({ sel, edgeSel, flow }) => {
    const ns = nodes.map((n) => ({ ...n, selected: sel.includes(n.id) }));
    const es = edges.map((e) => ({ ...e, selected: e.id === edgeSel }));
    const out = toFlowEdges({ nodes: ns, edges: es });
    expect(out.edges.filter((e) => e.className === "edge-flow").map((e) => e.id)).toEqual(flow);
    // Gradients only for highlighted edges whose two nodes exist.
    expect(out.gradients.map((g) => g.id)).toEqual(
      flow.filter((id) => id !== "ax").map((id) => `edgeFlowGrad-${id}`),
    );
    for (const e of out.edges) {
      expect(e).toMatchObject({ type: "cut", zIndex: 5 });
      expect(e.style?.strokeWidth).toBe(1.2);
    }
  });

  it("a gradient runs from the source's right edge to the target's left edge at half height", () => {
    const ns = nodes.map((n) => ({ ...n, selected: n.id === "a" }));
    const { gradients, edges: out } = toFlowEdges({ nodes: ns, edges });
    // a measured 200 x 100; b unmeasured counts 202 x 280.
    expect(gradients[0]).toEqual({ id: "edgeFlowGrad-ab", x1: 200, y1: 50, x2: 500, y2: 180 });
    expect(out[0].style?.stroke).toBe("url(#edgeFlowGrad-ab)");
    // Highlighted with a missing node: the class, no stroke of its own.
    expect(out[2].className).toBe("edge-flow");
    expect(out[2].style?.stroke).toBeUndefined();
  });

  it("the edge cache keeps an edge's flow object until its record or highlight changes", () => {
    const cache = new FlowEdgeCache();
    const first = toFlowEdges({ nodes, edges }, cache).edges;
    // A node moved: same edge records, same flow edges.
    const moved = nodes.map((n) => (n.id === "c" ? { ...n, position: { x: 520, y: 420 } } : n));
    const second = toFlowEdges({ nodes: moved, edges }, cache).edges;
    second.forEach((e, i) => expect(e).toBe(first[i]));
    // ... and the same list, which React Flow then leaves alone.
    expect(second).toBe(first);
    // Selecting c highlights bc only.
    const sel = moved.map((n) => ({ ...n, selected: n.id === "c" }));
    const third = toFlowEdges({ nodes: sel, edges }, cache).edges;
    expect(third[0]).toBe(first[0]);
    expect(third[1]).not.toBe(first[1]);
    expect(third[1].className).toBe("edge-flow");
    expect(third).not.toBe(first);
    // An edge removed: a new list without it.
    const fewer = edges.slice(1);
    const fourth = toFlowEdges({ nodes: sel, edges: fewer }, cache).edges;
    expect(fourth.map((e) => e.id)).toEqual(["bc", "ax"]);
    expect(fourth[0]).toBe(third[1]);
    // The selected node dragged on: the same list, its edge's gradient at the new place.
    const dragged = sel.map((n) => (n.id === "c" ? { ...n, position: { x: 600, y: 450 } } : n));
    const on = toFlowEdges({ nodes: dragged, edges: fewer }, cache);
    expect(on.edges).toBe(fourth);
    expect(on.gradients).toEqual([toFlowEdges({ nodes: dragged, edges: fewer }).gradients[0]]);
    expect(on.gradients[0]).toMatchObject({ id: "edgeFlowGrad-bc", x2: 600 });
    // Another node selected with the same edges: made again.
    const other = dragged.map((n) => ({ ...n, selected: n.id === "a" }));
    const fifth = toFlowEdges({ nodes: other, edges: fewer }, cache).edges;
    expect(fifth).not.toBe(fourth);
    expect(fifth[0].className).toBeUndefined();
    expect(fifth[1].className).toBe("edge-flow");
  });

  it("edgeHighlighted and fromFlowEdge", () => {
    expect(edgeHighlighted(edges[0], new Set())).toBe(false);
    expect(edgeHighlighted({ ...edges[0], selected: true }, new Set())).toBe(true);
    expect(
      fromFlowEdge({ ...edges[0], type: "cut", selected: undefined, zIndex: 5, className: "x" }),
    ).toEqual({ ...edges[0], selected: false });
  });
});
