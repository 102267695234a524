// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { canConnectTypes, CONNECT_RULES } from "./connectRules";
import { registerGeneration, type RefCapability, type RefKind } from "./generationSeam";
import { canvas, link, loadCanvas, node, store } from "../../tests/support/canvasFixture";
import type { CanvasNode } from "./records";

// Models by id: kind → capability. Anything unlisted is off with maximum 1.
const MODELS: Record<string, Partial<Record<RefKind, RefCapability>>> = {
  vid2: { image: { on: true, max: 2 } },
  imgNone: {},
  imgText: { text: { on: true, max: 1 }, image: { on: true, max: 3 } },
  imgOnly: { image: { on: true, max: 1 } },
  audioAll: { audio: { on: true, max: 4 }, text: { on: true, max: 1 } },
};

let restore: () => void;
beforeEach(() => {
  vi.useFakeTimers();
  restore = registerGeneration({
    refCapability: (model, kind) => MODELS[model ?? ""]?.[kind] ?? { on: false, max: 1 },
  });
});
afterEach(() => {
  restore();
  vi.useRealTimers();
});

const conn = (source: string, target: string, sourceHandle = "out", targetHandle = "in") => ({
  source,
  sourceHandle,
  target,
  targetHandle,
});

describe("the check while dragging", () => {
  it.each([
    ["image", "audio", false],
    ["image", "video", true],
    ["text", "image", true],
    ["video", "image", false],
    ["audio", "text", true],
    ["mystery", "audio", true],
    ["image", undefined, true],
  ])("%s into %s: %s", (s, t, ok) => expect(canConnectTypes(s, t)).toBe(ok));

  it("has a rule for each source type", () => {
    expect(Object.keys(CONNECT_RULES)).toEqual(["image", "video", "audio", "text"]);
  });
});

describe("onConnect", () => {
  const model = (m: string) => ({ params: { model: m } });
  const cases: {
    name: string;
    nodes: CanvasNode[];
    edges?: ReturnType<typeof link>[];
    c: ReturnType<typeof conn>;
    toast: string | null;
  }[] = [
    {
      name: "image into audio is refused by the table",
      nodes: [node("image", "s"), node("audio", "t", model("audioAll"))],
      c: conn("s", "t"),
      toast: "音频节点不能接图片节点的连线（音频只接受 音频 / 文本）",
    },
    {
      name: "a third image into a video model taking two",
      nodes: [
        node("image", "s"),
        node("image", "a"),
        node("image", "b"),
        node("video", "t", model("vid2")),
      ],
      edges: [link("a", "t"), link("b", "t")],
      c: conn("s", "t"),
      toast: "该模型最多支持 2 个参考图，已达上限",
    },
    {
      name: "text into an image model with neither text nor image references",
      nodes: [node("text", "s"), node("image", "t", model("imgNone"))],
      c: conn("s", "t"),
      toast: "当前模型不支持参考图，无法连线；如需使用请到后台给该模型配置 ref_image 参数",
    },
    {
      name: "a second text into a model taking one text reference",
      nodes: [node("text", "s"), node("text", "a"), node("image", "t", model("imgText"))],
      edges: [link("a", "t")],
      c: conn("s", "t"),
      toast: "该模型最多支持 1 个参考文本，已达上限",
    },
    {
      name: "text counted as an image reference when the model lacks text references",
      nodes: [node("text", "s"), node("image", "a"), node("image", "t", model("imgOnly"))],
      edges: [link("a", "t")],
      c: conn("s", "t"),
      toast: "该模型最多支持 1 个参考图，已达上限",
    },
    {
      name: "anything into a text node without a model",
      nodes: [node("video", "s"), node("text", "t")],
      c: conn("s", "t"),
      toast: "当前模型不支持参考视频，无法连线；如需使用请到后台给该模型配置 ref_video 参数",
    },
    {
      name: "a text into a model with room is appended",
      nodes: [node("text", "s"), node("image", "a"), node("image", "t", model("imgText"))],
      edges: [link("a", "t")],
      c: conn("s", "t"),
      toast: null,
    },
    {
      name: "an unknown type skips every check",
      nodes: [{ ...node("text", "s"), type: "mystery" as never }, node("image", "t")],
      c: conn("s", "t"),
      toast: null,
    },
  ];

  it.each(cases)("$name", ({ nodes, edges, c, toast }) => {
    loadCanvas({ nodes, edges });
    const before = canvas().edges.length;
    store().onConnect(c);
    expect(store().toast).toBe(toast);
    expect(canvas().edges.length).toBe(before + (toast ? 0 : 1));
    expect(store().hist.past).toHaveLength(toast ? 0 : 1);
    if (!toast) {
      const added = canvas().edges[before];
      expect(added).toMatchObject({
        source: "s",
        sourceHandle: "out",
        target: "t",
        targetHandle: "in",
      });
      store().undo();
      expect(canvas().edges.length).toBe(before);
    }
  });

  it.each([
    ["a port the source lacks", conn("s", "t", "nope", "in")],
    ["a port the target lacks", conn("s", "t", "out", "nope")],
    ["a missing target", conn("s", "gone")],
  ])("%s appends nothing and records no undo step", (_name, c) => {
    loadCanvas({ nodes: [node("image", "s"), node("video", "t", model("vid2"))] });
    store().onConnect(c);
    expect([canvas().edges.length, store().hist.past.length, store().toast]).toEqual([0, 0, null]);
  });

  it("ports of different media types are not joined", () => {
    const s = node("image", "s");
    const typed = { ...s, outputs: [{ ...s.outputs[0], mediaType: "image" }] };
    loadCanvas({ nodes: [typed, node("video", "t", model("vid2"))] });
    store().onConnect(conn("s", "t"));
    expect([canvas().edges.length, store().hist.past.length]).toEqual([0, 0]);
  });

  it("a second connection between the same handles is a second edge while the limit allows", () => {
    loadCanvas({ nodes: [node("image", "s"), node("video", "t", model("vid2"))] });
    store().onConnect(conn("s", "t"));
    store().onConnect(conn("s", "t"));
    store().onConnect(conn("s", "t"));
    expect(canvas().edges).toHaveLength(2);
    expect(store().toast).toBe("该模型最多支持 2 个参考图，已达上限");
  });
});
