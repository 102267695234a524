// The director's late results in the real program: a model file made slow by its size, picked in
// one project, lands in that project's scene and folder though another project is opened before
// it ends; a motion file made slow the same way, picked for one figure, ends on that figure and
// says so there while another is selected; a one-click camera move stays with its camera when
// the range is changed on another; and, after a restart, a prop whose file is gone and one whose
// file was emptied each say so on the scene's list in the desk, with what to do.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { PAGE_UNTIL, pageBundle, web } from "./pageBundle.mjs";
import { directorJourney } from "./directorJourney.mjs";

const directorBundle = () =>
  pageBundle(
    `export { useDirectorStore } from "${web("director/store")}";
     export { installScenePersistence, flushScene } from "${web("director/scenePersistence")}";
     export { ViewportToolbar } from "${web("director/panels/ViewportToolbar")}";
     export { CharacterInspector } from "${web("director/panels/CharacterInspector")}";
     export { MotionStudio } from "${web("director/panels/MotionStudio")}";
     export { cameraPath } from "${web("director/model/paths")}";
     export { createProjectAt } from "${web("canvas/storage/projectStore")}";
     export { createElement } from "${web("node_modules/react/index.js")}";
     export { createRoot } from "${web("node_modules/react-dom/client.js")}";`,
    "KelboDirector",
  );

// In the page: the bundle's modules, a wait for a condition, a part drawn on its own, and a
// file given to a file input as the user's pick gives it.
const PRELUDE = `const K = new Function(args[0] + "; return KelboDirector;")();
  const st = () => K.useDirectorStore.getState();
  ${PAGE_UNTIL}
  const mount = (part, props = {}) => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = K.createRoot(host);
    root.render(K.createElement(part, props));
    return { host, done: () => { root.unmount(); host.remove(); } };
  };
  const choose = (input, file) => {
    const picked = new DataTransfer();
    picked.items.add(file);
    input.files = picked.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
  };
  // A text file padded with comment lines to that many bytes.
  const padded = (head, bytes) => {
    const line = "#" + " ".repeat(1022) + "\\n";
    const out = new Uint8Array(bytes);
    const top = new TextEncoder().encode(head);
    out.set(top);
    const pad = new TextEncoder().encode(line);
    for (let at = top.length; at + pad.length <= bytes; at += pad.length) out.set(pad, at);
    return out;
  };`;

// A unit box as OBJ text.
const BOX = [
  ...[0, 1].flatMap((x) => [0, 1].flatMap((y) => [0, 1].map((z) => `v ${x} ${y} ${z}`))),
  "f 1 3 4 2",
  "f 5 6 8 7",
  "f 1 2 6 5",
  "f 3 7 8 4",
  "f 1 5 7 3",
  "f 2 4 8 6",
  "",
].join("\n");
const BIG = 200 * 1024 * 1024;

