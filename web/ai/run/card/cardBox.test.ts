// @vitest-environment node
import { describe, expect, it } from "vitest";
import { makeNode, type CanvasNode } from "../../../canvas/model/records";
import { generationCardBox } from "./cardBox";

const node = (type: string, more: Partial<CanvasNode> = {}) =>
  ({ ...makeNode(type, { x: 0, y: 0 }), ...more }) as CanvasNode;

describe("the generation card's fixed size", () => {
  it.each<[string, CanvasNode, boolean]>([
    ["an empty text node", node("text"), true],
    ["an image node without output", node("image"), true],
    ["a video node, succeeded without output", node("video", { status: "succeeded" }), true],
    ["an audio node with an empty output list", node("audio", { output: ["", ""] }), true],
    ["a text node with text", node("text", { params: { text: "字" } }), false],
    ["a resized text node", node("text", { params: { textSize: { w: 300, h: 300 } } }), false],
    ["an image node with an output", node("image", { output: "out/a.png" }), false],
    ["a video node with outputs", node("video", { output: ["", "out/b.mp4"] }), false],
    ["a running node", node("image", { status: "running" }), false],
    ["a failed node", node("text", { status: "failed" }), false],
    [
      "a node of an unknown type",
      node("image", { type: "mystery" } as unknown as Partial<CanvasNode>),
      false,
    ],
  ])("%s: %s", (_name, n, fixed) => {
    expect(generationCardBox(n)).toEqual(fixed ? { width: 202, height: 213 } : null);
  });
});
