// A character's profile group and a scene picture made in the real program: the generation runs
// through the page's node run against the provider fakes on 127.0.0.1, the picture is downloaded
// by the shell into the project folder, and after a restart the canvas card and the asset
// library's card still show it.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { nodeModule, pageBundle, web } from "./pageBundle.mjs";
import { canvasFile, reopenAfterRestart } from "./projectFolder.mjs";

const NAME = "雨夜天台";
const RH_KEY = "rh-e2e-assets-0001";

const assetBundle = () =>
  pageBundle(
    `export { useAppStore } from "${web("canvas/model/appStore")}";
     export { makeProject } from "${web("canvas/model/records")}";
     export { saveProjectToDir } from "${web("canvas/storage/projectStore")}";
     export { applyBundle, DEFAULT_BUNDLE } from "${web("ai/catalogue/configLoader")}";
     export { writeProviderRecord } from "${web("ai/catalogue/providerKeys")}";
     export { installRun } from "${web("ai/run/install")}";
     export { newCharacter } from "${web("studio/model/studioMakers")}";
     export { normalizeStudio } from "${web("studio/model/studioRecord")}";
     export { ensureCharacterGroup, generateAsset } from "${web("studio/assets/assetGeneration")}";`,
    "KelboAssets",
  );

const fakes = () =>
  nodeModule(
    `export { startFakeMakerServer } from "${web("tests/fakes/fakeServer")}";
     export { createProxyRouter } from "${web("tests/fakes/proxy/proxyRouter")}";
     export { studioMediaFakes, STUDIO_MEDIA_MODELS, STUDIO_MEDIA_PROVIDERS } from "${web("tests/fakes/proxy/studioMedia")}";`,
  );

// Makes the project with a character and a scene, creates the character's group, generates the
// scene's picture and waits for its run; then saves the project into args[1].
const GENERATE = `const K = new Function(args[0] + "; return KelboAssets;")();
  const [dir, name, base, models, providers] = args.slice(1);
  window.__KELBO_BACKEND_BASE__ = base;
  K.installRun();
  K.applyBundle({ ...K.DEFAULT_BUNDLE, registry: { ...K.DEFAULT_BUNDLE.registry, providers, models } });
  K.writeProviderRecord("volc", { apiKey: "sk-volc-e2e-0001" });
  const st = () => K.useAppStore.getState();
  const project = K.makeProject(name);
  project.studio = K.normalizeStudio({
    projectConfig: { imageModelId: "seedream-asset" },
    assets: {
      characters: [{ ...K.newCharacter("林夏"), id: "lin" }],
      scenes: [{ id: "sc1", name: "天台", description: "雨夜的天台，霓虹反光" }],
    },
  });
  K.useAppStore.setState({
    projects: [project], activeProjectId: project.id, view: "canvas", projectDirs: { [project.id]: dir },
  });
  const group = K.ensureCharacterGroup(st().getActiveProject().studio.assets.characters[0]);
  const sceneOf = () => K.normalizeStudio(st().getActiveProject().studio, { keepRuns: true }).assets.scenes[0];
  const chain = await K.generateAsset({ kind: "scenes", asset: sceneOf() });
  const until = Date.now() + 30000;
  while (sceneOf().status === "generating" && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  await K.saveProjectToDir(st().getActiveProject(), dir);
  return { id: project.id, canvasId: st().getActiveCanvas().id, group, chain, scene: sceneOf() };`;

describe("asset generation in the real program", () => {
  let bundle;
  let f;
  let maker;
  let desktop;
  let session;

  before(async () => {
    [bundle, f] = await Promise.all([assetBundle(), fakes()]);
    maker = await f.startFakeMakerServer();
    maker.state.proxy.router = f.createProxyRouter(f.studioMediaFakes(maker.base, RH_KEY).modules);
    desktop = await startDesktop();
    session = await startSession(desktop);
    await session.waitForPage();
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    await maker?.close();
  });

  it("keeps a new character's profile group in the canvas file, and a scene's picture on its card after a restart", async () => {
    const dir = join(desktop.home, "Kelbo", NAME);
    mkdirSync(dir, { recursive: true });
    const made = await session.run(
      GENERATE,
      bundle,
      dir,
      NAME,
      maker.base,
      f.STUDIO_MEDIA_MODELS,
      f.STUDIO_MEDIA_PROVIDERS,
    );
    assert.ok(made.group, "the profile group was made");
    assert.equal(made.scene.status, "done", JSON.stringify(made.scene));

    const canvas = JSON.parse(readFileSync(canvasFile(dir, made.canvasId), "utf8"));
    const group = canvas.groups.find((g) => g.id === made.group.groupId);
    assert.equal(group?.name, "林夏 · 角色档案");
    assert.deepEqual(
      canvas.nodes.filter((n) => n.groupId === group.id).map((n) => n.title),
      ["林夏 · 主形象", "林夏 · 多视图", "林夏 · 换装"],
    );

    const picture = made.scene.refMedia;
    assert.match(picture, new RegExp(`^assets/${made.canvasId}/images/[^/]+\\.png$`));
    assert.ok(existsSync(join(dir, picture)), "the picture is in the project folder");
    const stored = JSON.parse(readFileSync(join(dir, "project.json"), "utf8"));
    assert.equal(stored.studio.assets.scenes[0].refMedia, picture);
    const imageNode = canvas.nodes.find((n) => n.id === made.chain.ids.image);
    assert.deepEqual(imageNode.output, [picture]);

    session = await reopenAfterRestart(desktop, session, { id: made.id, name: NAME, dir });
    const shown = await waitFor(
      () =>
        session
          .run(
            `const img = document.querySelector('.react-flow__node[data-id="' + args[0] + '"] img');
             return img && img.complete && img.naturalWidth > 0 ? img.naturalWidth : null;`,
            made.chain.ids.image,
          )
          .catch(() => null),
      "the scene's picture on its card",
    );
    assert.equal(shown, 1);

    // The library's card of the scene reads the same file from the project folder.
    const inLibrary = await waitFor(
      () =>
        session
          .run(
            `const view = [...document.querySelectorAll('.tb-view')].find((v) => v.textContent.includes('故事'));
             if (view && !view.classList.contains('on')) view.click();
             const step = document.querySelector(".studio-step[data-tab='assets']");
             if (step && !step.classList.contains('active')) step.click();
             const tab = [...document.querySelectorAll('.lib-switch [role=tab]')].find((t) => t.textContent.trim() === '场景');
             if (tab && tab.getAttribute('aria-selected') !== 'true') tab.click();
             const img = document.querySelector('[data-asset="sc1"] img.studio-asset-thumb');
             return img && img.complete && img.naturalWidth > 0 ? img.naturalWidth : null;`,
          )
          .catch(() => null),
      "the scene's picture on its library card",
    );
    assert.equal(inLibrary, 1);
  });
});
