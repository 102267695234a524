import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("groupLayerHarness");

// A 1 x 1 picture.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

// The harness's viewport: canvas (x, y) is drawn at (60 + 0.6 x, 90 + 0.6 y).
const ZOOM = 0.6;
const screen = (x: number, y: number) => ({ x: 60 + x * ZOOM, y: 90 + y * ZOOM });

async function open(): Promise<Page> {
  const page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForSelector('.group-frame[data-group="G"]');
  // The cards' measured sizes reach the store before any geometry is checked.
  await expect
    .poll(() =>
      page.evaluate(() =>
        window.__store
          .getState()
          .getActiveCanvas()!
          .nodes.every((n) => n.measured?.width),
      ),
    )
    .toBe(true);
  return page;
}

type NodeInfo = { x: number; y: number; groupId: string | null; selected: boolean };
const nodesOf = (page: Page) =>
  page.evaluate(() => {
    const out: Record<string, NodeInfo> = {};
    for (const n of window.__store.getState().getActiveCanvas()!.nodes)
      out[n.id] = { ...n.position, groupId: n.groupId, selected: !!n.selected };
    return out;
  });
const storeState = (page: Page) =>
  page.evaluate(() => {
    const s = window.__store.getState();
    const c = s.getActiveCanvas()!;
    return {
      selectedGroupId: s.selectedGroupId,
      past: s.hist.past.length,
      groups: c.groups.map((g) => ({ id: g.id, kind: g.kind, color: g.color, grid: g.grid })),
      toast: s.toast,
      groupAddPick: s.groupAddPick,
    };
  });

async function drag(page: Page, from: { x: number; y: number }, by: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + by.x, from.y + by.y, { steps: 12 });
  await page.mouse.up();
}

