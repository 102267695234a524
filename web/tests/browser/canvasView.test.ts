import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { animationFrames, serveHarness } from "./harnessSite";
import type { useAppStore } from "../../canvas/model/appStore";

const harness = serveHarness("canvasViewHarness");

let shared: Page | null = null;

// Node A sits in the top left corner of the first canvas's stored viewport, on view on every page
// size; nodes off view are not drawn.
const seeded = (page: Page) =>
  page.waitForFunction(() => {
    const s = window.__store.getState();
    return s.view === "canvas" && !!document.querySelector('.react-flow__node[data-id="A"] .node');
  });

/** A page of its own (another size or address). */
async function open(query = "", size?: { width: number; height: number }): Promise<Page> {
  const page = await harness.context.newPage();
  if (size) await page.setViewportSize(size);
  await page.goto(harness.url(query));
  await seeded(page);
  return page;
}

/** The shared desktop page, back on the seeded project with the canvas shown anew. */
async function fresh(): Promise<Page> {
  if (!shared) {
    shared = await open();
    return shared;
  }
  await shared.mouse.up().catch(() => {});
  const before = await shared.evaluate(() => {
    window.__reseed();
    return window.__seeds;
  });
  await shared.waitForFunction((n) => window.__seeds > n, before);
  await seeded(shared);
  return shared;
}

type Vp = { x: number; y: number; zoom: number };

/** The viewport React Flow draws with, read from the transform of its viewport element. */
function viewport(page: Page): Promise<Vp> {
  return page.evaluate(() => {
    const el = document.querySelector<HTMLElement>(".react-flow__viewport")!;
    const m = new DOMMatrix(getComputedStyle(el).transform);
    return { x: m.e, y: m.f, zoom: m.a };
  });
}

const round = (v: Vp) => ({
  x: Math.round(v.x * 100) / 100,
  y: Math.round(v.y * 100) / 100,
  zoom: Math.round(v.zoom * 1000) / 1000,
});

const state = (page: Page) =>
  page.evaluate(() => {
    const s = window.__store.getState();
    const c = s.getActiveCanvas()!;
    return {
      canvas: c.id,
      nodes: c.nodes.map((n) => n.id),
      edges: c.edges.map((e) => e.id),
      past: s.hist.past.length,
      req: s.nodeDelReq,
      selected: c.nodes.filter((n) => n.selected).map((n) => n.id),
    };
  });

type StoreState = ReturnType<typeof useAppStore.getState>;
type StoreAction = {
  [K in keyof StoreState]: StoreState[K] extends (...args: never[]) => unknown ? K : never;
}[keyof StoreState];
type ActionOf<K extends StoreAction> = Extract<StoreState[K], (...args: never[]) => unknown>;

/** Calls a store action by name in the page, with its arguments, and answers its result. */
const run = <K extends StoreAction>(page: Page, fn: K, ...args: Parameters<ActionOf<K>>) =>
  page.evaluate(
    ([f, a]) => (window.__store.getState()[f] as (...args: unknown[]) => unknown)(...a),
    [fn, args as unknown[]] as const,
  ) as Promise<Awaited<ReturnType<ActionOf<K>>>>;

const nodePos = (page: Page, id: string) =>
  page.evaluate(
    (nid) =>
      window.__store
        .getState()
        .getActiveCanvas()!
        .nodes.find((n) => n.id === nid)!.position,
    id,
  );

async function headOf(page: Page, id: string) {
  const box = (await page.locator(`.react-flow__node[data-id="${id}"] .node-head`).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** A key press sent to the page; answers whether its default was left alone. */
const sendKey = (page: Page, init: { key: string; ctrlKey?: boolean }) =>
  page.evaluate(
    (i) =>
      document.body.dispatchEvent(
        new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...i }),
      ),
    init,
  );

/** A point of the empty pane (nothing else under it). */
async function panePoint(page: Page, from: { x: number; y: number }) {
  return page.evaluate((p) => {
    for (let dy = 0; dy < 400; dy += 20) {
      for (let dx = 0; dx < 400; dx += 20) {
        const el = document.elementFromPoint(p.x + dx, p.y + dy);
        if (el?.classList.contains("react-flow__pane")) return { x: p.x + dx, y: p.y + dy };
      }
    }
    throw new Error("no empty pane");
  }, from);
}

