// @vitest-environment node
import { describe, expect, it } from "vitest";
import { SnapGuides, type GuideNode } from "./SnapGuides";

const box = (id: string, x: number, y: number, width = 100, height = 100): GuideNode => ({
  id,
  position: { x, y },
  measured: { width, height },
});

describe("SnapGuides", () => {
  // The other node sits far below, so only the vertical axis can meet; left edges differ by `gap` px on screen.
  it.each([
    { zoom: 1, gap: 4, snaps: true },
    { zoom: 1, gap: 6, snaps: false },
    { zoom: 2, gap: 4, snaps: true },
    { zoom: 2, gap: 6, snaps: false },
    { zoom: 0.5, gap: 4, snaps: true },
    { zoom: 0.5, gap: 6, snaps: false },
  ])("left edges $gap screen px apart at zoom $zoom: snaps $snaps", ({ zoom, gap, snaps }) => {
    const units = gap / zoom;
    const dragged = box("d", 1000 + units, 0, 37, 10);
    const r = SnapGuides(dragged, [box("o", 1000, 5000, 300, 10)], zoom);
    expect(r.bestH).toBeNull();
    if (snaps) expect(r.bestV).toEqual({ dist: units, line: 1000, offset: -units });
    else expect(r.bestV).toBeNull();
  });

  it("at zoom 0.5 the threshold is 10 canvas units, inclusive", () => {
    const other = box("o", 0, 5000, 300, 10);
    expect(SnapGuides(box("d", 10, 0, 37, 10), [other], 0.5).bestV?.offset).toBe(-10);
    expect(SnapGuides(box("d", 10.01, 0, 37, 10), [other], 0.5).bestV).toBeNull();
  });

  it("the centre 2 units off beats the left edge 3 units from another node's right edge", () => {
    const dragged = box("d", 403, 0, 100, 100); // left 403, centre 453
    const edge = box("a", 300, 2000, 100, 50); // right edge at 400: 3 units from the left edge
    const centre = box("b", 445, -2000, 20, 50); // centre at 455: 2 units from the centre
    expect(SnapGuides(dragged, [edge, centre], 1).bestV).toEqual({ dist: 2, line: 455, offset: 2 });
    expect(SnapGuides(dragged, [centre, edge], 1).bestV).toEqual({ dist: 2, line: 455, offset: 2 });
  });

  it("the first pair keeps a tie; the dragged node itself and unmeasured sizes (202 × 280)", () => {
    const dragged: GuideNode = { id: "d", position: { x: 0, y: 0 } }; // right 202, bottom 280
    const a = box("a", 204, 3000, 50, 50); // left 204: 2 from the right edge
    const b = box("b", -2, 3000, 50, 50); // left -2: 2 from the left edge, found later
    expect(SnapGuides(dragged, [dragged, a, b], 1).bestV).toEqual({
      dist: 2,
      line: 204,
      offset: 2,
    });
    // Same id counts as the dragged node even as another object (the canvas's copy of it).
    expect(SnapGuides(dragged, [{ ...dragged }], 1)).toEqual({ bestV: null, bestH: null });
    const below = { id: "c", position: { x: 5000, y: 283 } };
    expect(SnapGuides(dragged, [below], 1).bestH).toEqual({ dist: 3, line: 283, offset: 3 });
  });
});
