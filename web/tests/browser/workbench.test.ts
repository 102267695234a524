import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStudioRig, type StudioRig } from "./studioRig";
import { createFakeDataService } from "../support/fakeDataService";
import { MemoryDisk } from "../support/memoryDisk";
import type { WorkbenchHandle } from "./pageObjects";

// The workbench in Chromium on the fake desktop shell, signed in against the fake maker's server
// with one usable text model, and the phone home against the fake data service.
let rig: StudioRig;

beforeAll(async () => {
  rig = await startStudioRig({ token: "workbench-token" });
});
afterAll(() => rig?.stop());

declare const window: Window & { __workbench: WorkbenchHandle };

const openPage = (search = ""): Promise<Page> => rig.open(search);

describe("desktop workbench", () => {
  let page: Page;
  beforeAll(async () => {
    page = await openPage();
  });
  afterAll(() => page?.close());

  it("新建画布 → the new-project dialog in the documents folder → the editor of the new project", async () => {
    await page.waitForSelector(".account-btn:text('我的账号')");
    await page.click(".project-grid .new-card");
    await page.waitForSelector(".dlg-card .dlg-dir-text:text('/home/user/Document/Kelbo')");
    await page.fill(".dlg-card .dlg-input", "海边的故事");
    expect(await page.textContent(".dlg-card .dlg-hint")).toBe(
      "将在 /home/user/Document/Kelbo/海边的故事 中创建项目文件",
    );
    await page.click(".dlg-card button:text('创建项目')");
    await page.waitForSelector(".view-area .editor, .view-area .canvas-zone");
    expect(await page.locator(".workbench").count()).toBe(0);
    const after = await page.evaluate(() => {
      const s = window.__workbench.store.getState();
      return {
        view: s.view,
        name: s.getActiveProject()!.name,
        dir: s.projectDirs[s.activeProjectId!],
        onDisk: window.__workbench.disk!.isFile(
          "/home/user/Document/Kelbo/海边的故事/project.json",
        ),
        last: localStorage.getItem("qelvanto:lastProjectParentDir"),
      };
    });
    expect(after).toEqual({
      view: "canvas",
      name: "海边的故事",
      dir: "/home/user/Document/Kelbo/海边的故事",
      onDisk: true,
      last: "/home/user/Document/Kelbo",
    });
  });

  it("导入小说 with a Word file gives a project whose studio holds the novel as its pending source", async () => {
    await page.evaluate(() => window.__workbench.store.getState().goWorkbench());
    await page.waitForSelector(".workbench");
    const chapters = ["第一章 潮汐", "她在灯塔下等了一整夜。", "第二章 归来"];
    await page.evaluate(async (paragraphs) => {
      const h = window.__workbench;
      await h.putDoc("/home/user/小说/灯塔.docx", "docx", paragraphs);
      h.shell!.answerDialogs("/home/user/小说/灯塔.docx");
    }, chapters);
    await page.click(".import-tile:has-text('导入小说')");
    await page.waitForSelector(".import-source");
    const text = chapters.join("\n\n");
    expect(await page.textContent(".import-source .dlg-file-name")).toBe("灯塔.docx");
    expect(await page.textContent(".import-source .dlg-file-len")).toBe(`约 ${text.length} 字`);
    expect(await page.inputValue(".import-source .dlg-input")).toBe("灯塔");
    await page.waitForSelector(".import-source .dlg-dir-text:text('/home/user/Document/Kelbo')");
    const dialog = await page.evaluate(() => window.__workbench.shell!.dialogsShown.at(-1)!.args);
    expect(dialog.filters).toEqual([
      {
        name: "小说文件",
        extensions: ["txt", "md", "markdown", "srt", "json", "csv", "rtf", "log", "docx", "pdf"],
      },
    ]);
    await page.click(".import-source button:text('开始创作')");
    await page.waitForSelector(".import-source", { state: "detached" });
    const made = await page.evaluate(() => {
      const s = window.__workbench.store.getState();
      const p = s.getActiveProject()!;
      return { name: p.name, studio: p.studio, studioView: s.studioView, dir: s.projectDirs[p.id] };
    });
    expect(made).toMatchObject({
      name: "灯塔",
      studio: {
        pendingSource: { type: "novel", text },
        stepDone: { creative: true, outline: false },
      },
      studioView: true,
      dir: "/home/user/Document/Kelbo/灯塔",
    });
  });

  it("reads PDF files through pdf.js in its own worker asset", async () => {
    const assets = await readdir(join(rig.dir, "assets"));
    expect(assets.some((f) => /^pdf\.worker.*\.mjs$/.test(f))).toBe(true);
    const workers: string[] = [];
    page.on("worker", (w) => workers.push(w.url()));
    const read = await page.evaluate(async () => {
      const h = window.__workbench;
      await h.putDoc("/home/user/docs/three.pdf", "pdf-deflate", [
        { lines: ["Chapter one", "The   lighthouse"] },
        { scan: true },
        { lines: ["Chapter three"] },
      ]);
      await h.putDoc("/home/user/docs/scan.pdf", "pdf", [{ scan: true }]);
      const three = await h.readDocument("/home/user/docs/three.pdf");
      const scan = await h.readDocText("/home/user/docs/scan.pdf").catch((e: Error) => e.message);
      return { three, scan };
    });
    expect(read).toEqual({
      three: {
        text: "Chapter one The lighthouse\n\nChapter three",
        notes: [
          "第 2 页只有图片，没有文字层（多为扫描件），未读入；需要这些页请先用文字识别（OCR）转成文字后再导入",
        ],
      },
      scan: "文件里没有可读文本：这个 PDF 只有图片，没有文字层（多为扫描件），请先用文字识别（OCR）转成文字后再导入",
    });
    expect(workers.some((url) => /\/assets\/pdf\.worker.*\.mjs$/.test(url))).toBe(true);
  });

  it("reads a Chinese PDF whose font is not embedded, through the CMaps shipped with the page", async () => {
    const cmaps = await readdir(join(rig.dir, "pdfjs", "cmaps"));
    expect(cmaps).toEqual(expect.arrayContaining(["UniGB-UCS2-H.bcmap", "Adobe-GB1-UCS2.bcmap"]));
    expect(await readdir(join(rig.dir, "pdfjs", "standard_fonts"))).toContain("FoxitSerif.pfb");
    const fetched: string[] = [];
    page.on("request", (r) => fetched.push(r.url()));
    const text = await page.evaluate(async () => {
      const h = window.__workbench;
      await h.putDoc("/home/user/docs/小说.pdf", "pdf-cjk", ["第一章月光", "他推开门，看见了海。"]);
      return h.readDocText("/home/user/docs/小说.pdf").catch((e: Error) => `failed: ${e.message}`);
    });
    expect(text).toBe("第一章月光 他推开门，看见了海。");
    const cut = await page.evaluate(async () => {
      const h = window.__workbench;
      await h.putDoc("/home/user/docs/cut.pdf", "pdf-cut", [{ lines: ["Chapter one"] }]);
      return h.readDocText("/home/user/docs/cut.pdf").catch((e: Error) => e.message);
    });
    expect(cut).toBe("PDF 文件已损坏或不完整：请重新下载或导出后再导入");
    expect(fetched.some((url) => url.endsWith("/pdfjs/cmaps/UniGB-UCS2-H.bcmap"))).toBe(true);
  });
});

