// The story steps in the real program against the fake maker: a script pasted into the
// workbench's idea box goes through the wizard, the outline, the episode plan and one final
// script; after a restart project.json still holds them, the canvas file holds their mirror
// nodes, and the reopened studio shows the final script.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, typeInto, waitFor } from "./harness.mjs";
import { canvasFile } from "./projectFolder.mjs";
import { startStudioSession } from "./studioSession.mjs";

// Over 200 characters: the idea box takes it as a pasted script. One line, since the driver
// types it key by key and an Enter sends the box.
const PASTED = "雨很大，林夏撑伞走过旧城街口，她说：我回来了。周野在警局翻着十年前的旧卷宗。".repeat(6);

const readJson = (file) => {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return null;
  }
};

describe("the story steps in the real program", () => {
  let studio;
  let project;
  const stored = () => readJson(join(project.dir, "project.json"));

  before(async () => {
    studio = await startStudioSession();
  });
  after(() => studio?.stop());

  it("a pasted script goes through the outline, the plan and one final script", async () => {
    assert.ok(PASTED.length >= 200);
    const { session } = studio;
    await studio.until("return !!document.querySelector('.workbench')", "the workbench");
    await typeInto(session, ".workbench textarea", PASTED);
    await typeInto(session, ".workbench textarea", "\uE007");
    await studio.until("return !!document.querySelector(\".studio-step.active[data-tab='creative']\")", "the 创意 tab");
    project = await studio.until(
      `const list = JSON.parse(localStorage.getItem("qelvanto:recentProjects") || "null");
       return list?.items?.find((p) => p.id === list.lastActiveId) ?? null;`,
      "the new project in the recent list",
    );
    await waitFor(() => stored()?.studio?.pendingSource?.type === "paste", "the pasted source on disk");

    // A full text needs no proposals: straight to the last step and on to the outline.
    await studio.clickText(".wiz-step", "5画面风格");
    await studio.clickText(".wiz-foot button", "开始创作 →");
    await studio.until("return !!document.querySelector(\".studio-step.active[data-tab='outline']\")", "the 大纲 tab");
    await waitFor(() => stored()?.studio?.outline?.text, "the outline on disk");
    await studio.clickText(".studio-btn", "确认大纲 → 去分集");
    await studio.until("return document.querySelectorAll('.story-planner .story-episode').length === 1", "the plan");
    await studio.clickText(".studio-btn", "下一步 → 写剧本");
    await studio.until("return !!document.querySelector(\".studio-step.active[data-tab='script']\")", "the 剧本 tab");
    await studio.until("return !!document.querySelector('.story-script-text')?.value.includes('场景')", "the script");
    await studio.clickText(".wiz-foot button", "确认定稿");
    await studio.until("return !!document.querySelector('.wiz-foot')?.textContent.includes('本集已定稿')", "final");
    await waitFor(() => stored()?.studio?.episodes?.[0]?.status === "done", "the final script on disk");
  });

  it("after a restart project.json holds them and the canvas file their mirror nodes", async () => {
    const before = stored().studio;
    await studio.restart();
    const { studio: record, activeCanvasId } = stored();
    assert.equal(record.pendingSource.type, "paste");
    assert.equal(record.pendingSource.text, PASTED);
    assert.ok(record.outline.text.length > 0);
    assert.equal(record.episodes.length, 1);
    assert.equal(record.episodes[0].status, "done");
    assert.match(record.episodes[0].script, /场景/);
    assert.deepEqual(record, before);

    // The outline, episodes and script mirror pairs, each an input and an output node, linked.
    const episodeId = record.episodes[0].id;
    const pairs = [record.pipelineNodes.outline, record.pipelineNodes.episodes, record.pipelineNodes.script?.[episodeId]];
    assert.ok(pairs.every((p) => p?.inputId && p?.outputId), JSON.stringify(record.pipelineNodes));
    const canvas = readJson(canvasFile(project.dir, activeCanvasId));
    const byId = new Map(canvas.nodes.map((n) => [n.id, n]));
    const linked = (from, to) => canvas.edges.some((e) => e.source === from && e.target === to);
    for (const [i, pair] of pairs.entries()) {
      assert.ok(byId.has(pair.inputId) && byId.has(pair.outputId));
      assert.ok(linked(pair.inputId, pair.outputId));
      if (i > 0) assert.ok(linked(pairs[i - 1].outputId, pair.inputId), `pair ${i} follows the one before`);
    }
    assert.equal(byId.get(pairs[0].outputId).params.text, record.outline.text);
    assert.equal(byId.get(pairs[2].outputId).params.text, record.episodes[0].script);

    // The program reads them back: the reopened studio shows the final script.
    await clickWhenThere(studio.session, `.project-card[data-project-id="${project.id}"]`);
    await studio.until("return !!document.querySelector('.editor-main')", "the project open");
    await studio.until(
      "const v = document.querySelector('.tb-view:not(.on)'); if (v && v.textContent.includes('故事')) v.click(); return !!document.querySelector('.studio-page');",
      "its studio",
    );
    await clickWhenThere(studio.session, ".studio-step[data-tab='script']");
    // The open episode is the page's own, not stored: the user picks it in the list.
    await clickWhenThere(studio.session, ".studio-ep-list .studio-ep-title");
    await studio.until("return !!document.querySelector('.wiz-foot')?.textContent.includes('本集已定稿')", "the final script shown");
    assert.equal(await studio.inPage("return document.querySelector('.story-script-text').value"), record.episodes[0].script);
  });
});
