// Models as users keep them, brought in through the director's 导入本地模型 in the real program:
// the host's open dialog is answered with the OBJ's path, the page reads the material library
// and the picture beside it through the shell, and the crate draws with its picture, also when
// read back from the project folder. An OBJ whose picture is not beside it is imported and the
// user is told which file is missing; one of more parts than the stage holds is refused.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, kelboWindow, startDesktop, startSession } from "./harness.mjs";
import { chooserBeside, openPathInDialog } from "./hostChooser.mjs";
import { PAGE_UNTIL, pageBundle, web } from "./pageBundle.mjs";

const directorBundle = () =>
  pageBundle(
    `export { useDirectorStore } from "${web("director/store")}";
     export { installScenePersistence, flushScene } from "${web("director/scenePersistence")}";
     export { loadAssetModel } from "${web("director/modelFiles")}";
     export { ViewportToolbar } from "${web("director/panels/ViewportToolbar")}";
     export { createProjectAt } from "${web("canvas/storage/projectStore")}";
     export { useAppStore } from "${web("canvas/model/appStore")}";
     export { makeProject } from "${web("canvas/model/records")}";
     export { createElement } from "${web("node_modules/react/index.js")}";
     export { createRoot } from "${web("node_modules/react-dom/client.js")}";`,
    "KelboDirector",
  );

// One instance of the bundle for the whole page: the toolbar rendered by the first script and
// the store the later ones read are the same.
const PRELUDE = `const K = (window.__kelboDirector ??= new Function(args[0] + "; return KelboDirector;")());
  const st = () => K.useDirectorStore.getState();
  ${PAGE_UNTIL}`;

// The crate's picture as the page decoded it: its size and the colour of its middle.
const PICTURE_OF_MODEL = `
  const model = await K.loadAssetModel(key, "obj");
  const maps = [];
  model.scene.traverse((n) => {
    for (const m of [n.material].flat()) if (n.isMesh && m) maps.push(m.map || null);
  });
  const image = maps[0] && maps[0].image;
  if (!image) return { meshes: maps.length, picture: null };
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  const ctx = canvas.getContext("2d");
  ctx.drawImage(image, 0, 0);
  const [r, g, b] = ctx.getImageData(image.width >> 1, image.height >> 1, 1, 1).data;
  return { meshes: maps.length, picture: { width: image.width, height: image.height, rgb: [r, g, b] } };`;

