// The director's stage in the real program: "导演台" opens the desk over a project, and the
// stage draws in the web view (WebGL in software under Xvfb) with the default character's
// figure where it stands, in the middle of the view. "?benchmark=light" runs the measuring
// harness there on its own stage and publishes its report.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { join } from "./harness.mjs";
import { directorJourney } from "./directorJourney.mjs";

const PROJECT = "e2eStageProject000001";
const CANVAS = "e2eStageCanvas0000001";
const NAME = "片场项目";

/** The colour of one pixel of a PNG, through ImageMagick. */
function pixel(file, x, y) {
  const r = spawnSync(
    "convert",
    [file, "-crop", `1x1+${Math.round(x)}+${Math.round(y)}`, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
    { encoding: "utf8" },
  );
  return r.stdout.trim().split(",").map(Number);
}

describe("the director's stage in the real program", () => {
  const j = directorJourney({ project: PROJECT, canvas: CANVAS, name: NAME });
  const { inPage, until } = j;
  const openDesk = () => j.openDesk({ stage: ".canvas-frame .director-canvas canvas", loaded: false });

  before(j.start);
  after(j.stop);

  it("shows the stage with the default figure where the character stands", async () => {
    await openDesk();
    // the figure is drawn once the built-in mannequin's absence has been found out
    await until("return !document.querySelector('.director-viewport-notice')", "the viewport loaded");
    const rect = await inPage(
      `await new Promise((r) => setTimeout(r, 1500));
       const r = document.querySelector('.director-canvas canvas').getBoundingClientRect();
       return { x: r.x, y: r.y, w: r.width, h: r.height, dpr: devicePixelRatio };`,
    );
    const shot = await j.session.screenshot(join(tmpdir(), `kelbo-e2e-director-stage-${process.pid}.png`));
    // the default view looks at the character's middle from in front: the centre of the canvas
    // shows the figure's blue, the top the background
    const at = (fx, fy) => pixel(shot, (rect.x + rect.w * fx) * rect.dpr, (rect.y + rect.h * fy) * rect.dpr);
    const centre = at(0.5, 0.5);
    assert.ok(centre[2] > centre[0] + 60 && centre[2] > 150, `figure colour at the centre: ${centre}`);
    const sky = at(0.5, 0.05);
    assert.ok(Math.max(...sky) < 60, `background above: ${sky}`);
  });

  it("completes ?benchmark=light in the real window", async () => {
    await j.session.reload("history.replaceState(null, '', location.pathname + '?benchmark=light')");
    await openDesk();
    assert.equal(await inPage("return document.querySelector('.canvas-frame').dataset.benchmarkMode"), "light");
    const report = await until(
      `const c = document.querySelector('.director-canvas canvas');
       return c?.dataset.benchmarkStatus === "complete" && JSON.parse(c.dataset.benchmarkReport);`,
      "the benchmark's report",
    );
    assert.equal(report.mode, "light");
    assert.deepEqual(report.scene, { characters: 2, props: 5, monitorEnabled: false, panoramaEnabled: false });
    assert.ok(report.frameCount > 0);
    console.log(`director benchmark light in the real window: ${report.averageFps} fps, p95 ${report.p95FrameMs} ms, ${report.renderer.calls} draw calls`);
  });
});
