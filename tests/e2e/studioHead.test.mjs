// The studio's head in the real program's window on a laptop's screen (1366 × 768 and
// 1280 × 720), with the task panel open: across the six steps of a story under way, no step name
// or head button breaks inside itself and none lies under another element or off the window.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, writeProjectFolder } from "./projectFolder.mjs";

const STEPS = ["creative", "outline", "script", "assets", "storyboard", "film"];

// A story with an outline and two written episodes: every step's head shows its buttons.
const STUDIO = {
  outline: { text: "雨夜，陌生人来到小镇。", logline: "陌生人", synopsis: "雨夜来客", characters: [] },
  episodes: [1, 2].map((index) => ({
    id: `ep${index}`,
    index,
    title: `第 ${index} 集`,
    synopsis: "雨夜来客",
    script: "林夏：我回来了。\n周野：十年了。",
    status: "done",
  })),
};

// What is wrong with the head's controls as laid out: a line per fault.
const HEAD_FAULTS = `
  const faults = [];
  for (const el of document.querySelectorAll(".studio-stepper button")) {
    const r = el.getBoundingClientRect();
    if (r.width === 0) continue;
    const row = el.closest(".studio-steps")?.getBoundingClientRect();
    if (row && (r.left < row.left - 1 || r.right > row.right + 1)) continue; // scrolled out of its row
    const label = el.textContent.trim();
    if (r.right > innerWidth + 1 || r.bottom > innerHeight + 1) faults.push("off the window: " + label);
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (at && !el.contains(at)) faults.push("covered: " + label);
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      if (new Set([...range.getClientRects()].map((q) => Math.round(q.top))).size > 1)
        faults.push("wraps: " + n.textContent.trim());
    }
  }
  return faults;`;

for (const screen of [
  { width: 1366, height: 768 },
  { width: 1280, height: 720 },
]) {
  describe(`the studio's head at ${screen.width} × ${screen.height} in the real program`, () => {
    const project = `e2eStudioHead${screen.width}`.padEnd(21, "0");
    const canvas = `e2eStudioHeadCv${screen.width}`.padEnd(21, "0");
    const name = `工作室布局${screen.width}`;
    let desktop;
    let session;
    const inPage = (body, ...args) => session.run(body, ...args);
    const until = (body, what, ...args) => waitFor(() => inPage(body, ...args).catch(() => false), what, 120000);

    before(async () => {
      desktop = await startDesktop(screen);
      session = await startSession(desktop);
      const dir = join(desktop.home, "Kelbo", name);
      writeProjectFolder(dir, { projectId: project, name, canvasId: canvas });
      const file = join(dir, "project.json");
      writeFileSync(file, JSON.stringify({ ...JSON.parse(readFileSync(file, "utf8")), studio: STUDIO }, null, 2));
      await inPage(RECENT_PROJECT_SCRIPT, project, name, dir, 2000);
      await session.reload();
    });
    after(async () => {
      await session?.end();
      await desktop?.stop();
    });

    it("keeps every step name and head button whole and in sight", async () => {
      await clickWhenThere(session, `.project-card[data-project-id="${project}"]`);
      await until(
        `const b = [...document.querySelectorAll(".tb-switch button")].find((e) => e.textContent.trim() === "故事");
         if (b) b.click();
         return !!document.querySelector(".studio-page .studio-step");`,
        "the studio",
      );
      const found = [];
      for (const step of STEPS) {
        await clickWhenThere(session, `.studio-step[data-tab='${step}']`);
        await until(`return !!document.querySelector(".studio-step.active[data-tab='${step}']")`, step);
        // the task panel open beside the page (every step but the first has one)
        if (step !== "creative")
          await until(
            `const folded = document.querySelector(".studio-panel.folded");
             if (folded) folded.click();
             return !!document.querySelector(".studio-panel:not(.folded)");`,
            "the task panel",
          );
        await inPage("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
        for (const f of await inPage(HEAD_FAULTS)) found.push(`${step}: ${f}`);
        if (step === "outline") {
          const shot = await session.screenshot(join(tmpdir(), `kelbo-studio-head-${screen.width}x${screen.height}.png`));
          console.log(`the studio's head at ${screen.width} × ${screen.height}: ${shot}`);
        }
      }
      assert.deepEqual(found, []);
    });
  });
}
