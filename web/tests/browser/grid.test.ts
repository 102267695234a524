// The canvas's tiled dot grid against React Flow's own dots background, pixel for pixel: one page
// draws both, empty and at the same viewport, and the screenshots of the two panes are compared.
// KELBO_GRID_SHOTS=<folder> also writes each pair there as PNG files.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { animationFrames, serveHarness } from "./harnessSite";

type GridDiff = { maxDiff: number; inked: [number, number]; ink: [number, number]; pixels: number };
type View = { x: number; y: number; zoom: number };

const SHOTS = process.env.KELBO_GRID_SHOTS;
const PANE = { width: 320, height: 240 };
const GAP = 16;

const VIEWS: View[] = [
  { x: 0, y: 0, zoom: 1 },
  { x: 0, y: 0, zoom: 0.5 },
  { x: 0, y: 0, zoom: 1.37 },
  { x: 0, y: 0, zoom: 2 },
  { x: 40.3, y: 17.6, zoom: 1 },
  { x: 40.3, y: 17.6, zoom: 0.5 },
  { x: 40.3, y: 17.6, zoom: 1.37 },
  { x: -123.7, y: 58.25, zoom: 2 },
];

const whole = (v: number) => Math.abs(v - Math.round(v)) < 1e-6;

/**
 * How far ours may differ from React Flow's, measured on Chromium's software painter.
 *
 * A pixel, by its largest channel (a dot's brightest pixel is 28 levels over the zone): where
 * React Flow's pattern tile is whole device pixels, both draw the same antialiased dots and
 * differ by at most 3; where it is not (zoom 1.37), Chromium draws the pattern into a tile of
 * whole pixels and scales it, which blurs its dots by up to 10 levels against ours. A dot half a
 * pixel off, or a gap or dot size wrong, moves far more than that.
 *
 * The dots' light, ours over React Flow's: 0.91 to 1 at a pan of whole device pixels (the tile's
 * 8-bit alpha loses about a level on a dot's faintest pixels). At a pan between pixels the painter
 * resamples the tile and rounds each lit pixel down by a level or two: the faint dots of zoom 0.5
 * keep about half their light (their brightest pixel is 4 levels over the zone), those of zoom 1
 * three quarters. Brighter than React Flow's by more than 5% is a wrong colour or dot size.
 */
function tolerance({ x, y, zoom }: View, ratio: number) {
  const sharp = whole(GAP * zoom * ratio);
  const wholePan = whole(x * ratio) && whole(y * ratio);
  return { pixel: sharp ? 4 : 12, light: [wholePan ? 0.88 : 0.45, 1.05] as const };
}

const named = ({ x, y, zoom }: View, ratio: number) => `zoom ${zoom} at ${x},${y}, ratio ${ratio}`;

async function compare(page: Page, ratio: number, view: View, suffix = "") {
  const [reference, ours] = await Promise.all(
    ["reference", "ours"].map((id) => page.getByTestId(id).screenshot()),
  );
  if (SHOTS) {
    await mkdir(SHOTS, { recursive: true });
    const base = `dpr${ratio}-zoom${view.zoom}-x${view.x}-y${view.y}${suffix}`;
    await writeFile(join(SHOTS, `${base}-reactflow.png`), reference);
    await writeFile(join(SHOTS, `${base}-ours.png`), ours);
  }
  const diff = (await page.evaluate(([a, b]) => window.__compareGrid(a, b), [
    reference.toString("base64"),
    ours.toString("base64"),
  ] as const)) as GridDiff;

  const what = `${named(view, ratio)}${suffix}: ${JSON.stringify(diff)}`;
  const { pixel, light } = tolerance(view, ratio);
  // Every dot of the pane drawn, at least one pixel each: the comparison means something.
  const g = GAP * view.zoom;
  const dots = Math.floor(PANE.width / g) * Math.floor(PANE.height / g);
  expect(diff.pixels, what).toBe(PANE.width * PANE.height * ratio * ratio);
  expect(diff.inked[0], what).toBeGreaterThanOrEqual(dots);
  expect(diff.maxDiff, what).toBeLessThanOrEqual(pixel);
  const ratioOfLight = diff.ink[1] / diff.ink[0];
  expect(ratioOfLight, what).toBeGreaterThanOrEqual(light[0]);
  expect(ratioOfLight, what).toBeLessThanOrEqual(light[1]);
}

describe.each([1, 2])("the dot grid at device pixel ratio %s", (ratio) => {
  const harness = serveHarness("gridHarness", {
    viewport: { width: 800, height: 300 },
    deviceScaleFactor: ratio,
  });

  const open = async (view: View) => {
    const page = await harness.context.newPage();
    await page.goto(harness.url(`?x=${view.x}&y=${view.y}&zoom=${view.zoom}`));
    await page.waitForFunction(() => window.__ready());
    await animationFrames(page, 2);
    return page;
  };

  it.each(VIEWS)("lights the pixels React Flow's dots do, at rest at %o", async (view) => {
    const page = await open(view);
    await compare(page, ratio, view);
    await page.close();
  });

  it("does so once a zoom has come to rest", async () => {
    const page = await open({ x: 0, y: 0, zoom: 1 });
    const grid = page.getByTestId("canvas-grid");
    const first = await grid.evaluate((el) => el.style.backgroundImage);
    const view = { x: 40.3, y: 17.6, zoom: 1.37 };
    await page.evaluate((v) => window.__view(v), view);
    // The tile of the new zoom replaces the old one scaled, once the zoom has stayed.
    await expect.poll(() => grid.evaluate((el) => el.style.backgroundImage)).not.toBe(first);
    await animationFrames(page, 2);
    await compare(page, ratio, view, "-zoomed");
    await page.close();
  });
});
