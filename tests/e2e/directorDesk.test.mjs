// The director's desk in the real program: "导演台", a character, a capture from the drawn
// stage, "发送到画布" — an image node on the canvas and its file in the project folder; after a
// restart the scene comes back with its capture.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, startSession, waitFor } from "./harness.mjs";
import { directorJourney } from "./directorJourney.mjs";

const PROJECT = "e2eDeskProject0000001";
const CANVAS = "e2eDeskCanvas00000001";
const NAME = "导演项目";

describe("the director's desk in the real program", () => {
  const j = directorJourney({ project: PROJECT, canvas: CANVAS, name: NAME });
  const { inPage, until, clickText, openDesk } = j;

  before(j.start);
  after(j.stop);

  it("sends a capture of the stage to the canvas as an image node with its file", async () => {
    await openDesk();
    await clickText(".viewport-toolbar-button", "全屏");
    await clickText(".viewport-toolbar-button", "添加角色");
    await clickText(".viewport-add-menu [role='menuitem']", "男性素体");
    await clickText(".viewport-toolbar-button", "当前视角截图");
    await clickText(".camera-inspector .inspector-tabs button", "摄像机截图");
    await until("return !!document.querySelector('.camera-inspector .capture-card')", "the capture");
    await clickText(".camera-inspector .inspector-footer button", "发送到画布");
    const line = await until(
      "return document.querySelector('.camera-inspector [role=status]')?.textContent",
      "the send's line",
    );
    assert.match(line, /^已发送 1 张截图到画布「.+」$/);
    await clickWhenThere(j.session, ".director-back-btn");
    await until("return document.querySelectorAll('.react-flow__node').length === 1", "the node");
    const images = join(j.dir, "assets", CANVAS, "images");
    await waitFor(() => existsSync(images) && readdirSync(images).some((f) => f.endsWith(".png")), "the file");
    const png = readdirSync(images).find((f) => f.endsWith(".png"));
    assert.deepEqual([...readFileSync(join(images, png)).subarray(1, 4)], [0x50, 0x4e, 0x47]);
  });

  it("reopens the scene with its capture after a restart", async () => {
    await waitFor(() => existsSync(join(j.dir, "director", "scene.json")), "the scene file");
    await j.session.end();
    j.session = await startSession(j.desktop);
    await openDesk();
    await clickText(".viewport-toolbar-button", "全屏");
    // The camera of the capture is in the list; its inspector shows the stored capture.
    await clickWhenThere(j.session, ".left-sidebar .object-row .icon-camera");
    await clickText(".camera-inspector .inspector-tabs button", "摄像机截图");
    await until("return !!document.querySelector('.camera-inspector .capture-card img')", "the capture");
  });
});

// The desk laid out on a large and on a small screen, with the camera workbench and its monitor
// open: every toolbar button can be reached, none under the monitor window.
for (const screen of [
  { width: 1920, height: 1080 },
  { width: 1366, height: 768 },
]) {
  describe(`the director's desk at ${screen.width} × ${screen.height}`, () => {
    const j = directorJourney({
      project: `e2eDeskLayout${screen.width}`.padEnd(21, "0"),
      canvas: `e2eDeskLayoutCv${screen.width}`.padEnd(21, "0"),
      name: `导演台布局${screen.width}`,
      screen,
    });
    before(j.start);
    after(j.stop);

    it("keeps the toolbar clear of the workbench's monitor", async () => {
      await j.openDesk();
      await j.click(".viewport-toolbar-button", "运镜工作台");
      await j.click(".motion-studio button", "添加当前视角为轨迹点");
      await j.click(".motion-studio button", "添加当前视角为轨迹点");
      await j.until("return !!document.querySelector('.motion-monitor canvas')", "the monitor");
      const covered = await j.inPage(
        `await new Promise((r) => setTimeout(r, 500));
         return [...document.querySelectorAll(".viewport-toolbar .viewport-toolbar-button")]
           .filter((b) => {
             const r = b.getBoundingClientRect();
             const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
             return r.width === 0 || r.bottom > innerHeight || r.right > innerWidth || !b.contains(at);
           })
           .map((b) => b.getAttribute("aria-label") || b.textContent);`,
      );
      const shot = await j.session.screenshot(join(tmpdir(), `kelbo-director-desk-${screen.width}x${screen.height}.png`));
      console.log(`the desk at ${screen.width} × ${screen.height}: ${shot}`);
      assert.deepEqual(covered, []);
    });

    it("puts a pose slider's number box on the slider's row", async () => {
      await j.click(".viewport-toolbar-button", "运镜工作台");
      await j.until("return !document.querySelector('.motion-studio')", "the workbench closed");
      // the side panels show (the desk may start with the stage alone, "全屏" pressed)
      const full = await j.inPage(
        `return [...document.querySelectorAll(".viewport-toolbar-button")].some(
           (b) => b.textContent.trim() === "全屏" && b.getAttribute("aria-pressed") === "true");`,
      );
      if (full) await j.clickText(".viewport-toolbar-button", "全屏");
      await clickWhenThere(j.session, ".left-sidebar .object-row .icon-character");
      await j.click(".character-inspector .inspector-tabs button", "姿势");
      const rows = await j.until(
        `const fields = [...document.querySelectorAll(".character-inspector .range-field")];
         const shown = fields.filter((f) => f.getBoundingClientRect().width > 0);
         return shown.length > 0 && shown.length === fields.length && shown.map((f) => {
           const [range, box] = [f.querySelector("input[type=range]"), f.querySelector("input[type=number]")];
           const a = range.getBoundingClientRect(), b = box.getBoundingClientRect();
           return a.width > 20 && Math.abs(a.top + a.height / 2 - (b.top + b.height / 2)) < 8 && b.left >= a.right - 1;
         });`,
        "the pose sliders",
      );
      const shot = await j.session.screenshot(join(tmpdir(), `kelbo-director-pose-${screen.width}x${screen.height}.png`));
      console.log(`the pose sliders at ${screen.width} × ${screen.height}: ${shot}`);
      assert.ok(rows.every(Boolean), `slider rows: ${rows}`);
    });
  });
}
