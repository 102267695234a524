// A studio chain in the real program: the studio's mirror and a shot chain are laid out in the
// program's web view and the project is saved through its file system; after a restart the
// page finds the project, draws the nodes where the layout put them and keeps the mirror pairs.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { pageBundle, web } from "./pageBundle.mjs";
import { reopenAfterRestart } from "./projectFolder.mjs";

const NAME = "灯塔来信";

const chainBundle = () =>
  pageBundle(
    `export { useAppStore } from "${web("canvas/model/appStore")}";
     export { makeProject } from "${web("canvas/model/records")}";
     export { saveProjectToDir } from "${web("canvas/storage/projectStore")}";
     export { layoutRow, placeStudioChain, writePipelineNodes } from "${web("studio/gen/canvasChains")}";`,
    "KelboChain",
  );

// Lays out the outline mirror and a shot chain below it, and saves the project into args[1].
const LAY_OUT = `const K = new Function(args[0] + "; return KelboChain;")();
  const st = () => K.useAppStore.getState();
  const project = K.makeProject(args[2]);
  K.useAppStore.setState({ projects: [project], activeProjectId: project.id, view: "canvas" });
  const pair = K.writePipelineNodes({
    key: "outline", groupName: "大纲 · 第 1 步", inputTitle: "原文 / 想法", inputText: "灯塔下等了一整夜的人",
    outputTitle: "大纲 · 灯塔来信", outputText: "第一幕：信到了。",
  });
  const spot = K.placeStudioChain(st().getActiveCanvas(), st().getActiveProject().studio);
  const chain = st().insertChain({
    nodes: K.layoutRow(spot, [
      { key: "frame", type: "image", title: "S01 首帧" },
      { key: "video", type: "video", title: "S01 视频" },
      { key: "audio", type: "audio", title: "S01 台词" },
    ]),
    edges: [["frame", "video"], ["audio", "video"]],
    group: { kind: "normal", name: "S01 · 镜头" },
  });
  await K.saveProjectToDir(st().getActiveProject(), args[1]);
  return { id: project.id, pair, chain: chain.ids };`;

describe("a studio chain in the real program", () => {
  let desktop;
  let session;
  let bundle;

  before(async () => {
    bundle = await chainBundle();
    desktop = await startDesktop();
    session = await startSession(desktop);
    await session.waitForPage();
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("is saved, found again after a restart and drawn at the layout's positions", async () => {
    const dir = join(desktop.home, "Kelbo", NAME);
    // a save never makes the project folder itself (a folder gone is reported, not remade)
    mkdirSync(dir, { recursive: true });
    const made = await session.run(LAY_OUT, bundle, dir, NAME);
    const stored = JSON.parse(readFileSync(join(dir, "project.json"), "utf8"));
    assert.deepEqual(stored.studio.pipelineNodes, { outline: made.pair });
    assert.deepEqual(stored.studio.pipelineOrigin, { x: 60, y: 60 });

    session = await reopenAfterRestart(desktop, session, { id: made.id, name: NAME, dir });
    const ids = [made.pair.inputId, made.pair.outputId, made.chain.frame, made.chain.video, made.chain.audio];
    const drawn = await waitFor(
      () =>
        session
          .run(
            `const out = args[0].map((id) => {
               const el = document.querySelector('.react-flow__node[data-id="' + id + '"]');
               const m = el && /translate\\((-?[\\d.]+)px,\\s*(-?[\\d.]+)px\\)/.exec(el.style.transform);
               return m ? [Number(m[1]), Number(m[2])] : null;
             });
             return out.every(Boolean) ? out : null;`,
            ids,
          )
          .catch(() => null),
      "the chain's nodes on the canvas",
    );
    assert.deepEqual(drawn, [
      [60, 60],
      [360, 60],
      [60, 384],
      [302, 384],
      [544, 384],
    ]);
    const titles = await session.run(
      `return args[0].map((id) => document.querySelector('.react-flow__node[data-id="' + id + '"]').textContent.includes(args[1][id]));`,
      ids,
      { [made.pair.inputId]: "原文 / 想法", [made.pair.outputId]: "大纲 · 灯塔来信", [made.chain.frame]: "S01 首帧", [made.chain.video]: "S01 视频", [made.chain.audio]: "S01 台词" },
    );
    assert.deepEqual(titles, [true, true, true, true, true]);
    const again = JSON.parse(readFileSync(join(dir, "project.json"), "utf8"));
    assert.deepEqual(again.studio.pipelineNodes, { outline: made.pair });
  });
});
