// The director's scene and model files in the real program: a project whose scene has a damaged
// asset record and one whose scene a newer program saved both open, and neither file is lost;
// a model imported through "我的模型" › "本地导入" in one project is placed in another's scene,
// the first project is deleted, and the model still loads there, also after a restart.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession } from "./harness.mjs";
import { PAGE_UNTIL, pageBundle, web } from "./pageBundle.mjs";

const directorBundle = () =>
  pageBundle(
    `export { useDirectorStore, libraryCopiesSettled } from "${web("director/store")}";
     export { installScenePersistence, flushScene } from "${web("director/scenePersistence")}";
     export { loadAssetModel } from "${web("director/modelFiles")}";
     export { ViewportToolbar } from "${web("director/panels/ViewportToolbar")}";
     export { createDefaultProject, defaultEditorSnapshot } from "${web("director/model/project")}";
     export { createProjectAt } from "${web("canvas/storage/projectStore")}";
     export { useAppStore } from "${web("canvas/model/appStore")}";
     export { makeProject } from "${web("canvas/model/records")}";
     export { createElement } from "${web("node_modules/react/index.js")}";
     export { createRoot } from "${web("node_modules/react-dom/client.js")}";`,
    "KelboDirector",
  );

// In the page: the bundle's modules, and a wait for a condition.
const PRELUDE = `const K = new Function(args[0] + "; return KelboDirector;")();
  const st = () => K.useDirectorStore.getState();
  ${PAGE_UNTIL}`;