describe("the canvas view", () => {
  it("draws the canvas with the minimal card, cut edges and the pop-up layer", async () => {
    const page = await fresh();
    expect(await page.locator(".canvas-zone .react-flow__node-thumb").count()).toBe(4);
    expect(await page.locator(".react-flow__edge").count()).toBe(3);
    const a = page.locator('.react-flow__node[data-id="A"] .node');
    expect(await a.getAttribute("class")).toBe("node type-image status-idle");
    expect(
      await page.locator('.react-flow__node[data-id="C"] .react-flow__handle.connected').count(),
    ).toBe(1);
    expect(await page.locator(".canvas-zone .node-pop-layer").count()).toBe(1);
  });

  it("with the generation card: the toolbar hangs above the title strip, the panel slot sits under the node", async () => {
    const page = await open("?card=1");
    const box = async (selector: string) => (await page.locator(selector).boundingBox())!;
    const check = async (id: string, zoom: number) => {
      await run(page, "selectNodesByIds", [id]);
      const slot = ".canvas-zone .node-pop-layer .node-floatbar-slot";
      await expect.poll(() => page.locator(slot).count()).toBe(1);
      await expect.poll(() => page.locator(".node-pop-layer .node-genslot").count()).toBe(1);
      const [bar, head, node, gen, layer] = await Promise.all([
        box(slot),
        box(`.react-flow__node[data-id="${id}"] .node-head`),
        box(`.react-flow__node[data-id="${id}"]`),
        box(".node-pop-layer .node-genslot"),
        box(".canvas-zone .node-pop-layer"),
      ]);
      expect(bar.y + bar.height).toBeLessThan(head.y);
      // Centred over the node, unless that would cut it off at the canvas's edge (8 px inside).
      const half = bar.width / 2;
      const centre = Math.min(
        Math.max(node.x + node.width / 2, layer.x + 8 + half),
        layer.x + layer.width - 8 - half,
      );
      expect(Math.abs(bar.x + half - centre)).toBeLessThan(2);
      expect(Math.abs(gen.x + gen.width / 2 - (node.x + node.width / 2))).toBeLessThan(2);
      expect(Math.abs(gen.y - (node.y + node.height + 12 * zoom))).toBeLessThan(2);
    };
    expect(await page.locator('.react-flow__node[data-id="A"] .node-head .node-more').count()).toBe(
      1,
    );
    await check("A", 1);
    // Editing a text node near the bottom, its panel reaching past the edge, moves nothing.
    await run(page, "selectNodesByIds", ["C"]);
    await expect.poll(() => page.locator(".node-pop-layer .node-genslot").count()).toBe(1);
    const before = await box('.react-flow__node[data-id="C"] .node-head');
    await page.locator('.react-flow__node[data-id="C"] .node-preview-text').dblclick();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.classList.contains("node-text-edit")))
      .toBe(true);
    expect(await box('.react-flow__node[data-id="C"] .node-head')).toEqual(before);
    expect(await page.evaluate(() => document.querySelector(".canvas-zone")!.scrollTop)).toBe(0);
    await page.keyboard.press("Escape");
    // A toolbar taller than usual (another font, a wrapped label) grows upwards, not over the node.
    await page.addStyleTag({ content: ".node-floatbar { min-height: 90px; }" });
    await check("B", 1);
    await run(page, "switchCanvas", "c2");
    await expect.poll(async () => round(await viewport(page)).zoom).toBe(0.7);
    await check("E", 0.7);
    await page.close();
  });

  it("restores each canvas's stored viewport on a switch, fits one without, keeps it for an empty one", async () => {
    const page = await fresh();
    // The first canvas shown starts at its stored viewport.
    expect(round(await viewport(page))).toEqual({ x: 100, y: 80, zoom: 1 });
    await run(page, "switchCanvas", "c2");
    await expect
      .poll(async () => round(await viewport(page)))
      .toEqual({ x: -40, y: 30, zoom: 0.7 });
    // A pan stores the viewport on the canvas (move end).
    const p = await panePoint(page, { x: 300, y: 300 });
    await page.mouse.move(p.x, p.y);
    await page.mouse.down({ button: "middle" });
    await page.mouse.move(p.x + 60, p.y + 40, { steps: 5 });
    await page.mouse.up({ button: "middle" });
    await expect
      .poll(async () =>
        round(await page.evaluate(() => window.__store.getState().getActiveCanvas()!.viewport)),
      )
      .toEqual({ x: 20, y: 70, zoom: 0.7 });
    await run(page, "switchCanvas", "c1");
    await expect.poll(async () => round(await viewport(page))).toEqual({ x: 100, y: 80, zoom: 1 });
    await run(page, "switchCanvas", "c2");
    await expect.poll(async () => round(await viewport(page))).toEqual({ x: 20, y: 70, zoom: 0.7 });
    // An empty canvas without a stored viewport keeps the current one.
    await run(page, "switchCanvas", "c3");
    await page.waitForSelector(".canvas-empty-hint");
    expect(await page.locator(".canvas-empty-hint").innerText()).toContain("空白画布");
    expect(round(await viewport(page))).toEqual({ x: 20, y: 70, zoom: 0.7 });
    // One with nodes far apart and no stored viewport is fitted, never above zoom 1.
    await run(page, "switchCanvas", "c4");
    await expect.poll(async () => (await viewport(page)).zoom).toBeLessThan(0.5);
  });

  it("every fit leaves the padding it asks for around the nodes", async () => {
    const page = await fresh();
    /** The share of the canvas the nodes' box takes on its tighter axis. */
    const fill = () =>
      page.evaluate(() => {
        const pane = document.querySelector(".canvas-zone .react-flow")!.getBoundingClientRect();
        const boxes = [...document.querySelectorAll(".react-flow__node")].map((n) =>
          n.getBoundingClientRect(),
        );
        const w = Math.max(...boxes.map((b) => b.right)) - Math.min(...boxes.map((b) => b.left));
        const h = Math.max(...boxes.map((b) => b.bottom)) - Math.min(...boxes.map((b) => b.top));
        return Math.round(Math.max(w / pane.width, h / pane.height) * 100) / 100;
      });
    // Fitted on a switch (padding 0.3).
    await run(page, "switchCanvas", "c4");
    await expect.poll(fill).toBeCloseTo(1 / 1.3, 1.5);
    // Ctrl+0 fits with 0.2, F without a selection with 0.3 again.
    await page.keyboard.press("Control+0");
    await expect.poll(fill).toBeCloseTo(1 / 1.2, 1.5);
    await page.keyboard.press("f");
    await expect.poll(fill).toBeCloseTo(1 / 1.3, 1.5);
    // Fitted on first show: the canvas comes back on c4, its stored viewport (the fits above
    // stored theirs) dropped.
    await page.evaluate(() => window.__store.setState({ view: "workbench" }));
    await page.waitForFunction(() => !document.querySelector(".canvas-zone .react-flow"));
    await page.evaluate(() => {
      const s = window.__store.getState();
      const projects = s.projects.map((p) => ({
        ...p,
        canvases: p.canvases.map((c) => (c.id === "c4" ? { ...c, viewportSet: false } : c)),
      }));
      window.__store.setState({ projects, view: "canvas" });
    });
    await page.waitForSelector('.react-flow__node[data-id="G"]');
    await expect.poll(fill).toBeCloseTo(1 / 1.3, 1.5);
  });

  it("a drag of 1 canvas unit records nothing; one of 3 units records one undo step", async () => {
    const page = await fresh();
    const start = await nodePos(page, "D");
    /** Presses on D's head and moves 1 px at a time until D has moved `units` on both axes. */
    const dragBy = async (units: number) => {
      const from = await nodePos(page, "D");
      const h = await headOf(page, "D");
      await page.mouse.move(h.x, h.y);
      await page.mouse.down();
      for (let i = 1; i <= 20; i++) {
        await page.mouse.move(h.x + i, h.y + i);
        const at = await nodePos(page, "D");
        if (at.x - from.x >= units && at.y - from.y >= units) break;
      }
      await page.mouse.up();
      const to = await nodePos(page, "D");
      expect({ dx: to.x - from.x, dy: to.y - from.y }).toEqual({ dx: units, dy: units });
    };
    await dragBy(1);
    await expect.poll(() => page.evaluate(() => window.__store.getState()._histPending)).toBeNull();
    expect(await state(page)).toMatchObject({ past: 0, selected: ["D"] });
    await dragBy(3);
    await expect.poll(() => page.evaluate(() => window.__store.getState()._histPending)).toBeNull();
    expect((await state(page)).past).toBe(1);
    // The step holds the canvas as it was before that drag.
    await run(page, "undo");
    expect(await nodePos(page, "D")).toEqual({ x: start.x + 1, y: start.y + 1 });
  });

  it("a version opened to look at: a card pressed and pulled stays where it is", async () => {
    const page = await fresh();
    await page.evaluate(() => {
      const s = window.__store.getState();
      window.__store.setState({ viewOnlyProjects: { [s.activeProjectId!]: "real" } });
    });
    try {
      const start = await nodePos(page, "D");
      const h = await headOf(page, "D");
      await page.mouse.move(h.x, h.y);
      await page.mouse.down();
      await page.mouse.move(h.x + 80, h.y + 40, { steps: 8 });
      await page.mouse.up();
      await animationFrames(page, 2);
      expect(await nodePos(page, "D")).toEqual(start);
      expect((await state(page)).past).toBe(0);
    } finally {
      await page.evaluate(() => window.__store.setState({ viewOnlyProjects: {} }));
    }
  });

  // A node dragged, and the pane panned, by the pointer: the map shows the moves once they rest
  // and at the release, not at every move.
  const GESTURES = [
    {
      gesture: "a node dragged by the pointer is drawn once it rests and when it is dropped",
      press: (page: Page) => headOf(page, "D"),
      button: "left" as const,
      // The node follows the pointer at zoom 1.
      where: (page: Page) => nodePos(page, "D"),
    },
    {
      gesture: "the pane panned by the pointer is drawn once the view rests and when it is let go",
      press: (page: Page) => panePoint(page, { x: 300, y: 300 }),
      button: "middle" as const,
      where: (page: Page) => viewport(page),
    },
  ];

  it.each(GESTURES)("$gesture, not on every move", async ({ press, button, where }) => {
    const page = await fresh();
    await page.waitForSelector("canvas.canvas-minimap");
    // The map is drawn through its canvas's context: each draw asks for it. The page notes when
    // each draw and each pointer move happened, so that a draw during the moves can be told
    // apart from one the rules allow (the moves still for a moment, or held a second).
    await page.$eval("canvas.canvas-minimap", (c) => {
      const el = c as HTMLCanvasElement & { draws?: number[] };
      const get = el.getContext.bind(el);
      el.draws = [];
      el.getContext = ((...a: Parameters<typeof get>) => {
        el.draws!.push(performance.now());
        return get(...a);
      }) as typeof el.getContext;
      const w = window as unknown as { __moves: number[]; __upAt?: number };
      w.__moves = [];
      w.__upAt = undefined;
      window.addEventListener("mousemove", () => w.__moves.push(performance.now()), true);
      window.addEventListener("mouseup", () => (w.__upAt = performance.now()), true);
    });
    const drawTimes = () =>
      page.$eval(
        "canvas.canvas-minimap",
        (c) => (c as HTMLCanvasElement & { draws: number[] }).draws,
      );
    const start = await where(page);
    const { x, y } = await press(page);
    await page.mouse.move(x, y);
    await page.mouse.down({ button });
    await page.mouse.move(x + 12, y, { steps: 3 });
    await animationFrames(page, 2);
    const from = await page.evaluate(() => performance.now());
    for (let k = 1; k <= 12; k++) {
      await page.mouse.move(x + 12 + k * 10, y + k * 4);
      await animationFrames(page, 1);
    }
    const to = await page.evaluate(() => performance.now());
    // Every draw while the moves came is one the rules allow: since the draw before it, the
    // moves had once stopped for the still time, or had been held the longest time. (A busy
    // machine may space its moves so.)
    const moves = await page.evaluate(() => (window as unknown as { __moves: number[] }).__moves);
    const all = await drawTimes();
    for (const t of all.filter((d) => d > from && d <= to)) {
      const before = all.filter((d) => d < t).at(-1) ?? 0;
      const held = [...moves.filter((m) => m > before && m < t), t];
      let still = 0;
      for (let k = 1; k < held.length; k++) still = Math.max(still, held[k] - held[k - 1]);
      const longest = t - held[0];
      expect(
        still >= 115 || longest >= 995,
        `a draw with moves at most ${still.toFixed(0)} ms apart, ${longest.toFixed(0)} ms into the hold`,
      ).toBe(true);
    }
    // Held still with the button down: the moves are drawn. On a busy machine that draw may
    // have come already, during the moves' last pause; what counts is a draw after the last move.
    const drawnAfter = (at: () => Promise<number | undefined>) => async () => {
      const t = await at();
      return t !== undefined && (await drawTimes()).some((d) => d > t);
    };
    const lastMove = () =>
      page.evaluate(() => (window as unknown as { __moves: number[] }).__moves.at(-1));
    await expect.poll(drawnAfter(lastMove)).toBe(true);
    await page.mouse.move(x + 200, y + 80, { steps: 4 });
    await page.mouse.up({ button });
    // Let go: drawn once more, after the button came up.
    const upAt = () => page.evaluate(() => (window as unknown as { __upAt?: number }).__upAt);
    await expect.poll(drawnAfter(upAt)).toBe(true);
    expect((await where(page)).x - start.x).toBeGreaterThan(150);
  });

  it("an opening canvas shows its cards first: the minimap draws after the first frame of cards", async () => {
    const page = await harness.context.newPage();
    // From the page's start: when the map first asks for its drawing context, and the first
    // animation frame that has cards to paint.
    await page.addInitScript(() => {
      const w = window as unknown as { __mapDrawnAt?: number; __cardFrameAt?: number };
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (
        this: HTMLCanvasElement,
        ...a: Parameters<typeof get>
      ) {
        if (this.classList.contains("canvas-minimap")) w.__mapDrawnAt ??= performance.now();
        return get.apply(this, a);
      } as typeof get;
      const frame = () => {
        if (document.querySelector(".react-flow__node")) w.__cardFrameAt = performance.now();
        else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    await page.goto(harness.url(""));
    await seeded(page);
    await page.waitForFunction(() => (window as { __mapDrawnAt?: number }).__mapDrawnAt);
    const at = await page.evaluate(() => {
      const w = window as unknown as { __mapDrawnAt: number; __cardFrameAt: number };
      return { map: w.__mapDrawnAt, cards: w.__cardFrameAt };
    });
    expect(at.cards).toBeGreaterThan(0);
    expect(at.map).toBeGreaterThan(at.cards);
    // And it is drawn: the view's rectangle is on it.
    await expect
      .poll(() => page.$eval("canvas.canvas-minimap", (c) => (c as HTMLElement).dataset.view))
      .toMatch(/^[\d.-]+,[\d.-]+,[\d.-]+,[\d.-]+$/);
    await page.close();
  });

  it("deleting nodes with 3 and 2 artifacts asks with count 5; cancel keeps nodes and edges, confirm removes both in one step", async () => {
    const page = await fresh();
    await run(page, "selectNodesByIds", ["A", "B"]);
    await page.locator(".react-flow__pane").click({ position: { x: 5, y: 5 }, trial: true });
    await page.keyboard.press("Delete");
    await page.waitForSelector(".ui-confirm-box");
    expect(await state(page)).toMatchObject({
      nodes: ["A", "B", "C", "D"],
      edges: ["eAB", "eCB", "eCD"],
      past: 0,
      req: { nodeIds: ["A", "B"], count: 5 },
    });
    expect(await page.locator(".ui-confirm-text").innerText()).toContain("共有 5 条生成历史");
    await page.locator(".ui-confirm-box .ui-btn", { hasText: "取消" }).click();
    await page.waitForSelector(".ui-confirm-box", { state: "detached" });
    expect(await state(page)).toMatchObject({
      nodes: ["A", "B", "C", "D"],
      edges: ["eAB", "eCB", "eCD"],
      past: 0,
      req: null,
    });
    await page.keyboard.press("Delete");
    await page.locator(".ui-confirm-box .ui-btn-danger").click();
    await expect
      .poll(() => state(page))
      .toMatchObject({ nodes: ["C", "D"], edges: ["eCD"], past: 1, req: null });
    await run(page, "undo");
    expect(await state(page)).toMatchObject({
      nodes: ["A", "B", "C", "D"],
      edges: ["eAB", "eCB", "eCD"],
    });
    // Nodes without history go at once, with their edges, in one step.
    await run(page, "selectNodesByIds", ["C"]);
    await page.keyboard.press("Delete");
    await expect
      .poll(() => state(page))
      .toMatchObject({ nodes: ["A", "B", "D"], edges: ["eAB"], past: 1, req: null });
  });

  it("keys: Ctrl+C/Ctrl+V keep the browser's default when not handled, Ctrl+Tab wraps, Ctrl++ stops at 2.5", async () => {
    const page = await fresh();
    // Nothing selected, nothing copied: both keys keep their default.
    expect(await sendKey(page, { key: "c", ctrlKey: true })).toBe(true);
    expect(await sendKey(page, { key: "v", ctrlKey: true })).toBe(true);
    await run(page, "selectNodesByIds", ["D"]);
    expect(await sendKey(page, { key: "c", ctrlKey: true })).toBe(false);
    expect(await sendKey(page, { key: "v", ctrlKey: true })).toBe(false);
    await expect.poll(async () => (await state(page)).nodes.length).toBe(5);
    // Typing in a field is left alone.
    const typed = await page.evaluate(() => {
      const input = document.createElement("input");
      document.body.append(input);
      const ok = input.dispatchEvent(
        new KeyboardEvent("keydown", { key: "c", ctrlKey: true, bubbles: true, cancelable: true }),
      );
      input.remove();
      return ok;
    });
    expect(typed).toBe(true);

    const order: string[] = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Control+Tab");
      await expect.poll(async () => (await state(page)).canvas).not.toBe(order.at(-1) ?? "c1");
      order.push((await state(page)).canvas);
    }
    expect(order).toEqual(["c2", "c3", "c4", "c1"]);
    await page.keyboard.press("Control+Shift+Tab");
    await expect.poll(async () => (await state(page)).canvas).toBe("c4");
    await run(page, "switchCanvas", "c1");
    await expect.poll(async () => round(await viewport(page))).toEqual({ x: 100, y: 80, zoom: 1 });

    // Each step starts from where the last one's 150 ms animation ended: a press made while it
    // still ran would multiply a zoom on its way. A zoom close to the end value may still be a
    // frame short of it, so the wait is for one that is close and no longer moving.
    const zoomOff = async (want: number) => {
      const before = (await viewport(page)).zoom;
      await page.waitForTimeout(200);
      const after = (await viewport(page)).zoom;
      return before === after ? Math.abs(after - want) : Infinity;
    };
    const steps = [1.2, 1.44, 1.728, 2.0736, 2.48832, 2.5, 2.5];
    for (const want of steps) {
      await page.keyboard.press("Control+Equal");
      await expect.poll(() => zoomOff(want)).toBeLessThan(1e-4);
    }
    await page.keyboard.press("Control+Minus");
    await expect.poll(() => zoomOff(2.5 / 1.2)).toBeLessThan(1e-4);
    // The wheel still zooms past 2.5.
    const p = await panePoint(page, { x: 640, y: 400 });
    await page.mouse.move(p.x, p.y);
    for (let i = 0; i < 12; i++) await page.mouse.wheel(0, -400);
    await expect.poll(async () => (await viewport(page)).zoom).toBeGreaterThan(2.6);
  });

  it("inside a dialog Delete, Ctrl+Z and Ctrl+A change nothing on the canvas", async () => {
    const page = await fresh();
    // One undoable step first, leaving the new node selected.
    await run(page, "addNode", "text", { x: 900, y: 300 });
    const added = (await state(page)).nodes[4];
    expect(await state(page)).toMatchObject({ past: 1, selected: [added] });
    await run(page, "setSettingsOpen", true);
    await page.waitForSelector('[role="dialog"]');
    for (const key of ["Delete", "Backspace", "Control+z", "Control+a"])
      await page.keyboard.press(key);
    expect(await state(page)).toMatchObject({
      nodes: ["A", "B", "C", "D", added],
      selected: [added],
      past: 1,
    });
    await run(page, "setSettingsOpen", false);
    await page.waitForSelector('[role="dialog"]', { state: "detached" });
    await page.keyboard.press("Delete");
    await expect.poll(() => state(page)).toMatchObject({ nodes: ["A", "B", "C", "D"], past: 2 });
  });

  it("a canvas pick: wrong kinds dimmed, Space hides the cursor and lets a left drag pan, a pick fills and ends it", async () => {
    const page = await fresh();
    await page.evaluate(() =>
      window.__store.getState().setRefPick({ mode: "canvas", nodeId: "B", kind: "image" }),
    );
    await page.waitForSelector(".group-pick-bar");
    expect(await page.locator(".group-pick-bar").innerText()).toContain(
      "点击画布上的图片节点，填入参考槽 · 按住空格可移动画布",
    );
    expect(await page.locator(".react-flow.sb-picking").count()).toBe(1);
    const cls = (id: string) =>
      page.locator(`.react-flow__node[data-id="${id}"]`).getAttribute("class");
    expect(await cls("A")).toContain("pick-ok");
    for (const id of ["B", "C", "D"]) expect(await cls(id)).toContain("pick-dim");
    const p = await panePoint(page, { x: 900, y: 500 });
    await page.mouse.move(p.x, p.y);
    await page.mouse.move(p.x + 5, p.y + 5);
    await page.waitForSelector(".sb-pick-cursor");
    expect(await page.locator(".sb-pick-cursor").innerText()).toContain("选择画布上的一张图片");

    await page.keyboard.down("Space");
    await page.waitForSelector(".sb-pick-cursor", { state: "detached" });
    expect(await page.locator(".react-flow.sb-picking").count()).toBe(0);
    const before = await viewport(page);
    await page.mouse.down();
    await page.mouse.move(p.x + 85, p.y + 45, { steps: 6 });
    await page.mouse.up();
    await page.keyboard.up("Space");
    await expect.poll(async () => round(await viewport(page)).x).toBe(round(before).x + 80);
    expect(
      await page.locator(".react-flow__nodesselection-rect, .react-flow__selection").count(),
    ).toBe(0);

    // A dimmed node takes no click; a click on the pickable one goes to the pick (which here
    // answers that the waiting node's model takes no reference picture).
    await page.locator('.react-flow__node[data-id="C"]').click({ force: true });
    expect(await page.evaluate(() => window.__store.getState().toast)).toBeNull();
    await page.locator('.react-flow__node[data-id="A"] .node-head').click();
    await expect
      .poll(() => page.evaluate(() => window.__store.getState().toast))
      .toBe("当前模型不支持参考图");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.evaluate(() => window.__store.getState().refPick)).toBeNull();
    await page.waitForSelector(".group-pick-bar", { state: "detached" });

    // An add pick: a click on an image puts it in the storyboard and ends the pick.
    const group = await run(page, "createGroup", "storyboard", ["A", "D"]);
    await run(page, "addNode", "image", { x: 900, y: 0 });
    const added = (await state(page)).nodes[4];
    await page.evaluate(
      (g) => window.__store.getState().setGroupAddPick({ mode: "canvas", groupId: g! }),
      group,
    );
    expect(await page.locator(".group-pick-bar").innerText()).toContain(
      "点击画布上的图片，加入分镜组",
    );
    await page.locator(`.react-flow__node[data-id="${added}"] .node-head`).click();
    await expect.poll(() => page.evaluate(() => window.__store.getState().groupAddPick)).toBeNull();
    expect(
      await page.evaluate(
        (id) =>
          window.__store
            .getState()
            .getActiveCanvas()!
            .nodes.find((n) => n.id === id)!.groupId,
        added,
      ),
    ).toBe(group);

    // Escape also ends a pick waiting in the asset library.
    await page.evaluate(() =>
      window.__store.getState().setGroupAddPick({ mode: "asset", groupId: "g" }),
    );
    await page.keyboard.press("Escape");
    await expect.poll(() => page.evaluate(() => window.__store.getState().groupAddPick)).toBeNull();
  });

  it("the first node added to a canvas first shown empty lands under the click; the view stays", async () => {
    const page = await harness.context.newPage();
    try {
      await page.goto(harness.url("?first=c3"));
      await page.waitForSelector(".canvas-empty-hint");
      const before = round(await viewport(page));
      const at = await panePoint(page, { x: 700, y: 420 });
      const pane = (await page.locator(".react-flow").boundingBox())!;
      await page.mouse.click(at.x, at.y, { button: "right" });
      await page.locator(".ctx-menu .ctx-item", { hasText: "新建节点" }).hover();
      await page.locator('.ctx-panel [data-type="image"]').click();
      await page.waitForSelector(".react-flow__node .node");
      // React Flow's first fit would come once the new node has been measured
      await page.waitForFunction(
        () => !!window.__store.getState().getActiveCanvas()!.nodes[0]?.measured,
      );
      await page.evaluate(
        () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
      );
      expect(round(await viewport(page))).toEqual(before);
      const made = await page.evaluate(() => window.__store.getState().getActiveCanvas()!.nodes[0]);
      expect(made.position.x).toBeCloseTo((at.x - pane.x - before.x) / before.zoom, 0);
      expect(made.position.y).toBeCloseTo((at.y - pane.y - before.y) / before.zoom, 0);
    } finally {
      await page.close();
    }
  });

  it.each([
    { width: 1024, height: 640 },
    { width: 1280, height: 720 },
    { width: 1600, height: 1000 },
  ])("at $width x $height the side navigation keeps clear of the dock's minimap", async (size) => {
    const page = await open("", size);
    try {
      await page.waitForSelector("canvas.canvas-minimap");
      const rects = await page.evaluate(() => {
        const r = (sel: string) => document.querySelector(sel)!.getBoundingClientRect().toJSON();
        const nav = document.querySelector<HTMLElement>(".side-nav")!;
        return {
          nav: r(".side-nav"),
          dock: r(".canvas-dock"),
          zone: r(".canvas-zone"),
          clipped: nav.scrollHeight > nav.clientHeight + 1,
          last: r(".side-nav > .nav-btn:last-child"),
        };
      });
      expect(rects.nav.bottom).toBeLessThanOrEqual(rects.dock.top);
      expect(rects.clipped).toBe(false);
      expect(rects.last.bottom).toBeLessThanOrEqual(rects.nav.bottom);
      expect(rects.nav.top).toBeGreaterThanOrEqual(rects.zone.top);
      // the node list opens beside the bar, whole
      await page.locator('.side-nav [data-label="新建节点"]').click();
      const pop = (await page.locator(".nav-pop").boundingBox())!;
      const hit = await page.evaluate(
        ([x, y]) => !!document.elementFromPoint(x, y)?.closest(".nav-pop"),
        [pop.x + pop.width / 2, pop.y + pop.height - 4] as const,
      );
      expect(hit).toBe(true);
    } finally {
      await page.close();
    }
  });

  it("a connection dropped on the pane offers the add-node entries and makes the node and the edge", async () => {
    const page = await fresh();
    const handle = (await page
      .locator('.react-flow__node[data-id="D"] .react-flow__handle.source')
      .boundingBox())!;
    const from = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
    const drop = await panePoint(page, { x: from.x + 150, y: from.y - 100 });
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(drop.x, drop.y, { steps: 8 });
    await page.mouse.up();
    await page.waitForSelector(".ctx-panel");
    await page.waitForSelector(".pending-conn-line");
    const entries = await page
      .locator(".ctx-panel [data-type]")
      .evaluateAll((els) =>
        els.map((e) => [e.getAttribute("data-type"), !e.classList.contains("disabled")]),
      );
    // An image output feeds image, video and text nodes, not audio.
    expect(Object.fromEntries(entries)).toEqual({
      text: true,
      image: true,
      audio: false,
      video: true,
    });
    const vp = await viewport(page);
    const pane = (await page.locator(".react-flow").boundingBox())!;
    await page.locator('.ctx-panel [data-type="video"]').click();
    await page.waitForSelector(".ctx-panel", { state: "detached" });
    await page.waitForSelector(".pending-conn-line", { state: "detached" });
    const c = await page.evaluate(() => window.__store.getState().getActiveCanvas()!);
    const made = c.nodes[4];
    expect(made.type).toBe("video");
    expect(Math.abs(made.position.x - (drop.x - pane.x - vp.x) / vp.zoom)).toBeLessThan(1);
    expect(Math.abs(made.position.y - (drop.y - pane.y - vp.y) / vp.zoom)).toBeLessThan(1);
    expect(c.edges.at(-1)).toMatchObject({
      source: "D",
      sourceHandle: "out",
      target: made.id,
      targetHandle: "in",
    });
  });

  it("on the rotated phone a finger pans turned by 90 degrees, two pinch, and one left of two pans on", async () => {
    const page = await open("?mobile=1", { width: 420, height: 800 });
    const cdp = await harness.context.newCDPSession(page);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    const touch = (type: string, points: { x: number; y: number; id: number }[]) =>
      cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points } as never);
    const p = await panePoint(page, { x: 20, y: 120 });
    const start = await viewport(page);
    await touch("touchStart", [{ ...p, id: 1 }]);
    for (let i = 1; i <= 5; i++) await touch("touchMove", [{ x: p.x + 6 * i, y: p.y, id: 1 }]);
    // Screen (30, 0) is canvas (0, -30) on the turned page.
    await expect
      .poll(async () => round(await viewport(page)))
      .toEqual({ x: start.x, y: start.y - 30, zoom: 1 });
    const f1 = { x: p.x + 30, y: p.y, id: 1 };
    await touch("touchStart", [f1, { x: f1.x, y: f1.y + 50, id: 2 }]);
    for (let i = 1; i <= 5; i++)
      await touch("touchMove", [f1, { x: f1.x, y: f1.y + 50 + 10 * i, id: 2 }]);
    await expect.poll(async () => round(await viewport(page)).zoom).toBe(2);
    // A further spread stops at zoom 8.
    await touch("touchMove", [f1, { x: f1.x, y: f1.y + 600, id: 2 }]);
    await expect.poll(async () => round(await viewport(page)).zoom).toBe(8);
    await touch("touchEnd", [{ x: f1.x, y: f1.y + 600, id: 2 }]);
    const mid = await viewport(page);
    await touch("touchMove", [{ x: f1.x, y: f1.y + 40, id: 1 }]);
    await expect
      .poll(async () => round(await viewport(page)))
      .toEqual(round({ x: mid.x + 40, y: mid.y, zoom: 8 }));
    await touch("touchEnd", [{ x: f1.x, y: f1.y + 40, id: 1 }]);
    // A mouse drag on the pane pans nothing here.
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x + 50, p.y + 50, { steps: 4 });
    await page.mouse.up();
    expect(round(await viewport(page))).toEqual(round({ x: mid.x + 40, y: mid.y, zoom: 8 }));
    await page.close();
  });

  it("files dropped on the canvas become nodes at the drop point", async () => {
    const page = await fresh();
    const p = await panePoint(page, { x: 800, y: 250 });
    const vp = await viewport(page);
    const pane = (await page.locator(".react-flow").boundingBox())!;
    await page.evaluate((at) => {
      const dt = new DataTransfer();
      const png = Uint8Array.from(
        atob(
          "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
        ),
        (c) => c.charCodeAt(0),
      );
      dt.items.add(new File([png], "photo.png", { type: "image/png" }));
      const target = document.elementFromPoint(at.x, at.y)!;
      const init = {
        bubbles: true,
        cancelable: true,
        clientX: at.x,
        clientY: at.y,
        dataTransfer: dt,
      };
      target.dispatchEvent(new DragEvent("dragover", init));
      target.dispatchEvent(new DragEvent("drop", init));
    }, p);
    await expect.poll(async () => (await state(page)).nodes.length).toBe(5);
    const added = await page.evaluate(() => window.__store.getState().getActiveCanvas()!.nodes[4]);
    expect(added).toMatchObject({ type: "image", title: "photo", isUpload: true });
    expect(Math.abs(added.position.x - (p.x - pane.x - vp.x) / vp.zoom)).toBeLessThan(1);
    expect(Math.abs(added.position.y - (p.y - pane.y - vp.y) / vp.zoom)).toBeLessThan(1);
  });
});
