// Closing the real program while a paid AI call runs: the close asks first, and after 仍要关闭
// and a restart the project says the answer was lost. Against the fake maker on 127.0.0.1,
// whose storyboard split answers late.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { alive, clickWhenThere, join, kelboWindow, pointerClick, waitFor, windowPid } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, writeStudioProjectFolder } from "./projectFolder.mjs";
import { startStudioSession } from "./studioSession.mjs";

const NAME = "雨夜来信";
const PROJECT = "p-paid-close";
const CANVAS = "c-paid-close";
const CLOSE = '.titlebar-btn[title="关闭"]';
const SCRIPT = ["【场景 1】旧城街口 夜", "雨很大，林夏撑伞走过。", "林夏：我回来了。"].join("\n");
const STUDIO = {
  projectConfig: { aspectRatio: "16:9", episodeDuration: 60 },
  outline: { text: "主线：旧案", logline: "旧案", synopsis: "", characters: [] },
  episodes: [{ id: "e1", index: 1, title: "归来", synopsis: "她回来了", script: SCRIPT, status: "done" }],
  assets: { characters: [{ id: "lin", name: "林夏" }] },
  shots: [],
  stepDone: { creative: true, outline: true, script: true, assets: true, storyboard: true },
};

describe("closing while a paid call runs, in the real program", () => {
  let studio;
  let dir;
  // the window's close pressed while one call runs: the question that asks about it, and the
  // program's process id
  const askToClose = async () => {
    const { desktop } = studio;
    const wid = await kelboWindow(desktop);
    const pid = windowPid(desktop, wid);
    await pointerClick(desktop, studio.session, wid, CLOSE);
    await studio.until(
      "return document.body.textContent.includes('有 1 个生成还在进行，关闭后结果会丢失')",
      "the close question",
    );
    return pid;
  };
  // 等待完成 chosen: the program ends once what it waited for came, without a further question
  // (one would hold the program open: nobody answers it)
  const closeWaiting = async (what) => {
    const pid = await askToClose();
    await studio.clickText("button", "等待完成");
    await waitFor(() => !alive(pid), what);
  };
  // episode 1 selected on the page shown, then `also` read in the same pass
  const episodeOne = (also = "return true;") =>
    `const li = [...document.querySelectorAll(".studio-ep")].find((e) => e.textContent.includes("归来"));
     if (li && !li.classList.contains("on")) li.click();
     if (!li || !li.classList.contains("on")) return false;
     ${also}`;
  const closeAnyway = async () => {
    const pid = await askToClose();
    assert.ok(alive(pid), "the program waits for the answer");
    // clicked after the call has returned: the program ends with the click
    await studio.inPage(
      `const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === "仍要关闭");
       if (!b) return false;
       setTimeout(() => b.click(), 50);
       return true;`,
    );
    await waitFor(() => !alive(pid), "the program to end");
  };
  // once the feature's call is out, closed anyway and started again, the studio open
  const closeUnder = async (feature, what) => {
    await waitFor(
      () => studio.maker.state.studio.requests.some((r) => r.route === "call" && r.body.feature === feature),
      what,
    );
    await closeAnyway();
    await studio.restart();
    await openStudio();
  };
  const openStudio = async () => {
    await clickWhenThere(studio.session, `.project-card[data-project-id="${PROJECT}"]`);
    await studio.until(
      `const view = [...document.querySelectorAll('.tb-view')].find((v) => v.textContent.includes('故事'));
       if (view && !view.classList.contains('on')) view.click();
       return !!document.querySelector(".studio-step[data-tab='storyboard']");`,
      "the studio",
    );
  };

  before(async () => {
    studio = await startStudioSession({
      beforeReload: async (session, desktop) => {
        dir = join(desktop.home, "Kelbo", NAME);
        writeStudioProjectFolder(dir, { projectId: PROJECT, name: NAME, canvasId: CANVAS }, STUDIO);
        await session.run(RECENT_PROJECT_SCRIPT, PROJECT, NAME, dir, Date.now());
      },
    });
  });
  after(() => studio?.stop());

  it("asks while the split's answer is on its way; 仍要关闭 ends it, and the restart names the loss", async () => {
    const { maker } = studio;
    // the first stage of the split answers only long after the user closes
    maker.state.studio.shotFaults = { storyboard_s1: [{ delay: 60_000 }] };
    await openStudio();
    await clickWhenThere(studio.session, ".studio-step[data-tab='storyboard']");
    await studio.until(
      episodeOne(),
      "episode 1",
    );
    await studio.clickText("button", "从剧本生成分镜 →");
    await closeUnder("storyboard_s1", "the split asked");
    await studio.until(
      "return /在上次关闭程序时未完成，结果已丢失/.test(document.body.textContent)",
      "the lost answer named",
    );
    // named on the step's own page as well, where it stays after the toast is gone
    await clickWhenThere(studio.session, ".studio-step[data-tab='storyboard']");
    await studio.until(
      episodeOne(
        `const note = [...document.querySelectorAll(".studio-body [role=alert]")].find((e) =>
           /「[^」]*拆分镜头[^」]*」在上次关闭程序时未完成，结果已丢失——请点「从剧本生成分镜 →」重新生成/.test(e.textContent));
         return !!note;`,
      ),
      "the lost split named on the storyboard page",
    );
    await studio.inPage(
      `const note = [...document.querySelectorAll(".studio-body [role=alert]")].find((e) => /上次关闭程序时未完成/.test(e.textContent));
       note.querySelector("button").click();
       return true;`,
    );
    await studio.until(
      `return ![...document.querySelectorAll(".studio-body [role=alert]")].some((e) => /上次关闭程序时未完成/.test(e.textContent));`,
      "the note dismissed",
    );
  });

  it("等待完成 under a regenerated script closes once it is a preview, which the restart shows with its choice", async () => {
    const { maker } = studio;
    const reply = {
      scenes: [{ no: 1, heading: "码头 清晨", action: "雾没散，林夏站在码头。", dialogue: [{ role: "林夏", line: "船来了。" }] }],
    };
    // the script answers a few seconds after the user chose to wait
    maker.state.studio.scripts.script = [{ delay: 4000, text: JSON.stringify(reply) }];
    await clickWhenThere(studio.session, ".studio-step[data-tab='script']");
    await studio.until(
      episodeOne(),
      "episode 1 on the script page",
    );
    await studio.clickText("button", "重新生成剧本");
    await studio.clickText("button", "确定");
    await waitFor(
      () => maker.state.studio.requests.some((r) => r.route === "call" && r.body.feature === "script"),
      "the script asked",
    );
    // the answer comes, is kept and saved, and the window goes
    await closeWaiting("the program to end once the script came");
    const stored = JSON.parse(readFileSync(join(dir, "project.json"), "utf8"));
    const episode = stored.studio.episodes.find((e) => e.id === "e1");
    assert.match(episode.scriptReply, /码头 清晨/);
    assert.equal(episode.script, SCRIPT, "the script itself waits for 应用剧本");
    await studio.restart();
    await openStudio();
    await clickWhenThere(studio.session, ".studio-step[data-tab='script']");
    await studio.until(
      episodeOne(
        `const body = document.querySelector(".story-script")?.textContent ?? "";
         const buttons = [...document.querySelectorAll(".story-script button")].map((b) => b.textContent.trim());
         return body.includes("场景 1 码头 清晨") && buttons.includes("放弃") && buttons.includes("应用剧本");`,
      ),
      "the preview with 放弃 / 应用剧本 after the restart",
    );
    await studio.clickText(".story-script button", "应用剧本");
    await studio.until(
      `return (document.querySelector(".story-script")?.textContent ?? "").includes("码头 清晨") &&
         ![...document.querySelectorAll(".story-script button")].some((b) => b.textContent.trim() === "应用剧本");`,
      "the script applied",
    );
  });

  it("等待完成 under a split waits through its stages; the restart shows the preview with 放弃 / 应用分镜", async () => {
    const { maker } = studio;
    // the first stage answers a few seconds after the user chose to wait; the others at once
    maker.state.studio.shotFaults = { storyboard_s1: [{ delay: 4000 }] };
    const asked = () => maker.state.studio.requests.filter((r) => r.route === "call" && r.body.feature === "storyboard_s3").length;
    const before = asked();
    await clickWhenThere(studio.session, ".studio-step[data-tab='storyboard']");
    await studio.until(
      episodeOne(),
      "episode 1 on the storyboard page",
    );
    await studio.clickText("button", "从剧本生成分镜 →");
    await waitFor(
      () => maker.state.studio.requests.filter((r) => r.route === "call" && r.body.feature === "storyboard_s1").length >= 2,
      "the split asked",
    );
    await closeWaiting("the program to end once the split's last stage came");
    assert.equal(asked(), before + 1, "every stage ran before the window went");
    const stored = JSON.parse(readFileSync(join(dir, "project.json"), "utf8"));
    assert.ok(stored.studio.episodes.find((e) => e.id === "e1").shotsReply, "the preview is in the record");
    await studio.restart();
    await openStudio();
    await clickWhenThere(studio.session, ".studio-step[data-tab='storyboard']");
    await studio.until(
      episodeOne(
        `const buttons = [...document.querySelectorAll(".studio-body button")].map((b) => b.textContent.trim());
         return /AI 拆分出 \\d+ 个镜头，确认无误后应用/.test(document.body.textContent) &&
           buttons.includes("放弃") && buttons.includes("应用分镜");`,
      ),
      "the split's preview with its choice after the restart",
    );
    await studio.clickText(".studio-body button", "放弃");
    await studio.until(
      "return !/AI 拆分出 \\d+ 个镜头/.test(document.body.textContent)",
      "the preview dropped",
    );
  });

  it("a profile fill closed under is named on the outline with the batch button that runs it again", async () => {
    const { maker } = studio;
    maker.state.studio.scripts.characters = [{ delay: 60_000 }];
    await clickWhenThere(studio.session, ".studio-step[data-tab='outline']");
    await studio.clickText("button", "补全角色资料（一般不需要点）");
    await studio.clickText("button", "生成 1 个角色资料");
    await closeUnder("characters", "the profiles asked");
    await clickWhenThere(studio.session, ".studio-step[data-tab='outline']");
    await studio.until(
      `return [...document.querySelectorAll(".studio-body [role=alert]")].some((e) =>
         /」在上次关闭程序时未完成，结果已丢失——请点「生成 1 个角色资料」重新生成/.test(e.textContent));`,
      "the lost profile fill named on the outline page",
    );
  });
});
