import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("cutEdgeHarness");

async function open(): Promise<Page> {
  const page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForSelector('[data-testid="rf__edge-e2"] path.edge-cut-band');
  return page;
}

type Sample = { flow: { x: number; y: number }; screen: { x: number; y: number } };

/** The point at `fraction` of the edge's length, in canvas and in screen coordinates. */
function pointOn(page: Page, edgeId: string, fraction: number): Promise<Sample> {
  return page.evaluate(
    ([id, f]) => {
      const path = document.querySelector<SVGPathElement>(
        `[data-testid="rf__edge-${id}"] path.edge-cut-band`,
      )!;
      const p = path.getPointAtLength(path.getTotalLength() * Number(f));
      const s = new DOMPoint(p.x, p.y).matrixTransform(path.getScreenCTM()!);
      return { flow: { x: p.x, y: p.y }, screen: { x: s.x, y: s.y } };
    },
    [edgeId, fraction] as const,
  );
}

const state = (page: Page) =>
  page.evaluate(() => {
    const s = window.__store.getState();
    const c = s.getActiveCanvas()!;
    return {
      edges: c.edges.map((e) => e.id),
      nodes: c.nodes.map((n) => n.id),
      past: s.hist.past.length,
    };
  });

async function hover(page: Page, edgeId: string, fraction: number) {
  const p = await pointOn(page, edgeId, fraction);
  await page.mouse.move(p.screen.x - 30, p.screen.y - 30);
  await page.mouse.move(p.screen.x, p.screen.y, { steps: 6 });
  await page.waitForSelector("button.edge-cut");
  return p;
}

/** Each edge's own SVG, the box its curve is drawn in, and where its two ends are drawn. */
const drawn = (page: Page) =>
  page.evaluate(() =>
    ["e1", "e2"].map((id) => {
      const path = document.querySelector<SVGPathElement>(
        `[data-testid="rf__edge-${id}"] .react-flow__edge-path`,
      )!;
      const box = (r: DOMRect) => ({ x: r.x, y: r.y, right: r.right, bottom: r.bottom });
      const m = path.getScreenCTM()!;
      const end = (at: number) => {
        const p = path.getPointAtLength(at);
        const s = new DOMPoint(p.x, p.y).matrixTransform(m);
        return { x: s.x, y: s.y };
      };
      return {
        svg: box(path.ownerSVGElement!.getBoundingClientRect()),
        path: box(path.getBoundingClientRect()),
        ends: [end(0), end(path.getTotalLength())],
      };
    }),
  );

/** Where an edge meets a node's handle on screen: the handle's outer side, at half height. */
const handleAt = (page: Page, node: string, side: "source" | "target") =>
  page.evaluate(
    ([n, t]) => {
      const r = document
        .querySelector(`[data-id="${n}"] .react-flow__handle.${t}`)!
        .getBoundingClientRect();
      return { x: t === "source" ? r.right : r.left, y: r.y + r.height / 2 };
    },
    [node, side] as const,
  );

