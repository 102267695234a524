// The page's storage layer in the real program: a project folder written through the real
// file-system plugin reads back the same through it, and through the real data service as the
// phone reaches it; a change the phone writes there is read back by the desktop page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession } from "./harness.mjs";
import { pageBundle, web } from "./pageBundle.mjs";

/** The storage layer and the record makers as one script defining `KelboStorage`. */
const storageBundle = () =>
  pageBundle(
    `export * from "${web("canvas/storage/projectStore")}";
     export { makeNode } from "${web("canvas/model/records")}";`,
    "KelboStorage",
  );

/** The same layer as a phone page runs it, its channel going straight to the data service. */
function phoneStorage(bundle, port) {
  globalThis.window = {
    location: { href: "http://phone.invalid/?mobile=1" },
    __KELBO_REMOTE_DATA__: { fetch: (path, init) => fetch(`http://127.0.0.1:${port}${path}`, init) },
  };
  return new Function(`${bundle}; return KelboStorage;`)();
}

describe("project folders in the real program", () => {
  let bundle;
  let desktop;
  let session;

  before(async () => {
    bundle = await storageBundle();
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    delete globalThis.window;
  });

  it("reads a folder back the same through the plugin and through the data service", async () => {
    const parent = join(desktop.home, "我的 项目");
    const made = await session.run(
      `const S = new Function(args[0] + "; return KelboStorage;")();
       const { project, dir } = await S.createProjectAt(args[1], "月光/故事");
       const text = { ...S.makeNode("text", { x: 1, y: 2 }), title: "文本", prompt: "一只猫" };
       const image = { ...S.makeNode("image", { x: 300, y: 2 }), title: "图片", groupId: "g1" };
       const canvas = {
         ...project.canvases[0],
         folder: "第一集",
         nodes: [text, image],
         edges: [{ id: "e1", source: text.id, sourceHandle: "out", target: image.id, targetHandle: "in" }],
         groups: [{ id: "g1", name: "分镜", kind: "storyboard", color: null, showIndex: false, grid: { cols: 2, rows: 1 } }],
       };
       const edited = { ...project, updatedAt: project.updatedAt + 1, folders: ["第一集"], canvases: [canvas] };
       const saved = await S.saveProjectToDir(edited, dir);
       const loaded = await S.loadProjectFromDir(dir);
       window.__e2eStorage = { S, dir, saved };
       return { saved, loaded, dir };`,
      bundle,
      parent,
    );
    assert.equal(made.dir, `${parent}/月光故事`);
    assert.deepEqual(made.loaded, made.saved);
    const { saved } = made;
    const canvasId = saved.canvases[0].id;
    const onDisk = readFileSync(join(made.dir, "project.json"), "utf8");
    assert.match(onDisk, /^\{\n {2}"schemaVersion": 1,\n {2}"id": /);
    assert.deepEqual(JSON.parse(onDisk).canvases, [
      { id: canvasId, name: "画布 1", file: `canvases/${canvasId}.json`, folder: "第一集" },
    ]);
    assert.deepEqual(JSON.parse(readFileSync(join(made.dir, "canvases", `${canvasId}.json`), "utf8")).groups[0].grid, {
      cols: 2,
      rows: 1,
    });

    const started = await session.invoke("data_service_start", {
      projects: [{ id: saved.id, name: saved.name, dir: made.dir, updatedAt: saved.updatedAt }],
      defaultDir: null,
    });
    assert.ok(Number.isInteger(started.ok), JSON.stringify(started));
    try {
      const phone = phoneStorage(bundle, started.ok);
      const folder = `remote:${saved.id}`;
      assert.deepEqual(await phone.loadProjectFromDir(folder), saved);

      // The phone renames the canvas; the desktop page reads the change back from its disk.
      const fromPhone = await phone.loadProjectFromDir(folder);
      const renamed = {
        ...fromPhone,
        updatedAt: fromPhone.updatedAt + 1,
        canvases: [{ ...fromPhone.canvases[0], name: "手机改名" }],
      };
      await phone.saveActiveCanvasToDir(renamed, folder);
      const back = await session.run(
        `const { S, dir, saved } = window.__e2eStorage;
         const next = await S.reloadChangedFiles(saved, dir);
         return { names: next.canvases.map((c) => c.name), updatedAt: next.updatedAt, nodes: next.canvases[0].nodes.length };`,
      );
      assert.deepEqual(back, { names: ["手机改名"], updatedAt: renamed.updatedAt, nodes: 2 });
    } finally {
      await session.invoke("data_service_stop");
    }
  });
});
