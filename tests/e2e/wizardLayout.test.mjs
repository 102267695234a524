// The creative wizard on small screens in the real program: on every step, the style step with
// its 48 cards included, 上一步 and the step's main button stay inside the window where a click
// reaches them, at 1366 × 768 and at 1280 × 720. Screenshots of the style step are kept.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, writeProjectFolder } from "./projectFolder.mjs";

const IDEA = "雨夜里，一个女人回到旧城，寻找十年前失踪的弟弟。";

for (const screen of [
  { width: 1366, height: 768 },
  { width: 1280, height: 720 },
]) {
  describe(`the creative wizard at ${screen.width} × ${screen.height}`, () => {
    const project = `e2eWizardLayout${screen.width}`.padEnd(21, "0");
    let desktop;
    let session;

    before(async () => {
      desktop = await startDesktop(screen);
      session = await startSession(desktop);
      const name = `向导${screen.width}`;
      const dir = join(desktop.home, "Kelbo", name);
      writeProjectFolder(dir, { projectId: project, name, canvasId: `${project}Cv`.slice(0, 21) });
      const file = join(dir, "project.json");
      const studio = { creativeStep: 0, creativeDraft: IDEA, pendingSource: { type: "idea", text: IDEA } };
      writeFileSync(file, JSON.stringify({ ...JSON.parse(readFileSync(file, "utf8")), studio }, null, 2));
      await session.run(RECENT_PROJECT_SCRIPT, project, name, dir, 2000);
      await session.reload();
      await clickWhenThere(session, `.project-card[data-project-id="${project}"]`);
      await clickWhenThere(session, ".tb-view:not(.on)");
      await clickWhenThere(session, ".studio-step[data-tab='creative']");
      await waitFor(() => session.run("return !!document.querySelector('.wiz-foot')").catch(() => false), "the wizard");
    });
    after(async () => {
      await session?.end();
      await desktop?.stop();
    });

    it("keeps 上一步 and the main button on screen on every step", async () => {
      const steps = await session.run(`return [...document.querySelectorAll(".wiz-step")].map((b) => b.textContent.trim());`);
      assert.equal(steps.length, 5);
      for (let i = 0; i < steps.length; i++) {
        const seen = await waitFor(
          () =>
            session.run(
              `document.querySelectorAll(".wiz-step")[args[0]].click();
               await new Promise((r) => setTimeout(r, 300));
               if (!document.querySelectorAll(".wiz-step")[args[0]].classList.contains("on")) return null;
               return [...document.querySelectorAll(".wiz-foot button")].map((b) => {
                 const r = b.getBoundingClientRect();
                 const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                 return { text: b.textContent.trim(), bottom: r.bottom, inside: r.top >= 0 && r.bottom <= innerHeight && b.contains(hit) };
               });`,
              i,
            ),
          `step ${steps[i]}`,
        );
        assert.equal(seen.length, 2, JSON.stringify(seen));
        for (const b of seen) assert.ok(b.inside, `${steps[i]}: ${JSON.stringify(b)}`);
      }
      // the last step is the style step: its cards scroll inside the page, the buttons stay
      const cards = await session.run(`return document.querySelectorAll(".wiz-style").length;`);
      assert.ok(cards >= 48, `style cards: ${cards}`);
      const shot = await session.screenshot(join(tmpdir(), `kelbo-wizard-style-${screen.width}x${screen.height}.png`));
      console.log(`the wizard's style step at ${screen.width} × ${screen.height}: ${shot}`);
      const end = await session.run(
        `const body = document.querySelector(".wiz-body");
         body.scrollTop = body.scrollHeight;
         await new Promise((r) => setTimeout(r, 200));
         const r = document.querySelector(".wiz-foot .ui-btn-primary").getBoundingClientRect();
         return body.scrollTop > 0 && r.bottom <= innerHeight;`,
      );
      assert.ok(end, "the cards scroll and the buttons stay");
    });
  });
}
