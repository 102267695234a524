// @vitest-environment node
import { describe, expect, it } from "vitest";
import { moreMenuPos, panelEntries, panelPos, popupShift, smallMenuPos } from "./menuGeometry";

const win = { width: 1200, height: 800 };

describe("menu positions", () => {
  it.each([
    { at: [500, 300], small: { left: 500, top: 300 }, panel: { left: 672, top: 300 } },
    // 100 px from the right edge: the menu starts 160 px left of the pointer, the panel 224.
    { at: [1100, 300], small: { left: 940, top: 300 }, panel: { left: 876, top: 300 } },
    { at: [1021, 300], small: { left: 861, top: 300 }, panel: { left: 797, top: 300 } },
    { at: [1019, 300], small: { left: 1019, top: 300 }, panel: { left: 795, top: 300 } },
    // The panel turns within 404 px of the right edge, the menu only within 180.
    { at: [796, 300], small: { left: 796, top: 300 }, panel: { left: 572, top: 300 } },
    { at: [795, 300], small: { left: 795, top: 300 }, panel: { left: 967, top: 300 } },
    // Near the bottom the bottom edge sits at the pointer: 160 px for the menu, 340 for the panel.
    { at: [100, 700], small: { left: 100, bottom: 100 }, panel: { left: 272, bottom: 100 } },
    { at: [100, 500], small: { left: 100, top: 500 }, panel: { left: 272, bottom: 300 } },
  ])("pane menu at $at", ({ at: [x, y], small, panel }) => {
    expect(smallMenuPos(x, y, win)).toEqual(small);
    expect(panelPos(x, y, win, false)).toEqual(panel);
  });

  it.each([
    { x: 500, left: 500 },
    { x: 967, left: 967 },
    { x: 968, left: 744 },
    { x: 1100, left: 876 },
  ])("the panel of a dropped connection at x $x opens at $left", ({ x, left }) => {
    expect(panelPos(x, 100, win, true)).toEqual({ left, top: 100 });
  });

  it("a popup 50 px from the bottom with a 120 px list moves up 78 px; never right or down", () => {
    expect(popupShift({ x: 100, y: 750 }, { width: 150, height: 120 }, win)).toEqual({
      x: 100,
      y: 672,
    });
    expect(popupShift({ x: 1100, y: 10 }, { width: 150, height: 40 }, win)).toEqual({
      x: 1042,
      y: 10,
    });
    expect(popupShift({ x: 0, y: 0 }, { width: 10, height: 10 }, win)).toEqual({ x: 0, y: 0 });
    expect(moreMenuPos({ right: 400, bottom: 60 })).toEqual({ x: 250, y: 64 });
  });
});

describe("the add-node panel's entries", () => {
  const table = (...args: Parameters<typeof panelEntries>) =>
    Object.fromEntries(panelEntries(...args).map((e) => [e.type, e.enabled ? "on" : e.tip]));

  it("without a dropped connection every type, in registry order, tooltips are labels", () => {
    expect(panelEntries(null).map((e) => [e.type, e.label, e.enabled, e.tip])).toEqual([
      ["text", "文本", true, "文本"],
      ["image", "图片", true, "图片"],
      ["audio", "音频", true, "音频"],
      ["video", "视频", true, "视频"],
    ]);
  });

  it.each([
    {
      what: "from an image output",
      compat: { mediaType: "image", direction: "source" as const },
      from: "image",
      want: { text: "on", image: "on", audio: "音频节点不能接图片节点的连线", video: "on" },
    },
    {
      what: "backwards from an image input",
      compat: { mediaType: "image", direction: "target" as const },
      from: "image",
      want: {
        text: "on",
        image: "on",
        audio: "音频节点不能接图片节点的连线",
        video: "视频节点不能接图片节点的连线",
      },
    },
    {
      what: "from an audio output",
      compat: { mediaType: "audio", direction: "source" as const },
      from: "audio",
      want: {
        text: "on",
        image: "图片节点不能接音频节点的连线",
        audio: "on",
        video: "on",
      },
    },
    {
      what: "backwards from a video input whose node is gone (the handle's media decides)",
      compat: { mediaType: "video", direction: "target" as const },
      from: undefined,
      want: { text: "on", image: "on", audio: "on", video: "on" },
    },
    {
      what: "backwards from an audio node's input: the node's type decides",
      compat: { mediaType: "any", direction: "target" as const },
      from: "audio",
      want: {
        text: "on",
        image: "图片节点不能接any节点的连线",
        audio: "on",
        video: "视频节点不能接any节点的连线",
      },
    },
  ])("$what", ({ compat, from, want }) => {
    expect(table(compat, from)).toEqual(want);
  });
});
