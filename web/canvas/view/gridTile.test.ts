import { describe, expect, it } from "vitest";
import { drawTile, gridTile, tilePlacement } from "./gridTile";

const GAP = 16;
const DOT = 1.5;
const mod = (x: number, m: number) => ((x % m) + m) % m;

/** Where React Flow's dots background puts a dot's centre, mod its scaled gap. */
function patternDot(x: number, zoom: number): number {
  const g = GAP * zoom;
  return mod(x - g / 2 + (DOT * zoom) / 2, g);
}

/** A 2D context that records what is drawn. */
function recorder() {
  const calls: { op: string; args: unknown[]; fill?: string }[] = [];
  const ctx = {
    fillStyle: "",
    setTransform: (...args: unknown[]) => calls.push({ op: "setTransform", args }),
    clearRect: (...args: unknown[]) => calls.push({ op: "clearRect", args }),
    beginPath: () => calls.push({ op: "beginPath", args: [] }),
    moveTo: () => {},
    arc: (...args: unknown[]) => calls.push({ op: "arc", args }),
    fill: () => calls.push({ op: "fill", args: [], fill: ctx.fillStyle }),
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}

describe("the grid's tile", () => {
  it.each([0.1, 0.5, 1, 1.37, 2.5, 8])(
    "at zoom %s holds whole gaps of 16 units and dots of 1.5, its side near whole pixels",
    (zoom) => {
      for (const ratio of [1, 2]) {
        const t = gridTile(GAP, DOT, zoom, ratio);
        expect(t.gap).toBeCloseTo(GAP * zoom, 9);
        expect(t.radius).toBeCloseTo((DOT * zoom) / 2, 9);
        expect(t.size).toBeCloseTo(t.count * t.gap, 9);
        // Long runs for the painter to copy, and few dots to draw.
        expect(t.size).toBeGreaterThanOrEqual(256);
        expect(t.size).toBeLessThanOrEqual(1024);
        // The bitmap is shown at the tile's exact side: scaled by less than a pixel in its side.
        expect(Math.abs(t.pixels - t.size * ratio)).toBeLessThan(0.5);
        // The first dot lies inside the tile's first gap.
        expect(t.offset).toBeGreaterThanOrEqual(0);
        expect(t.offset).toBeLessThan(t.gap + 1);
      }
    },
  );

  it("takes as many gaps as make a whole number of pixels", () => {
    expect(gridTile(GAP, DOT, 0.5)).toMatchObject({ count: 32, size: 256, pixels: 256 });
    expect(gridTile(GAP, DOT, 1)).toMatchObject({ count: 16, size: 256, pixels: 256 });
    // 16 × 1.37 = 21.92 px: 25 gaps make 548 px.
    const t = gridTile(GAP, DOT, 1.37);
    expect(t.count).toBe(25);
    expect(t.pixels).toBe(548);
    expect(t.size).toBeCloseTo(548, 9);
    // A gap wider than the largest side: one gap a tile.
    expect(gridTile(GAP, DOT, 40).count).toBe(1);
  });

  it.each([
    [[40, 40, 0.5]],
    [[-333, 17, 1]],
    [[12.5, -7.25, 1.37]],
    [[1000, 2000, 2.5]],
    [[3, 3, 0.1]],
  ])("puts its dots where React Flow's dots background does, viewport %j", (viewport) => {
    const [x, y, zoom] = viewport;
    const t = gridTile(GAP, DOT, zoom);
    const at = tilePlacement(t, viewport);
    expect(at.size).toBeCloseTo(t.size, 9);
    expect(at.x).toBeGreaterThanOrEqual(0);
    expect(at.x).toBeLessThan(at.size);
    for (const [pos, pan] of [
      [at.x, x],
      [at.y, y],
    ]) {
      const g = GAP * zoom;
      const dot = mod(pos + t.offset, g);
      const want = patternDot(pan, zoom);
      expect(Math.min(Math.abs(dot - want), g - Math.abs(dot - want))).toBeLessThan(1e-6);
    }
  });

  it("is placed on whole pixels after a whole-pixel pan where its gap is whole", () => {
    for (const zoom of [0.5, 1, 2])
      for (const pan of [0, 40, -333, 1001]) {
        const at = tilePlacement(gridTile(GAP, DOT, zoom), [pan, pan + 7, zoom]);
        expect(at.x).toBeCloseTo(Math.round(at.x), 9);
        expect(at.y).toBeCloseTo(Math.round(at.y), 9);
      }
  });

  it("drawn for one zoom and shown at another, scales to that zoom's gap and dots", () => {
    const t = gridTile(GAP, DOT, 1);
    const at = tilePlacement(t, [10, 20, 1.25]);
    expect(at.size).toBeCloseTo(t.size * 1.25, 9);
    const g = GAP * 1.25;
    const dot = mod(at.x + t.offset * 1.25, g);
    expect(dot).toBeCloseTo(patternDot(10, 1.25), 6);
  });

  it("draws every dot of the tile in the grid's colour on a cleared bitmap", () => {
    const t = gridTile(GAP, DOT, 1.37);
    const { ctx, calls } = recorder();
    drawTile(ctx, t, "rgba(255, 255, 255, 0.12)");
    expect(calls.find((c) => c.op === "clearRect")?.args).toEqual([0, 0, t.pixels, t.pixels]);
    const arcs = calls.filter((c) => c.op === "arc").map((c) => c.args as number[]);
    // Every dot of the tile and those across its edges.
    expect(arcs).toHaveLength((t.count + 2) ** 2);
    for (const [cx, cy, r] of arcs) {
      expect(r).toBeCloseTo(t.radius, 9);
      for (const c of [cx, cy]) {
        const off = mod(c - t.offset, t.gap);
        expect(Math.min(off, t.gap - off)).toBeCloseTo(0, 6);
      }
    }
    expect(calls.at(-1)).toMatchObject({ op: "fill", fill: "rgba(255, 255, 255, 0.12)" });
    // Drawn at the bitmap's scale: the tile's side in CSS px maps onto its pixels.
    const k = t.pixels / t.size;
    expect(calls.filter((c) => c.op === "setTransform").at(-1)?.args).toEqual([k, 0, 0, k, 0, 0]);
  });
});
