import { describe, expect, it } from "vitest";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("glyphHarness");

type Compared = { name: string; scale: number; ink: [number, number]; far: number; inked: number };

describe("an icon drawn as one path with a see-through stroke", () => {
  it("looks as lucide's icon faded as a whole, at every size a canvas shows it", async () => {
    const page = await harness.context.newPage();
    await page.goto(harness.url());
    await page.waitForFunction(() => typeof window.__compare === "function");
    const all = (await page.evaluate(() => window.__compare())) as Compared[];
    expect(all.length).toBe(7 * 4);
    for (const { name, scale, ink, far, inked } of all) {
      const what = `${name} at ${scale}x`;
      expect(inked, what).toBeGreaterThan(0);
      // As much colour, within what the edges' antialiasing moves (the more of the icon, the
      // smaller it is drawn: at half size a tenth of the ellipsis's three dots)...
      expect(Math.abs(ink[1] - ink[0]) / ink[0], what).toBeLessThan(scale < 1 ? 0.12 : 0.03);
      // ... and the same pixels: a shape missed, moved or drawn twice over another would differ
      // by far more than antialiasing on a good part of the icon (a corner rounded the wrong
      // way: 4 of the picture icon's 83 at half size).
      expect(far, what).toBeLessThanOrEqual(1 + 0.02 * inked);
    }
  });
});
