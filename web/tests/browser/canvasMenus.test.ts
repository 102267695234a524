import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { animationFrames, serveHarness } from "./harnessSite";
import {
  clickViewport,
  dragViewport,
  minimapScene,
  wheelViewport,
  type MiniNode,
} from "../../canvas/view/dock/minimapGeometry";

const WIN = { width: 1200, height: 800 };
const harness = serveHarness("canvasMenusHarness", { viewport: WIN });

// One page for the file; each test resets it to the seeded canvas at the first viewport.
let shared: Page | null = null;
async function open(): Promise<Page> {
  if (!shared) {
    shared = await harness.context.newPage();
    await shared.goto(harness.url());
  } else {
    await shared.mouse.up().catch(() => {});
    await shared.evaluate(() => window.__reset());
    await expect
      .poll(() => shared!.evaluate(() => window.__rf!.getViewport()))
      .toEqual({ x: 100, y: 100, zoom: 1 });
  }
  await shared.waitForSelector('[data-testid="rf__edge-e1"]');
  await shared.waitForSelector("canvas.canvas-minimap");
  await shared.waitForSelector(".ctx-menu, .ui-menu, .dock-pop", { state: "detached" });
  return shared;
}

const canvasState = (page: Page) =>
  page.evaluate(() => {
    const s = window.__store.getState();
    const c = s.getActiveCanvas()!;
    return {
      nodes: c.nodes.map((n) => ({ id: n.id, type: n.type, x: n.position.x, y: n.position.y })),
      edges: c.edges.map((e) => [e.source, e.target]),
      past: s.hist.past.length,
      future: s.hist.future.length,
    };
  });

const viewport = (page: Page) => page.evaluate(() => window.__rf!.getViewport());
const toFlow = (page: Page, x: number, y: number) =>
  page.evaluate(([x, y]) => window.__rf!.screenToFlowPosition({ x, y }), [x, y] as const);

/** The small menu's entries: label, disabled, tooltip. */
const entries = (page: Page, selector: string) =>
  page.$$eval(`${selector} > .ctx-item`, (els) =>
    els.map((el) => [
      el.querySelector(".ctx-label")?.textContent ?? el.textContent,
      el.getAttribute("aria-disabled") === "true" || el.classList.contains("disabled"),
      el.getAttribute("title"),
    ]),
  );

const SMALL = ".ctx-menu:not(.ctx-panel)";

async function paneMenu(page: Page, x = 800, y = 250) {
  await page.mouse.click(x, y, { button: "right" });
  await page.waitForSelector(SMALL);
}

