// Where the studio's work lands when the user moves on while it runs, in the real program: a
// storyboard split started on episode 1 while the user picks episode 2 previews on episode 1
// only, a shot re-split in one project lands in that project's folder after the user opened a
// copy of it, and a scene angle asked for in one project lands on that project's canvas after
// the user opened another, against the fake maker on 127.0.0.1.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, waitFor } from "./harness.mjs";
import { pageBundle, web } from "./pageBundle.mjs";
import { canvasFile, writeProjectFolder } from "./projectFolder.mjs";
import { startStudioSession } from "./studioSession.mjs";

const NAME = "旧城来信";
const SHOTS = process.env.KELBO_SHOTS_DIR ?? "/tmp/kelbo-shots/studio-landing-e2e";
const PROJECT = "p-landing";
const CANVAS = "c-landing";
const SCRIPT = ["【场景 1】旧城街口 夜", "雨很大，林夏撑伞走过。", "林夏：我回来了。"].join("\n");
const KEPT = {
  id: "kept-shot",
  episodeId: "e2",
  index: 1,
  description: "第二集的旧镜头：周野翻开卷宗",
  duration: 6,
  status: "draft",
};
// Episode 3's second shot is too long for the video model: its card offers 重拆本镜.
const RAIN = [6, 70, 6].map((duration, i) => ({
  id: `rain-${i + 1}`,
  episodeId: "e3",
  index: i + 1,
  description: `雨夜第${i + 1}镜`,
  duration,
  status: "draft",
}));
const STUDIO = {
  projectConfig: { aspectRatio: "16:9", episodeDuration: 60 },
  episodes: [
    { id: "e1", index: 1, title: "归来", synopsis: "她回来了", script: SCRIPT, status: "done" },
    { id: "e2", index: 2, title: "旧案", synopsis: "旧案重启", script: "【场景 1】警局 夜\n周野翻着旧卷宗。", status: "done" },
    { id: "e3", index: 3, title: "雨夜", synopsis: "雨夜追踪", script: "【场景 1】巷口 夜\n林夏追进雨里。", status: "done" },
  ],
  assets: { characters: [{ id: "lin", name: "林夏" }, { id: "zhou", name: "周野" }] },
  shots: [KEPT, ...RAIN],
  stepDone: { creative: true, outline: true, script: true, assets: true, storyboard: true },
};

const readJson = (file) => {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return null;
  }
};

// A copy of the project (its records keep their ids, as a copied project's do), listed beside it.
const COPY = "p-landing-copy";
const COPY_NAME = "旧城来信 副本";
const RECENT_TWO = `localStorage.setItem("qelvanto:recentProjects", JSON.stringify({
  lastActiveId: args[0], items: args[1] }));`;

