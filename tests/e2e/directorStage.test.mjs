// The director's stage in the real program: "导演台" opens the desk over a project, and the
// stage draws in the web view (WebGL in software under Xvfb) with the default character's
// figure where it stands, in the middle of the view. "?benchmark=light" runs the measuring
// harness there on its own stage and publishes its report.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { join, kelboWindow, waitFor, windowGeometry, x11 } from "./harness.mjs";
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

  it("selects what a real click hits at the opening view: the figure, a prop, the sky", async () => {
    // the side panels show the inspector of what is selected
    const full = await inPage(
      `return [...document.querySelectorAll(".viewport-toolbar-button")].some(
         (b) => b.textContent.trim() === "全屏" && b.getAttribute("aria-pressed") === "true");`,
    );
    if (full) await j.clickText(".viewport-toolbar-button", "全屏");
    await j.clickText(".viewport-toolbar-button", "添加角色");
    await j.clickText(".viewport-add-menu [role='menuitem']", "几何模型");
    await j.clickText(".viewport-geometry-menu [role='menuitem']", "立方体");
    await until("return !!document.querySelector('.prop-inspector')", "the new cube's inspector");
    const wid = await kelboWindow(j.desktop);
    // Where a point of the stage is drawn from the opening view (eye 0, 1.55, 5.4 looking at
    // 0, 1.05, 0 with a vertical field of 50°), in the window's pixels.
    const drawnAt = async ([x, y, z]) => {
      const r = await inPage(
        `const r = document.querySelector('.director-canvas canvas').getBoundingClientRect();
         return { x: r.x, y: r.y, w: r.width, h: r.height };`,
      );
      const eye = [0, 1.55, 5.4];
      const f = [0, -0.5, -5.4];
      const fl = Math.hypot(...f);
      const fwd = f.map((v) => v / fl);
      const right = [1, 0, 0];
      const up = [0, -fwd[2], fwd[1]]; // right × forward
      const d = [x - eye[0], y - eye[1], z - eye[2]];
      const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
      const depth = dot(d, fwd);
      const t = Math.tan((50 * Math.PI) / 360);
      const ndcX = dot(d, right) / depth / (t * (r.w / r.h));
      const ndcY = dot(d, up) / depth / t;
      return [r.x + ((ndcX + 1) / 2) * r.w, r.y + ((1 - ndcY) / 2) * r.h];
    };
    const shown = () =>
      inPage(
        `return ["character-inspector", "prop-inspector", "camera-inspector", "scene-inspector"].find(
           (c) => document.querySelector("." + c));`,
      );
    const cases = [
      { what: "the figure", at: [0, 1.05, 0], inspector: "character-inspector" },
      // the first cube stands at the front left of the stage, 1.1 high
      { what: "the cube", at: [-1.725, 0.55, 1.15], inspector: "prop-inspector" },
      { what: "the sky", at: [0, 4.2, -6], inspector: "scene-inspector" },
      { what: "the figure again", at: [0, 1.3, 0], inspector: "character-inspector" },
    ];
    const seen = [];
    for (const c of cases) {
      const [px, py] = await drawnAt(c.at);
      const at = windowGeometry(j.desktop, wid);
      x11(j.desktop, "xdotool", ["mousemove", "--sync", String(Math.round(at.X + px)), String(Math.round(at.Y + py)), "click", "1"]);
      await waitFor(async () => (await shown()) === c.inspector, `${c.what}'s inspector`, 10000).catch(() => {});
      seen.push(`${c.what}: ${await shown()}`);
    }
    const shot = await j.session.screenshot(join(tmpdir(), `kelbo-e2e-director-clicks-${process.pid}.png`));
    console.log(`the stage after the clicks: ${shot}`);
    assert.deepEqual(
      seen,
      cases.map((c) => `${c.what}: ${c.inspector}`),
    );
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
