// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  MINIMAP_H,
  MINIMAP_W,
  clickViewport,
  dragViewport,
  fromMini,
  isClick,
  miniView,
  minimapScene,
  nodeBox,
  projection,
  toMini,
  wheelViewport,
  worldBounds,
  zoomLabel,
} from "./minimapGeometry";

const area = { width: 1600, height: 900 };

describe("minimap geometry", () => {
  it.each([
    [
      { position: { x: 1, y: 2 }, measured: { width: 30, height: 40 }, width: 9, height: 9 },
      { x: 1, y: 2, width: 30, height: 40 },
    ],
    [
      { position: { x: 1, y: 2 }, measured: { width: 0, height: NaN }, width: 50, height: 60 },
      { x: 1, y: 2, width: 50, height: 60 },
    ],
    [
      { position: { x: 1, y: 2 }, width: -5 },
      { x: 1, y: 2, width: 200, height: 120 },
    ],
    [{ position: { x: NaN, y: 2 } }, null],
    [{}, null],
  ])("node box %#", (node, want) => {
    expect(nodeBox(node)).toEqual(want);
  });

  it("with nodes a new viewport moves only the view's rectangle; with none the map follows the view", () => {
    const nodes = [
      { position: { x: 0, y: 0 }, measured: { width: 202, height: 213 } },
      { position: { x: 3000, y: 1800 }, measured: { width: 202, height: 213 } },
    ];
    const before = minimapScene(nodes, { x: 0, y: 0, zoom: 1 }, area);
    const after = minimapScene(nodes, { x: -2500, y: -900, zoom: 0.5 }, area);
    expect(before.followsView).toBe(false);
    expect(after.proj).toEqual(before.proj);
    expect(after.nodes).toEqual(before.nodes);
    expect(after.view).not.toEqual(before.view);
    expect(miniView(before.proj, { x: -2500, y: -900, zoom: 0.5 }, area)).toEqual(after.view);
    const empty = minimapScene([], { x: 0, y: 0, zoom: 1 }, area);
    expect(empty.followsView).toBe(true);
    expect(minimapScene([], { x: -2500, y: -900, zoom: 0.5 }, area).proj).not.toEqual(empty.proj);
  });

  it("an empty canvas shows only the view's rectangle, centred inside the 8 % margins", () => {
    const vp = { x: 100, y: 50, zoom: 1 };
    const scene = minimapScene([], vp, area);
    expect(scene.nodes).toEqual([]);
    // Bounds: the visible rect (-100,-50, 1600×900) grown by 128 and 72 on each side.
    expect(worldBounds([], { x: -100, y: -50, width: 1600, height: 900 }, area)).toEqual({
      x: -228,
      y: -122,
      width: 1856,
      height: 1044,
    });
    const v = scene.view!;
    const s = Math.min(MINIMAP_W / 1856, MINIMAP_H / 1044);
    expect(v.width).toBeCloseTo(1600 * s, 9);
    expect(v.height).toBeCloseTo(900 * s, 9);
    expect(v.x + v.width / 2).toBeCloseTo(MINIMAP_W / 2, 9);
    expect(v.y + v.height / 2).toBeCloseTo(MINIMAP_H / 2, 9);
    expect(v.x).toBeGreaterThan(0);
  });

  it("a lone 202 × 280 node on a 1600 × 900 canvas is drawn small in the middle, not stretched", () => {
    const node = { position: { x: 500, y: 300 }, measured: { width: 202, height: 280 } };
    const scene = minimapScene([node], { x: 0, y: 0, zoom: 1 }, area);
    const r = scene.nodes[0].rect;
    // The bounds are 1600 × 900 around the node's centre plus margins: 1856 × 1044.
    const s = Math.min(MINIMAP_W / 1856, MINIMAP_H / 1044);
    expect(scene.proj.s).toBeCloseTo(s, 12);
    expect(r.width).toBeCloseTo(202 * s, 9);
    expect(r.height).toBeCloseTo(280 * s, 9);
    expect(r.width).toBeLessThan(MINIMAP_W / 4);
    expect(r.x + r.width / 2).toBeCloseTo(MINIMAP_W / 2, 9);
    expect(r.y + r.height / 2).toBeCloseTo(MINIMAP_H / 2, 9);
  });

  it("no usable area or zoom: no view rectangle; no nodes either: the fixed bounds", () => {
    const scene = minimapScene([], { x: 0, y: 0, zoom: 0 }, area);
    expect(scene.view).toBeNull();
    expect(worldBounds([], null, { width: 0, height: 0 })).toEqual({
      x: -1160,
      y: -696,
      width: 2320,
      height: 1392,
    });
  });

  it("tiny nodes keep 3 px; the view rectangle is clamped inside and keeps 4 px", () => {
    const far = [
      { position: { x: 0, y: 0 }, measured: { width: 1, height: 1 } },
      { position: { x: 100000, y: 100000 }, measured: { width: 1, height: 1 } },
    ];
    const scene = minimapScene(far, { x: 100, y: 100, zoom: 1 }, { width: 50, height: 20 });
    expect(scene.nodes.map((n) => [n.rect.width, n.rect.height])).toEqual([
      [3, 3],
      [3, 3],
    ]);
    expect(scene.view!.width).toBe(4);
    expect(scene.view!.height).toBe(4);
    // A view far off to the right: clamped to the minimap's right edge, still 4 px wide.
    const off = minimapScene(far, { x: -1e7, y: 0, zoom: 1 }, { width: 50, height: 20 });
    expect(off.view!.x).toBe(MINIMAP_W - 4);
    expect(off.view!.width).toBe(4);
    // A view wider than everything: the whole minimap.
    const big = minimapScene(far, { x: 1000, y: 500, zoom: 0.001 }, { width: 1600, height: 900 });
    expect(big.view).toEqual({ x: 0, y: 0, width: MINIMAP_W, height: MINIMAP_H });
  });

  it("projection and its inverse; click, drag and wheel viewports", () => {
    const p = projection({ x: -100, y: -50, width: 840, height: 630 }); // s = 0.2, no offsets
    expect(p).toEqual({ s: 0.2, ox: 0, oy: 0, left: -100, top: -50 });
    expect(toMini(p, 400, 200)).toEqual({ x: 100, y: 50 });
    expect(fromMini(p, 100, 50)).toEqual({ x: 400, y: 200 });
    const vp = { x: 10, y: 20, zoom: 2 };
    expect(clickViewport(p, 100, 50, vp, area)).toEqual({ x: 800 - 800, y: 450 - 400, zoom: 2 });
    expect(dragViewport(vp, 0.2, 5, -2)).toEqual({ x: 10 - 50, y: 20 + 20, zoom: 2 });
    const down = wheelViewport(p, 100, 50, 120, vp);
    expect(down.zoom).toBeCloseTo(1.8, 12);
    expect(down.x).toBeCloseTo(10 - 400 * (1.8 - 2), 9);
    expect(down.y).toBeCloseTo(20 - 200 * (1.8 - 2), 9);
    expect(wheelViewport(p, 100, 50, -1, vp).zoom).toBeCloseTo(2.2, 12);
  });

  it.each([
    { zoom: 0.105, deltaY: 1, want: 0.1 },
    { zoom: 7.5, deltaY: -1, want: 8 },
    { zoom: 1, deltaY: 0, want: 1.1 },
  ])("wheel at zoom $zoom (delta $deltaY) gives $want", ({ zoom, deltaY, want }) => {
    const p = projection({ x: 0, y: 0, width: 168, height: 126 });
    expect(wheelViewport(p, 0, 0, deltaY, { x: 0, y: 0, zoom }).zoom).toBeCloseTo(want, 12);
  });

  it.each([
    [1, "100%"],
    [0.333, "33%"],
    [2.5, "250%"],
    [0.1, "10%"],
  ])("zoom %s reads %s", (zoom, label) => {
    expect(zoomLabel(zoom)).toBe(label);
  });

  it.each([
    [0, 0, true],
    [3, 0, true],
    [2, 2, true],
    [3, 1, false],
    [0, -4, false],
  ])("a release %s,%s px from the press is a click: %s", (dx, dy, click) => {
    expect(isClick(dx, dy)).toBe(click);
  });
});