describe("phone home on the fake data service", () => {
  const dir = "/home/user/Kelbo/手机项目";
  const canvasId = "canvasAAAAAAAAAAAAAAA1";
  function service() {
    const disk = new MemoryDisk();
    disk!.put(
      `${dir}/canvases/${canvasId}.json`,
      JSON.stringify({
        schemaVersion: 1,
        id: canvasId,
        name: "画布 1",
        nodes: [],
        edges: [],
        groups: [],
      }),
    );
    disk!.put(
      `${dir}/project.json`,
      JSON.stringify({
        schemaVersion: 1,
        id: "p1",
        name: "手机项目",
        createdAt: 1,
        // 08:05 in the browser's time zone (Asia/Shanghai).
        updatedAt: Date.UTC(2026, 0, 2, 0, 5),
        activeCanvasId: canvasId,
        canvases: [{ id: canvasId, name: "画布 1", file: `canvases/${canvasId}.json` }],
      }),
    );
    return createFakeDataService({
      disk,
      projects: [{ id: "p1", name: "手机项目", dir, updatedAt: 1 }],
    });
  }

  it("lists after retries, keeps the list for the next start, shows a failed list, retries and opens", async () => {
    const desktop = service();
    // The first two list requests find the desktop unreachable; the third try gets through.
    desktop.failNext(2);
    const page = await rig.context.newPage();
    await page.route(`${rig.base}/relay/data/**`, desktop.routeHandler("/relay/data"));
    await page.goto(`${rig.base}${rig.path}?mobile=1`);
    // The frame shows once the list is in.
    await page.waitForSelector(".m-card[data-project-id='p1']");
    expect(await page.textContent(".m-card[data-project-id='p1'] .m-card-meta")).toBe(
      "1 个画布 · 08:05",
    );
    const listed = desktop.seen.filter((r) => r.route === "/v1/projects").map((r) => r.status);
    expect(listed).toEqual([503, 503, 200]);

    // The next start with the desktop gone: after its retries the cached card shows with the
    // failure bar.
    desktop.goDown();
    await page.reload();
    await page.waitForSelector(".m-fail", { timeout: 60000 });
    await page.waitForSelector(".m-card[data-project-id='p1']");
    expect(await page.textContent(".m-fail span")).toBe("电脑未连接，项目列表读取失败（HTTP 503）");

    desktop.up();
    await page.click(".m-fail button:text('重试')");
    await page.waitForSelector(".m-fail", { state: "detached" });
    await page.click(".m-card[data-project-id='p1']");
    await page.waitForSelector(".view-area .editor, .view-area .canvas-zone");
    const opened = await page.evaluate(() => {
      const s = window.__workbench.store.getState();
      return { view: s.view, active: s.activeProjectId, dir: s.projectDirs.p1 };
    });
    expect(opened).toEqual({ view: "canvas", active: "p1", dir: "remote:p1" });

    // Back on the home, "返回 App" leaves for the phone app's page.
    await page.evaluate(() => window.__workbench.store.getState().goWorkbench());
    await page.click(".m-back");
    await page.waitForURL(/\/app-m\/$/);
    await page.unrouteAll({ behavior: "ignoreErrors" });
    await page.close();
  });
});
