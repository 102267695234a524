import { afterEach, describe, expect, it, vi } from "vitest";
import {
  appendArtifacts,
  ensureAssetCategories,
  getNodeArtifacts,
  isSafeId,
  loadJSON,
  makeCanvas,
  makeNode,
  makeProject,
  newId,
  nextNodeTitle,
  readJSONFile,
  reviveNode,
  saveJSON,
  saveNode,
  uniqueTitle,
  upstreamText,
  withSafeIds,
  type Canvas,
  type CanvasNode,
} from "./records";
import { defaultStudio } from "../../studio/model/studioMakers";

const image = { id: "n1", type: "image", position: { x: 1, y: 2 } };
const text = { id: "t1", type: "text", position: { x: 0, y: 0 } };
const IN = [{ id: "in", label: "输入", mediaType: "any" }];

describe("reviveNode", () => {
  it.each<[string, unknown, Partial<CanvasNode> | null]>([
    ["running revives as idle", { ...image, status: "running" }, { status: "idle" }],
    ["failed stays", { ...image, status: "failed" }, { status: "failed" }],
    ["succeeded stays", { ...image, status: "succeeded" }, { status: "succeeded" }],
    [
      "an image with an output and no prompt is an upload",
      { ...image, output: "assets/c/images/a.png", prompt: "" },
      { isUpload: true },
    ],
    [
      "an image with an output and a prompt of blanks is an upload",
      { ...image, output: "a.png", prompt: "  \n" },
      { isUpload: true },
    ],
    [
      "an image with a prompt is not",
      { ...image, output: "a.png", prompt: "猫" },
      { isUpload: false },
    ],
    ["a text node never is", { ...text, output: "a.png" }, { isUpload: false }],
    ["a stored flag wins", { ...image, output: "a.png", isUpload: false }, { isUpload: false }],
    [
      "artifacts: a plain path, a null and a record",
      { ...image, artifacts: ["a.png", null, { p: "b.png", t: 5 }] },
      {
        artifacts: [
          { p: "a.png", t: null },
          { p: "b.png", t: 5 },
        ],
      },
    ],
    ["artifacts that are no list", { ...image, artifacts: "a.png" }, { artifacts: [] }],
    ["empty inputs", { ...image, inputs: [] }, { inputs: IN }],
    ["an input without a text id", { ...image, inputs: [{ id: 3, label: "x" }] }, { inputs: IN }],
    ["params null", { ...image, params: null }, { params: { model: "" } }],
    [
      "a position of NaN and a text",
      { ...image, position: { x: NaN, y: "7" } },
      { position: { x: 0, y: 0 } },
    ],
    ["no position", { id: "n", type: "audio" }, { position: { x: 0, y: 0 } }],
    ["an empty title stays empty", { ...image, title: "" }, { title: "" }],
    ["a title that is a number", { ...image, title: 5 }, { title: "图片" }],
    ["run-time fields are dropped", { ...image, progress: 0.5, runInfo: {}, vram: 1 }, {}],
    ["an unknown type", { ...image, type: "model3d" }, null],
    ["no id", { type: "image" }, null],
    ["an id that is no text", { ...image, id: 7 }, null],
    ["null", null, null],
  ])("%s", (_name, stored, expected) => {
    const node = reviveNode(stored);
    if (expected === null) return expect(node).toBeNull();
    expect(node).toMatchObject({ selected: false, ...expected });
    for (const key of ["progress", "runInfo", "vram", "measured"])
      expect(node).not.toHaveProperty(key);
  });

  it("gives a whole node with every field of the table", () => {
    expect(reviveNode({ id: "v", type: "video" })).toEqual({
      id: "v",
      type: "video",
      title: "视频",
      description: "",
      position: { x: 0, y: 0 },
      prompt: "",
      params: { model: "" },
      inputs: IN,
      outputs: [{ id: "out", label: "输出", mediaType: "any", value: null }],
      status: "idle",
      error: null,
      colorOverride: null,
      output: null,
      artifacts: [],
      isUpload: false,
      groupId: null,
      selected: false,
    });
  });
});

