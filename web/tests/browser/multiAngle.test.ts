import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { WEBGL_FLAGS } from "./browser";
import { serveHarness } from "./harnessSite";
import { buildPage } from "./pages";
import type { MultiAngleHandle } from "./pageObjects";

// The multi-angle dialog in Chromium with WebGL in software, opened from an image node's
// floating toolbar: the stage draws only on change, its camera handle follows drags and keys,
// camera mode pins it, a lost context leaves the sliders working, and a closed dialog leaves no
// renderer memory. The page's own build keeps three.js out of what it loads at start.
const harness = serveHarness("multiAngleHarness", { args: WEBGL_FLAGS });
let page: Page;

declare const window: Window & { __angles: MultiAngleHandle };

beforeAll(async () => {
  page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForFunction(() => !!window.__angles?.ready);
});

const frames = () => page.evaluate(() => window.__angles.watch.frames);
const waitFrames = (n: number) => page.evaluate((k) => window.__angles.frames(k), n);
const dialog = () => page.getByRole("dialog");
const handle = () => page.locator(".ma-handle");
const summary = () => page.locator(".ma-summary").textContent();
const distance = () => page.locator(".ma-readout").nth(2).textContent();

async function openDialog() {
  await page.getByRole("button", { name: "多角度", exact: true }).click();
  await handle().waitFor();
  // the picture is on the plane once its status line has gone and a frame has drawn it
  await page.waitForFunction(() => !document.querySelector(".ma-stage-status"));
  await waitFrames(3);
}

async function closeDialog() {
  await dialog().getByRole("button", { name: "取消" }).click();
  await dialog().waitFor({ state: "detached" });
}

/** The handle's centre within the stage's drawing area. */
const handleInStage = () =>
  page.evaluate(() => {
    const h = document.querySelector<HTMLElement>(".ma-handle")!;
    return [h.offsetLeft + h.offsetWidth / 2, h.offsetTop + h.offsetHeight / 2];
  });

async function handleCentre() {
  const h = (await handle().boundingBox())!;
  return { x: h.x + h.width / 2, y: h.y + h.height / 2 };
}

describe("the multi-angle stage", () => {
  beforeAll(openDialog);
  afterAll(closeDialog);

  it("draws nothing while idle and once per change", async () => {
    await expect.poll(() => page.getByText("3D 预览不可用，请用下方滑杆调整角度").count()).toBe(0);
    const idle = await frames();
    expect(idle).toBeGreaterThan(0);
    await waitFrames(30);
    expect(await frames()).toBe(idle);

    await dialog().getByRole("button", { name: "右侧" }).click();
    await expect.poll(frames).toBe(idle + 1);
    await waitFrames(10);
    expect(await frames()).toBe(idle + 1);

    // three changes within one task ask for one frame
    await page.evaluate(() => {
      const slider = document.querySelector<HTMLInputElement>('input[aria-label="水平环绕"]')!;
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      for (const v of ["10", "20", "30"]) {
        set.call(slider, v);
        slider.dispatchEvent(new Event("input", { bubbles: true }));
      }
    });
    await expect.poll(summary).toBe("相对原图 · 30° / 0° · 中景");
    await waitFrames(10);
    expect(await frames()).toBe(idle + 2);
  });

  it("turns a drag of the handle into orbit and tilt by 0.8° and 0.6° per pixel", async () => {
    await dialog().getByRole("button", { name: "重置" }).click();
    const start = await handleCentre();
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 25, start.y - 10, { steps: 3 });
    await page.mouse.move(start.x + 50, start.y - 20, { steps: 3 });
    await page.mouse.up();
    expect(await summary()).toBe("相对原图 · 40° / 12° · 中景");
    // a drag past the back wraps round, a tilt past the top stops at 80°
    const again = await handleCentre();
    await page.mouse.move(again.x, again.y);
    await page.mouse.down();
    await page.mouse.move(again.x + 200, again.y - 200, { steps: 4 });
    await page.mouse.up();
    expect(await summary()).toBe("相对原图 · -160° / 80° · 中景");
  });

  it("steps with the arrow keys, finer with Shift, and moves in and out with + and PageDown", async () => {
    await dialog().getByRole("button", { name: "重置" }).click();
    await handle().focus();
    await page.keyboard.press("ArrowRight");
    expect(await summary()).toBe("相对原图 · 5° / 0° · 中景");
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("ArrowDown");
    expect(await summary()).toBe("相对原图 · 6° / -5° · 中景");
    await page.keyboard.press("Shift+ArrowUp");
    await page.keyboard.press("ArrowLeft");
    expect(await summary()).toBe("相对原图 · 1° / -4° · 中景");
    await page.keyboard.press("+");
    expect(await distance()).toBe("4.3 · 中景");
    await page.keyboard.press("PageDown");
    await page.keyboard.press("PageDown");
    expect(await distance()).toBe("5.3 · 中景");
    await page.keyboard.press("Shift+PageDown");
    expect(await distance()).toBe("5.4 · 中景");
  });

  it("pins the handle to the corner in camera mode, where it still drags", async () => {
    await dialog().getByRole("button", { name: "重置" }).click();
    await expect.poll(() => page.locator(".ma-stage-label").count()).toBe(4);
    // at the start the handle stands at the front, clear of the front's own label
    const front = await page.locator(".ma-stage-label", { hasText: "原始机位 · 0°" }).boundingBox();
    const knob = await page.locator(".ma-handle").boundingBox();
    const apart =
      front!.x >= knob!.x + knob!.width ||
      knob!.x >= front!.x + front!.width ||
      front!.y >= knob!.y + knob!.height ||
      knob!.y >= front!.y + front!.height;
    expect(apart, JSON.stringify({ front, knob })).toBe(true);
    await dialog().getByRole("button", { name: "参考平面" }).click();
    await page.getByText("参考平面透视预览").waitFor();
    await expect.poll(() => page.locator(".ma-stage-label").count()).toBe(0);
    expect(await handleInStage()).toEqual([30, 30]);
    const c = await handleCentre();
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x - 50, c.y, { steps: 3 });
    await page.mouse.up();
    expect(await summary()).toBe("相对原图 · -40° / 0° · 中景");
    expect(await handleInStage()).toEqual([30, 30]);
    await page.getByText("仅原图平面透视 · 拖动左上角相机调整机位").waitFor();
    await dialog().getByRole("button", { name: "空间总览" }).click();
  });
});

