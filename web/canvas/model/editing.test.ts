// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "./appStore";
import { registerGeneration, type RefCapability, type RefKind } from "./generationSeam";
import type { CanvasNode } from "./records";
import { canvas, link, loadCanvas, node, nodeOf, store } from "../../tests/support/canvasFixture";

let restore: (() => void) | null = null;

/** A fake catalogue: model id -> kinds it accepts as references, with their maximum. */
function fakeModels(models: Record<string, Partial<Record<RefKind, number>>>) {
  restore = registerGeneration({
    refCapability: (model, kind): RefCapability => {
      const max = model ? models[model]?.[kind] : undefined;
      return max === undefined ? { on: false, max: 1 } : { on: max > 0, max: Math.max(1, max) };
    },
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(100_000);
});

afterEach(() => {
  restore?.();
  restore = null;
  vi.useRealTimers();
});

const ids = () => canvas().nodes.map((n) => n.id);
const edgePairs = () => canvas().edges.map((e) => `${e.source}>${e.target}`);
const steps = () => store().hist.past.length;

describe("adding nodes", () => {
  it("addNode titles, selects and appends the node in one undo step", () => {
    loadCanvas({ nodes: [node("image", "a", { title: "图片", selected: true })] });
    store().addNode("image", { x: 5, y: 6 });
    const added = canvas().nodes[1];
    expect(added).toMatchObject({
      type: "image",
      title: "图片 1",
      selected: true,
      position: { x: 5, y: 6 },
    });
    expect(nodeOf("a")?.selected).toBe(false);
    expect(store().selectedNodeId).toBe(added.id);
    expect(steps()).toBe(1);
    expect(store().getActiveProject()!.updatedAt).toBe(100_000);
    expect(() => store().addNode("model3d", { x: 0, y: 0 })).toThrow("未知节点类型: model3d");
    expect(steps()).toBe(1);
  });

  it.each([
    ["source", "a>new", "out", "in"],
    ["target", "new>a", "out", "in2"],
  ])("addNodeConnect with direction %s", (direction, pair, sourceHandle, targetHandle) => {
    loadCanvas({ nodes: [node("image", "a")] });
    store().addNodeConnect(
      "image",
      { x: 0, y: 0 },
      { direction, nodeId: "a", handleId: direction === "source" ? "out" : "in2" },
    );
    const id = store().selectedNodeId!;
    const [e] = canvas().edges;
    expect(`${e.source}>${e.target}`.replace(id, "new")).toBe(pair);
    expect([e.sourceHandle, e.targetHandle]).toEqual([sourceHandle, targetHandle]);
  });
});

describe("insertChain", () => {
  it("three untitled images on a canvas with two images are all titled 图片 2", () => {
    loadCanvas({ nodes: [node("image", "a"), node("image", "b")] });
    const r = store().insertChain({
      nodes: [
        { type: "image" },
        { type: "image", key: "k" },
        { type: "image", params: { seed: 3 } },
      ],
      edges: [
        ["0", "k"],
        ["k", "2"],
        ["k", "nope"],
      ],
    });
    expect(r).not.toBeNull();
    const made = canvas().nodes.slice(2);
    expect(made.map((n) => n.title)).toEqual(["图片 2", "图片 2", "图片 2"]);
    expect(made[2].params).toEqual({ model: "", seed: 3 });
    expect(Object.keys(r!.ids).sort()).toEqual(["0", "2", "k"]);
    expect(edgePairs()).toEqual([`${r!.ids["0"]}>${r!.ids.k}`, `${r!.ids.k}>${r!.ids["2"]}`]);
    expect(store().selectedNodeId).toBe(r!.ids["2"]);
    expect(r!.groupId).toBeNull();
    expect(steps()).toBe(1);
  });

  it.each<
    [
      string,
      object | undefined,
      { groups: number; name?: string; kind?: string; existing?: boolean },
    ]
  >([
    ["an existing group id joins that group", { id: "g1" }, { groups: 1, existing: true }],
    [
      "an unknown id makes a normal group",
      { id: "zz" },
      { groups: 2, name: "编组", kind: "normal" },
    ],
    [
      "a storyboard kind names it 分镜组",
      { kind: "storyboard" },
      { groups: 2, name: "分镜组", kind: "storyboard" },
    ],
    ["a given name is kept", { name: "镜头" }, { groups: 2, name: "镜头", kind: "normal" }],
  ])("group: %s", (_name, group, want) => {
    loadCanvas({
      nodes: [node("image", "m", { groupId: "g1" })],
      groups: [{ id: "g1", name: "旧", kind: "normal", color: null }],
    });
    const r = store().insertChain({ nodes: [{ type: "text" }], group: group as never })!;
    const groups = canvas().groups;
    expect(groups).toHaveLength(want.groups);
    if (want.existing) expect(r.groupId).toBe("g1");
    else
      expect(groups[1]).toMatchObject({
        id: r.groupId,
        name: want.name,
        kind: want.kind,
        color: null,
      });
    expect(nodeOf(r.ids["0"])?.groupId).toBe(r.groupId);
  });

  it.each([
    ["no nodes", { nodes: [] }],
    ["an unknown type", { nodes: [{ type: "image" }, { type: "model3d" }] }],
  ])("answers null and changes nothing for %s", (_name, chain) => {
    loadCanvas();
    const before = store().projects;
    expect(store().insertChain(chain as never)).toBeNull();
    expect(store().projects).toBe(before);
    expect(steps()).toBe(0);
  });
});

describe("links and reference edges", () => {
  it("linkNodes twice with the same pair adds one edge and one step", () => {
    loadCanvas({ nodes: [node("image", "a"), node("image", "b")] });
    store().linkNodes("a", "b");
    store().linkNodes("a", "b");
    store().linkNodes("a", "missing");
    expect(edgePairs()).toEqual(["a>b"]);
    expect(steps()).toBe(1);
  });

  it.each<[string, string[], string[]]>([
    ["[B, A] keeps T and appends B and A", ["B", "A"], ["T>N", "B>N", "A>N"]],
    ["duplicates stay, missing ids go", ["A", "X", "A"], ["T>N", "A>N", "A>N"]],
    ["an empty list removes every image edge", [], ["T>N"]],
  ])("syncRefEdges %s", (_name, list, pairs) => {
    loadCanvas({
      nodes: [
        node("image", "N"),
        node("image", "C"),
        node("image", "A"),
        node("image", "B"),
        node("text", "T"),
      ],
      edges: [link("C", "N"), link("T", "N"), link("A", "N")],
    });
    store().syncRefEdges("N", list);
    expect(edgePairs()).toEqual(pairs);
    expect(steps()).toBe(1);
  });

  // A move that changes nothing records no step: an empty step would make Ctrl+Z do nothing.
  it.each<[string, string, number, number, string[], number]>([
    ["image 1 to 0", "image", 1, 0, ["Z>N", "X>N", "Y>M", "W>N"], 1],
    ["image 0 to 5 clamps to the last place", "image", 0, 5, ["Z>N", "X>N", "Y>M", "W>N"], 1],
    ["image 0 to 0 moves nothing", "image", 0, 0, ["X>N", "Y>M", "Z>N", "W>N"], 0],
    ["from out of range moves nothing", "image", 2, 0, ["X>N", "Y>M", "Z>N", "W>N"], 0],
    ["audio has one reference", "audio", 0, 1, ["X>N", "Y>M", "Z>N", "W>N"], 0],
  ])("reorderUpstreamRefs %s", (_name, kind, from, to, pairs, recorded) => {
    loadCanvas({
      nodes: ["N", "M", "X", "Y", "Z"].map((id) => node("image", id)).concat(node("audio", "W")),
      edges: [link("X", "N"), link("Y", "M"), link("Z", "N"), link("W", "N")],
    });
    store().reorderUpstreamRefs("N", kind, from, to);
    expect(edgePairs()).toEqual(pairs);
    expect(steps()).toBe(recorded);
    if (recorded === 0) return;
    store().undo();
    expect(edgePairs()).toEqual(["X>N", "Y>M", "Z>N", "W>N"]);
  });
});

describe("updateNode", () => {
  const refs = { refImages: ["a.png", "b.png"], refImage: "a.png" };
  it.each<
    [
      string,
      Record<string, unknown>,
      Record<string, unknown>,
      string | null,
      Record<string, unknown>,
    ]
  >([
    [
      "a model without reference images clears them",
      { model: "old", ...refs },
      { model: "plain", ...refs },
      "该模型不支持参考图，已忽略",
      { refImages: [], refImage: "" },
    ],
    [
      "video and audio references, one toast joined by ；",
      { model: "old", refVideos: ["v.mp4"], refAudio: "s.mp3" },
      { model: "plain", refVideos: ["v.mp4"], refAudio: "s.mp3" },
      "该模型不支持参考视频，已忽略；该模型不支持参考音频，已忽略",
      { refVideos: [], refVideo: "", refAudios: [], refAudio: "" },
    ],
    [
      "references only in the node's current params count too",
      { model: "old", ...refs },
      { model: "plain" },
      "该模型不支持参考图，已忽略",
      { refImages: [], refImage: "" },
    ],
    [
      "a model that accepts them keeps them",
      { model: "old", ...refs },
      { model: "imgs", ...refs },
      null,
      refs,
    ],
    [
      "the same model checks nothing",
      { model: "plain", ...refs },
      { model: "plain", ...refs },
      null,
      refs,
    ],
    [
      "text references are never cleared",
      { model: "old", refTexts: ["t"] },
      { model: "plain", refTexts: ["t"] },
      null,
      { refTexts: ["t"] },
    ],
    [
      "a ref_video key counts as a video reference",
      { model: "old" },
      { model: "plain", ref_video: "x.mp4" },
      "该模型不支持参考视频，已忽略",
      { refVideos: [], refVideo: "", ref_video: "x.mp4" },
    ],
  ])("model change: %s", (_name, current, params, toast, expected) => {
    fakeModels({ imgs: { image: 3 }, plain: {} });
    loadCanvas({ nodes: [node("image", "a", { params: current })] });
    store().updateNode("a", { params });
    expect(store().toast).toBe(toast);
    expect(nodeOf("a")?.params).toMatchObject({ model: params.model, ...expected });
  });

  it("merges prompt edits 1 s apart into one step and splits them 2 s apart", () => {
    loadCanvas({ nodes: [node("text", "a")] });
    for (const [gap, want] of [
      [1000, 1],
      [2000, 3],
    ] as const) {
      useAppStore.setState({ hist: { past: [], future: [] }, _histMerge: null });
      for (const p of ["一", "二", "三"]) {
        store().updateNode("a", { prompt: p });
        vi.advanceTimersByTime(gap);
      }
      expect(steps()).toBe(want);
    }
  });

  it("records no step for run-time keys or for a canvas that is not on screen", () => {
    const { projectId, otherCanvasId } = loadCanvas({ nodes: [node("image", "a")] });
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({
        ...p,
        canvases: p.canvases.map((c) =>
          c.id === otherCanvasId ? { ...c, nodes: [node("image", "b")] } : c,
        ),
      })),
    }));
    store().updateNode("a", {
      status: "succeeded",
      output: "x.png",
      artifacts: [{ p: "x.png", t: 1 }],
    });
    store().updateNode("b", { prompt: "别处" }, { projectId, canvasId: otherCanvasId });
    expect(steps()).toBe(0);
    expect(nodeOf("b", otherCanvasId)?.prompt).toBe("别处");
    store().updateNode("gone", { prompt: "x" });
    expect(steps()).toBe(0);
  });
});

