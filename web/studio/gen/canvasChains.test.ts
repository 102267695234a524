import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import type { ChainNode } from "../../canvas/model/editingOps";
import type { CanvasGroup, CanvasNode } from "../../canvas/model/records";
import { canvas, loadCanvas, node, nodeOf, store } from "../../tests/support/canvasFixture";
import { normalizeStudio } from "../model/studioRecord";
import { newEpisode } from "../model/studioMakers";
import type { Studio } from "../model/studioTypes";
import {
  findFreeSpot,
  layoutRow,
  nodeBox,
  occupiedBoxes,
  pipelineNodeIds,
  pipelineOriginBelow,
  pipelineSlot,
  placeStudioChain,
  writePipelineNodes,
  type MirrorWrite,
} from "./canvasChains";

const at = (type: string, id: string, x: number, y: number, over: Partial<CanvasNode> = {}) =>
  node(type, id, { position: { x, y }, ...over });
const studio = (): Studio => store().getActiveProject()!.studio;

describe("node boxes and occupied boxes", () => {
  it.each<[string, Partial<CanvasNode> & { type: string }, object]>([
    ["a text node", { type: "text" }, { w: 202, h: 280 }],
    ["an audio node without output", { type: "audio" }, { w: 202, h: 280 }],
    ["an audio node with output", { type: "audio", output: "a.mp3" }, { w: 280, h: 280 }],
    [
      "a measured node",
      { type: "image", measured: { width: 320, height: 150 } },
      { w: 320, h: 150 },
    ],
  ])("%s", (_, over, box) => {
    expect(nodeBox(at(over.type, "n", 5, 7, over))).toEqual({ x: 5, y: 7, ...box });
  });

  it("a group is one box; a storyboard group holds its whole grid", () => {
    const sb: CanvasGroup = { id: "sb", name: "分镜组", kind: "storyboard", color: null };
    const nodes = [
      at("image", "a", 100, 100, { groupId: "sb" }),
      at("image", "b", 302, 100, { groupId: "sb" }),
      at("image", "c", 504, 100, { groupId: "sb" }),
      at("text", "solo", 0, 900),
    ];
    const boxes = occupiedBoxes({ nodes, groups: [sb] });
    // 3 pictures, 3 columns: ceil(4 / 3) = 2 rows of 202, though one row is filled.
    expect(boxes).toEqual([
      { x0: 100, y0: 100, x1: 706, y1: 504, n: 3 },
      { x0: 0, y0: 900, x1: 202, y1: 1180, n: 1 },
    ]);
    expect(occupiedBoxes({ nodes, groups: [sb] }, new Set(["solo"]))).toHaveLength(1);
  });
});

describe("the free spot", () => {
  const column = (n: number, x = 60) =>
    Array.from({ length: n }, (_, i) => at("text", `n${i}`, x, 60 + i * 400));
  it.each<[string, CanvasNode[], { x: number; y: number }]>([
    ["an empty canvas", [], { x: 60, y: 60 }],
    ["three boxes in a column: below the lowest", column(3), { x: 60, y: 60 + 800 + 280 + 44 }],
    [
      "four boxes: a new column right of everything, level with the top",
      column(4),
      { x: 60 + 202 + 44, y: 60 },
    ],
    [
      "left edges 100 apart share a column",
      [at("text", "a", 0, 0), at("text", "b", 100, 400)],
      { x: 0, y: 400 + 280 + 44 },
    ],
    [
      "101 apart do not",
      [at("text", "a", 0, 0), at("text", "b", 101, 400)],
      { x: 101, y: 400 + 280 + 44 },
    ],
  ])("%s", (_, nodes, spot) => {
    expect(findFreeSpot({ nodes, groups: [] })).toEqual(spot);
  });

  it("a studio chain ignores the mirror nodes and starts below them when only they are there", () => {
    const mirror = { pipelineNodes: { outline: { groupId: "g", inputId: "in", outputId: "out" } } };
    const nodes = [
      at("text", "in", 60, 60),
      at("text", "out", 360, 60, { measured: { width: 202, height: 500 } }),
    ];
    expect(placeStudioChain({ nodes, groups: [] }, mirror)).toEqual({ x: 60, y: 60 + 500 + 44 });
    expect(placeStudioChain({ nodes: [], groups: [] }, mirror)).toEqual({ x: 60, y: 60 });
    const withOther = [...nodes, at("image", "x", 1000, 100)];
    expect(placeStudioChain({ nodes: withOther, groups: [] }, mirror)).toEqual({
      x: 1000,
      y: 100 + 280 + 44,
    });
  });

  it("a row puts each node after the one before, audio nodes 280 wide", () => {
    const row = layoutRow<ChainNode>({ x: 100, y: 500 }, [
      { type: "text" },
      { type: "audio" },
      { type: "video" },
    ]);
    expect(row.map((n) => n.position)).toEqual([
      { x: 100, y: 500 },
      { x: 342, y: 500 },
      { x: 662, y: 500 },
    ]);
  });
});