describe("the pane menu", () => {
  it("paste, redo and undo follow the clipboard and the undo lists", async () => {
    const page = await open();
    await paneMenu(page);
    expect(await entries(page, SMALL)).toEqual([
      ["新建节点", false, null],
      ["粘贴", true, "先复制一个节点"],
      ["重做", true, null],
      ["撤销", true, null],
    ]);
    // A disabled entry does nothing; the backdrop closes the menu.
    await page.locator(SMALL).getByText("粘贴").click({ force: true });
    expect((await canvasState(page)).nodes).toHaveLength(2);
    await page.locator(".ctx-backdrop").click({ position: { x: 5, y: 5 } });
    await page.waitForSelector(".ctx-menu", { state: "detached" });

    await page.evaluate(() => window.__store.getState().copyNode("A"));
    await paneMenu(page, 700, 600);
    const at = await toFlow(page, 700, 600);
    expect((await entries(page, SMALL))[1]).toEqual(["粘贴", false, null]);
    await page.locator(SMALL).getByText("粘贴").click();
    await page.waitForSelector(".ctx-menu", { state: "detached" });
    let s = await canvasState(page);
    expect(s.nodes).toHaveLength(3);
    expect(s.nodes[2]).toMatchObject({ type: "image", x: at.x - 90, y: at.y - 20 });
    expect([s.past, s.future]).toEqual([1, 0]);

    await paneMenu(page);
    expect((await entries(page, SMALL)).slice(2)).toEqual([
      ["重做", true, null],
      ["撤销", false, null],
    ]);
    await page.locator(SMALL).getByText("撤销").click();
    s = await canvasState(page);
    expect([s.nodes.length, s.past, s.future]).toEqual([2, 0, 1]);
    await paneMenu(page);
    expect((await entries(page, SMALL)).slice(2)).toEqual([
      ["重做", false, null],
      ["撤销", true, null],
    ]);
    await page.locator(SMALL).getByText("重做").click();
    expect((await canvasState(page)).nodes).toHaveLength(3);

    // A right-click on the backdrop closes without the browser's menu.
    await paneMenu(page);
    await page.mouse.click(20, 20, { button: "right" });
    await page.waitForSelector(".ctx-menu", { state: "detached" });
  });

  it("adds a node from the panel at the pointer; near the right edge both flip left", async () => {
    const page = await open();
    // 100 px from the right edge of the 1200 px window.
    await paneMenu(page, 1100, 300);
    const at = await toFlow(page, 1100, 300);
    expect(await page.$$(".ctx-panel")).toHaveLength(0);
    await page.locator(SMALL).getByText("新建节点").hover();
    const panel = page.locator(".ctx-panel");
    await panel.waitFor();
    expect(await page.locator(SMALL).locator(".ctx-item.active").textContent()).toContain(
      "新建节点",
    );
    expect((await page.locator(SMALL).boundingBox())!.x).toBe(940);
    // The panel turns to 224 px left of the pointer.
    expect((await panel.boundingBox())!).toMatchObject({ x: 876, width: 216 });
    expect(await panel.locator(".ctx-title").textContent()).toBe("添加节点");
    expect(await entries(page, ".ctx-panel")).toEqual([
      ["文本", false, "文本"],
      ["图片", false, "图片"],
      ["音频", false, "音频"],
      ["视频", false, "视频"],
      ["从资产库添加", false, null],
      ["本地上传", false, null],
    ]);
    await panel.locator('[data-type="video"]').click();
    await page.waitForSelector(".ctx-menu", { state: "detached" });
    const s = await canvasState(page);
    expect(s.nodes[2]).toMatchObject({ type: "video", x: at.x, y: at.y });
    expect(s.past).toBe(1);

    await paneMenu(page, 400, 300);
    await page.locator(SMALL).getByText("新建节点").hover();
    await panel.waitFor();
    expect((await panel.boundingBox())!.x).toBe(572);
    // Hovering Paste closes the panel, the entry opens it again.
    await page.locator(SMALL).getByText("粘贴").hover();
    await panel.waitFor({ state: "detached" });
    await page.locator(SMALL).getByText("新建节点").click();
    await panel.getByText("从资产库添加").click();
    expect(await page.evaluate(() => window.__store.getState().assetPanelOpen)).toBe(true);
    await page.waitForSelector(".ctx-menu", { state: "detached" });

    // The local upload chooser: files of the media kinds, imported at the menu's point.
    await paneMenu(page, 300, 500);
    const uploadAt = await toFlow(page, 300, 500);
    await page.locator(SMALL).getByText("新建节点").hover();
    const chooser = page.waitForEvent("filechooser");
    await panel.getByText("本地上传").click();
    const fc = await chooser;
    expect(fc.isMultiple()).toBe(true);
    expect(
      await page.$eval("input[data-kelbo-upload]", (i) => (i as HTMLInputElement).accept),
    ).toBe("image/*,video/*,audio/*,.mkv,.flac");
    await page.waitForSelector(".ctx-menu", { state: "detached" });
    // A picture that decodes (one that does not is refused and named, not made a card).
    await fc.setFiles({
      name: "海边.png",
      mimeType: "image/png",
      buffer: Buffer.from(
        "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489" +
          "0000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082",
        "hex",
      ),
    });
    await expect.poll(async () => (await canvasState(page)).nodes.length).toBe(4);
    expect((await canvasState(page)).nodes[3]).toMatchObject({
      type: "image",
      x: uploadAt.x,
      y: uploadAt.y,
    });
    await expect.poll(() => page.$$("input[data-kelbo-upload]").then((l) => l.length)).toBe(0);
  });

  it("a connection dropped on the pane offers the compatible types, draws the pending line, and adds node and edge", async () => {
    const page = await open();
    const handle = (await page.locator('[data-id="A"] .react-flow__handle.source').boundingBox())!;
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(400, 600, { steps: 12 });
    await page.mouse.up();
    const panel = page.locator(".ctx-panel");
    await panel.waitFor();
    expect(await page.$$(SMALL)).toHaveLength(0);
    expect((await panel.boundingBox())!.x).toBe(400);
    expect(await entries(page, ".ctx-panel")).toEqual([
      ["文本", false, "文本"],
      ["图片", false, "图片"],
      ["音频", true, "音频节点不能接图片节点的连线"],
      ["视频", false, "视频"],
    ]);
    const line = page.locator("svg.pending-conn-line line");
    expect(await line.getAttribute("stroke-dasharray")).toBe("4 4");
    expect(Number(await line.getAttribute("x2"))).toBeCloseTo(400, 0);
    expect(Number(await line.getAttribute("y2"))).toBeCloseTo(600, 0);
    const at = await toFlow(page, 400, 600);
    await panel.locator('[data-type="audio"]').click({ force: true });
    expect((await canvasState(page)).nodes).toHaveLength(2);
    await panel.locator('[data-type="video"]').click();
    await page.waitForSelector(".ctx-menu", { state: "detached" });
    await page.waitForSelector("svg.pending-conn-line", { state: "detached" });
    const s = await canvasState(page);
    const made = s.nodes[2];
    expect(made).toMatchObject({ type: "video", x: at.x, y: at.y });
    expect(s.edges).toEqual([
      ["A", "B"],
      ["A", made.id],
    ]);

    // Backwards from the image's input: text and image only.
    const input = (await page.locator('[data-id="A"] .react-flow__handle.target').boundingBox())!;
    await page.mouse.move(input.x + input.width / 2, input.y + input.height / 2);
    await page.mouse.down();
    await page.mouse.move(300, 650, { steps: 12 });
    await page.mouse.up();
    await panel.waitFor();
    expect((await entries(page, ".ctx-panel")).map(([, off]) => off)).toEqual([
      false,
      false,
      true,
      true,
    ]);
    await panel.locator('[data-type="text"]').click();
    const after = await canvasState(page);
    expect(after.edges[2]).toEqual([after.nodes[3].id, "A"]);

    // The node dragged from goes while the panel is open: the handle's media decides, and the new
    // node comes without an edge to the missing node.
    const out = (await page.locator('[data-id="B"] .react-flow__handle.source').boundingBox())!;
    await page.mouse.move(out.x + out.width / 2, out.y + out.height / 2);
    await page.mouse.down();
    await page.mouse.move(900, 650, { steps: 12 });
    await page.mouse.up();
    await panel.waitFor();
    await page.evaluate(() => window.__store.getState().deleteNode("B"));
    expect((await entries(page, ".ctx-panel")).map(([, off]) => off)).toEqual([
      false,
      true,
      true,
      false,
    ]);
    await panel.locator('[data-type="video"]').click();
    const gone = await canvasState(page);
    expect(gone.nodes.map((n) => n.type)).toEqual(["image", "video", "text", "video"]);
    expect(gone.edges).toEqual([
      ["A", after.nodes[2].id],
      [after.nodes[3].id, "A"],
    ]);
  });
});

