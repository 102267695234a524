// The desk tells of a scene file it cannot read, in the real program: a project whose
// "director/scene.json" a newer program saved opens on the desk with the notice, which names the
// kept copy and leaves the toolbar free; the file itself is not written over.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { join } from "./harness.mjs";
import { directorJourney } from "./directorJourney.mjs";

for (const screen of [
  { width: 1920, height: 1080 },
  { width: 1366, height: 768 },
]) {
  describe(`the desk's notice of an unreadable scene at ${screen.width} × ${screen.height}`, () => {
    const j = directorJourney({
      project: `e2eNotice${screen.width}`.padEnd(21, "0"),
      canvas: `e2eNoticeCv${screen.width}`.padEnd(21, "0"),
      name: `场景提示${screen.width}`,
      screen,
    });
    const scene = () => join(j.dir, "director", "scene.json");
    const newer = JSON.stringify({ version: 2, project: { version: 2, layers: [] }, savedAt: 1 });
    before(async () => {
      await j.start();
      mkdirSync(join(j.dir, "director"), { recursive: true });
      writeFileSync(scene(), newer);
    });
    after(j.stop);

    it("shows the notice with the kept copy's name, clear of the toolbar, and keeps the file", async () => {
      await j.openDesk();
      const text = await j.until(
        "return document.querySelector('.director-scene-notice')?.textContent",
        "the notice",
      );
      const kept = readdirSync(join(j.dir, "director")).filter((f) => f.startsWith("scene.unreadable-"));
      assert.equal(kept.length, 1);
      assert.ok(text.includes(`director/${kept[0]}`), text);
      assert.match(text, /无法读取（由更新版本的程序保存，版本 2）/);
      const covered = await j.inPage(
        `return [...document.querySelectorAll(".viewport-toolbar .viewport-toolbar-button")]
           .filter((b) => {
             const r = b.getBoundingClientRect();
             const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
             return r.width === 0 || !b.contains(at);
           })
           .map((b) => b.getAttribute("aria-label") || b.textContent);`,
      );
      const shot = await j.session.screenshot(
        join(tmpdir(), `kelbo-director-notice-${screen.width}x${screen.height}.png`),
      );
      console.log(`the desk's notice at ${screen.width} × ${screen.height}: ${shot}`);
      assert.deepEqual(covered, []);
      await j.clickText(".director-scene-notice button", "知道了");
      await j.until("return !document.querySelector('.director-scene-notice')", "the notice gone");
      assert.equal(readFileSync(scene(), "utf8"), newer);
      assert.equal(readFileSync(join(j.dir, "director", kept[0]), "utf8"), newer);
    });
  });
}
