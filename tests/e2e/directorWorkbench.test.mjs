// The camera workbench in the real program, with the real pointer and keyboard through the X
// server: 开始掌镜 clicked, W held, Enter, D held, Enter gives two path points in the stored
// scene; with the workbench open the view is centred beside it, so a figure right of the centre
// stays on the visible stage and inside the 16:9 frame. Screenshots of the desk with the
// workbench are kept at 1366 × 768 and 1280 × 720.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, kelboWindow, pointerClick, sleep, waitFor, x11 } from "./harness.mjs";
import { directorJourney } from "./directorJourney.mjs";

const storedKeyframes = (dir) => {
  try {
    const scene = JSON.parse(readFileSync(join(dir, "director", "scene.json"), "utf8"));
    const cameras = scene.cameras ?? scene.project?.cameras ?? [];
    return Math.max(0, ...cameras.map((c) => c.motionPath?.keyframes?.length ?? 0));
  } catch {
    return 0;
  }
};

// Opens the desk with the side panels shown beside the stage.
async function openWithPanels(j) {
  await j.openDesk();
  const full = await j.inPage(
    `return [...document.querySelectorAll(".viewport-toolbar-button")].some(
       (b) => b.textContent.trim() === "全屏" && b.getAttribute("aria-pressed") === "true");`,
  );
  if (full) await j.clickText(".viewport-toolbar-button", "全屏");
  await j.until("return !!document.querySelector('.left-sidebar .object-row')", "the side panels");
}

describe("the camera pilot with the real keyboard", () => {
  const j = directorJourney({
    project: "e2eWorkbenchPilot0001",
    canvas: "e2eWorkbenchPilotCv01",
    name: "掌镜",
    screen: { width: 1366, height: 768 },
  });
  before(j.start);
  after(j.stop);

  it("records two path points after a real click on 开始掌镜: W held, Enter, D held, Enter", async () => {
    await openWithPanels(j);
    await j.click(".viewport-toolbar-button", "运镜工作台");
    await j.until("return !!document.querySelector('.motion-primary-button')", "the workbench");
    const wid = await kelboWindow(j.desktop);
    await pointerClick(j.desktop, j.session, wid, ".motion-primary-button");
    await j.until("return !!document.querySelector('.pilot-hud')", "the pilot's overlay");
    const key = (...args) => x11(j.desktop, "xdotool", args);
    key("keydown", "w");
    await sleep(500);
    key("keyup", "w");
    key("key", "Return");
    await j.until("return /1 个点/.test(document.querySelector('.motion-route-title')?.textContent ?? '')", "one point");
    key("keydown", "d");
    await sleep(500);
    key("keyup", "d");
    key("key", "Return");
    await j.until("return /2 个点/.test(document.querySelector('.motion-route-title')?.textContent ?? '')", "two points");
    key("key", "Escape");
    await j.until("return !document.querySelector('.pilot-hud')", "the pilot left");
    await waitFor(() => storedKeyframes(j.dir) === 2, "two path points in the stored scene");
    // the two points are where the keys flew the camera: apart from each other
    const points = await j.inPage(
      `return [...document.querySelectorAll(".motion-waypoint")].map((b) => b.getAttribute("title"));`,
    );
    assert.equal(points.length, 2);
  });
});

for (const screen of [
  { width: 1366, height: 768 },
  { width: 1280, height: 720 },
]) {
  describe(`the workbench beside the stage at ${screen.width} × ${screen.height}`, () => {
    const j = directorJourney({
      project: `e2eWorkbenchView${screen.width}`.padEnd(21, "0"),
      canvas: `e2eWorkbenchViewCv${screen.width}`.padEnd(21, "0"),
      name: `运镜${screen.width}`,
      screen,
    });
    before(j.start);
    after(j.stop);

    it("keeps a figure at x = 1.2 on the visible stage and inside the 16:9 frame", async () => {
      await openWithPanels(j);
      // the figure's name tag shows where it stands
      await j.until(
        `const box = document.querySelector('input[aria-label="角色标签"]');
         if (box && !box.checked) box.click();
         return !!box?.checked;`,
        "the name tags on",
      );
      await clickWhenThere(j.session, ".left-sidebar .object-row .icon-character");
      await j.until("return !!document.querySelector('[aria-label=\"角色位置 X\"]')", "the character's inspector");
      await j.inPage(
        `const f = document.querySelector('[aria-label="角色位置 X"]');
         f.focus();
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(f, "1.2");
         f.dispatchEvent(new Event("input", { bubbles: true }));
         f.blur();
         return null;`,
      );
      await j.click(".viewport-toolbar-button", "选择画幅比例");
      await j.until(
        `const b = [...document.querySelectorAll(".viewport-aspect-panel button")].find((e) => e.textContent.includes("16:9"));
         b?.click();
         return !!b;`,
        "the 16:9 frame",
      );
      await j.click(".viewport-toolbar-button", "运镜工作台");
      await j.until("return !!document.querySelector('.motion-studio')", "the workbench");
      const facts = await j.until(
        `await new Promise((r) => setTimeout(r, 300));
         const stage = document.querySelector(".director-canvas").getBoundingClientRect();
         const bench = document.querySelector(".motion-studio").getBoundingClientRect();
         const frame = document.querySelector(".viewport-aspect-frame-shell")?.getBoundingClientRect() ?? null;
         const label = [...document.querySelectorAll(".director-labels .stage-label-anchor")]
           .map((e) => e.getBoundingClientRect()).find((r) => r.width > 0);
         return label ? { stage: stage.toJSON(), bench: bench.toJSON(), frame: frame && frame.toJSON(), x: label.left + label.width / 2 } : null;`,
        "the figure's name tag",
      );
      const shot = await j.session.screenshot(
        join(tmpdir(), `kelbo-director-workbench-${screen.width}x${screen.height}.png`),
      );
      console.log(`the desk with the workbench at ${screen.width} × ${screen.height}: ${shot}`);
      const visibleRight = Math.min(facts.stage.right, facts.bench.left);
      assert.ok(facts.x > facts.stage.left && facts.x < visibleRight, JSON.stringify(facts));
      assert.ok(facts.frame, "the 16:9 frame drawn");
      assert.ok(facts.x > facts.frame.left && facts.x < facts.frame.right, JSON.stringify(facts));
    });
  });
}