describe("the cut edge", () => {
  it("draws in an SVG laid over the curve, from handle to handle, also after a move", async () => {
    const page = await open();
    const near = (a: { x: number; y: number }, b: { x: number; y: number }) =>
      Math.hypot(a.x - b.x, a.y - b.y) < 1.5;
    const check = async () => {
      const [e1, e2] = await drawn(page);
      for (const e of [e1, e2]) {
        // The SVG's box holds the curve, within the band's half width, instead of starting at
        // the canvas's origin.
        expect(e.svg.x).toBeGreaterThan(e.path.x - 12);
        expect(e.svg.y).toBeGreaterThan(e.path.y - 12);
        expect(e.svg.right).toBeGreaterThanOrEqual(e.path.right - 0.5);
        expect(e.svg.bottom).toBeGreaterThanOrEqual(e.path.bottom - 0.5);
      }
      const a = await handleAt(page, "A", "source");
      expect([near(e1.ends[0], a), near(e2.ends[0], a)]).toEqual([true, true]);
      expect(near(e1.ends[1], await handleAt(page, "B", "target"))).toBe(true);
      expect(near(e2.ends[1], await handleAt(page, "C", "target"))).toBe(true);
    };
    await check();
    await page.evaluate(() => {
      const s = window.__store.getState();
      const c = s.getActiveCanvas()!;
      s.setNodes(c.nodes.map((n) => (n.id === "A" ? { ...n, position: { x: -220, y: 420 } } : n)));
    });
    await page.waitForFunction(() => {
      const r = document.querySelector('[data-id="A"]')!.getBoundingClientRect();
      return r.y > 300;
    });
    await check();
    await page.close();
  });

  it("places the control on the nearest of the 61 samples, not under the pointer", async () => {
    const page = await open();
    const stroke = () =>
      page.evaluate(
        () =>
          document.querySelector<SVGPathElement>(
            '[data-testid="rf__edge-e1"] .react-flow__edge-path',
          )!.style.stroke,
      );
    expect(await stroke()).toBe("rgba(255, 255, 255, 0.18)");
    // 30.3/60 of the length lies between samples 30 and 31, nearer 30.
    const pointer = await hover(page, "e1", 30.3 / 60);
    const sample = await pointOn(page, "e1", 30 / 60);
    const control = page.locator("button.edge-cut");
    await expect
      .poll(async () => Number(await control.getAttribute("data-x")))
      .toBeCloseTo(sample.flow.x, 3);
    expect(Number(await control.getAttribute("data-y"))).toBeCloseTo(sample.flow.y, 3);
    expect(
      Math.hypot(pointer.flow.x - sample.flow.x, pointer.flow.y - sample.flow.y),
    ).toBeGreaterThan(1);
    const box = (await control.boundingBox())!;
    expect(box.width).toBeCloseTo(18, 0);
    expect(box.x + box.width / 2).toBeCloseTo(sample.screen.x, 0);
    expect(box.y + box.height / 2).toBeCloseTo(sample.screen.y, 0);
    expect(await control.getAttribute("title")).toBe("断开连线（Delete）");
    expect(await control.getAttribute("class")).toContain("nodrag");
    expect(await stroke()).toBe("rgba(255, 255, 255, 0.3)");
    await page.close();
  });

  it("a mouse passing over the edge with a button held (a drag going by) gets no control; a finger does", async () => {
    const page = await open();
    const p = await pointOn(page, "e1", 0.5);
    // Pointer events at the band under that point, as a drag passing over it sends them.
    const pass = (pointerType: string, buttons: number) =>
      page.evaluate(
        ([at, type, held]) => {
          const band = document.querySelector('[data-testid="rf__edge-e1"] path.edge-cut-band')!;
          const init = {
            bubbles: true,
            clientX: at.x,
            clientY: at.y,
            isPrimary: true,
            pointerType: type,
            buttons: held,
          };
          band.dispatchEvent(new PointerEvent("pointerover", init));
          band.dispatchEvent(new PointerEvent("pointermove", init));
        },
        [p.screen, pointerType, buttons] as const,
      );
    const shown = () => page.locator("button.edge-cut").count();
    await pass("mouse", 1);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    expect(await shown()).toBe(0);
    await pass("touch", 1);
    await expect.poll(shown).toBe(1);
    await page.close();
  });

  it("Delete while the control shows removes only that edge, even with nodes selected, and undo keeps it gone", async () => {
    const page = await open();
    await page.evaluate(() => window.__store.getState().selectNodesByIds(["A", "B"]));
    await hover(page, "e1", 0.5);
    await page.keyboard.press("Delete");
    await expect
      .poll(() => state(page))
      .toEqual({ edges: ["e2"], nodes: ["A", "B", "C"], past: 0 });
    await page.evaluate(() => window.__store.getState().undo());
    expect((await state(page)).edges).toEqual(["e2"]);
    await page.close();
  });

  it("the control hides after leaving; Delete then goes to the canvas's selection as one undo step", async () => {
    const page = await open();
    await hover(page, "e1", 0.5);
    await page.mouse.move(5, 5, { steps: 4 });
    await page.waitForSelector("button.edge-cut", { state: "detached" });
    await page.evaluate(() => window.__store.getState().selectNodesByIds(["C"]));
    await page.keyboard.press("Delete");
    await expect.poll(() => state(page)).toEqual({ edges: ["e1"], nodes: ["A", "B"], past: 1 });
    await page.close();
  });

  it("clicking the control removes the edge without an undo step; the menu's delete can be undone", async () => {
    const page = await open();
    await hover(page, "e2", 0.4);
    await page.locator("button.edge-cut").click();
    await expect
      .poll(() => state(page))
      .toEqual({ edges: ["e1"], nodes: ["A", "B", "C"], past: 0 });
    await page.evaluate(() => window.__store.getState().deleteEdge("e1"));
    expect(await state(page)).toEqual({ edges: [], nodes: ["A", "B", "C"], past: 1 });
    await page.evaluate(() => window.__store.getState().undo());
    expect((await state(page)).edges).toEqual(["e1"]);
    await page.close();
  });
});
