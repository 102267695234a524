// The page's storage layer in the real program: a project folder written through the real
// file-system plugin reads back the same through it, and through the real data service as the
// phone reaches it; a change the phone writes there is read back by the desktop page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { dataServiceKey, join, startDesktop, startSession } from "./harness.mjs";
import { pageBundle, web } from "./pageBundle.mjs";

/** The storage layer and the record makers as one script defining `KelboStorage`. */
const storageBundle = () =>
  pageBundle(
    `export * from "${web("canvas/storage/projectStore")}";
     export { makeNode } from "${web("canvas/model/records")}";
     export { reloadChangedFiles } from "${web("tests/support/diskReload")}";`,
    "KelboStorage",
  );

/** The same layer as a phone page runs it, its channel going straight to the data service. */
function phoneStorage(bundle, port, key) {
  // The tunnel adds the service's key to the phone's requests; this channel stands in for it.
  const keyed = (init = {}) => ({ ...init, headers: { ...Object.fromEntries(new Headers(init.headers)), ...key } });
  globalThis.window = {
    location: { href: "http://phone.invalid/?mobile=1" },
    __KELBO_REMOTE_DATA__: { fetch: (path, init) => fetch(`http://127.0.0.1:${port}${path}`, keyed(init)) },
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
      const phone = phoneStorage(bundle, started.ok, await dataServiceKey(session));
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
         const next = await S.reloadChangedFiles(S, saved, dir);
         return { names: next.canvases.map((c) => c.name), updatedAt: next.updatedAt, nodes: next.canvases[0].nodes.length };`,
      );
      assert.deepEqual(back, { names: ["手机改名"], updatedAt: renamed.updatedAt, nodes: 2 });
    } finally {
      await session.invoke("data_service_stop");
    }
  });

  it("carries a 1 MB Chinese text to the disk and back byte for byte", async () => {
    // Characters of one, two, three and four UTF-8 bytes (the last a surrogate pair in the page).
    const unit = '远景，雨夜的街口 {"镜头": "推\\n", "é": "🎬𠀀"}\n';
    const text = unit.repeat(Math.ceil((1 << 20) / Buffer.byteLength(unit)));
    const path = join(desktop.home, "大文本", "project.json");
    const back = await session.run(
      `const [dir, path, unit, size] = args;
       const ipc = window.__KELBO_IPC__;
       const text = unit.repeat(size);
       await ipc.invoke("plugin:fs|mkdir", { path: dir, recursive: true });
       await ipc.invoke("plugin:fs|write_text_file", { path: path + ".plain", contents: text });
       const done = await ipc.invoke("plugin:fs|write_text_file_if", { path, contents: text, expected: null });
       const plain = await ipc.invoke("plugin:fs|read_text_file", { path: path + ".plain" });
       const tagged = await ipc.invoke("plugin:fs|read_text_file_tagged", { path });
       // A lone surrogate has no UTF-8: refused, and the file keeps its text.
       let refused = null;
       try {
         await ipc.invoke("plugin:fs|write_text_file", { path, contents: text + "\\uD800" });
       } catch (e) {
         refused = String(e && e.message || e);
       }
       const after = await ipc.invoke("plugin:fs|read_text_file", { path });
       return { written: done.written, plain: plain === text, tagged: tagged.contents === text,
                sameTag: tagged.tag === done.tag, refused, kept: after === text };`,
      join(desktop.home, "大文本"),
      path,
      unit,
      Math.ceil((1 << 20) / Buffer.byteLength(unit)),
    );
    assert.match(back.refused ?? "", /^invalid argument `\w+` for command `write_text_file`$/);
    assert.deepEqual(back, { written: true, plain: true, tagged: true, sameTag: true, refused: back.refused, kept: true });
    const bytes = Buffer.from(text, "utf8");
    assert.ok(bytes.length >= 1 << 20);
    for (const file of [path, `${path}.plain`]) assert.ok(readFileSync(file).equals(bytes), file);
  });
});