describe("the group layer", () => {
  it("a group dragged by its frame moves all its members, selects it, and leaves no undo step", async () => {
    const page = await open();
    const before = await nodesOf(page);
    // Canvas (230, 50) lies in G's frame between its cards A (0..160) and B (300..460).
    const p = screen(230, 50);
    expect(
      await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)!.closest(".react-flow__pane") != null,
        [p.x, p.y],
      ),
    ).toBe(true);
    await page.mouse.move(p.x, p.y);
    await expect
      .poll(() => page.evaluate(() => document.body.classList.contains("group-hover")))
      .toBe(true);
    await drag(page, p, { x: 60, y: 30 });
    const after = await nodesOf(page);
    for (const id of ["A", "B"]) {
      expect(after[id].x).toBeCloseTo(before[id].x + 60 / ZOOM, 3);
      expect(after[id].y).toBeCloseTo(before[id].y + 30 / ZOOM, 3);
    }
    expect(after.F).toEqual(before.F);
    const s = await storeState(page);
    expect([s.selectedGroupId, s.past]).toEqual(["G", 0]);
    await page.waitForSelector(".group-toolbar");
    // No selection box was drawn from the press, and undo has nothing to take back.
    await page.evaluate(() => window.__store.getState().undo());
    expect((await nodesOf(page)).A).toEqual(after.A);
    // A press 3 px long does not move the group.
    const q = screen(230 + 60 / ZOOM, 50 + 30 / ZOOM);
    await drag(page, q, { x: 3, y: 0 });
    expect((await nodesOf(page)).A).toEqual(after.A);
    // A press on a card lets the selected group go.
    const a = screen(after.A.x + 80, after.A.y + 50);
    await page.mouse.click(a.x, a.y);
    await expect.poll(async () => (await storeState(page)).selectedGroupId).toBe(null);
    await page.close();
  });

  it("a grouped card dragged out stays in its group; after a long press it leaves", async () => {
    const page = await open();
    const b = screen(380, 50);
    await drag(page, b, { x: 0, y: 180 });
    let n = await nodesOf(page);
    // React Flow starts the drag once past its threshold: the card follows most of the way.
    expect(n.B.y).toBeGreaterThan(200);
    expect(n.B.groupId).toBe("G");
    expect((await storeState(page)).past).toBe(1);

    const from = screen(n.B.x + 80, n.B.y + 50);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.waitForSelector('.react-flow__node.node-lp[data-id="B"]');
    await page.mouse.move(from.x + 250, from.y, { steps: 12 });
    await page.mouse.up();
    n = await nodesOf(page);
    expect(n.B.groupId).toBe(null);
    expect(n.A.groupId).toBe("G");
    await page.waitForSelector(".react-flow__node.node-lp", { state: "detached" });
    expect((await storeState(page)).past).toBe(2);
    // The long-pressed last member leaves too, and its group goes with it.
    const a = screen(n.A.x + 80, n.A.y + 50);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.waitForSelector('.react-flow__node.node-lp[data-id="A"]');
    await page.mouse.move(a.x, a.y + 60, { steps: 8 });
    await page.mouse.up();
    expect((await storeState(page)).groups.map((g) => g.id)).toEqual(["S"]);
    await page.close();
  });

  it("the toolbar's menus: one open at a time, backdrop closes, entries act", async () => {
    const page = await open();
    await page.locator('.group-title:has-text("编组")').first().click();
    const toolbar = page.locator(".group-toolbar");
    await expect
      .poll(() => toolbar.locator("button").allTextContents())
      .toEqual(["转为分镜组", "解除编组", "布局", "下载", ""]);
    // The toolbar floats centred above the title strip: box -16..476 wide, top -16.
    const box = (await toolbar.boundingBox())!;
    expect(box.x + box.width / 2).toBeCloseTo(screen(230, 0).x, 0);
    expect(box.y + box.height).toBeCloseTo(screen(0, -16).y - (26 * ZOOM + 8), 0);

    await toolbar.locator('[data-menu="layout"]').click();
    await expect
      .poll(() => page.locator(".group-menu button").allTextContents())
      .toEqual(["宫格布局", "智能布局"]);
    await toolbar.locator('[data-menu="color"]').click();
    await expect.poll(() => page.locator(".group-menu").count()).toBe(1);
    expect(await page.locator(".group-menu .group-swatch").count()).toBe(6);
    await page.locator(".group-menu-backdrop").click({ position: { x: 5, y: 5 } });
    await expect.poll(() => page.locator(".group-menu").count()).toBe(0);
    await toolbar.locator('[data-menu="color"]').click();
    await page.locator('.group-swatch[data-color="#fb923c"]').click();
    await expect.poll(async () => (await storeState(page)).groups[0].color).toBe("#fb923c");
    expect(await page.locator(".group-menu").count()).toBe(0);
    expect(
      await page
        .locator('.group-frame[data-group="G"]')
        .evaluate((el) => getComputedStyle(el).getPropertyValue("--group-color")),
    ).toBe("#fb923c");

    await toolbar.locator('[data-menu="layout"]').click();
    await page.locator('.group-menu button:has-text("宫格布局")').click();
    const n = await nodesOf(page);
    expect([n.A.x, n.A.y, n.B.x, n.B.y]).toEqual([0, 0, 280, 0]);

    await toolbar.locator('button:has-text("下载")').click();
    await expect.poll(async () => (await storeState(page)).toast).toBe("组内没有可下载的产物");
    await toolbar.locator('button:has-text("转为分镜组")').click();
    await expect
      .poll(async () => (await storeState(page)).toast)
      .toBe("组内没有图片，无法转为分镜组");
    expect((await storeState(page)).groups[0].kind).toBe("normal");
    await toolbar.locator('button:has-text("解除编组")').click();
    await expect.poll(async () => (await storeState(page)).groups.map((g) => g.id)).toEqual(["S"]);
    await page.close();
  });

  it("renaming: a double click on the frame or the title; Enter commits, Escape restores", async () => {
    const page = await open();
    const p = screen(230, 50);
    await page.mouse.dblclick(p.x, p.y);
    const input = page.locator("input.group-name-input");
    await expect.poll(() => input.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(
      await input.evaluate((el: HTMLInputElement) => [el.selectionStart, el.selectionEnd]),
    ).toEqual([0, 2]);
    expect((await storeState(page)).selectedGroupId).toBe("G");
    // The double click neither zoomed the view nor lost the group selection.
    expect(
      await page.evaluate(() =>
        document.querySelector(".react-flow__viewport")!.getAttribute("style"),
      ),
    ).toContain("scale(0.6)");
    await page.keyboard.type("镜头");
    await page.keyboard.press("Enter");
    await page.waitForSelector("input.group-name-input", { state: "detached" });
    const name = () =>
      page.evaluate(() => window.__store.getState().getActiveCanvas()!.groups[0].name);
    expect(await name()).toBe("镜头");
    await page.locator('.group-title:has-text("镜头")').dblclick();
    await page.keyboard.type("丢弃");
    await page.keyboard.press("Escape");
    await page.waitForSelector("input.group-name-input", { state: "detached" });
    expect(await name()).toBe("镜头");
    await page.close();
  });

  it("the toolbar is not shown while a selection box is being drawn", async () => {
    const page = await open();
    await page.locator('.group-title:has-text("编组")').first().click();
    await page.waitForSelector(".group-toolbar");
    const from = screen(600, 450);
    await page.keyboard.down("Shift");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 80, from.y + 60, { steps: 6 });
    await page.waitForSelector(".group-toolbar", { state: "detached" });
    await page.mouse.up();
    await page.keyboard.up("Shift");
    await expect.poll(() => page.evaluate(() => window.__store.getState().selecting)).toBe(false);
    await page.close();
  });

  it("the storyboard's grid picker, presets, numbers and free cells", async () => {
    const page = await open();
    await page.locator('.group-title:has-text("分镜组")').click();
    const toolbar = page.locator(".group-toolbar");
    const gridButton = toolbar.locator('[data-menu="grid"]');
    await expect.poll(() => gridButton.textContent()).toBe("宫格：3×2");
    expect(await page.locator(".group-add-cell").count()).toBe(3);

    await gridButton.click();
    const caption = page.locator(".grid-picker-caption");
    expect(await caption.textContent()).toBe("滑动选择行列");
    await page.locator('.grid-picker-cell[data-col="4"][data-row="2"]').hover();
    await expect.poll(() => caption.textContent()).toBe("4×2");
    await expect.poll(() => page.locator(".grid-picker-cell.on").count()).toBe(8);
    await page.locator(".grid-picker-field").hover({ position: { x: -10, y: -10 }, force: true });
    await page.mouse.move(2, 2);
    await expect.poll(() => page.locator(".grid-picker-cell.on").count()).toBe(0);
    await page.locator('.grid-picker-cell[data-col="4"][data-row="2"]').hover();
    await page.locator('.grid-picker-cell[data-col="4"][data-row="2"]').click();
    await expect
      .poll(async () => (await storeState(page)).groups[1].grid)
      .toEqual({ cols: 4, rows: 2 });
    expect(await page.locator(".group-menu").count()).toBe(0);
    expect(await gridButton.textContent()).toBe("宫格：4×2");
    expect(await page.locator(".group-add-cell").count()).toBe(5);

    await gridButton.click();
    await expect
      .poll(() => page.locator(".group-menu .group-menu-item").allTextContents())
      .toEqual(["2×2", "3×3", "4×4", "5×5"]);
    await page.locator('.group-menu-item:has-text("2×2")').click();
    const n = await nodesOf(page);
    expect([n.I1, n.I2, n.I3].map((i) => [i.x, i.y])).toEqual([
      [700, 0],
      [902, 0],
      [700, 202],
    ]);

    await toolbar.locator('button:has-text("显示序号")').click();
    await expect
      .poll(() => page.locator(".group-index").allTextContents())
      .toEqual(["1", "2", "3"]);
    expect(await toolbar.locator('button:has-text("隐藏序号")').count()).toBe(1);

    await page.locator(".group-add-cell").first().click();
    await expect
      .poll(() => page.locator(".group-menu button").allTextContents())
      .toEqual(["上传图片", "从资产库添加", "从画布选择"]);
    await page.locator('.group-menu button:has-text("从画布选择")').click();
    expect((await storeState(page)).groupAddPick).toEqual({ mode: "canvas", groupId: "S" });

    // An upload lands the picture in the storyboard, after its images.
    await page.locator(".group-add-cell").first().click();
    const chooser = page.waitForEvent("filechooser");
    await page.locator('.group-menu button:has-text("上传图片")').click();
    const picker = await chooser;
    expect(picker.isMultiple()).toBe(true);
    await picker.setFiles({ name: "shot.png", mimeType: "image/png", buffer: PNG });
    await expect
      .poll(async () => Object.values(await nodesOf(page)).filter((x) => x.groupId === "S").length)
      .toBe(4);
    await page.close();
  });

  it("the strips, ring and free cells stay on their frames through a pan and a zoom", async () => {
    const page = await open();
    // Each part's box against its group's frame, in screen px.
    const placed = () =>
      page.evaluate(() => {
        const box = (el: Element | null) => {
          const r = el!.getBoundingClientRect();
          return { x: r.left, y: r.top, w: r.width, h: r.height };
        };
        const frame = box(document.querySelector('.group-frame[data-group="S"]'));
        const title = [...document.querySelectorAll(".group-title")].find((t) =>
          t.textContent?.includes("分镜组"),
        )!;
        const off = (b: { x: number; y: number; w: number; h: number }) => ({
          dx: b.x - frame.x,
          dy: b.y - frame.y,
          w: b.w / frame.w,
        });
        return {
          frame,
          title: off(box(title)),
          ring: off(box(document.querySelector(".group-ring"))),
          cell: off(box(document.querySelector(".group-add-cell"))),
        };
      });
    const near = (a: Record<string, number>, b: Record<string, number>) => {
      for (const k of Object.keys(a)) expect(a[k]).toBeCloseTo(b[k], 1);
    };
    const before = await placed();
    expect(before.title.dx).toBeCloseTo(0, 1);
    expect(before.title.w).toBeCloseTo(1, 2);
    near(before.ring, { dx: 0, dy: 0, w: 1 });

    // A middle-button pan on the empty pane: everything moves with the frame.
    await page.mouse.move(900, 600);
    await page.mouse.down({ button: "middle" });
    await page.mouse.move(780, 540, { steps: 8 });
    await page.mouse.up({ button: "middle" });
    const panned = await placed();
    expect(panned.frame.x - before.frame.x).toBeCloseTo(-120, 0);
    expect(panned.frame.y - before.frame.y).toBeCloseTo(-60, 0);
    for (const part of ["title", "ring", "cell"] as const) near(panned[part], before[part]);

    // A zoom: the frame grows and the parts still sit on it at its new scale.
    await page.mouse.move(700, 400);
    await page.mouse.wheel(0, -300);
    await expect.poll(async () => (await placed()).frame.w).toBeGreaterThan(before.frame.w * 1.2);
    const zoomed = await placed();
    expect(zoomed.title.dx).toBeCloseTo(0, 1);
    expect(zoomed.title.w).toBeCloseTo(1, 2);
    near(zoomed.ring, { dx: 0, dy: 0, w: 1 });
    expect(zoomed.cell.w).toBeCloseTo(before.cell.w, 2);
    await page.close();
  });

  it("the selection bar groups and lays out the selected nodes", async () => {
    const page = await open();
    expect(await page.locator(".multi-select-bar").count()).toBe(0);
    await page.evaluate(() => window.__store.getState().selectNodesByIds(["X", "Y"]));
    const bar = page.locator(".multi-select-bar");
    await expect.poll(() => bar.locator(".msb-count").textContent()).toBe("已选 2 个");
    // Centred over X (0..160) and Y (300..460), its bottom 8 px above X's top at y 700.
    await expect
      .poll(async () => {
        const b = (await bar.boundingBox())!;
        return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height)];
      })
      .toEqual([Math.round(screen(230, 0).x), Math.round(screen(0, 700).y - 8)]);

    await bar.locator('[data-menu="layout"]').click();
    const item = page.locator('.group-menu button:has-text("宫格布局")');
    const menuBox = (await page.locator(".group-menu").boundingBox())!;
    const buttonBox = (await bar.locator('[data-menu="layout"]').boundingBox())!;
    expect(menuBox.x).toBeCloseTo(buttonBox.x, 0);
    expect(menuBox.y).toBeCloseTo(buttonBox.y + buttonBox.height + 6, 0);
    await item.click();
    let n = await nodesOf(page);
    expect([n.X.x, n.X.y, n.Y.x, n.Y.y]).toEqual([0, 700, 280, 700]);

    await bar.locator('button:has-text("下载")').click();
    await expect.poll(async () => (await storeState(page)).toast).toBe("选中节点没有可下载的产物");

    await bar.locator('[data-menu="group"]').click();
    await page.locator('.group-menu button:has-text("普通组")').click();
    const s = await storeState(page);
    const created = s.groups[2];
    expect(created.kind).toBe("normal");
    expect(s.selectedGroupId).toBe(created.id);
    n = await nodesOf(page);
    expect([n.X.groupId, n.Y.groupId]).toEqual([created.id, created.id]);
    await expect.poll(() => bar.count()).toBe(0);
    expect(await page.locator(".group-menu").count()).toBe(0);
    await page.close();
  });
});