describe("stored fields of the wrong type", () => {
  // field, stored value, revived value: each field comes in only in its own type, so that no
  // stored value reaches a card as a React child or an attribute it cannot take.
  const CASES: [string, unknown, unknown][] = [
    ["error", { message: "坏了", code: 1 }, "坏了"],
    ["error", { code: 1 }, null],
    ["error", 42, null],
    ["error", ["a"], null],
    ["description", { x: 1 }, ""],
    ["colorOverride", { r: 1 }, null],
    ["colorOverride", 7, null],
    ["output", { path: "a.png" }, null],
    ["output", ["a.png", 3, { p: 1 }], ["a.png"]],
    ["groupId", { id: "g" }, null],
    ["groupId", 5, null],
  ];
  it.each(CASES)("%s stored as %j revives as %j, and saves so", (field, stored, revived) => {
    const node = reviveNode({ ...image, [field]: stored })!;
    expect((node as unknown as Record<string, unknown>)[field]).toEqual(revived);
    expect((saveNode(node) as Record<string, unknown>)[field]).toEqual(revived);
  });

  it("handles and artifacts keep only their own fields, in their types", () => {
    const node = reviveNode({
      ...image,
      inputs: [{ id: "in", label: { html: 1 }, mediaType: 9, onClick: "x" }],
      outputs: [{ id: "out", label: "出", mediaType: "image", value: { a: 1 }, style: "x" }],
      artifacts: [
        { p: "a.png", t: "昨天", extra: 1 },
        { p: "b.png", t: 5 },
      ],
    })!;
    expect(node.inputs).toEqual([{ id: "in", label: "", mediaType: "any" }]);
    expect(node.outputs).toEqual([{ id: "out", label: "出", mediaType: "image", value: null }]);
    expect(node.artifacts).toEqual([
      { p: "a.png", t: null },
      { p: "b.png", t: 5 },
    ]);
  });
});

describe("saveNode", () => {
  it("writes lasting fields only, and an output without artifacts as one artifact", () => {
    const node = {
      ...makeNode("image", { x: 3, y: 4 }),
      output: "assets/c/images/a.png",
      selected: true,
      measured: { width: 1, height: 2 },
      progress: 0.3,
      runInfo: { phase: "running" },
      submitRecord: { values: [], time: 1 },
      extra: "unknown key",
    } as CanvasNode;
    const saved = saveNode(node);
    for (const key of ["selected", "measured", "progress", "runInfo", "submitRecord", "extra"]) {
      expect(saved).not.toHaveProperty(key);
    }
    expect(saved.artifacts).toEqual([{ p: "assets/c/images/a.png", t: null }]);
    expect(saved.status).toBe("idle");
  });

  it.each<[string, unknown]>([
    ["a bare node", { id: "a", type: "text" }],
    [
      "a running image with a list output",
      { ...image, status: "running", output: ["a.png", "b.png"] },
    ],
    ["odd handles", { ...image, inputs: [{ id: "x", label: "X", mediaType: "image", more: 1 }] }],
    ["outputs without value", { ...image, outputs: [{ id: "o", label: "O", mediaType: "any" }] }],
    ["a stored upload flag", { ...image, isUpload: "yes", output: "a.png" }],
    ["artifacts with junk", { ...image, artifacts: ["", 4, { p: "c.png", t: 9 }], groupId: "g" }],
    ["bad position", { ...image, position: { x: Infinity, y: null } }],
  ])("saveNode(reviveNode(x)) is a fixed point: %s", (_name, stored) => {
    const once = saveNode(reviveNode(stored)!);
    expect(saveNode(reviveNode(JSON.parse(JSON.stringify(once)))!)).toEqual(once);
  });
});