describe("the edge and node menus", () => {
  it("the edge menu deletes the edge as one undo step; the node menu selects its node and holds its actions", async () => {
    const page = await open();
    const mid = await page.evaluate(() => {
      const path = document.querySelector<SVGPathElement>(
        '[data-testid="rf__edge-e1"] .react-flow__edge-interaction',
      )!;
      const p = path.getPointAtLength(path.getTotalLength() / 2);
      const s = new DOMPoint(p.x, p.y).matrixTransform(path.getScreenCTM()!);
      return { x: s.x, y: s.y };
    });
    await page.mouse.click(mid.x, mid.y, { button: "right" });
    const item = page.locator(".ctx-menu .ctx-item.danger");
    expect(await item.textContent()).toBe("删除连线");
    await item.click();
    await page.waitForSelector(".ctx-menu", { state: "detached" });
    expect(await canvasState(page)).toMatchObject({ edges: [], past: 1 });
    await page.evaluate(() => window.__store.getState().undo());
    expect((await canvasState(page)).edges).toEqual([["A", "B"]]);

    await page.locator('[data-id="B"]').click({ button: "right" });
    const menu = page.locator(".ctx-menu");
    await menu.waitFor();
    expect(await page.evaluate(() => window.__store.getState().selectedNodeId)).toBe("B");
    // The node actions of the node components, as menu entries; each closes the menu.
    expect(await menu.locator("button.ctx-item").allTextContents()).toEqual([
      "复制",
      "删除",
      "属性",
    ]);
    await menu.getByText("复制").click();
    await menu.waitFor({ state: "detached" });
    expect(await page.evaluate(() => window.__store.getState().clipboardNode?.data.title)).toBe(
      "B",
    );
  });
});