describe("studio work that lands where it was asked for, in the real program", () => {
  let studio;
  let dir;
  let copyDir;
  const storedStudio = () => readJson(join(dir, "project.json"))?.studio ?? null;
  const copyStudio = () => readJson(join(copyDir, "project.json"))?.studio ?? null;
  const requests = (feature) =>
    studio.maker.state.studio.requests.filter((r) => r.route === "call" && r.body.feature === feature).length;
  const hasButton = (text) =>
    studio.inPage(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === args[0]);",
      text,
    );
  const pickEpisode = (title) =>
    studio.until(
      `const li = [...document.querySelectorAll(".studio-ep")].find((e) => e.textContent.includes(args[0]));
       if (li) li.click();
       return !!li && li.classList.contains("on");`,
      `episode ${title}`,
      title,
    );

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    studio = await startStudioSession({
      beforeReload: async (session, desktop) => {
        dir = join(desktop.home, "Kelbo", NAME);
        copyDir = join(desktop.home, "Kelbo", COPY_NAME);
        const items = [];
        for (const [id, name, at, canvasId] of [
          [PROJECT, NAME, dir, CANVAS],
          [COPY, COPY_NAME, copyDir, `${CANVAS}-copy`],
        ]) {
          writeProjectFolder(at, { projectId: id, name, canvasId });
          const project = readJson(join(at, "project.json"));
          writeFileSync(join(at, "project.json"), JSON.stringify({ ...project, studio: STUDIO }, null, 2));
          items.push({ id, name, dir: at, updatedAt: Date.now() });
        }
        await session.run(RECENT_TWO, PROJECT, items);
      },
    });
  });
  after(() => studio?.stop());

  it("a split started on episode 1 previews there only when the user picks episode 2 while it runs", async () => {
    const { session, maker } = studio;
    // The picture stage answers late, so that the user is on episode 2 when the split ends.
    maker.state.studio.shotFaults = { storyboard_s2: [{ delay: 2500 }] };
    await clickWhenThere(session, `.project-card[data-project-id="${PROJECT}"]`);
    await studio.until(
      `const view = [...document.querySelectorAll('.tb-view')].find((v) => v.textContent.includes('故事'));
       if (view && !view.classList.contains('on')) view.click();
       return !!document.querySelector(".studio-step[data-tab='storyboard']");`,
      "the studio",
    );
    await clickWhenThere(session, ".studio-step[data-tab='storyboard']");
    await pickEpisode("归来");
    await studio.clickText("button", "从剧本生成分镜 →");
    await waitFor(() => requests("storyboard_s2") === 1, "the picture stage asked");
    await pickEpisode("旧案");
    await waitFor(() => requests("storyboard_s3") === 1, "the camera stage asked");
    // Episode 1's page shows the preview once the split has ended.
    await pickEpisode("归来");
    await studio.until(
      "return /AI 拆分出 \\d+ 个镜头，确认无误后应用/.test(document.body.textContent)",
      "the preview on episode 1",
    );
    // Episode 2's page shows its own shot and nothing to apply.
    await pickEpisode("旧案");
    await studio.until("return document.body.textContent.includes(args[0])", "episode 2's shot", KEPT.description);
    assert.equal(await hasButton("应用分镜"), false);
    await studio.desktop.screenshot(join(SHOTS, "studio-landing-episode2.png"));
    await pickEpisode("归来");
    await studio.clickText("button", "应用分镜");
    const saved = await waitFor(
      () => (storedStudio()?.shots ?? []).some((s) => s.episodeId === "e1") && storedStudio(),
      "episode 1's shots on disk",
    );
    const second = saved.shots.filter((s) => s.episodeId === "e2");
    assert.equal(second.length, 1);
    assert.equal(second[0].id, KEPT.id);
    assert.equal(second[0].description, KEPT.description);
    await studio.desktop.screenshot(join(SHOTS, "studio-landing-applied.png"));
  });

  it("a shot re-split in one project lands in its folder when the user opens a copy of it meanwhile", async () => {
    const { session, maker } = studio;
    // The re-split answers late, long after the user has opened the copy.
    maker.state.studio.shotFaults = { storyboard: [{ delay: 10000 }] };
    const asked = requests("storyboard");
    await pickEpisode("雨夜");
    await studio.until(
      `const card = document.querySelector('.sb-card[data-shot="S02"]');
       const button = card && [...card.querySelectorAll("button")].find((b) => b.textContent.trim() === "重拆本镜" && !b.disabled);
       if (button) button.click();
       return !!button;`,
      "S02's 重拆本镜",
    );
    await waitFor(() => requests("storyboard") === asked + 1, "the re-split asked");
    await clickWhenThere(session, ".tb-back");
    await clickWhenThere(session, `.project-card[data-project-id="${COPY}"]`);
    await studio.until("return !document.querySelector('.project-card')", "the copy open");
    const saved = await waitFor(() => {
      const rain = (storedStudio()?.shots ?? []).filter((s) => s.episodeId === "e3");
      return rain.length === 4 && rain;
    }, "episode 3's re-split in the asking project's folder");
    assert.deepEqual(
      saved.sort((a, b) => a.index - b.index).map((s) => s.description),
      ["雨夜第1镜", "雨夜第2镜（上）", "雨夜第2镜（下）", "雨夜第3镜"],
    );
    await studio.desktop.screenshot(join(SHOTS, "studio-landing-resplit.png"));
    // The copy on screen keeps its own three shots, in its folder too once it is written.
    const copyRain = () => (copyStudio()?.shots ?? []).filter((s) => s.episodeId === "e3");
    assert.deepEqual(copyRain().map((s) => s.id), RAIN.map((s) => s.id));
  });
});