describe("the director's files in the real program", () => {
  let bundle;
  let desktop;
  let session;
  let parent;

  before(async () => {
    bundle = await directorBundle();
    desktop = await startDesktop();
    session = await startSession(desktop);
    parent = join(desktop.home, "作品");
    mkdirSync(parent, { recursive: true });
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("opens a scene with a damaged asset record and one a newer program saved, losing neither file", async () => {
    const made = await session.run(
      `${PRELUDE}
       const a = await K.createProjectAt(args[1], "坏素材");
       const b = await K.createProjectAt(args[1], "新版本");
       const scene = K.defaultEditorSnapshot(K.createDefaultProject());
       scene.project.objects[0].transform.position = [3, 0, 0];
       return { a: a.project.id, dirA: a.dir, b: b.project.id, dirB: b.dir, scene: JSON.stringify(scene) };`,
      bundle,
      parent,
    );
    // Written as other programs left them: a record without its url, and a newer version.
    const bad = JSON.parse(made.scene);
    bad.project.assets = [
      { id: "a1", kind: "prop", sourceType: "model", fileName: "lamp.glb", storageKey: "k1" },
      { id: "a2", kind: "prop", sourceType: "model", fileName: "desk.glb", url: 5 },
    ];
    const newer = JSON.parse(made.scene);
    newer.project.version = 2;
    newer.project.futureField = { kept: true };
    const files = {
      a: join(made.dirA, "director", "scene.json"),
      b: join(made.dirB, "director", "scene.json"),
    };
    for (const [k, value] of [
      ["a", bad],
      ["b", newer],
    ]) {
      mkdirSync(join(files[k], ".."), { recursive: true });
      writeFileSync(files[k], JSON.stringify(value, null, 2));
    }
    const newerText = readFileSync(files.b, "utf8");

    const seen = await session.run(
      `${PRELUDE}
       const [a, dirA, b, dirB] = args.slice(1);
       K.installScenePersistence();
       await st().openScopedScene(null, { id: a, dir: dirA });
       const first = { x: st().project.objects[0].transform.position[0], assets: st().project.assets.map((x) => [x.id, x.url]) };
       await st().openScopedScene(null, { id: b, dir: dirB });
       const second = { x: st().project.objects[0].transform.position[0], notices: st().sceneNotices.map((n) => n.text) };
       await K.flushScene();
       await st().openScopedScene(null, { id: a, dir: dirA });
       st().updateObjectTransform("char_default_a", { position: [4, 0, 0] });
       await K.flushScene();
       return { first, second, error: st().persistenceError };`,
      bundle,
      made.a,
      made.dirA,
      made.b,
      made.dirB,
    );
    assert.deepEqual(seen.first, { x: 3, assets: [["a1", "director-asset://local/k1"]] });
    assert.equal(seen.second.x, 0, "the newer scene is not shown as something it is not");
    assert.equal(seen.second.notices.length, 1);
    assert.match(seen.second.notices[0], /无法读取.*版本 2.*director\/scene\.unreadable-/);
    assert.equal(seen.error, null);

    const a = JSON.parse(readFileSync(files.a, "utf8"));
    assert.deepEqual(a.project.objects[0].transform.position, [4, 0, 0]);
    assert.equal(a.project.assets[0].url, "director-asset://local/k1");
    assert.equal(readFileSync(files.b, "utf8"), newerText, "the newer scene file is untouched");
    const kept = readdirSync(join(made.dirB, "director")).filter((f) =>
      f.startsWith("scene.unreadable-"),
    );
    assert.equal(kept.length, 1);
    assert.equal(readFileSync(join(made.dirB, "director", kept[0]), "utf8"), newerText);
  });

  it("a model imported with 本地导入 in one project loads in another after the first is deleted", async () => {
    const OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const made = await session.run(
      `${PRELUDE}
       const [obj] = args.slice(2);
       const c = await K.createProjectAt(args[1], "导入方");
       const d = await K.createProjectAt(args[1], "使用方");
       K.useAppStore.setState({
         projects: [{ ...K.makeProject("导入方"), id: c.project.id }, { ...K.makeProject("使用方"), id: d.project.id }],
         projectDirs: { [c.project.id]: c.dir, [d.project.id]: d.dir },
       });
       K.installScenePersistence();
       await st().openScopedScene(null, { id: c.project.id, dir: c.dir });

       // "模型库" › "我的模型" › "本地导入", as the user picks a file
       const host = document.createElement("div");
       document.body.append(host);
       const root = K.createRoot(host);
       root.render(K.createElement(K.ViewportToolbar));
       const button = (name) => [...host.querySelectorAll("button")].find(
         (b) => b.getAttribute("aria-label") === name || b.textContent.trim() === name);
       (await until(() => button("模型库"), "the library button")).click();
       (await until(() => button("我的模型"), "the tab")).click();
       await until(() => button("本地导入"), "本地导入");
       const input = host.querySelector('.viewport-model-library input[type="file"]');
       const picked = new DataTransfer();
       picked.items.add(new File([obj], "lamp.obj"));
       input.files = picked.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));
       const asset = await until(() => st().project.assets.find((x) => x.name === "lamp"), "the imported model");
       root.unmount();
       host.remove();
       await K.flushScene();

       await st().openScopedScene(null, { id: d.project.id, dir: d.dir });
       const listed = st().project.assets.some((x) => x.id === asset.id);
       st().addObjectFromAsset(asset.id);
       await K.libraryCopiesSettled();
       await K.flushScene();
       await K.useAppStore.getState().hardDeleteProject(c.project.id);
       const model = await K.loadAssetModel(asset.storageKey, "obj");
       let meshes = 0;
       model.scene.traverse((n) => { if (n.isMesh) meshes++; });
       return { key: asset.storageKey, listed, meshes, dirC: c.dir, dirD: d.dir, idD: d.project.id };`,
      bundle,
      parent,
      OBJ,
    );
    assert.equal(made.listed, true, "the other project lists the library's model");
    assert.equal(made.meshes, 1);
    assert.equal(existsSync(made.dirC), false, "the first project's folder is gone");
    assert.equal(
      readFileSync(join(made.dirD, "director", "files", `${made.key}.obj`), "utf8"),
      OBJ,
      "the placing project holds its own copy",
    );

    await session.end();
    session = await startSession(desktop);
    const back = await session.run(
      `${PRELUDE}
       const [dir, id, key] = args.slice(1);
       K.installScenePersistence();
       await st().openScopedScene(null, { id, dir });
       const placed = st().project.objects.some((o) => st().project.assets.find((a) => a.id === o.assetRefId)?.storageKey === key);
       const model = await K.loadAssetModel(key, "obj");
       let meshes = 0;
       model.scene.traverse((n) => { if (n.isMesh) meshes++; });
       return { placed, meshes };`,
      bundle,
      made.dirD,
      made.idD,
      made.key,
    );
    assert.deepEqual(back, { placed: true, meshes: 1 });
  });
});