describe("references picked by the user", () => {
  function setup(pick: { nodeId: string; kind: RefKind } | null) {
    fakeModels({ two: { image: 2, audio: 1 }, off: {} });
    loadCanvas({
      nodes: [
        node("image", "n", {
          params: { model: "two", refImages: ["own.png"], refImage: "own.png" },
        }),
        node("image", "up", { output: "up.png" }),
        node("image", "dry"),
        node("video", "vid", { output: "v.mp4" }),
        node("text", "txt", { output: "字" }),
        node("image", "offm", { params: { model: "off" } }),
      ],
      edges: [link("up", "n")],
    });
    useAppStore.setState({ refPick: pick ? { mode: "canvas", ...pick } : null });
  }

  it.each<[string, string, string, string, string | null]>([
    ["no path", "n", "image", "", null],
    ["an unknown kind", "n", "model", "p.png", null],
    ["a node that is not on the canvas", "gone", "image", "p.png", null],
    ["a model without the kind", "offm", "image", "p.png", "当前模型不支持参考图"],
    [
      "one upstream and one own reach the maximum of 2",
      "n",
      "image",
      "p.png",
      "该模型最多支持 2 个参考图，已达上限",
    ],
  ])("applyRefPick refuses %s", (_name, id, kind, path, toast) => {
    setup(null);
    const before = store().projects;
    expect(store().applyRefPick(id, kind, path)).toBe(false);
    expect(store().toast).toBe(toast);
    expect(store().projects).toBe(before);
  });

  it("applyRefPick appends to the own list and mirrors its first entry", () => {
    setup(null);
    expect(store().applyRefPick("n", "audio", "s.mp3")).toBe(true);
    expect(nodeOf("n")?.params).toMatchObject({
      refAudios: ["s.mp3"],
      refAudio: "s.mp3",
      refImages: ["own.png"],
    });
  });

  it.each<[string, { nodeId: string; kind: RefKind } | null, string, string | null]>([
    ["without a canvas pick", null, "up", null],
    [
      "the picking node itself",
      { nodeId: "n", kind: "image" },
      "n",
      "不能把节点自己的产物填进自己的参考槽",
    ],
    ["a node that is not there", { nodeId: "n", kind: "image" }, "gone", "找不到节点"],
    [
      "a video for an image slot",
      { nodeId: "n", kind: "image" },
      "vid",
      "视频节点不能填图片参考槽",
    ],
    [
      "an image for an audio slot",
      { nodeId: "n", kind: "audio" },
      "up",
      "图片节点不能填音频参考槽",
    ],
    [
      "a node without output",
      { nodeId: "n", kind: "video" },
      "dry",
      "该节点还没有产物，请先生成或上传",
    ],
  ])("pickRefFromCanvas refuses %s and keeps the pick", (_name, pick, clicked, toast) => {
    setup(pick);
    expect(store().pickRefFromCanvas(clicked)).toBe(false);
    expect(store().toast).toBe(toast);
    expect(store().refPick).toEqual(pick ? { mode: "canvas", ...pick } : null);
  });

  it("pickRefFromCanvas accepts a text node for an audio slot and ends the pick", () => {
    setup({ nodeId: "n", kind: "audio" });
    expect(store().pickRefFromCanvas("txt")).toBe(true);
    expect(store().refPick).toBeNull();
    expect(nodeOf("n")?.params.refAudios).toEqual(["字"]);
  });
});

