import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import type { EditorHandle } from "./pageObjects";

// The desktop's project road in Chromium, on the real frame over the fake shell: long names in
// the new-project dialog and on the workbench card, the folder the dialog plans, a damaged
// project's card, and a project of hostile stored values loaded, drawn and saved back.
const PARENT = "/home/user/Kelbo";

const harness = serveHarness("editorHarness");

declare const window: Window & { __editor: EditorHandle };

async function openPage(): Promise<Page> {
  const page = await harness.context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  (page as unknown as { errors: string[] }).errors = errors;
  await page.goto(harness.url());
  await page.waitForFunction(() => !!window.__editor?.store.getState().storageReady);
  return page;
}
const pageErrors = (page: Page) => (page as unknown as { errors: string[] }).errors;

const LONG = "长".repeat(5000);

describe("long names and taken names", () => {
  let page: Page;
  beforeAll(async () => {
    page = await openPage();
  });
  afterAll(() => page?.close());

  it("the new-project dialog keeps a 5,000-character name on one line, its buttons on screen", async () => {
    await page.click(".project-card.new-card");
    await page.waitForSelector(".dlg-card .dlg-planned");
    await page.fill(".dlg-card .dlg-input", LONG);
    const hint = page.locator(".dlg-card .dlg-planned");
    await expect.poll(() => hint.textContent()).toContain("长".repeat(85));
    const card = (await page.locator(".dlg-card").boundingBox())!;
    expect(card.height).toBeLessThan(500);
    const create = (await page.locator(".dlg-card .ui-btn-primary").boundingBox())!;
    expect(create.y + create.height).toBeLessThanOrEqual(800);
    expect(await hint.getAttribute("title")).toBe(await hint.textContent());
    // The hint is clipped with an ellipsis; the whole text is its hover title.
    expect(await hint.evaluate((el) => getComputedStyle(el).textOverflow)).toBe("ellipsis");
    expect(await hint.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
    await page.click(".dlg-card .ui-btn:text('取消')");
  });

  it("with 同名项目 present, the dialog names the suffixed folder it then makes", async () => {
    await page.click(".project-card.new-card");
    const parent = (await page.textContent(".dlg-card .dlg-dir-text"))!;
    await page.evaluate((p) => window.__editor.disk!.mkdirp(`${p}/同名项目`), parent);
    await page.fill(".dlg-card .dlg-input", "同名项目");
    const hint = page.locator(".dlg-card .dlg-planned");
    await expect.poll(() => hint.textContent()).toMatch(/同名项目-[A-Za-z0-9]{4} 中创建项目文件$/);
    const planned = (await hint.textContent())!
      .replace(/^将在 /, "")
      .replace(/ 中创建项目文件$/, "");
    await page.click(".dlg-card .ui-btn-primary");
    await page.waitForSelector(".editor .editor-topbar");
    const made = await page.evaluate(() => {
      const s = window.__editor.store.getState();
      return s.projectDirs[s.activeProjectId!];
    });
    expect(made).toBe(planned);
  });

  it("a workbench card with a 5,000-character title stays card-sized, its title whole on hover", async () => {
    await page.evaluate(async (name) => {
      const s = window.__editor.store.getState();
      s.renameProject(s.activeProjectId!, name);
      s.goWorkbench();
    }, LONG);
    const card = page.locator(`.project-card[data-project-id]`).first();
    await card.waitFor();
    const box = (await card.boundingBox())!;
    expect(box.height).toBeLessThan(400);
    expect(box.width).toBeLessThan(400);
    expect(await card.locator(".project-name").getAttribute("title")).toBe(LONG);
    expect(pageErrors(page)).toEqual([]);
  });
});

describe("a damaged project file", () => {
  it("shows as a card marked 项目文件无法读取 that opens the folder", async () => {
    const page = await openPage();
    const dir = `${PARENT}/坏项目`;
    await page.evaluate(async (folder) => {
      const { disk, store } = window.__editor;
      disk!.put(`${folder}/project.json`, "{ 坏了");
      localStorage.setItem(
        "qelvanto:recentProjects",
        JSON.stringify({
          lastActiveId: "badProjectAAAAAAAAAAAA",
          items: [{ id: "badProjectAAAAAAAAAAAA", name: "坏项目", dir: folder, updatedAt: 1 }],
        }),
      );
      await store.getState().bootstrapFromDisk();
    }, dir);
    const card = page.locator(".project-card.damaged");
    await card.waitFor();
    expect(await card.locator(".project-name").textContent()).toBe("坏项目");
    expect(await card.locator(".damaged-mark").textContent()).toBe("项目文件无法读取");
    await card.click();
    await expect
      .poll(() => page.evaluate(() => window.__editor.shell!.explorerOpened))
      .toEqual([dir]);
    // It never opens in the editor.
    expect(await page.locator(".editor").count()).toBe(0);
    await page.close();
  });
});

// Hostile stored values: node and edge fields of every wrong type, ids that name an object's own
// members, keys the format does not have, a name of 300 bytes.
const WRONG = [null, 0, 7.5, true, "x", [], [1, { a: 1 }], { a: { b: 1 } }];
const NODE_FIELDS = [
  "title",
  "description",
  "position",
  "prompt",
  "params",
  "inputs",
  "outputs",
  "status",
  "error",
  "colorOverride",
  "output",
  "artifacts",
  "isUpload",
  "groupId",
];
const EDGE_FIELDS = ["id", "source", "sourceHandle", "target", "targetHandle"];
const NAME_300 = "名".repeat(100); // 300 bytes

function hostileCanvas() {
  const nodes: unknown[] = [
    { id: "goodNodeAAAAAAAAAAAAA", type: "text", title: "好节点", position: { x: 0, y: 0 } },
    { id: "__proto__", type: "image", title: "原型节点", position: { x: 300, y: 0 } },
    { id: "constructor", type: "video", position: { x: 600, y: 0 } },
  ];
  let i = 0;
  // A stored "__proto__" key, as JSON.parse makes it: an own key, not the prototype.
  const protoKey = <T extends object>(o: T) =>
    Object.defineProperty(o, "__proto__", { value: { polluted: true }, enumerable: true });
  for (const field of NODE_FIELDS)
    for (const value of WRONG)
      nodes.push(
        protoKey({
          id: `n${i++}hostile`,
          type: ["text", "image", "audio", "video"][i % 4],
          position: { x: (i % 20) * 240, y: 400 + Math.floor(i / 20) * 320 },
          [field]: value,
          domAttributes: { onclick: "alert(1)" },
          style: "color:red",
        }),
      );
  nodes.push({ id: 5, type: "text" }, { type: "text" }, "不是节点", null);
  const edges: unknown[] = [];
  let e = 0;
  for (const field of EDGE_FIELDS)
    for (const value of WRONG)
      edges.push({
        id: `e${e++}hostile`,
        source: "goodNodeAAAAAAAAAAAAA",
        sourceHandle: "out",
        target: "n1hostile",
        targetHandle: "in",
        [field]: value,
        domAttributes: { onclick: "alert(1)" },
        style: "color:red",
        className: { a: 1 },
        animated: "yes",
      });
  edges.push({ id: "constructor", source: "__proto__", target: "constructor" });
  return {
    schemaVersion: 1,
    id: "constructor",
    name: { text: "画布" },
    viewport: { x: "1", y: null, zoom: -3 },
    viewportSet: "yes",
    nodes,
    edges,
    groups: [{ id: "__proto__", name: 5, kind: { k: 1 }, color: [], showIndex: "yes" }, 7],
    extra: { unknown: true },
  };
}

describe("a project of hostile stored values", () => {
  it("loads, draws and saves back with only the format's fields", async () => {
    const page = await openPage();
    const dir = `${PARENT}/敌意`;
    const canvas = hostileCanvas();
    const opened = await page.evaluate(
      async ({ folder, canvas, name }) => {
        const { disk, shell, store } = window.__editor;
        disk!.put(`${folder}/canvases/constructor.json`, JSON.stringify(canvas));
        disk!.put(
          `${folder}/project.json`,
          JSON.stringify({
            schemaVersion: 1,
            id: "__proto__",
            name,
            createdAt: "昨天",
            updatedAt: { t: 1 },
            activeCanvasId: ["constructor"],
            folders: [1, "", "文件夹", { a: 1 }],
            favorites: [{ path: 5 }, { path: "a.png", kind: 3, addedAt: "x" }, "b"],
            assetCategories: { a: 1 },
            studio: [],
            canvases: [
              { id: "constructor", name: 3, file: "canvases/constructor.json" },
              "坏条目",
              { id: "__proto__", file: "../x.json" },
            ],
            extra: { unknown: true },
          }),
        );
        shell!.answerDialogs(folder);
        try {
          await store.getState().openLocalProject();
        } catch (error) {
          return String(error);
        }
        return "";
      },
      { folder: dir, canvas, name: NAME_300 },
    );
    expect(opened).toBe("");
    await page.waitForSelector(".editor-canvas .react-flow__viewport");
    const shown = () => page.locator(".react-flow__node").count();
    await expect.poll(shown).toBeGreaterThan(0);
    expect(await page.inputValue(".project-title")).toBe(NAME_300);
    const state = await page.evaluate(() => {
      const s = window.__editor.store.getState();
      const p = s.getActiveProject()!;
      return {
        id: p.id,
        dirs: Object.getPrototypeOf(s.projectDirs) === null,
        nodes: p.canvases[0].nodes.length,
        canvasId: p.canvases[0].id,
      };
    });
    expect(state.id).not.toBe("__proto__");
    expect(state.canvasId).not.toBe("constructor");
    expect(state.dirs).toBe(true);
    // Every stored node with a text id and a known type: the two prototype ids renamed, and
    // the node with a numeric id and the one without, the text and the null dropped.
    expect(state.nodes).toBe(3 + NODE_FIELDS.length * WRONG.length);

    // One card that cannot be drawn shows as broken; the canvas and the others go on.
    await page.evaluate(() => {
      const s = window.__editor.store.getState();
      const good = s.getActiveCanvas()!.nodes[0];
      // A title that is not a text, as a broken file or an old version could leave it.
      s.updateNode(good.id, { title: { not: "a text" } as unknown as string });
    });
    await page.waitForSelector(".node-card-broken");
    expect(await page.locator(".node-card-broken").count()).toBe(1);
    await expect.poll(shown).toBeGreaterThan(1);

    // Saved back: only the format's fields, each in its type.
    await page.evaluate(() => window.__editor.store.getState().saveAllToDisk());
    const written = await page.evaluate((folder) => {
      const { disk, store } = window.__editor;
      const p = store.getState().getActiveProject()!;
      const files = Object.entries(disk!.tree(folder) as Record<string, string>)
        .filter(([rel]) => /^canvases\/[^/]+\.json$/.test(rel) && rel.includes(p.canvases[0].id))
        .map(([, text]) => JSON.parse(text));
      return { project: JSON.parse(disk!.text(`${folder}/project.json`)!), canvas: files[0] };
    }, dir);
    expect(Object.keys(written.project)).toEqual([
      "schemaVersion",
      "id",
      "name",
      "createdAt",
      "updatedAt",
      "activeCanvasId",
      "folders",
      "favorites",
      "assetCategories",
      "studio",
      "canvases",
    ]);
    expect(written.project.id).toBe(state.id);
    expect(written.project.name).toBe(NAME_300);
    expect(written.project.folders).toEqual(["文件夹"]);
    expect(Object.keys(written.canvas)).toEqual([
      "schemaVersion",
      "id",
      "name",
      "viewport",
      "viewportSet",
      "nodes",
      "edges",
      "groups",
    ]);
    expect(written.canvas.viewport).toEqual({ x: 0, y: 0, zoom: 1 });
    for (const node of written.canvas.nodes as Record<string, unknown>[]) {
      expect(Object.keys(node).sort()).toEqual(["id", "type", ...NODE_FIELDS].sort());
      expect(typeof node.prompt).toBe("string");
      expect(typeof node.description).toBe("string");
      expect(["string", "object"]).toContain(typeof node.error);
      if (node.error !== null) expect(typeof node.error).toBe("string");
      if (node.groupId !== null) expect(typeof node.groupId).toBe("string");
      if (node.colorOverride !== null) expect(typeof node.colorOverride).toBe("string");
      expect(typeof node.isUpload).toBe("boolean");
    }
    for (const edge of written.canvas.edges as Record<string, unknown>[]) {
      expect(Object.keys(edge)).toEqual(EDGE_FIELDS);
      for (const f of EDGE_FIELDS) expect(typeof edge[f]).toBe("string");
    }
    expect(pageErrors(page)).toEqual([]);
    await page.close();
  });
});