const angleBundle = () =>
  pageBundle(
    `export { useAppStore } from "${web("canvas/model/appStore")}";
     export { makeProject } from "${web("canvas/model/records")}";
     export { saveProjectToDir } from "${web("canvas/storage/projectStore")}";
     export { applyBundle, DEFAULT_BUNDLE } from "${web("ai/catalogue/configLoader")}";
     export { installRun } from "${web("ai/run/install")}";
     export { normalizeStudio } from "${web("studio/model/studioRecord")}";
     export { generateSceneAngle } from "${web("studio/assets/assetGeneration")}";`,
    "KelboAngle",
  );

// Project A asks for a scene angle; while its prompt is assembled at the maker's server the user
// opens project B. Both projects are then saved into their folders (args[1], args[2]).
const ANGLE = `const K = new Function(args[0] + "; return KelboAngle;")();
  const [dirA, dirB, base] = args.slice(1);
  window.__KELBO_BACKEND_BASE__ = base;
  K.installRun();
  K.applyBundle({ ...K.DEFAULT_BUNDLE, registry: { ...K.DEFAULT_BUNDLE.registry,
    providers: [{ id: "volc", name: "火山引擎", mediaTypes: ["image"] }],
    models: [{ id: "seedream-asset", provider: "volc", mediaType: "image", alias: "资产出图" }] } });
  const st = () => K.useAppStore.getState();
  const a = K.makeProject("甲项目");
  a.studio = K.normalizeStudio({
    projectConfig: { imageModelId: "seedream-asset" },
    assets: { scenes: [{ id: "sc1", name: "天台", description: "雨夜的天台",
      angles: [{ id: "g1", name: "俯视", description: "从楼顶往下看" }] }] },
  });
  const b = K.makeProject("乙项目");
  K.useAppStore.setState({ projects: [a, b], activeProjectId: a.id, view: "canvas",
    projectDirs: { [a.id]: dirA, [b.id]: dirB } });
  const scene = st().getActiveProject().studio.assets.scenes[0];
  const started = K.generateSceneAngle({ asset: scene, angle: scene.angles[0] });
  st().openProject(b.id);
  const result = await started;
  const of = (id) => st().projects.find((p) => p.id === id);
  const angleOf = () => K.normalizeStudio(of(a.id).studio, { keepRuns: true }).assets.scenes[0].angles[0];
  const until = Date.now() + 30000;
  while (angleOf().status === "generating" && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  await K.saveProjectToDir(of(a.id), dirA);
  await K.saveProjectToDir(of(b.id), dirB);
  return { a: a.id, b: b.id, active: st().activeProjectId, canvasA: of(a.id).activeCanvasId,
    canvasB: of(b.id).activeCanvasId, result, angle: angleOf() };`;

describe("a scene angle asked for in one project, in the real program", () => {
  let studio;
  after(() => studio?.stop());

  it("lands on the asking project's canvas only when the user opened another meanwhile", async () => {
    studio = await startStudioSession();
    const { session, maker, desktop } = studio;
    // The maker's step prompt answers late: the other project is open by then.
    maker.state.studio.scripts = { assets_scene: [{ text: "雨夜天台俯视图", delay: 1000 }] };
    const dirA = join(desktop.home, "Kelbo", "甲项目");
    const dirB = join(desktop.home, "Kelbo", "乙项目");
    mkdirSync(dirA, { recursive: true });
    mkdirSync(dirB, { recursive: true });
    const made = await session.run(ANGLE, await angleBundle(), dirA, dirB, maker.base);
    assert.equal(made.active, made.b);
    assert.ok(made.result, "the angle's chain was made");
    const canvasA = readJson(canvasFile(dirA, made.canvasA));
    const canvasB = readJson(canvasFile(dirB, made.canvasB));
    const node = canvasA.nodes.find((n) => n.id === made.result.ids.image);
    assert.equal(node?.title, "天台·俯视");
    assert.equal(node?.prompt, "雨夜天台俯视图");
    assert.deepEqual(canvasB.nodes, []);
    assert.equal(made.angle.chainGroupId, made.result.groupId);
    const storedA = readJson(join(dirA, "project.json"));
    assert.equal(storedA.studio.assets.scenes[0].angles[0].chainGroupId, made.result.groupId);
  });
});