describe("the mirror grid", () => {
  it.each<[string, number, { x: number; y: number } | null]>([
    ["outline", 0, { x: 60, y: 60 }],
    ["episodes", 0, { x: 660, y: 60 }],
    ["script", 1, { x: 1260, y: 400 }],
    ["storyboard", 12, { x: 1860, y: 60 + 12 * 340 }],
    ["script", 13, { x: 60 + 2500 + 1200, y: 400 }],
    ["script", -3, { x: 1260, y: 60 }],
    ["film", 1, null],
  ])("%s of episode %i", (key, index, spot) => {
    expect(pipelineSlot(key, index)).toEqual(spot);
  });

  it("an origin below the canvas's lowest node", () => {
    expect(pipelineOriginBelow({ nodes: [] })).toEqual({ x: 60, y: 60 });
    const nodes = [
      at("text", "a", 500, 100),
      at("text", "b", 0, 300, { measured: { width: 1, height: 50 } }),
    ];
    expect(pipelineOriginBelow({ nodes })).toEqual({ x: 60, y: 100 + 280 + 44 });
  });

  it("pipelineNodeIds finds the pairs at every depth", () => {
    const ids = pipelineNodeIds({
      pipelineNodes: {
        outline: { groupId: "g1", inputId: "a", outputId: "b" },
        script: { e1: { groupId: "g2", inputId: "c", outputId: "d" }, e2: null },
        junk: 5,
      },
    });
    expect([...ids].sort()).toEqual(["a", "b", "c", "d"]);
  });
});

