// @vitest-environment node
import { describe, expect, it } from "vitest";
import { makeNode, type CanvasNode } from "../../../canvas/model/records";
import { fitsPreview, generationCardBox, pictureCardBox } from "./cardBox";

const node = (type: string, more: Partial<CanvasNode> = {}) =>
  ({ ...makeNode(type, { x: 0, y: 0 }), ...more }) as CanvasNode;

describe("the generation card's fixed size", () => {
  it.each<[string, CanvasNode, boolean]>([
    ["an empty text node", node("text"), true],
    ["an image node without output", node("image"), true],
    ["a video node, succeeded without output", node("video", { status: "succeeded" }), true],
    ["an audio node with an empty output list", node("audio", { output: ["", ""] }), true],
    ["a text node with a short text", node("text", { params: { text: "字" } }), true],
    [
      "a text node with a long text",
      node("text", { params: { text: "很长的一段文字。".repeat(40) } }),
      false,
    ],
    ["a resized text node", node("text", { params: { textSize: { w: 300, h: 300 } } }), false],
    ["an image node with several outputs", node("image", { output: ["a.png", "b.png"] }), false],
    ["a video node with an output", node("video", { output: "out/a.mp4" }), false],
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

describe("the card of one picture", () => {
  it.each<[string, number, number, number]>([
    ["a wide picture leaves the preview at its least", 1920, 1080, 213],
    ["a square one is as high as the preview is wide", 64, 64, 237],
    [
      "a tall one, to the browser's 1/64 px",
      300,
      400,
      53 + Math.floor((184 * 400 * 64) / 300) / 64,
    ],
    ["past the tallest the preview draws", 100, 1000, 313],
  ])("%s (%i x %i)", (_name, width, height, cardHeight) => {
    expect(pictureCardBox({ width, height })).toEqual({ width: 202, height: cardHeight });
  });

  it("is the card's first box while the picture's shape is not known", () => {
    // No page here to read the picture in: its shape stays unknown.
    for (const output of ["out/a.png", ["out/a.png"]]) {
      const box = generationCardBox(node("image", { output, status: "succeeded" }));
      expect(box).toEqual({ width: 202, height: 213 });
    }
  });
});

describe("text that surely fits the card's preview", () => {
  const cjk = (n: number) => "字".repeat(n);
  it.each<[string, string, boolean]>([
    ["a line of 14 ideographs (168 px, the line's width)", cjk(14), true],
    ["six short lines", ["a", "b", "c", "d", "e", "f"].join("\n"), true],
    ["seven short lines", ["a", "b", "c", "d", "e", "f", "g"].join("\n"), false],
    ["empty lines count", "a\n\n\n\n\n\n", false],
    ["a line that wraps counts one more than its width", `${cjk(15)}\n${cjk(15)}`, true],
    ["three wrapping lines", `${cjk(15)}\n${cjk(15)}\n${cjk(15)}`, false],
    ["a line of 70 ideographs (five lines' width, six counted)", cjk(70), true],
    ["a line of 71 ideographs", cjk(71), false],
    ["six full lines", Array.from({ length: 6 }, () => cjk(14)).join("\n"), true],
    ["a novel's chapter", cjk(20000), false],
    ["Latin-1, dashes, quotes and full-width marks", "Café — “好”（É）…", true],
    ["other scripts are measured", "привет", false],
    ["a per-ten-thousand sign is wider than an em", "1‱", false],
    ["Windows line ends", "a\r\nb", true],
    ["a heading is drawn larger", "# 第一场", false],
    ["an emoji may be wider than the type", "好😀", false],
    ["a tab", "a\tb", false],
    ["a lone carriage return", "a\rb", false],
  ])("%s", (_name, text, fits) => {
    expect(fitsPreview(text)).toBe(fits);
  });
});