describe("deleting, selecting and focusing", () => {
  it("deleteNode removes the node, its edges and a group it was the last member of", () => {
    loadCanvas({
      nodes: [node("image", "a", { groupId: "g" }), node("image", "b")],
      edges: [link("a", "b"), link("b", "a")],
      groups: [{ id: "g", name: "编组", kind: "normal", color: null }],
    });
    useAppStore.setState({ selectedNodeId: "a", selectedGroupId: "g" });
    store().deleteNode("a");
    expect(ids()).toEqual(["b"]);
    expect(canvas().edges).toEqual([]);
    expect(canvas().groups).toEqual([]);
    expect([store().selectedNodeId, store().selectedGroupId]).toEqual([null, null]);
    expect(steps()).toBe(1);
  });

  it("the frame's confirmation deletes several nodes as one undo step", () => {
    loadCanvas({ nodes: [node("image", "a"), node("image", "b"), node("text", "c")] });
    const s = store();
    s.batch(() => {
      for (const id of ["a", "b"]) s.deleteNode(id);
      s.pruneGroups();
    });
    expect(ids()).toEqual(["c"]);
    expect(steps()).toBe(1);
    store().undo();
    expect(ids()).toEqual(["a", "b", "c"]);
  });

  it("pruneGroups drops non-image storyboard members, dangling links and empty groups", () => {
    loadCanvas({
      nodes: [
        node("image", "i", { groupId: "sb" }),
        node("text", "t", { groupId: "sb" }),
        node("text", "u", { groupId: "n1" }),
        node("text", "v", { groupId: "gone" }),
        node("text", "w", { groupId: "sb2" }),
      ],
      groups: [
        { id: "sb", name: "分镜组", kind: "storyboard", color: null },
        { id: "n1", name: "编组", kind: "normal", color: null },
        { id: "sb2", name: "分镜组 1", kind: "storyboard", color: null },
        { id: "empty", name: "编组 1", kind: "normal", color: null },
      ],
    });
    useAppStore.setState({ selectedGroupId: "sb2" });
    const untouched = nodeOf("i");
    store().pruneGroups();
    expect(canvas().nodes.map((n) => n.groupId)).toEqual(["sb", null, "n1", null, null]);
    expect(canvas().groups.map((g) => g.id)).toEqual(["sb", "n1"]);
    expect(nodeOf("i")).toBe(untouched);
    expect(store().selectedGroupId).toBeNull();
  });

  it("selectNodesByIds keeps the nodes whose flag already matches", () => {
    loadCanvas({
      nodes: [node("image", "a", { selected: true }), node("image", "b"), node("image", "c")],
    });
    const [a, , c] = canvas().nodes;
    store().selectNodesByIds(["a", "b"]);
    expect(canvas().nodes.map((n) => n.selected)).toEqual([true, true, false]);
    expect(nodeOf("a")).toBe(a);
    expect(nodeOf("c")).toBe(c);
    expect(store().selectedNodeId).toBe("b");
    store().selectNode(null);
    expect(canvas().nodes.map((n) => n.selected)).toEqual([false, false, false]);
  });

  it("focusNode to another canvas switches to it, selects only the node and clears the history", () => {
    const { otherCanvasId, canvasId } = loadCanvas({
      nodes: [node("image", "a", { selected: true })],
    });
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({
        ...p,
        canvases: p.canvases.map((c) =>
          c.id === otherCanvasId ? { ...c, nodes: [node("image", "b")] } : c,
        ),
      })),
      assetPanelOpen: true,
    }));
    store().updateNode("a", { prompt: "x" });
    store().focusNode(canvasId, "a");
    expect(steps()).toBe(1);
    store().focusNode(otherCanvasId, "b");
    const s = store();
    expect(s.getActiveProject()!.activeCanvasId).toBe(otherCanvasId);
    expect(nodeOf("a", canvasId)?.selected).toBe(false);
    expect(nodeOf("b", otherCanvasId)?.selected).toBe(true);
    expect([s.selectedNodeId, s.assetPanelOpen, s.focusNodeReq]).toEqual([
      "b",
      false,
      { id: "b", ts: 100_000 },
    ]);
    expect([s.hist.past.length, s._histMerge]).toEqual([0, null]);
  });

  it("focusNode with an unknown canvas keeps the active canvas and still selects and requests", () => {
    const { canvasId } = loadCanvas({
      nodes: [node("image", "a", { selected: true }), node("image", "b")],
    });
    store().focusNode("nope", "b");
    expect(store().getActiveProject()!.activeCanvasId).toBe(canvasId);
    expect(canvas().nodes.map((n) => n.selected)).toEqual([false, true]);
    expect(store().focusNodeReq?.id).toBe("b");
  });
});

