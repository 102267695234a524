// The web view's compositing in the real program under Xvfb. The program asks the display for
// its GL renderer at start (Mesa's llvmpipe here: compositing stays off), and KELBO_COMPOSITING
// forces it either way; the log says which was taken and why. Under both the workbench reaches
// the screen, the project's canvas opens, a video plays on the screen, and the director's stage
// draws its figure; with compositing on, the canvas's pane gets a layer of its own while it is
// dragged, and so does each of the stage's name tags.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { directorJourney } from "./directorJourney.mjs";
import { clickWhenThere, distinctColours, join, launchForAutomation, startDesktop, startSession, waitFor } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eCompositeProject01";
const CANVAS = "e2eCompositeCanvas001";
const NAME = "合成项目";

/** The colour of one pixel of a PNG, through ImageMagick. */
function pixel(file, x, y) {
  const r = spawnSync(
    "convert",
    [file, "-crop", `1x1+${Math.round(x)}+${Math.round(y)}`, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
    { encoding: "utf8" },
  );
  return r.stdout.trim().split(",").map(Number);
}

const RUNS = [
  { forced: undefined, composite: false, log: /web view: compositing off: GL renderer "llvmpipe[^"]*" draws in software/ },
  { forced: "on", composite: true, log: /web view: compositing on: KELBO_COMPOSITING=on forces it/ },
  { forced: "off", composite: false, log: /web view: compositing off: KELBO_COMPOSITING=off forces it/ },
];

for (const run of RUNS) {
  describe(`compositing ${run.forced ? `forced ${run.forced}` : "chosen by the renderer"}`, () => {
    const j = directorJourney({ project: PROJECT, canvas: CANVAS, name: NAME });
    let program;
    const tag = `${process.pid}-${run.forced ?? "auto"}`;

    before(async () => {
      j.desktop = await startDesktop();
      if (run.forced) j.desktop.env.KELBO_COMPOSITING = run.forced;
      program = await launchForAutomation(j.desktop);
      j.session = await startSession(j.desktop, { target: program.target });
      j.dir = join(j.desktop.home, "Kelbo", NAME);
      writeProjectFolder(j.dir, { projectId: PROJECT, name: NAME, canvasId: CANVAS });
      await j.inPage(RECENT_PROJECT_SCRIPT, PROJECT, NAME, j.dir, 2000);
      await j.session.reload();
    });
    after(async () => {
      await j.session?.end();
      await program?.stop();
      await j.desktop?.stop();
    });

    it("logs the choice and its reason", () => {
      assert.match(program.output().stderr, run.log);
    });

    it("paints the workbench on the screen", async () => {
      await j.until(`return !!document.querySelector('.project-card[data-project-id="${PROJECT}"]')`, "the project card");
      // The display's own pixels, not the driver's snapshot: what the compositor (or WebKit's own
      // painting) put on the screen.
      const shot = await waitFor(() => {
        const file = j.desktop.screenshot(join(tmpdir(), `kelbo-e2e-compositing-${tag}.png`));
        return distinctColours(file) > 30 && file;
      }, "the workbench on the screen");
      assert.ok(shot);
    });

    it("opens the canvas, whose dragged pane has a layer of its own only with compositing", async () => {
      await clickWhenThere(j.session, `.project-card[data-project-id="${PROJECT}"]`);
      await j.until("return !!document.querySelector('.react-flow__pane .react-flow__viewport')", "the canvas");
      const hint = await j.inPage(
        `const pane = document.querySelector('.react-flow__pane');
         const viewport = pane.querySelector('.react-flow__viewport');
         const before = getComputedStyle(viewport).willChange;
         pane.classList.add('dragging');
         const during = getComputedStyle(viewport).willChange;
         pane.classList.remove('dragging');
         return { before, during };`,
      );
      assert.deepEqual(hint, { before: "auto", during: run.composite ? "transform" : "auto" });
      const shot = await j.session.screenshot(join(tmpdir(), `kelbo-e2e-compositing-canvas-${tag}.png`));
      assert.ok(distinctColours(shot) > 30, "the canvas page is drawn");
    });

    it("shows a playing video on the screen", async () => {
      const clip = join(j.desktop.home, "red.mp4");
      const made = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=red:s=320x240:d=3:r=25",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", clip]);
      assert.equal(made.status, 0, String(made.stderr));
      // Over the whole page, played past its start and held: the screen's centre is the video.
      await j.inPage(
        `const el = document.createElement('video');
         el.id = 'compositing-video';
         el.muted = true;
         el.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;object-fit:fill;z-index:100000';
         document.body.appendChild(el);
         const failed = new Promise((_, fail) => el.addEventListener('error', () => fail(new Error('media error'))));
         el.src = window.__KELBO_MEDIA_BASE__ + encodeURIComponent(args[0]);
         await Promise.race([failed, el.play()]);
         while (el.currentTime < 0.5) await Promise.race([failed, new Promise((ok) => setTimeout(ok, 50))]);
         el.pause();
         return true;`,
        clip,
      );
      const file = join(tmpdir(), `kelbo-e2e-compositing-video-${tag}.png`);
      let centre;
      await waitFor(() => {
        j.desktop.screenshot(file);
        centre = pixel(file, 960, 540);
        return centre[0] > 180 && centre[1] < 80 && centre[2] < 80;
      }, "the video's red on the screen").catch(() => {});
      await j.inPage("document.getElementById('compositing-video').remove(); return true;");
      assert.ok(centre[0] > 180 && centre[1] < 80 && centre[2] < 80, `the screen's centre: ${centre}`);
    });

    it("draws the director's stage with the default figure", async () => {
      await j.session.reload();
      await j.openDesk({ stage: ".canvas-frame .director-canvas canvas" });
      const rect = await j.inPage(
        `const r = document.querySelector('.director-canvas canvas').getBoundingClientRect();
         return { x: r.x, y: r.y, w: r.width, h: r.height, dpr: devicePixelRatio };`,
      );
      // The figure is drawn once the stage has found its mannequin missing: until then the
      // centre shows the background.
      const file = join(tmpdir(), `kelbo-e2e-compositing-stage-${tag}.png`);
      let centre, sky;
      await waitFor(async () => {
        const shot = await j.session.screenshot(file);
        const at = (fx, fy) => pixel(shot, (rect.x + rect.w * fx) * rect.dpr, (rect.y + rect.h * fy) * rect.dpr);
        centre = at(0.5, 0.5);
        sky = at(0.5, 0.05);
        return centre[2] > centre[0] + 60 && centre[2] > 150;
      }, "the figure at the stage's centre").catch(() => {});
      assert.ok(centre[2] > centre[0] + 60 && centre[2] > 150, `figure colour at the centre: ${centre}`);
      assert.ok(Math.max(...sky) < 60, `background above: ${sky}`);
      // The name tags the camera moves are layers of their own only with compositing.
      // The default scene shows none: one is put on the stage's label layer for the look.
      const nameTag = await j.inPage(
        `const tag = document.createElement('div');
         tag.className = 'stage-label-anchor';
         document.querySelector('.director-labels').appendChild(tag);
         const willChange = getComputedStyle(tag).willChange;
         tag.remove();
         return willChange;`,
      );
      assert.equal(nameTag, run.composite ? "transform" : "auto");
    });
  });
}
