// @vitest-environment node
import { describe, expect, it } from "vitest";
import { placeTooltip } from "./tooltipPlacement";

const vp = { width: 1000, height: 600 };
const rect = (left: number, top: number, w = 40, h = 20) => ({
  left,
  top,
  right: left + w,
  bottom: top + h,
});

describe("placeTooltip", () => {
  it.each([
    ["above, centred", rect(480, 300), { top: 300 - 30 - 8, left: 500 - 50 }],
    ["below when no room above", rect(480, 10), { top: 38, left: 450 }],
    ["aligned with the left edge at the window's left", rect(12, 300), { top: 262, left: 12 }],
    ["never closer than 8 px to the window edge", rect(2, 300), { top: 262, left: 8 }],
    ["aligned with the right edge at the window's right", rect(955, 300), { top: 262, left: 895 }],
  ])("%s", (_n, el, want) => {
    expect(placeTooltip(el, 100, 30, vp)).toEqual(want);
  });
});