/** What the minimap projects, from the page's React Flow nodes, viewport and area. */
async function scene(page: Page) {
  const { nodes, vp, area, box } = await page.evaluate(() => {
    const rf = window.__rf!;
    const el = document.querySelector(".react-flow")!;
    const r = document.querySelector("canvas.canvas-minimap")!.getBoundingClientRect();
    return {
      nodes: rf.getNodes().map((n) => ({ position: n.position, measured: n.measured })),
      vp: rf.getViewport(),
      area: { width: el.clientWidth, height: el.clientHeight },
      box: { x: r.x, y: r.y },
    };
  });
  return { ...minimapScene(nodes as MiniNode[], vp, area), vp, area, box };
}

const close = (
  a: { x: number; y: number; zoom: number },
  b: { x: number; y: number; zoom: number },
) => Math.abs(a.x - b.x) < 0.5 && Math.abs(a.y - b.y) < 0.5 && Math.abs(a.zoom - b.zoom) < 1e-6;

/** What the minimap shows, pixel by pixel. */
const mapPixels = (page: Page) =>
  page.$eval("canvas.canvas-minimap", (c) => {
    const el = c as HTMLCanvasElement;
    const data = el.getContext("2d")!.getImageData(0, 0, el.width, el.height).data;
    return Array.from(data).join(",");
  });

/** The pixels of a fresh minimap: hidden and shown again with the dock's button. */
async function freshMap(page: Page) {
  await page.locator('.canvas-dock button[title="折叠地图"]').click();
  await page.waitForSelector("canvas.canvas-minimap", { state: "detached" });
  await page.locator('.canvas-dock button[title="展开地图"]').click();
  await page.waitForSelector("canvas.canvas-minimap");
  await animationFrames(page, 2);
  return mapPixels(page);
}