describe("the multi-angle stage's end", () => {
  it("falls back when the context is lost, and the sliders still work", async () => {
    await openDialog();
    try {
      await page.evaluate(() => {
        const canvas = document.querySelector<HTMLCanvasElement>(".ma-stage-canvas")!;
        const gl = (canvas.getContext("webgl2") ?? canvas.getContext("webgl"))!;
        gl.getExtension("WEBGL_lose_context")!.loseContext();
      });
      await page.getByText("3D 预览不可用，请用下方滑杆调整角度").waitFor();
      await expect.poll(() => handle().count()).toBe(0);
      await expect.poll(() => page.locator(".ma-stage-label").count()).toBe(0);
      const before = await frames();
      await dialog().getByRole("slider", { name: "垂直俯仰" }).fill("25");
      await expect.poll(summary).toBe("相对原图 · 0° / 25° · 中景");
      await dialog().getByRole("button", { name: "特写" }).click();
      await expect.poll(distance).toBe("2.0 · 特写");
      await waitFrames(5);
      expect(await frames()).toBe(before);
    } finally {
      await closeDialog();
    }
  });

  it("leaves no geometry or texture in the renderer after it closes", async () => {
    await openDialog();
    const memory = () =>
      page.evaluate(() => {
        const r = window.__angles.watch.renderers;
        return { ...r[r.length - 1].info.memory };
      });
    const open = await memory();
    expect(open.geometries).toBeGreaterThan(0);
    expect(open.textures).toBe(1);
    // a new picture while the dialog is open: the old texture goes, the new one fits the plane
    const before = await frames();
    await page.evaluate(() => {
      window.__angles.repaint(100, 300);
      window.__angles.repaint(200, 400);
    });
    // the new picture drawn (with the grey plane before it, or in the same frame)
    await page.waitForFunction(
      (n) => window.__angles.watch.frames > n && !document.querySelector(".ma-stage-status"),
      before,
    );
    await waitFrames(3);
    expect(await memory()).toEqual(open);
    await closeDialog();
    expect(await memory()).toEqual({ geometries: 0, textures: 0 });
    await expect.poll(() => page.locator(".ma-stage-canvas").count()).toBe(0);
  });
});

describe("the page's start", () => {
  it("loads three.js only with the dialog", async () => {
    const app = await buildPage("app");
    try {
      const read = (file: string) => readFile(join(app.dir, file), "utf8");
      const html = await read("index.html");
      const entry = /<script[^>]+src="\.\/([^"]+)"/.exec(html)![1];
      // everything the entry imports statically, the start's whole download
      const seen = new Set<string>();
      const queue = [entry];
      while (queue.length) {
        const file = queue.shift()!;
        if (seen.has(file)) continue;
        seen.add(file);
        const code = await read(file);
        const dir = file.slice(0, file.lastIndexOf("/") + 1);
        for (const m of code.matchAll(
          /(?:^|[;\s}])import\s*(?:[^"'()]*?from\s*)?["']\.\/([^"']+)["']/g,
        ))
          queue.push(dir + m[1]);
      }
      for (const file of seen) expect(await read(file), file).not.toContain("THREE.WebGLRenderer");
      const assets = await readdir(join(app.dir, "assets"));
      const lazy = [];
      for (const f of assets.filter((a) => a.endsWith(".js")))
        if ((await read(`assets/${f}`)).includes("THREE.WebGLRenderer")) lazy.push(f);
      expect(lazy.length).toBeGreaterThan(0);
    } finally {
      await app.cleanup();
    }
  });
});
