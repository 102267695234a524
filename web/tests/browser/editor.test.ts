import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import { createFakeDataService, type SeenServiceRequest } from "../support/fakeDataService";
import { MemoryDisk } from "../support/memoryDisk";
import type { EditorHandle } from "./pageObjects";

// The editor in Chromium: the real frame on the fake desktop shell (side navigation, top bar,
// canvas list, panels and reader), and the phone shell against the fake data service (editing,
// saving, a remote run the desktop finishes by changing the canvas file, and the link sheet).
const harness = serveHarness("editorHarness");

declare const window: Window & { __editor: EditorHandle; __run?: Promise<void> };

async function openPage(search = "", before?: (page: Page) => Promise<unknown>): Promise<Page> {
  const page = await harness.context.newPage();
  await before?.(page);
  await page.goto(harness.url(search));
  await page.waitForFunction(() => !!window.__editor?.store.getState().storageReady);
  return page;
}

const state = <T>(page: Page, fn: () => T) => page.evaluate(fn);

describe("desktop editor", () => {
  let page: Page;
  beforeAll(async () => {
    page = await openPage();
    await page.evaluate(() =>
      window.__editor.store.getState().createProject("编辑器", "/home/user/Kelbo"),
    );
    await page.waitForSelector(".editor .editor-topbar");
    await page.waitForSelector(".editor-canvas .canvas-zone .react-flow__viewport");
  });
  afterAll(() => page?.close());

  it("新建节点 in the side navigation puts the node at the centre of the canvas on screen", async () => {
    // The view panned first, so that the centre is not the canvas origin.
    await page.mouse.move(700, 400);
    await page.mouse.down({ button: "middle" });
    await page.mouse.move(790, 330, { steps: 5 });
    await page.mouse.up({ button: "middle" });
    await expect
      .poll(() => state(page, () => window.__editor.store.getState().getActiveCanvas()!.viewport.x))
      .not.toBe(0);
    // The canvas point under the pane's centre, from what React Flow draws.
    const centre = await page.evaluate(() => {
      const pane = document.querySelector(".canvas-zone .react-flow")!.getBoundingClientRect();
      const layer = document.querySelector(".react-flow__viewport")!;
      const m = new DOMMatrix(getComputedStyle(layer).transform);
      return { x: (pane.width / 2 - m.e) / m.a, y: (pane.height / 2 - m.f) / m.a };
    });
    await page.hover(".side-nav");
    await page.click('.side-nav [data-label="新建节点"]');
    await page.click('.nav-pop .nav-pop-item[data-type="image"]');
    await page.waitForSelector(".react-flow__node");
    expect(await page.locator(".nav-pop").count()).toBe(0);
    const [node] = await state(
      page,
      () => window.__editor.store.getState().getActiveCanvas()!.nodes,
    );
    expect(node.type).toBe("image");
    expect(Math.abs(node.position.x - centre.x)).toBeLessThanOrEqual(30);
    expect(Math.abs(node.position.y - centre.y)).toBeLessThanOrEqual(30);
    expect(Math.abs(centre.x) + Math.abs(centre.y)).toBeGreaterThan(100);
  });

  it("the top bar renames the project, makes a canvas and a folder, takes a dragged row, and saves", async () => {
    await page.fill(".project-title", "月光 第二集");
    await page.click(".tb-new-canvas");
    await expect.poll(() => page.textContent(".cs-trigger")).toBe("画布 2");
    await page.click(".cs-trigger");
    await page.click(".cs-foot button:text('新建文件夹')");
    await page.fill(".cs-foot .cs-input", "第一集");
    await page.keyboard.press("Enter");
    await page.waitForSelector('.cs-group-head[data-folder="第一集"]');
    await page.dragAndDrop(".cs-item:has-text('画布 1')", '.cs-group-head[data-folder="第一集"]');
    await expect
      .poll(() =>
        state(page, () =>
          window.__editor.store
            .getState()
            .getActiveProject()!
            .canvases.map((c: { name: string; folder: string }) => [c.name, c.folder]),
        ),
      )
      .toEqual([
        ["画布 1", "第一集"],
        ["画布 2", ""],
      ]);
    // The autosave writes the project file; the hint shows the time of that save.
    const saved = () =>
      state(page, () =>
        JSON.parse(window.__editor.disk!.text("/home/user/Kelbo/编辑器/project.json")!),
      );
    await expect.poll(async () => (await saved()).folders).toEqual(["第一集"]);
    expect(await page.textContent(".save-hint")).toMatch(/^已保存 \d\d:\d\d$/);
    expect((await saved()).name).toBe("月光 第二集");
    expect((await saved()).canvases.map((c: { name: string }) => c.name)).toEqual([
      "画布 1",
      "画布 2",
    ]);
    // The list is still open after the drop; a row switches the canvas and closes it.
    await page.click(".cs-item:has-text('画布 1')");
    await page.waitForSelector(".cs-pop", { state: "detached" });
    await expect.poll(() => page.textContent(".cs-trigger")).toBe("画布 1");
  });

  it("F1 opens and closes the shortcut list; a history thumbnail opens the reader, Escape closes it", async () => {
    await page.keyboard.press("F1");
    await page.waitForSelector(".tp-pop.shortcuts");
    expect(await page.textContent(".tp-pop.shortcuts .tp-title")).toBe("快捷键");
    await page.keyboard.press("F1");
    await page.waitForSelector(".tp-pop", { state: "detached" });

    const picture =
      "data:image/svg+xml;base64," +
      Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"/>').toString(
        "base64",
      );
    await page.evaluate((p) => {
      const s = window.__editor.store.getState();
      const [n] = s.getActiveCanvas()!.nodes;
      s.updateNode(n.id, { output: p, artifacts: [{ p, t: Date.now() }] });
    }, picture);
    await page.click('.tb-panel-btn[data-panel="history"]');
    await page.waitForSelector(".tp-pop.history .tp-row");
    expect(await page.textContent(".tp-pop.history .tp-head")).toBe("生成历史1");
    await page.click(".tp-pop.history .tp-thumb");
    await page.waitForSelector("body > .gs-reader-overlay .gs-reader.media img");
    expect(await page.getAttribute(".gs-reader img", "src")).toBe(picture);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".gs-reader-overlay", { state: "detached" });
    // The panel stays; a click on the canvas closes it.
    expect(await page.locator(".tp-pop.history").count()).toBe(1);
    await page.mouse.click(600, 700);
    await page.waitForSelector(".tp-pop", { state: "detached" });
  });

  it("the view switch shows the story, then the director, then the canvas anew", async () => {
    await page.click(".tb-view:text('故事')");
    await page.waitForSelector(".editor-main > .studio-page");
    expect(await page.locator(".tb-panel-btn").count()).toBe(0);
    await page.click(".tb-view:text('画布')");
    await page.click('.side-nav [data-label="导演台"]');
    await page.waitForSelector(".canvas-zone .director-desk");
    expect(await page.evaluate(() => document.body.classList.contains("director-mode"))).toBe(true);
    await page.click(".director-back-btn");
    await page.waitForSelector(".editor-canvas .react-flow__node");
    expect(await page.evaluate(() => document.body.classList.contains("director-mode"))).toBe(
      false,
    );
    // Without the maker's server the configuration is the built-in one, and the bar says so.
    expect(await page.textContent(".tb-degraded")).toBe("本地配置");
  });

  it("a capture taken in the director lands on the canvas as an image node with its file", async () => {
    const canvasId = await state(
      page,
      () => window.__editor.store.getState().getActiveCanvas()!.id,
    );
    const before = await state(
      page,
      () => window.__editor.store.getState().getActiveCanvas()!.nodes.length,
    );
    await page.click('.side-nav [data-label="导演台"]');
    await page.waitForSelector(".canvas-zone .director-desk");
    // The stage is drawn: the capture comes from its renderer.
    await page.waitForSelector(".director-canvas canvas");
    await page.click(".viewport-toolbar-button:text('全屏')");
    await page.click(".viewport-toolbar-button:text('添加角色')");
    await page.click(".viewport-add-menu [role='menuitem']:text('男性素体')");
    await page.click(".viewport-toolbar-button:text('当前视角截图')");
    await page.click(".camera-inspector .inspector-tabs button:text('摄像机截图')");
    await page.waitForSelector(".camera-inspector .capture-card");
    await page.click(".camera-inspector .inspector-footer button:text('发送到画布')");
    const line = await page.waitForSelector(".camera-inspector [role='status']");
    expect(await line.textContent()).toMatch(/^已发送 1 张截图到画布「.+」$/);
    await page.click(".director-back-btn");
    await page.waitForSelector(".editor-canvas .react-flow__node");
    const nodes = await state(page, () =>
      window.__editor.store
        .getState()
        .getActiveCanvas()!
        .nodes.map((n) => ({ type: n.type, output: n.output })),
    );
    expect(nodes).toHaveLength(before + 1);
    const landed = nodes.at(-1)!;
    expect(landed.type).toBe("image");
    expect(landed.output).toMatch(new RegExp(`^assets/${canvasId}/images/.+\\.png$`));
    const files = await state(page, () => [...window.__editor.disk!.files.keys()] as string[]);
    expect(files.some((f) => f.endsWith(`/${landed.output}`))).toBe(true);
  });

  it("a canvas whose file cannot be read is listed greyed, with its reason, and is not opened", async () => {
    const dir = "/home/user/旧项目";
    await page.evaluate(async (folder) => {
      const { disk, shell, store } = window.__editor;
      const good = "goodCanvasAAAAAAAAAAA1";
      disk!.put(
        `${folder}/canvases/${good}.json`,
        JSON.stringify({
          schemaVersion: 1,
          id: good,
          name: "能读的",
          nodes: [],
          edges: [],
          groups: [],
        }),
      );
      disk!.put(`${folder}/canvases/brokenCanvasBBBBBBBBB.json`, "{ 坏了");
      disk!.put(
        `${folder}/project.json`,
        JSON.stringify({
          schemaVersion: 1,
          id: "oldProjectCCCCCCCCCCC",
          name: "旧项目",
          createdAt: 1,
          updatedAt: 1,
          activeCanvasId: good,
          canvases: [
            { id: good, name: "能读的", file: `canvases/${good}.json` },
            {
              id: "brokenCanvasBBBBBBBBB",
              name: "读不了的",
              file: "canvases/brokenCanvasBBBBBBBBB.json",
            },
          ],
        }),
      );
      shell!.answerDialogs(folder);
      await store.getState().openLocalProject();
    }, dir);
    await expect.poll(() => page.inputValue(".project-title")).toBe("旧项目");
    await page.click(".cs-trigger");
    const broken = page.locator(".cs-item.unreadable");
    expect(await broken.textContent()).toBe("读不了的");
    expect(await broken.getAttribute("title")).toBe("画布文件无法读取，已保留原文件");
    await broken.click();
    expect(await page.textContent(".cs-trigger")).toBe("能读的");
    expect(await state(page, () => window.__editor.store.getState().getActiveCanvas()!.name)).toBe(
      "能读的",
    );
  });
});

