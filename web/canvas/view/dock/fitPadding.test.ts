// @vitest-environment node
import { describe, expect, it } from "vitest";
import { getViewportForBounds } from "@xyflow/react";
import { fitPadding } from "./fitPadding";

describe("fitPadding", () => {
  it.each([0.2, 0.3, 0])("padding %s: the nodes take 1 / (1 + padding) of the view", (p) => {
    const bounds = { x: 0, y: 0, width: 660, height: 180 };
    const vp = getViewportForBounds(bounds, 1200, 800, 0.1, 8, fitPadding(p));
    // Whole pixels of padding: within a pixel's worth of the exact zoom.
    expect(Math.abs(vp.zoom * 660 - 1200 / (1 + p))).toBeLessThanOrEqual(2);
  });
});