describe("an OBJ with its materials beside it in the real program", () => {
  let bundle;
  let desktop;
  let session;
  let made;

  /** Clicks 导入本地模型 and answers the host's open dialog with `file`. */
  async function importThroughDialog(file) {
    const main = await kelboWindow(desktop);
    await session.run(
      `const b = [...document.querySelectorAll("button")].find((x) => x.getAttribute("aria-label") === "导入本地模型" || x.textContent.trim() === "导入本地模型");
       if (!b) throw new Error("no 导入本地模型 button");
       b.click();`,
    );
    const dialog = await chooserBeside(desktop, main, /导入模型|Open|打开/i);
    const shots = process.env.KELBO_E2E_SHOTS;
    await openPathInDialog(desktop, dialog, file, {
      shot: shots ? (name) => desktop.screenshot(join(shots, `model-${name}.png`)) : undefined,
    });
  }

  before(async () => {
    bundle = await directorBundle();
    desktop = await startDesktop();
    session = await startSession(desktop);
    const parent = join(desktop.home, "作品");
    mkdirSync(parent, { recursive: true });
    made = await session.run(
      `${PRELUDE}
       const p = await K.createProjectAt(args[1], "木箱");
       K.useAppStore.setState({
         projects: [{ ...K.makeProject("木箱"), id: p.project.id }],
         projectDirs: { [p.project.id]: p.dir },
       });
       K.installScenePersistence();
       await st().openScopedScene(null, { id: p.project.id, dir: p.dir });
       const host = document.createElement("div");
       host.id = "toolbar-host";
       document.body.append(host);
       K.createRoot(host).render(K.createElement(K.ViewportToolbar));
       await until(() => document.querySelector("#toolbar-host button"), "the toolbar");
       return { dir: p.dir };`,
      bundle,
      parent,
    );
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("draws the crate with the picture its library names, also read back from the project folder", async () => {
    const { texturedCrate } = await import("../../web/tests/fixtures/model-bytes.mjs");
    const crate = texturedCrate({ picture: "Crate_Diffuse.PNG" });
    const folder = join(desktop.home, "downloads", "crate");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "crate.obj"), crate.obj);
    writeFileSync(join(folder, "crate.mtl"), crate.mtl);
    // Saved by a tool on another system: the library names it in another case.
    writeFileSync(join(folder, "crate_diffuse.png"), crate.png);

    await importThroughDialog(join(folder, "crate.obj"));
    const got = await session.run(
      `${PRELUDE}
       const asset = await until(() => {
         const failed = document.querySelector(".character-import-toast")?.textContent;
         if (failed) throw new Error(failed);
         return st().project.assets.find((a) => a.name === "crate");
       }, "the imported crate");
       const placed = st().project.objects.some((o) => o.assetRefId === asset.id);
       const key = asset.storageKey;
       const toast = document.querySelector(".character-import-toast")?.textContent ?? null;
       const drawn = await (async () => { ${PICTURE_OF_MODEL} })();
       return { key, placed, toast, drawn };`,
      bundle,
    );
    assert.equal(got.placed, true, "the crate is on the stage");
    assert.equal(got.toast, null, "nothing is missing, so nothing is told");
    assert.deepEqual(got.drawn, { meshes: 1, picture: { width: 8, height: 8, rgb: [200, 40, 30] } });

    // The project folder's copy carries the library and the picture with it.
    const stored = readdirSync(join(made.dir, "director", "files")).find((f) => f.startsWith(got.key));
    const text = readFileSync(join(made.dir, "director", "files", stored), "utf8");
    assert.ok(text.startsWith(crate.obj.trim()), "the user's OBJ statements come first, unchanged");
    assert.match(text, /^# kelbo-embedded mtl crate\.mtl /m);
    assert.match(text, /^# kelbo-embedded texture Crate_Diffuse\.PNG /m);
  });

  it("imports an OBJ whose picture is missing and says which file it lacks", async () => {
    const { texturedCrate } = await import("../../web/tests/fixtures/model-bytes.mjs");
    const crate = texturedCrate({ picture: "barrel.png", library: "barrel.mtl" });
    const folder = join(desktop.home, "downloads", "barrel");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "barrel.obj"), crate.obj);
    writeFileSync(join(folder, "barrel.mtl"), crate.mtl);

    await importThroughDialog(join(folder, "barrel.obj"));
    const got = await session.run(
      `${PRELUDE}
       const asset = await until(() => st().project.assets.find((a) => a.name === "barrel"), "the imported barrel");
       const toast = await until(() => document.querySelector(".character-import-toast")?.textContent, "the note");
       const key = asset.storageKey;
       const drawn = await (async () => { ${PICTURE_OF_MODEL} })();
       return { toast, drawn };`,
      bundle,
    );
    assert.equal(
      got.toast,
      "barrel.obj：模型的材质或贴图文件没有找到，已按无贴图显示：barrel.png（请把它们和 .obj 放在同一文件夹里，或与 .obj 一起选中后重新导入）",
    );
    assert.deepEqual(got.drawn, { meshes: 1, picture: null }, "drawn in its material's colour, not black");
  });

  it("refuses a model of more parts than the stage can hold, naming the count, before any parse", async () => {
    const { manyObjectsObj } = await import("../../web/tests/fixtures/model-bytes.mjs");
    const folder = join(desktop.home, "downloads", "kit");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "kit.obj"), manyObjectsObj(10_001));
    const before = await session.run(`${PRELUDE} return st().project.assets.length;`, bundle);

    await importThroughDialog(join(folder, "kit.obj"));
    const got = await session.run(
      `${PRELUDE}
       const toast = await until(() => {
         const t = document.querySelector(".character-import-toast")?.textContent;
         return t && t.startsWith("模型导入失败") ? t : null;
       }, "the refusal");
       return { toast, assets: st().project.assets.length };`,
      bundle,
    );
    assert.deepEqual(got, {
      toast:
        "模型导入失败：模型文件无法读取（OBJ）：模型有 10001 个部件，超过上限 10000 个，导入会让页面长时间停止响应：请在建模软件里合并网格、减少物体后再导入",
      assets: before,
    });
  });
});