describe("the minimap", () => {
  it("a click centres the view there; a release within 3 px is still a click", async () => {
    const page = await open();
    const sc = await scene(page);
    const want = clickViewport(sc.proj, 30, 90, sc.vp, sc.area);
    await page.mouse.click(sc.box.x + 30, sc.box.y + 90);
    await expect.poll(async () => close(await viewport(page), want)).toBe(true);

    const sc2 = await scene(page);
    const want2 = clickViewport(sc2.proj, 140, 20, sc2.vp, sc2.area);
    await page.mouse.move(sc2.box.x + 140, sc2.box.y + 20);
    await page.mouse.down();
    await page.mouse.move(sc2.box.x + 142, sc2.box.y + 22, { steps: 2 });
    await page.mouse.up();
    await expect.poll(async () => close(await viewport(page), want2)).toBe(true);
  });

  it("a drag moves the view with the pointer, also outside the minimap, and is not a click", async () => {
    const page = await open();
    const sc = await scene(page);
    const start = { x: sc.box.x + 84, y: sc.box.y + 63 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 25, start.y - 40, { steps: 6 });
    const want = dragViewport(sc.vp, sc.proj.s, 25, -40);
    await expect.poll(async () => close(await viewport(page), want)).toBe(true);
    // The canvas's transform changes too: the minimap moved React Flow's own viewport.
    await page.mouse.move(start.x + 300, start.y - 60, { steps: 6 });
    const far = dragViewport(sc.vp, sc.proj.s, 300, -60);
    await expect.poll(async () => close(await viewport(page), far)).toBe(true);
    await page.mouse.up();
    // No click centring after the release: a click's move would have ended well within 400 ms.
    const clicked = clickViewport(sc.proj, 84, 63, sc.vp, sc.area);
    expect(close(clicked, far)).toBe(false);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
    expect(close(await viewport(page), far)).toBe(true);
    // React Flow's own viewport moved: the canvas's transform is the new one.
    const matrix = await page.$eval(".react-flow__viewport", (el) => {
      const m = new DOMMatrix(getComputedStyle(el).transform);
      return { e: m.e, f: m.f };
    });
    expect(matrix.e).toBeCloseTo(far.x, 0);
    expect(matrix.f).toBeCloseTo(far.y, 0);
  });

  it("the wheel zooms about the point under the pointer, stopping at 0.1", async () => {
    const page = await open();
    const sc = await scene(page);
    const p = { x: 60, y: 70 };
    await page.mouse.move(sc.box.x + p.x, sc.box.y + p.y);
    await page.mouse.wheel(0, 100);
    const want = wheelViewport(sc.proj, p.x, p.y, 100, sc.vp);
    expect(want.zoom).toBeCloseTo(0.9, 9);
    await expect.poll(async () => close(await viewport(page), want)).toBe(true);
    // The page itself did not scroll.
    expect(await page.evaluate(() => [window.scrollX, window.scrollY])).toEqual([0, 0]);

    await page.evaluate(() => window.__rf!.setViewport({ x: 0, y: 0, zoom: 0.105 }));
    const sc2 = await scene(page);
    await page.mouse.wheel(0, 100);
    const want2 = wheelViewport(sc2.proj, p.x, p.y, 100, sc2.vp);
    expect(want2.zoom).toBe(0.1);
    await expect.poll(async () => close(await viewport(page), want2)).toBe(true);
  });

  it("a node that moves, and the view, are drawn as a fresh minimap draws them, also once it rests", async () => {
    const page = await open();
    // Enough nodes that a moving one is drawn over the rest instead of the whole map again.
    await page.evaluate(() => {
      const s = window.__store.getState();
      const c = s.getActiveCanvas()!;
      const more = Array.from({ length: 12 }, (_, i) => ({
        ...c.nodes[i % 2],
        id: `N${i}`,
        position: { x: (i % 4) * 400, y: 400 + Math.floor(i / 4) * 300 },
      }));
      s.setNodes([...c.nodes, ...more]);
    });
    const pixels = () => mapPixels(page);
    const frames = (n: number) => animationFrames(page, n);
    const fresh = () => freshMap(page);
    await frames(2);
    expect(await pixels()).toBe(await fresh());
    // One node moved a step each frame, as a drag moves it; the map is read between two steps.
    for (let k = 1; k <= 6; k++) {
      await page.evaluate((k) => {
        const s = window.__store.getState();
        const c = s.getActiveCanvas()!;
        s.setNodes(
          c.nodes.map((n) =>
            n.id === "N5" ? { ...n, position: { x: 400 + k * 60, y: 700 + k * 25 } } : n,
          ),
        );
      }, k);
      await frames(1);
    }
    await frames(1);
    const moving = await pixels();
    await page.evaluate(() => window.__rf!.setViewport({ x: -300, y: 20, zoom: 0.6 }));
    await frames(2);
    const panned = await pixels();
    expect(panned).not.toBe(moving);
    // Once still, the map is drawn whole again; a fresh one shows the same. The page's own timer
    // runs after its still timer whatever the machine's load, and the whole draw waits for the
    // next painted frame: two frames after it, it is there.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
    await frames(2);
    const rested = await pixels();
    expect(rested).toBe(panned);
    expect(await fresh()).toBe(rested);
  });

  it("draws the view's rectangle where the projection puts it, following the viewport", async () => {
    const page = await open();
    const drawn = () => page.$eval("canvas.canvas-minimap", (c) => (c as HTMLElement).dataset.view);
    const fmt = (v: { x: number; y: number; width: number; height: number } | null) =>
      v ? [v.x, v.y, v.width, v.height].map((n) => n.toFixed(2)).join(",") : "";
    await expect.poll(async () => (await drawn()) === fmt((await scene(page)).view)).toBe(true);
    await page.evaluate(() => window.__rf!.setViewport({ x: -400, y: 50, zoom: 0.5 }));
    await expect.poll(async () => (await drawn()) === fmt((await scene(page)).view)).toBe(true);
    expect((await scene(page)).vp).toEqual({ x: -400, y: 50, zoom: 0.5 });
  });
});