describe("writing a mirror", () => {
  const scriptOf = (episodeId: string, text = "剧本"): MirrorWrite => ({
    key: "script",
    episodeId,
    groupName: "剧本 · 第 3 集",
    inputTitle: "第 3 集梗概",
    inputText: "梗概",
    outputTitle: "第 3 集 · 剧本",
    outputText: text,
    upstreamKey: "episodes",
  });

  beforeEach(() => {
    loadCanvas();
    store().updateStudio(() => ({
      episodes: [
        { ...newEpisode(3, "三"), id: "e3" },
        { ...newEpisode(13), id: "e13" },
      ],
    }));
  });

  it("lays out a pair at the grid spot, in a group, linked, focused and kept in the record", () => {
    const pair = writePipelineNodes(scriptOf("e3"))!;
    expect(studio().pipelineOrigin).toEqual({ x: 60, y: 60 });
    expect(studio().pipelineNodes).toEqual({ script: { e3: pair } });
    const input = nodeOf(pair.inputId)!;
    const output = nodeOf(pair.outputId)!;
    expect(input).toMatchObject({
      type: "text",
      title: "第 3 集梗概",
      position: { x: 1260, y: 60 + 3 * 340 },
      groupId: pair.groupId,
    });
    expect(input.params.text).toBe("梗概");
    expect(output).toMatchObject({
      title: "第 3 集 · 剧本",
      position: { x: 1560, y: 60 + 3 * 340 },
    });
    expect(canvas().groups).toEqual([
      expect.objectContaining({ id: pair.groupId, name: "剧本 · 第 3 集", kind: "normal" }),
    ]);
    expect(canvas().edges.map((e) => [e.source, e.target])).toEqual([
      [pair.inputId, pair.outputId],
    ]);
    expect(store().focusNodeReq?.id).toBe(pair.inputId);
  });

  it("a second write updates the same two nodes; a deleted node gives a new pair at the same spot", () => {
    const first = writePipelineNodes(scriptOf("e3"))!;
    const again = writePipelineNodes({ ...scriptOf("e3", "改过的剧本"), outputTitle: "新标题" })!;
    expect(again).toEqual(first);
    expect(canvas().nodes).toHaveLength(2);
    expect(nodeOf(first.outputId)).toMatchObject({
      title: "新标题",
      params: expect.objectContaining({ text: "改过的剧本" }),
    });

    store().deleteNode(first.outputId);
    const fresh = writePipelineNodes(scriptOf("e3"))!;
    expect(fresh.inputId).not.toBe(first.inputId);
    expect(nodeOf(fresh.inputId)!.position).toEqual(nodeOf(first.inputId)!.position);
    expect(studio().pipelineNodes).toEqual({ script: { e3: fresh } });
  });

  it("the pairs survive the repair of a save and a load", () => {
    const pair = writePipelineNodes(scriptOf("e3"))!;
    const stored = normalizeStudio(JSON.parse(JSON.stringify(studio())));
    expect(stored.pipelineNodes).toEqual({ script: { e3: pair } });
    expect(stored.pipelineOrigin).toEqual({ x: 60, y: 60 });
  });

  it("one undo takes the whole pair away, and its nodes then read as gone", () => {
    const pair = writePipelineNodes(scriptOf("e3"))!;
    expect(nodeOf(pair.inputId)?.id).toBe(pair.inputId);
    store().undo();
    expect(nodeOf(pair.inputId)).toBeUndefined();
    expect(nodeOf(pair.outputId)).toBeUndefined();
    expect(canvas().edges).toEqual([]);
  });

  it("episode 13 sits in the next block; an unknown episode on row 0; texts are cut at 12000", () => {
    const p13 = writePipelineNodes(scriptOf("e13"))!;
    expect(nodeOf(p13.inputId)!.position).toEqual({ x: 60 + 2500 + 1200, y: 400 });
    const lost = writePipelineNodes({ ...scriptOf("nope"), inputText: "字".repeat(15000) })!;
    expect(nodeOf(lost.inputId)!.position).toEqual({ x: 1260, y: 60 });
    expect(nodeOf(lost.inputId)!.params.text).toBe("字".repeat(12000));
  });

  it("the upstream edge is added once the upstream pair exists", () => {
    const board: MirrorWrite = {
      key: "storyboard",
      episodeId: "e3",
      groupName: "分镜 · 第 3 集",
      inputTitle: "第 3 集 · 剧本",
      inputText: "剧本",
      outputTitle: "分镜表 · 0 镜",
      outputText: "",
      upstreamKey: "script",
      upstreamEpisodeId: "e3",
    };
    const sb = writePipelineNodes(board)!;
    expect(canvas().edges).toHaveLength(1);
    const script = writePipelineNodes(scriptOf("e3"))!;
    writePipelineNodes(board);
    const pairs = canvas().edges.map((e) => [e.source, e.target]);
    expect(pairs).toContainEqual([script.outputId, sb.inputId]);
    writePipelineNodes(board);
    expect(canvas().edges).toHaveLength(3);
  });

  it("the origin is fixed below what the canvas held, once", () => {
    loadCanvas({ nodes: [at("image", "x", 0, 500)] });
    const outline = writePipelineNodes({
      ...scriptOf(""),
      key: "outline",
      episodeId: null,
      upstreamKey: null,
    })!;
    expect(studio().pipelineOrigin).toEqual({ x: 60, y: 500 + 280 + 44 });
    expect(nodeOf(outline.inputId)!.position).toEqual({ x: 60, y: 824 });
    expect(studio().pipelineNodes).toEqual({ outline });
    store().updateNode("x", { position: { x: 0, y: 5000 } });
    const episodes = writePipelineNodes({
      ...scriptOf(""),
      key: "episodes",
      episodeId: null,
      upstreamKey: "outline",
    })!;
    expect(nodeOf(episodes.inputId)!.position).toEqual({ x: 660, y: 824 });
  });

  it("another key goes to the free spot; nothing happens without a project", () => {
    loadCanvas({ nodes: [at("image", "x", 0, 0)] });
    const other = writePipelineNodes({
      ...scriptOf(""),
      key: "notes",
      episodeId: null,
      upstreamKey: null,
    })!;
    expect(nodeOf(other.inputId)!.position).toEqual({ x: 0, y: 324 });
    expect(studio().pipelineOrigin).toBeNull();
    expect(writePipelineNodes({ ...scriptOf(""), key: "" })).toBeNull();
    useAppStore.setState({ activeProjectId: null });
    expect(writePipelineNodes(scriptOf("e3"))).toBeNull();
  });
});