const sceneOf = (dir) => {
  const file = join(dir, "director", "scene.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
};
const filesOf = (dir) => {
  const d = join(dir, "director", "files");
  return existsSync(d) ? readdirSync(d) : [];
};

describe("the director's late results in the real program", () => {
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

  it("a 200 MB model picked in one project lands there after another is opened", async () => {
    const started = Date.now();
    const got = await session.run(
      `${PRELUDE}
       const [box, big] = args.slice(2);
       const a = await K.createProjectAt(args[1], "甲项目");
       const b = await K.createProjectAt(args[1], "乙项目");
       K.installScenePersistence();
       await st().openScopedScene(null, { id: a.project.id, dir: a.dir });
       window.__lateBar = mount(K.ViewportToolbar);
       const input = await until(() => window.__lateBar.host.querySelector('input[type="file"][accept^=".fbx,.obj,.glb"]'), "the picker");
       choose(input, new File([padded(box, big)], "大箱子.obj"));
       // the other project is opened before the import is done
       await st().openScopedScene(null, { id: b.project.id, dir: b.dir });
       const landedBefore = st().project.assets.some((x) => x.name === "大箱子");
       return { landedBefore, dirA: a.dir, dirB: b.dir, idA: a.project.id };`,
      bundle,
      parent,
      BOX,
      BIG,
    );
    const switchedAfter = Date.now() - started;
    assert.equal(got.landedBefore, false, "the switch came before the import was done");
    await waitFor(
      () => (sceneOf(got.dirA)?.project.assets ?? []).some((x) => x.name === "大箱子"),
      "the model in the first project's scene",
      180000,
    );
    got.took = Date.now() - started;
    got.shown = await session.run(
      `${PRELUDE}
       await K.flushScene();
       window.__lateBar.done();
       return st().project.assets.some((x) => x.name === "大箱子");`,
      bundle,
    );
    got.switchedAfter = switchedAfter;
    console.log(`the 200 MB import took ${got.took} ms; the other project was open after ${got.switchedAfter} ms`);
    assert.equal(got.shown, false, "nothing of it on the stage of the project shown");
    const inA = sceneOf(got.dirA).project;
    const asset = inA.assets.find((x) => x.name === "大箱子");
    assert.ok(asset, "the model is in the first project's scene");
    assert.ok(inA.objects.some((o) => o.assetRefId === asset.id), "and placed on its stage");
    assert.deepEqual(filesOf(got.dirA), [`${asset.storageKey}.obj`], "its file in the first folder");
    assert.ok(!(sceneOf(got.dirB)?.project.assets ?? []).some((x) => x.name === "大箱子"));
    assert.deepEqual(filesOf(got.dirB), [], "no file in the second folder");

    // after a restart the first project's stage has it
    await session.end();
    session = await startSession(desktop);
    const back = await session.run(
      `${PRELUDE}
       const [dir, id, key] = args.slice(1);
       K.installScenePersistence();
       await st().openScopedScene(null, { id, dir });
       return st().project.objects.some((o) => st().project.assets.find((x) => x.id === o.assetRefId)?.storageKey === key);`,
      bundle,
      got.dirA,
      got.idA,
      asset.storageKey,
    );
    assert.equal(back, true);
  });

  it("a slow motion file picked for one figure ends on it while another is selected", async () => {
    const { writeDirectorModels } = await import(web("tests/fixtures/make-director-models.mjs"));
    const { paths } = await writeDirectorModels();
    const got = await session.run(
      `${PRELUDE}
       const [glb64, big] = args.slice(2);
       const c = await K.createProjectAt(args[1], "动作项目");
       K.installScenePersistence();
       await st().openScopedScene(null, { id: c.project.id, dir: c.dir });
       // two imported figures (their drawing is not needed here)
       const figure = (key) => {
         st().addImportedAsset({ kind: "character", fileName: key + ".glb", name: key,
           url: "director-asset://local/" + key, storageKey: key, assetSource: "local",
           characterRigProfile: "mixamo", characterImportReadiness: "ready" });
         return st().selectedObjectIds.at(-1);
       };
       const one = figure("甲");
       const two = figure("乙");
       const panel = mount(K.CharacterInspector);
       const button = (name) => [...panel.host.querySelectorAll("button")].find((b) => b.textContent.trim() === name || b.getAttribute("aria-label") === name);
       (await until(() => button("动作"), "the action tab")).click();
       // the animation file with an unknown chunk of padding after its own, as a GLB may carry
       const small = Uint8Array.from(atob(glb64), (ch) => ch.charCodeAt(0));
       const file = new Uint8Array(small.length + 8 + big);
       file.set(small);
       const view = new DataView(file.buffer);
       view.setUint32(8, file.length, true);
       view.setUint32(small.length, big, true);
       view.setUint32(small.length + 4, 0x44415000, true);
       const started = Date.now();
       choose(await until(() => panel.host.querySelector('input[aria-label="选择人物动作文件"]'), "the picker"), new File([file], "跳一下.glb"));
       const status = () => panel.host.querySelector('[role="status"]')?.textContent ?? null;
       const first = await until(() => status(), "the check's line");
       st().selectObject(one);
       await new Promise((r) => setTimeout(r, 0));
       const onOther = { status: status(), importEnabled: !button("导入动作")?.disabled };
       const action = (id) => st().project.objects.find((o) => o.id === id).characterRig?.actionPresetId ?? null;
       await until(() => action(two), "the clip on the figure picked for");
       const took = Date.now() - started;
       const afterOnOther = status();
       st().selectObject(two);
       await new Promise((r) => setTimeout(r, 0));
       const onOwn = status();
       await K.flushScene();
       panel.done();
       return { first, onOther, afterOnOther, onOwn, one: action(one), two: action(two), took };`,
      bundle,
      parent,
      readFileSync(paths["animation-only.glb"]).toString("base64"),
      60 * 1024 * 1024,
    );
    console.log(`the 60 MB motion file took ${got.took} ms`);
    assert.equal(got.first, "正在检查动作文件...");
    assert.deepEqual(got.onOther, { status: null, importEnabled: true }, "the other figure's tab says nothing");
    assert.equal(got.afterOnOther, null);
    assert.equal(got.one, null, "the other figure keeps its action");
    assert.match(got.two, /^imported-action:/);
    assert.equal(got.onOwn, "已导入 1 个动作，正在预览第一段");
  });

  it("a change of range on another camera leaves that camera's own points", async () => {
    const got = await session.run(
      `${PRELUDE}
       const d = await K.createProjectAt(args[1], "运镜项目");
       K.installScenePersistence();
       await st().openScopedScene(null, { id: d.project.id, dir: d.dir });
       const view = { fov: 50, position: [0, 1.6, 6], target: [0, 1, 0] };
       const first = st().addCameraShot(view);
       const second = st().addCameraShot({ ...view, position: [4, 1.6, 6] });
       st().addCameraMotionKeyframe(second);
       st().recordCameraMotionSnapshot(second, { ...view, position: [5, 2, 7] });
       st().setActiveCamera(first);
       st().setMotionStudioOpen(true);
       const bench = mount(K.MotionStudio, { getViewportCameraSnapshot: () => view });
       const points = (id) => JSON.stringify(K.cameraPath(st().project.cameras.find((c) => c.id === id)).keyframes.map((k) => [k.position, k.target]));
       (await until(() => bench.host.querySelector('.motion-template-grid button'), "the templates")).click();
       const firstMove = points(first);
       const secondOwn = points(second);
       st().setActiveCamera(second);
       await new Promise((r) => setTimeout(r, 0));
       const range = bench.host.querySelector('input[type="range"][aria-label="镜头预设轨迹范围"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(range, "2");
       range.dispatchEvent(new Event("input", { bubbles: true }));
       range.dispatchEvent(new Event("change", { bubbles: true }));
       await new Promise((r) => setTimeout(r, 0));
       const after = { first: points(first) === firstMove, second: points(second) === secondOwn, scale: range.value };
       bench.done();
       return after;`,
      bundle,
      parent,
    );
    assert.deepEqual(got, { first: true, second: true, scale: "2" });
  });
});

describe("a prop whose file is gone after a restart, in the desk", () => {
  const PROJECT = "e2eLateProject0000001";
  const j = directorJourney({ project: PROJECT, canvas: "e2eLateCanvas00000001", name: "缺文件项目" });
  before(j.start);
  after(j.stop);

  it("says so on the scene's list, with what to do", async () => {
    await j.openDesk();
    // two models imported through the toolbar's own picker land in the project's folder
    for (const name of ["台灯.obj", "花瓶.obj"])
      await j.inPage(
        `const input = document.querySelector('input[type="file"][accept^=".fbx,.obj,.glb"]');
         const picked = new DataTransfer();
         picked.items.add(new File([args[0]], args[1]));
         input.files = picked.files;
         input.dispatchEvent(new Event("change", { bubbles: true }));
         return null;`,
        BOX,
        name,
      );
    const sceneFile = join(j.dir, "director", "scene.json");
    await waitFor(
      () => existsSync(sceneFile) && readFileSync(sceneFile, "utf8").includes("花瓶") && filesOf(j.dir).length === 2,
      "the models in the project's folder",
      120000,
    );
    const names = `return [...document.querySelectorAll(".object-row .object-name")].map((e) => e.textContent)`;
    await j.until(`${names}.includes("花瓶")`, "the rows");
    assert.equal(await j.inPage(`return document.querySelector(".object-row-trouble")?.textContent ?? null`), null);

    // the program ends; one file goes, the other is emptied; the program starts again
    await j.session.end();
    const assets = JSON.parse(readFileSync(sceneFile, "utf8")).project.assets;
    const fileOf = (name) => join(j.dir, "director", "files", `${assets.find((a) => a.name === name).storageKey}.obj`);
    rmSync(fileOf("台灯"));
    writeFileSync(fileOf("花瓶"), "");
    j.session = await startSession(j.desktop);
    await j.openDesk();
    const words = await j.until(
      `const rows = [...document.querySelectorAll(".object-row-wrap")].filter((r) => r.querySelector(".object-row-trouble"));
       return rows.length === 2 && Object.fromEntries(rows.map((r) => [r.querySelector(".object-name").textContent, r.querySelector(".object-row-trouble").textContent]));`,
      "the words on the list",
    );
    assert.deepEqual(words, {
      台灯: "模型文件 台灯.obj 已丢失，台上画不出它：请把文件放回项目文件夹的 director/files，或用“导入本地模型”重新导入后删掉这一项",
      花瓶: "模型文件 花瓶.obj 读不出来，台上画不出它（文件里没有可显示的模型）：请重新导出后用“导入本地模型”导入，再删掉这一项",
    });
  });
});
