import { describe, expect, it } from "vitest";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("canvasViewHarness");

describe("a card drag in the canvas view", () => {
  // React Flow binds its pane's wheel listener again whenever its pan buttons change; the view
  // renders at every move of a drag, and a browser then repaints the whole canvas each time.
  it.each([
    ["select", "the middle button pans"],
    ["pan", "either button pans"],
  ] as const)("in %s mode (%s) leaves the pane's wheel listener bound", async (mode, _buttons) => {
    const page = await harness.context.newPage();
    try {
      await page.goto(harness.url());
      await page.waitForFunction(
        () => !!document.querySelector('.react-flow__node[data-id="D"] .node-head'),
      );
      await page.evaluate((m) => window.__store.getState().setInteractionMode(m), mode);
      await page.evaluate(() => {
        const w = window as unknown as { __wheelBinds: number };
        w.__wheelBinds = 0;
        const add = EventTarget.prototype.addEventListener;
        EventTarget.prototype.addEventListener = function (
          this: EventTarget,
          ...args: Parameters<typeof add>
        ) {
          if (args[0] === "wheel") w.__wheelBinds++;
          return add.apply(this, args);
        };
      });
      const position = () =>
        page.evaluate(
          () =>
            window.__store
              .getState()
              .getActiveCanvas()!
              .nodes.find((n) => n.id === "D")!.position,
        );
      const from = await position();
      const box = (await page.locator('.react-flow__node[data-id="D"] .node-head').boundingBox())!;
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      const binds = () =>
        page.evaluate(() => (window as unknown as { __wheelBinds: number }).__wheelBinds);
      await page.mouse.move(x, y);
      await page.mouse.down();
      // Counted once the drag is under way: its start and end may change what the pane handles.
      for (let i = 1; i <= 3; i++) await page.mouse.move(x + 10 * i, y + 5 * i);
      await expect.poll(async () => (await position()).x).toBeGreaterThan(from.x);
      const before = await binds();
      for (let i = 4; i <= 12; i++) await page.mouse.move(x + 10 * i, y + 5 * i);
      await expect.poll(async () => (await position()).x - from.x).toBeGreaterThan(60);
      const during = (await binds()) - before;
      await page.mouse.up();
      expect(during).toBe(0);
    } finally {
      await page.close();
    }
  });

  // On a large canvas the moves wait for the frame: the drop must still be where the card was
  // drawn, with no move of the drag applied after it.
  it("on a canvas of a thousand nodes and more keeps the drop where the card was drawn", async () => {
    const page = await harness.context.newPage();
    try {
      await page.goto(harness.url());
      await page.waitForFunction(
        () => !!document.querySelector('.react-flow__node[data-id="D"] .node-head'),
      );
      // Far below the view, so that only the seeded cards are mounted.
      await page.evaluate(() => {
        const s = window.__store.getState();
        const c = s.getActiveCanvas()!;
        const far = Array.from({ length: 1200 }, (_, i) => ({
          ...c.nodes[3],
          id: `far${i}`,
          title: `far${i}`,
          position: { x: (i % 40) * 300, y: 20000 + Math.floor(i / 40) * 400 },
        }));
        s.setNodes([...c.nodes, ...far]);
      });
      const stored = () =>
        page.evaluate(() => {
          const n = window.__store
            .getState()
            .getActiveCanvas()!
            .nodes.find((x) => x.id === "D")!;
          return { ...n.position };
        });
      const drawn = () =>
        page.evaluate(() => {
          const el = document.querySelector<HTMLElement>('.react-flow__node[data-id="D"]')!;
          const m = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(el.style.transform)!;
          return { x: Number(m[1]), y: Number(m[2]) };
        });
      const from = await stored();
      const box = (await page.locator('.react-flow__node[data-id="D"] .node-head').boundingBox())!;
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let i = 1; i <= 12; i++) await page.mouse.move(x + 10 * i, y + 5 * i);
      await expect.poll(async () => (await stored()).x - from.x).toBeGreaterThan(60);
      await page.mouse.up();
      await expect
        .poll(() =>
          page.evaluate(() =>
            document
              .querySelector('.react-flow__node[data-id="D"]')!
              .classList.contains("dragging"),
          ),
        )
        .toBe(false);
      // Two frames on, for a move still held to have come in.
      await page.evaluate(
        () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))),
      );
      const dropped = await stored();
      expect(dropped).toEqual(await drawn());
      expect(dropped.x - from.x).toBeGreaterThan(60);
      expect(dropped.y - from.y).toBeGreaterThan(30);
    } finally {
      await page.close();
    }
  });
});
