// @vitest-environment node
import { describe, expect, it } from "vitest";
import { makeCanvas, makeNode, type Canvas, type CanvasNode } from "../../canvas/model/records";
import {
  colorClasses,
  formatArtifactTime,
  historyEntries,
  isClassOn,
  nodeThumbPath,
  searchNodes,
} from "./topPanelData";
import { titleWidth } from "./TopBarFormat";
import { formatBytes, formatClock, linkDot, saveStateLabel } from "./PhoneShellFormat";

function node(id: string, type: CanvasNode["type"], over: Partial<CanvasNode> = {}): CanvasNode {
  return { ...makeNode(type, { x: 0, y: 0 }), id, ...over };
}
function canvasOf(nodes: CanvasNode[]): Canvas {
  return { ...makeCanvas(), nodes };
}

describe("generation history", () => {
  it("lists every stored result newest first, bare paths and missing times last", () => {
    const canvas = canvasOf([
      node("a", "image", {
        title: "",
        artifacts: [
          { p: "assets/c/images/a1.png", t: 100 },
          { p: "", t: 900 },
          "assets/c/images/bare.png" as never,
        ],
      }),
      node("b", "video", { title: "镜头", artifacts: [{ p: "assets/c/video/b.mp4", t: 300 }] }),
      node("c", "text"),
    ]);
    const list = historyEntries(canvas);
    expect(list.map((e) => [e.key, e.t, e.title])).toEqual([
      ["b:0", 300, "镜头"],
      ["a:0", 100, "图片"],
      ["a:2", 0, "图片"],
    ]);
    expect(list[2].path).toBe("assets/c/images/bare.png");
  });
});

describe("node search", () => {
  const canvas = canvasOf([
    node("1", "text", { title: "Opening", prompt: "雨夜的街道" }),
    node("2", "image", { title: "封面", prompt: "A cat" }),
    node("3", "video", { title: "尾声", prompt: "" }),
  ]);
  it.each([
    ["", ["1", "2", "3"]],
    ["   ", ["1", "2", "3"]],
    ["opening", ["1"]],
    [" CAT ", ["2"]],
    ["雨夜", ["1"]],
    // The title and the prompt are searched as one text joined by a line break.
    ["opening\n雨", ["1"]],
    ["不存在", []],
  ])("query %j finds %j", (query, ids) => {
    expect(searchNodes(canvas, query).map((n) => n.id)).toEqual(ids);
  });

  it.each([
    [
      "the current output",
      { output: ["out.png", "b.png"], artifacts: [{ p: "old.png", t: 1 }] },
      "out.png",
    ],
    ["else the last result", { output: null, artifacts: [{ p: "a.png", t: 1 }, "b.png"] }, "b.png"],
    ["else none", { output: null, artifacts: [] }, ""],
  ])("thumbnail: %s", (_what, over, path) => {
    expect(nodeThumbPath(node("n", "image", over as Partial<CanvasNode>))).toBe(path);
  });
});

describe("colour classes", () => {
  const canvas = canvasOf([
    node("t1", "text"),
    node("i1", "image", { colorOverride: "#FF0000" }),
    node("i2", "image"),
    node("i3", "image", { colorOverride: "#ff0000", selected: true }),
    node("t2", "text"),
    node("v1", "video"),
    { ...node("x", "text"), type: "mystery" as never },
  ]);

  it("groups by override else type colour, lower-cased, largest first, colourless left out", () => {
    expect(colorClasses(canvas)).toEqual([
      { color: "#34d399", nodeIds: ["t1", "t2"] },
      { color: "#ff0000", nodeIds: ["i1", "i3"] },
      { color: "#a78bfa", nodeIds: ["i2"] },
      { color: "#60a5fa", nodeIds: ["v1"] },
    ]);
  });

  it("a class is on only when all of its nodes are selected", () => {
    const [, red] = colorClasses(canvas);
    expect(isClassOn(red, canvas)).toBe(false);
    const all = canvasOf(canvas.nodes.map((n) => ({ ...n, selected: n.colorOverride !== null })));
    expect(isClassOn(red, all)).toBe(true);
  });
});

describe("formats", () => {
  // Local time: the browser tests pin the users' zone; here only same-day rules matter.
  const now = new Date(2026, 5, 15, 14, 30).getTime();
  it.each([
    [new Date(2026, 5, 15, 9, 5).getTime(), "09:05"],
    [new Date(2026, 5, 14, 9, 5).getTime(), "06-14 09:05"],
    [new Date(2025, 11, 3, 23, 59).getTime(), "12-03 23:59"],
    [0, "—"],
    [-5, "—"],
    [null, "—"],
    [Number.NaN, "—"],
  ])("formatArtifactTime(%j) is %j", (t, text) => {
    expect(formatArtifactTime(t as number | null, now)).toBe(text);
  });

  it.each([
    ["ab", 6],
    ["", 6],
    ["一二三四五六七八九十".repeat(3), 40],
    ["第一集", 6],
    ["第一集 Pilot", 12],
    ["a".repeat(45), 40],
  ])("titleWidth(%j) is %i", (title, width) => {
    expect(titleWidth(title)).toBe(width);
  });

  it.each([
    ["saving", null, "保存中…"],
    ["error", 5, "保存失败"],
    ["saved", 5, "已保存"],
    ["idle", 5, "已保存"],
    ["saved", null, ""],
    ["idle", null, ""],
  ] as const)("saveStateLabel(%j, %j) is %j", (state, at, text) => {
    expect(saveStateLabel(state, at)).toBe(text);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1023.6, "1024 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.00 MB"],
    [5 * 1048576 + 10000, "5.01 MB"],
    ["12", "0 B"],
    [undefined, "0 B"],
    [Number.NaN, "0 B"],
  ])("formatBytes(%j) is %j", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it("formatClock gives local hours, minutes and seconds, or a dash", () => {
    expect(formatClock(new Date(2026, 0, 2, 3, 4, 5).getTime())).toBe("03:04:05");
    expect(formatClock(0)).toBe("—");
    expect(formatClock(null)).toBe("—");
  });

  it.each([
    [true, null, "ok"],
    [true, 800, "ok"],
    [true, 801, "warn"],
    [false, 20, "bad"],
    [false, null, "bad"],
  ])("online %j with latency %j shows the %s dot", (online, latency, dot) => {
    expect(linkDot({ online, latency })).toBe(dot);
  });
});