describe("identity and updatedAt", () => {
  it("an edit of one node leaves every other node, canvas and project the same object", () => {
    loadCanvas({ nodes: [node("image", "a"), node("text", "b")] });
    const other = { ...store().projects[0], id: "p2" };
    useAppStore.setState((s) => ({ projects: [...s.projects, other] }));
    const before = store().projects;
    const [otherCanvasBefore] = before[0].canvases.slice(1);
    const b = nodeOf("b");
    store().updateNode("a", { prompt: "新" });
    const after = store().projects;
    expect(after[1]).toBe(before[1]);
    expect(after[0]).not.toBe(before[0]);
    expect(after[0].canvases[1]).toBe(otherCanvasBefore);
    expect(nodeOf("b")).toBe(b);
    expect(after[0].updatedAt).toBe(100_000);
  });

  it("setNodes with only selection or measured sizes leaves updatedAt, a move refreshes it", () => {
    loadCanvas({ nodes: [node("image", "a"), node("text", "b")] });
    const nodes = canvas().nodes;
    store().setNodes([
      { ...nodes[0], selected: true, measured: { width: 10, height: 20 } } as CanvasNode,
      nodes[1],
    ]);
    expect(nodeOf("a")?.selected).toBe(true);
    expect(store().getActiveProject()!.updatedAt).toBe(1);
    store().setNodes([{ ...canvas().nodes[0], position: { x: 0, y: 0 } }, canvas().nodes[1]]);
    expect(store().getActiveProject()!.updatedAt).toBe(1);
    store().setNodes([{ ...canvas().nodes[0], position: { x: 9, y: 0 } }, canvas().nodes[1]]);
    expect(store().getActiveProject()!.updatedAt).toBe(100_000);
    expect(steps()).toBe(0);
  });

  it("removeEdge refreshes updatedAt without a step; deleteEdge records one", () => {
    loadCanvas({
      nodes: [node("image", "a"), node("image", "b")],
      edges: [link("a", "b", "e1"), link("b", "a", "e2")],
    });
    store().removeEdge("e1");
    expect([steps(), store().getActiveProject()!.updatedAt]).toEqual([0, 100_000]);
    store().deleteEdge("e2");
    expect([steps(), canvas().edges.length]).toEqual([1, 0]);
  });
});