describe("makeNode", () => {
  it("makes every field from the table and throws for an unknown type", () => {
    const n = makeNode("audio", { x: 5, y: 6 });
    expect(n.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(n).toMatchObject({
      type: "audio",
      title: "音频",
      position: { x: 5, y: 6 },
      params: { model: "" },
    });
    expect(makeNode("image").params).not.toBe(makeNode("image").params);
    expect(() => makeNode("model3d")).toThrow("未知节点类型: model3d");
  });
});

describe("uniqueTitle", () => {
  it.each<[string, string[], number, string]>([
    ["图片", [], 0, "图片"],
    ["图片", ["图片"], 1, "图片 1"],
    ["图片", ["图片", "图片 1"], 2, "图片 2"],
    ["图片", ["图片 7"], 1, "图片 8"],
    ["图片", ["猫", "狗"], 2, "图片 2"],
    ["图片", ["  图片 3  "], 1, "图片 4"],
    ["图片", ["图片2"], 0, "图片"],
    ["图片", ["图片 2a"], 0, "图片"],
    ["图片", ["图片\t5"], 0, "图片 6"],
    ["v1.0", ["v1x0"], 0, "v1.0"],
    ["v1.0", ["v1.0"], 0, "v1.0 1"],
    ["a+(b)", ["a+(b) 2"], 0, "a+(b) 3"],
  ])("%s with %j and minimum %i gives %s", (base, titles, minimum, expected) => {
    expect(uniqueTitle(base, titles, minimum)).toBe(expected);
  });

  it("nextNodeTitle counts only nodes of the type on the canvas", () => {
    const canvas = makeCanvas();
    expect(nextNodeTitle("image", null)).toBe("图片");
    canvas.nodes = [makeNode("image"), { ...makeNode("text"), title: "图片 5" }];
    expect(nextNodeTitle("image", canvas)).toBe("图片 1");
  });
});

describe("makeProject and asset categories", () => {
  it("makes a project with one canvas, the default categories and a studio record", () => {
    const p = makeProject();
    expect(p.name).toBe("未命名项目");
    expect(p.canvases).toHaveLength(1);
    expect(p.canvases[0]).toMatchObject({
      name: "画布 1",
      folder: "",
      viewport: { x: 0, y: 0, zoom: 1 },
    });
    expect(p.activeCanvasId).toBe(p.canvases[0].id);
    expect(p.assetCategories.map((c) => `${c.kind}:${c.name}`)).toEqual([
      "images:角色",
      "images:场景",
      "images:道具",
      "audio:台词",
      "audio:音乐",
      "audio:音效",
    ]);
    expect(p.studio).toEqual(defaultStudio());
  });

  it.each<[string, object, number]>([
    ["no field", {}, 6],
    ["an empty list and no favourites", { assetCategories: [], favorites: [] }, 6],
    ["an empty list and a favourite", { assetCategories: [], favorites: [{ path: "a" }] }, 0],
    ["an own list", { assetCategories: [{ name: "x", kind: "docs" }] }, 1],
  ])("ensureAssetCategories with %s", (_name, project, count) => {
    expect(ensureAssetCategories(project)).toHaveLength(count);
  });
});

describe("ids", () => {
  it.each<[unknown, boolean]>([
    [newId(), true],
    ["a".repeat(64), true],
    ["a".repeat(65), false],
    ["", false],
    ["../x", false],
    ["a b", false],
    ["名字", false],
    [7, false],
    ["__proto__", false],
    ["constructor", false],
    ["toString", false],
    ["valueOf", false],
  ])("isSafeId(%j) is %s", (id, safe) => {
    expect(isSafeId(id)).toBe(safe);
  });

  it("withSafeIds renames unsafe ids with the edges, the active canvas and favourites that name them", () => {
    const p = makeProject();
    const c = p.canvases[0];
    const a = { ...makeNode("text"), id: "../a" };
    const b = makeNode("image");
    const canvas: Canvas = {
      ...c,
      id: "c/1",
      nodes: [a, b],
      edges: [{ id: "e", source: "../a", sourceHandle: "out", target: b.id, targetHandle: "in" }],
    };
    const unsafe = {
      ...p,
      id: "p 1",
      activeCanvasId: "c/1",
      canvases: [canvas],
      favorites: [
        {
          path: "x",
          kind: "images" as const,
          title: "",
          nodeId: "../a",
          canvasId: "c/1",
          category: "",
          addedAt: 0,
        },
      ],
    };
    const safe = withSafeIds(unsafe);
    const [sc] = safe.canvases;
    expect([safe.id, sc.id, sc.nodes[0].id].every(isSafeId)).toBe(true);
    expect(safe.activeCanvasId).toBe(sc.id);
    expect(sc.nodes[1]).toBe(b);
    expect(sc.edges[0]).toMatchObject({ source: sc.nodes[0].id, target: b.id });
    expect(safe.favorites[0]).toMatchObject({ nodeId: sc.nodes[0].id, canvasId: sc.id });
    expect(withSafeIds(p)).toBe(p);
  });
});

describe("upstreamText and appendArtifacts", () => {
  it("joins each upstream source once, skipping audio and missing ones", () => {
    const t = { ...makeNode("text"), id: "t", params: { text: "  甲  " }, prompt: "不用" };
    const t2 = { ...makeNode("text"), id: "t2", params: { text: "" }, prompt: "乙" };
    const au = { ...makeNode("audio"), id: "au", prompt: "声音" };
    const im = { ...makeNode("image"), id: "im", prompt: "  " };
    const edge = (source: string) => ({
      id: source + "e",
      source,
      sourceHandle: "out",
      target: "n",
      targetHandle: "in",
    });
    const canvas = {
      ...makeCanvas(),
      nodes: [t, t2, au, im],
      edges: [edge("t"), edge("gone"), edge("au"), edge("t2"), edge("t"), edge("im")],
    };
    expect(upstreamText(canvas, "n")).toBe("甲\n\n乙");
    expect(upstreamText(null, "n")).toBe("");
  });

  it("appends stamped entries to a cleaned list", () => {
    vi.spyOn(Date, "now").mockReturnValue(42);
    expect(appendArtifacts(["a", null, { p: "b", t: 1 }], ["c", "d"])).toEqual([
      { p: "a", t: null },
      { p: "b", t: 1 },
      { p: "c", t: 42 },
      { p: "d", t: 42 },
    ]);
    expect(appendArtifacts(undefined, ["e"])).toEqual([{ p: "e", t: 42 }]);
  });

  it("keeps a second run's mark through cleaning, and only a true one", () => {
    vi.spyOn(Date, "now").mockReturnValue(42);
    const kept = [
      { p: "a", t: 1, second: true },
      { p: "b", t: 2, second: "yes" },
    ];
    expect(appendArtifacts(kept, ["c"], true)).toEqual([
      { p: "a", t: 1, second: true },
      { p: "b", t: 2 },
      { p: "c", t: 42, second: true },
    ]);
  });
});

describe("JSON helpers", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it("round-trips a value and answers null for an absent or empty key", () => {
    expect(saveJSON("k", { a: [1, "二"] })).toBe(true);
    expect(loadJSON("k")).toEqual({ a: [1, "二"] });
    expect(loadJSON("absent")).toBeNull();
    localStorage.setItem("empty", "");
    expect(loadJSON("empty")).toBeNull();
  });

  it("reports a refused write and an unreadable value on the console", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(saveJSON("k", { a: 1 })).toBe(false);
    vi.mocked(Storage.prototype.setItem).mockRestore();
    localStorage.setItem("bad", "{not json");
    expect(loadJSON("bad")).toBeNull();
    expect(errors.mock.calls.map((c) => c[0])).toEqual(["保存失败", "加载失败"]);
  });

  it("readJSONFile parses a file and rejects a broken one", async () => {
    await expect(readJSONFile(new Blob(['{"a":1}']))).resolves.toEqual({ a: 1 });
    await expect(readJSONFile(new Blob(["{"]))).rejects.toThrow(SyntaxError);
  });
});

describe("getNodeArtifacts", () => {
  it("reads the node of the active canvas, or of the given project and canvas", () => {
    const p = makeProject();
    const second = makeCanvas("画布 2");
    const a = { ...makeNode("image"), id: "a", artifacts: [{ p: "x", t: 1 }] };
    const b = { ...makeNode("image"), id: "a", artifacts: [{ p: "y", t: 2 }] };
    p.canvases[0].nodes = [a];
    second.nodes = [b];
    p.canvases.push(second);
    const state = { projects: [p], activeProjectId: p.id };
    expect(getNodeArtifacts(state, "a")).toBe(a.artifacts);
    expect(getNodeArtifacts(state, "a", { projectId: p.id, canvasId: second.id })).toBe(
      b.artifacts,
    );
    expect(getNodeArtifacts(state, "zz")).toBeUndefined();
    expect(getNodeArtifacts({ ...state, activeProjectId: null }, "a")).toBeUndefined();
  });
});