describe("phone editor on the fake data service", () => {
  const dir = "/home/user/Kelbo/雨夜";
  const canvasId = "phoneCanvasAAAAAAAAAA1";
  const canvasFile = `${dir}/canvases/${canvasId}.json`;
  const textNode = {
    id: "textNodeAAAAAAAAAAAA1",
    type: "text",
    title: "旁白",
    position: { x: 0, y: 0 },
    prompt: "写一句开场白",
    status: "succeeded",
    output: "旧的开场白",
    error: null,
  };

  function service() {
    const disk = new MemoryDisk();
    disk!.put(
      canvasFile,
      JSON.stringify({
        schemaVersion: 1,
        id: canvasId,
        name: "画布 1",
        nodes: [textNode],
        edges: [],
        groups: [],
        viewport: { x: 0, y: 0, zoom: 1 },
        viewportSet: false,
      }),
    );
    disk!.put(
      `${dir}/project.json`,
      JSON.stringify({
        schemaVersion: 1,
        id: "p1",
        name: "雨夜",
        createdAt: 1,
        updatedAt: 1,
        activeCanvasId: canvasId,
        canvases: [{ id: canvasId, name: "画布 1", file: `canvases/${canvasId}.json` }],
      }),
    );
    return createFakeDataService({
      disk,
      projects: [{ id: "p1", name: "雨夜", dir, updatedAt: 1 }],
    });
  }

  it("edits and saves, follows a remote run to its end, and shows the link dot by its latency", async () => {
    const fake = service();
    // The link sheet's health probes wait until the test lets them through.
    let releaseHealth: () => void = () => {};
    const healthHeld = new Promise<void>((ok) => (releaseHealth = ok));
    // eslint-disable-next-line prefer-const -- the health hook reads it before the test sets it
    let healthStatus: number | undefined;
    let runAccepted = false;
    let readsAfterRun = 0;
    const nodeOnDisk = () => JSON.parse(fake.disk.text(canvasFile)!).nodes;
    const desktopNode = (patch: object) =>
      fake.desktopWrite(
        "p1",
        `canvases/${canvasId}.json`,
        JSON.stringify({
          ...JSON.parse(fake.disk.text(canvasFile)!),
          nodes: nodeOnDisk().map((n: { id: string }) =>
            n.id === textNode.id ? { ...n, ...patch } : n,
          ),
        }),
      );
    fake.beforeRequest(async (req: SeenServiceRequest) => {
      if (req.route === "/v1/health") {
        await healthHeld;
        return healthStatus;
      }
      if (req.route === "/v1/projects/p1/run") runAccepted = true;
      else if (runAccepted && req.method === "GET" && req.route === "/v1/projects/p1/file") {
        // The desktop's run: first seen running (stored as idle), then done with a new result.
        // (The hook sees the route without its query; while the run is followed the phone reads
        // only the canvas file.)
        readsAfterRun++;
        if (readsAfterRun === 1) desktopNode({ status: "idle", output: null });
        if (readsAfterRun === 2) desktopNode({ status: "succeeded", output: "雨下了一整夜。" });
      }
    });
    const page = await openPage("?mobile=1", (p) =>
      p.route(`${harness.base}/relay/data/**`, fake.routeHandler()),
    );
    await page.evaluate(() => window.__editor.store.getState().openProject("p1"));
    await page.waitForSelector(".m-editor .m-top .m-net");
    await expect.poll(() => page.inputValue(".m-title")).toBe("雨夜");

    // Editing: the name and a node from the add sheet, saved to the desktop's files.
    await page.fill(".m-title", "雨夜 改");
    await page.click(".m-bar [title='新建节点']");
    await page.click(".m-sheet .m-tile[data-type='image']");
    await page.waitForSelector(".m-sheet", { state: "detached" });
    await expect.poll(() => page.textContent(".m-save")).toBe("已保存");
    await expect
      .poll(() => nodeOnDisk().map((n: { type: string }) => n.type))
      .toEqual(["text", "image"]);
    await expect
      .poll(() => JSON.parse(fake.disk.text(`${dir}/project.json`)!).name)
      .toBe("雨夜 改");

    // The save has ended and nothing else is asked of the desktop: the link figures hold still.
    await expect
      .poll(() => state(page, () => window.__editor.store.getState().saveState))
      .toBe("saved");

    // The link dot: green up to 800 ms, amber from 801 ms.
    const dot = () => page.getAttribute(".m-net", "class");
    await page.evaluate(() => window.__editor.linkStats.recordLinkOk(0, 800));
    await expect.poll(dot).toBe("m-icon-btn m-net ok");
    await page.evaluate(() => window.__editor.linkStats.recordLinkOk(0, 801));
    await expect.poll(dot).toBe("m-icon-btn m-net warn");
    await page.click(".m-net");
    const row = (label: string) =>
      page.locator(".m-sheet .m-link-row", { hasText: label }).locator("span").nth(1).textContent();
    expect(await page.textContent(".m-sheet .m-sheet-title")).toBe("连接状态");
    expect(await row("链路")).toBe("已连接电脑");
    expect(await row("延迟")).toBe("801 ms");
    expect(await row("本次流量")).toMatch(/^\d+(\.\d+)? (B|KB|MB)$/);
    expect(await page.locator(".m-link-row", { hasText: "最近错误" }).count()).toBe(0);

    // 重新测量 probes at once; a refused probe shows in the error row.
    healthStatus = 503;
    releaseHealth();
    const probes = () => fake.seen.filter((r) => r.route === "/v1/health").length;
    const before = probes();
    await page.click(".m-sheet-btn:text('重新测量')");
    await expect.poll(probes).toBeGreaterThan(before);
    await expect.poll(() => row("最近错误")).toBe("HTTP 503");
    await page.click(".m-sheet-layer .m-mask");
    await page.waitForSelector(".m-sheet", { state: "detached" });

    // The remote run: finished only once the desktop's file shows the new result.
    await page.evaluate((id) => {
      window.__run = window.__editor.remoteRun.runRemoteNode(id);
    }, textNode.id);
    await expect
      .poll(() =>
        state(page, () => window.__editor.store.getState().getActiveCanvas()!.nodes[0].status),
      )
      .toBe("running");
    await page.evaluate(() => window.__run);
    const done = await state(page, () => {
      const [n] = window.__editor.store.getState().getActiveCanvas()!.nodes;
      return { status: n.status, output: n.output };
    });
    expect(done).toEqual({ status: "succeeded", output: "雨下了一整夜。" });
    // Not taken as done at the first read, which still showed the run going on.
    expect(readsAfterRun).toBeGreaterThanOrEqual(2);
    expect(fake.runs).toEqual([{ projectId: "p1", canvasId, nodeId: textNode.id }]);
    await expect.poll(() => nodeOnDisk()[0].output).toBe("雨下了一整夜。");

    await page.unrouteAll({ behavior: "ignoreErrors" });
    await page.close();
  });
});
