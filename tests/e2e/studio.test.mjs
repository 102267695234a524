// The studio in the real program: signed in against the fake maker's server with one text
// provider keyed, the workbench's idea box makes a project and opens its studio on 创意 with
// the server's flow; a project whose project.json holds junk studio data opens, shows its
// studio, and the next save writes the studio data back repaired.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, typeInto, waitFor } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, writeStudioProjectFolder } from "./projectFolder.mjs";
import { startStudioSession } from "./studioSession.mjs";

const PROJECT = "e2eStudioProject00001";
const CANVAS = "e2eStudioCanvas000001";
const NAME = "旧故事";

// Hand-edited studio data: null and wrong-typed elements, objects for texts, a "__proto__" key,
// statuses of runs that no longer exist.
const JUNK = JSON.parse(`{
  "projectConfig": { "aspectRatio": "1:1", "creative_type": "NARR" },
  "stepDone": "yes",
  "episodes": [null, { "id": "e1", "title": { "x": 1 }, "script": "【场景1】雨夜", "status": "done" }, 7],
  "shots": [null, { "id": "s1", "episodeId": "e1", "status": "generating", "utterances": [null, { "text": ["x"] }],
    "fields": { "camera": "推", "__proto__": "p" } }, { "id": "s2", "episodeId": "gone" }],
  "assets": { "characters": [null, { "id": "c1", "name": 5, "status": "generating" }] },
  "outline": { "logline": "复仇", "synopsis": "她回来了" }
}`);

describe("the studio in the real program", () => {
  let studio;
  let maker;
  let session;
  let dir;
  const inPage = (body, ...args) => studio.inPage(body, ...args);
  const until = (body, what, ...args) => studio.until(body, what, ...args);

  before(async () => {
    studio = await startStudioSession({
      beforeReload: async (session, desktop) => {
        dir = join(desktop.home, "Kelbo", NAME);
        writeStudioProjectFolder(dir, { projectId: PROJECT, name: NAME, canvasId: CANVAS }, JUNK);
        await session.run(RECENT_PROJECT_SCRIPT, PROJECT, NAME, dir, 2000);
      },
    });
    ({ maker, session } = studio);
  });
  after(() => studio?.stop());

  it("the idea box opens the new project's studio on 创意, with the server's flow", async () => {
    await until("return !!document.querySelector('.workbench')", "the workbench");
    await typeInto(session, ".workbench textarea", "灯塔下等了一整夜的人");
    // The driver's Enter key, as the user sends the idea.
    await typeInto(session, ".workbench textarea", "\uE007");
    await until("return !!document.querySelector('.editor-main > .studio-page')", "the studio");
    await until("return !!document.querySelector(\".studio-step.active[data-tab='creative']\")", "the 创意 tab");
    assert.equal(await inPage("return document.querySelector('.studio-step.active .studio-step-label').textContent"), "创意");
    await waitFor(() => maker.state.studio.requests.some((r) => r.route === "flow"), "the flow asked for");
    assert.equal(await inPage("return !!document.querySelector('.studio-offline')"), false);
  });

  it("a project with junk studio data opens, shows its studio and is written back repaired", async () => {
    await clickWhenThere(session, ".tb-back");
    await until("return !!document.querySelector('.workbench')", "the workbench");
    await clickWhenThere(session, `.project-card[data-project-id="${PROJECT}"]`);
    await until("return !!document.querySelector('.editor-canvas')", "the canvas of the old project");
    await clickWhenThere(session, ".tb-view:not(.on)");
    await until("return !!document.querySelector('.editor-main > .studio-page .studio-stepper')", "its studio");
    // The repaired record: the outline rebuilt, so creative and outline show done.
    await until("return !!document.querySelector(\".studio-step.done[data-tab='outline']\")", "the outline marked done");
    // An edit saves the project: the episode list's new episode.
    await clickWhenThere(session, ".studio-step[data-tab='script']");
    await clickWhenThere(session, ".studio-ep-add");
    const saved = await waitFor(() => {
      const studio = JSON.parse(readFileSync(join(dir, "project.json"), "utf8")).studio;
      return studio.episodes.length === 2 ? studio : null;
    }, "the repaired studio on disk");
    assert.deepEqual(
      saved.episodes.map((e) => [e.id, e.title, e.status]),
      [
        ["e1", "第 2 集", "done"],
        [saved.episodes[1].id, "第 2 集", "draft"],
      ],
    );
    assert.equal(saved.projectConfig.aspectRatio, "9:16");
    assert.equal(saved.projectConfig.creative_type, "narr");
    assert.deepEqual(Object.keys(saved.stepDone), ["creative", "outline", "script", "assets", "storyboard", "film"]);
    assert.equal(saved.outline.text, "主线：复仇\n\n她回来了");
    assert.deepEqual(saved.shots.map((s) => [s.id, s.status]), [["s1", "draft"]]);
    assert.deepEqual(saved.shots[0].utterances, [{ kind: "line", speakerId: null, speaker: "", text: "" }]);
    assert.deepEqual(JSON.parse(JSON.stringify(saved.shots[0].fields)), JSON.parse('{"camera":"推","__proto__":"p"}'));
    assert.deepEqual(
      saved.assets.characters.map((c) => [c.name, c.status]),
      [
        ["未命名角色", "draft"],
        ["未命名角色", "draft"],
      ],
    );
  });
});
