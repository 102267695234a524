import { beforeAll, describe, expect, it } from "vitest";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { serveHarness } from "./harnessSite";
import { WEB_ROOT } from "./pages";

const harness = serveHarness("gridHarness");
// The pairs are kept for a person to look at: the old drawing and the new, side by side.
const SHOTS = join(WEB_ROOT, "test-results");

beforeAll(() => mkdir(SHOTS, { recursive: true }));

type Compared = {
  ink: [number, number];
  inked: number;
  far: number;
  pixels: number;
  phase: [number, number][];
};

async function shot(way: "old" | "new", x: number, y: number, zoom: number): Promise<Buffer> {
  const page = await harness.context.newPage();
  try {
    await page.goto(harness.url(`?way=${way}&x=${x}&y=${y}&zoom=${zoom}`));
    await page.waitForFunction(() => window.__gridReady === true);
    return await page.screenshot({ clip: { x: 0, y: 0, width: 480, height: 320 } });
  } finally {
    await page.close();
  }
}

describe("the canvas's dotted background", () => {
  // Zoomed out, at one and zoomed in, each at an offset that is not a whole number of gaps
  // (and one to the left of and above the origin).
  it.each([
    [0.5, 37.3, 21.7],
    [1, -123.4, 58.9],
    [2, 11.6, -77.2],
  ])("draws the same dots as React Flow's dots background at zoom %s", async (zoom, x, y) => {
    const [before, after] = [await shot("old", x, y, zoom), await shot("new", x, y, zoom)];
    await writeFile(join(SHOTS, `canvas-grid-${zoom}x-old.png`), before);
    await writeFile(join(SHOTS, `canvas-grid-${zoom}x-new.png`), after);
    const page = await harness.context.newPage();
    await page.goto(harness.url(`?way=new&x=0&y=0&zoom=1`));
    await page.waitForFunction(() => window.__gridReady === true);
    const c = (await page.evaluate(
      ([a, b, gap]) => window.__compareGrid(a as string, b as string, gap as number),
      [before.toString("base64"), after.toString("base64"), 16 * zoom] as const,
    )) as Compared;
    await page.close();
    // Dots there at all: one every 16 units, a screenful of them.
    const dots = c.pixels / (16 * zoom) ** 2;
    expect(c.inked).toBeGreaterThan(dots * 0.9);
    // As much light, within what antialiasing moves: the new dots are kept to whole pixels,
    // React Flow's fall between them and spread over one more (a seventh less light at zoom 1)...
    expect(Math.abs(c.ink[1] - c.ink[0]) / c.ink[0]).toBeLessThan(0.2);
    // ... the same dots: a dot missing or of another size or pitch differs on most of the pixels
    // it inks...
    expect(c.far).toBeLessThanOrEqual(0.1 * c.inked);
    // ... in the same places, within the half pixel the new grid is kept to whole pixels by (a
    // dot a pixel off is a pixel off here).
    const gap = 16 * zoom;
    for (const axis of [0, 1]) {
      const d = Math.abs(c.phase[0][axis] - c.phase[1][axis]);
      expect(Math.min(d, gap - d)).toBeLessThan(0.6);
    }
  });
});