describe("the dock", () => {
  it("zoom buttons, fit, the minimap toggle, the help card and the guide lines", async () => {
    const page = await open();
    const btn = (title: string) => page.locator(`.canvas-dock button[title="${title}"]`);
    const label = btn("适配画布");
    expect(await label.textContent()).toBe("100%");
    await btn("放大").click();
    await expect.poll(() => label.textContent()).toBe("120%");
    expect((await viewport(page)).zoom).toBeCloseTo(1.2, 6);
    await btn("缩小").click();
    await expect.poll(() => label.textContent()).toBe("100%");
    await page.evaluate(() => window.__rf!.setViewport({ x: 0, y: 0, zoom: 0.333 }));
    await expect.poll(() => label.textContent()).toBe("33%");

    await page.evaluate(() => window.__rf!.setViewport({ x: -5000, y: -5000, zoom: 3 }));
    await label.click();
    // Fitted with padding 0.2: the two cards (660 units wide together) take 1 / 1.2 of the width.
    await expect
      .poll(async () => Math.abs((await viewport(page)).zoom * 660 - 1000) < 3)
      .toBe(true);
    await page.evaluate(() => window.__rf!.setViewport({ x: -5000, y: -5000, zoom: 3 }));
    await btn("适配视图").click();
    await expect
      .poll(async () => Math.abs((await viewport(page)).zoom * 660 - 1000) < 3)
      .toBe(true);

    expect(await btn("折叠地图").getAttribute("class")).toContain("on");
    await btn("折叠地图").click();
    await page.waitForSelector("canvas.canvas-minimap", { state: "detached" });
    expect(await btn("展开地图").getAttribute("class")).not.toContain("on");
    await btn("展开地图").click();
    await page.waitForSelector("canvas.canvas-minimap");

    await btn("帮助").click();
    const card = page.locator(".canvas-dock .dock-pop.help");
    expect(await card.locator(".dock-pop-title").textContent()).toBe("画布快捷键");
    expect(
      await card
        .locator(".dock-help-row")
        .evaluateAll((rows) => rows.map((r) => Array.from(r.children).map((c) => c.textContent))),
    ).toEqual([
      ["右键空白", "添加节点"],
      ["右键节点/连线", "复制 · 删除"],
      ["双击标题", "改名（Esc 取消）"],
      ["Delete / Backspace", "删除选中"],
      ["滚轮", "缩放"],
      ["左侧导航 + 号", "新建节点"],
    ]);
    // The card sits above the minimap, the buttons at the bottom, 12 px from the corner.
    const dock = (await page.locator(".canvas-dock").boundingBox())!;
    expect([dock.x, Math.round(dock.y + dock.height)]).toEqual([12, 800 - 12]);
    await page.mouse.click(900, 100);
    await card.waitFor({ state: "detached" });

    await page.evaluate(() => window.__rf!.setViewport({ x: 10, y: 20, zoom: 2 }));
    await page.evaluate(() => window.__guides(100, 50));
    const v = (await page.locator(".snap-guide.v").boundingBox())!;
    const h = (await page.locator(".snap-guide.h").boundingBox())!;
    expect([v.x, v.height]).toEqual([210, 800]);
    expect([h.y, h.width]).toEqual([120, 1200]);
    await page.evaluate(() => window.__guides(null, null));
    await page.waitForSelector(".snap-guide", { state: "detached" });
  });
});

describe("PopupMenu and MoreMenu", () => {
  it("a popup near the bottom moves up to end 8 px inside; an item closes it, then acts", async () => {
    const page = await open();
    await page.evaluate(() => window.__popup({ x: 100, y: 800 - 50 }));
    const menu = page.locator(".ui-menu");
    const box = (await menu.boundingBox())!;
    expect(box.y + box.height).toBeCloseTo(800 - 8, 0);
    expect(box.x).toBe(100);
    expect(box.width).toBeGreaterThanOrEqual(150);
    expect(await menu.locator("button").evaluateAll((b) => b.map((x) => x.className))).toEqual([
      "ui-menu-item",
      "ui-menu-item",
      "ui-menu-item",
      "ui-menu-item",
      "ui-menu-item danger",
    ]);
    expect(await menu.getByText("四").isDisabled()).toBe(true);
    expect(await menu.getByText("四").getAttribute("title")).toBe("不可用");
    await menu.getByText("二").click();
    await menu.waitFor({ state: "detached" });
    expect(await page.evaluate(() => window.__picked)).toEqual(["二"]);

    const more = page.locator(".ui-more.harness-more .ui-more-btn");
    expect([await more.textContent(), await more.getAttribute("title")]).toEqual(["⋯", "更多操作"]);
    await more.click();
    expect(await more.getAttribute("class")).toContain("on");
    const b = (await more.boundingBox())!;
    const m = (await menu.boundingBox())!;
    // Opened at (right - 150, bottom + 4); 150 wide at least, so it fits inside the window as is.
    expect([m.x, m.y]).toEqual([b.x + b.width - 150, b.y + b.height + 4]);
    // The mask closes it (the button lies under the mask while it is open).
    await page.mouse.click(600, 400);
    await menu.waitFor({ state: "detached" });
    await page.mouse.click(600, 400, { button: "right" });
    expect(await page.evaluate(() => window.__picked)).toEqual(["二"]);
  });
});
