// The studio following the user's choices in the real program, against the fake maker and the
// provider fakes on 127.0.0.1: a character drawn with the three-picture model and its second
// picture picked is the reference a shot's frame request carries (the same bytes); a shot whose
// prompt the program put together is short is framed as it is; a rename confirmed
// after the script and the shots exist leaves the old name in no text of the project, its canvas
// or the next request; moving to another tab and episode writes no file, and closing the window
// keeps them, so that a restart reopens the studio there.
import assert from "node:assert/strict";
import { readFileSync, statSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, typeInto, waitFor } from "./harness.mjs";
import { canvasFile } from "./projectFolder.mjs";
import { exactly, readJson, startStoryboardStudio } from "./studioSession.mjs";

const IDEA = "雨夜里，一个女人回到旧城";
const SHOTS = process.env.KELBO_SHOTS_DIR ?? "/tmp/kelbo-shots/studio-choices-e2e";
const KEYS = { volc: "sk-volc-choices-0001", runninghub: "rh-choices-0001", shotvid: "sk-shotvid-choices-0001" };
const PICTURE = { id: "seedream-asset", name: "资产出图", provider: "火山引擎", mediaType: "image", default: true };
const TRIO = { id: "seedream-trio", name: "三张出图", provider: "火山引擎", mediaType: "image", default: true };
const VIDEO = { id: "shot-vid", name: "单图视频", provider: "视频云", mediaType: "video", default: true };
const OLD = "林夏";
const NEW = "林雪";

const dataUrlBytes = (url) => Buffer.from(String(url).split(",")[1] ?? "", "base64");

describe("the studio follows the user's choices in the real program", () => {
  let studio;
  let project;
  let media;
  const stored = () => readJson(join(project.dir, "project.json"));
  const storedStudio = () => stored()?.studio ?? null;
  const lin = () => storedStudio()?.assets?.characters?.find((c) => c.name === OLD) ?? null;
  const shoot = (name) => studio.shoot(name);
  const tab = (id) => studio.tab(id);
  const activeTab = (id) => studio.activeTab(id);
  // Clicks the enabled button whose text matches the pattern, inside the scope's last element.
  const clickButton = (pattern, scope = "body") => studio.clickButton(pattern, scope, { last: true });
  // Opens the character's editor from its card on the library's people tab.
  const openEditor = async (name) => {
    await clickButton(exactly("人物"), ".studio-page");
    await studio.until(
      `const card = [...document.querySelectorAll("[data-character]")].find((c) => c.textContent.includes(args[0]));
       const b = card && [...card.querySelectorAll("button")].find((x) => x.textContent.trim() === "档案");
       if (b) b.click();
       return !!document.querySelector('[data-slot="main"]');`,
      `${name}'s editor`,
      name,
    );
  };

  before(async () => {
    studio = await startStoryboardStudio({
      keys: KEYS,
      marked: [PICTURE.id, TRIO.id, VIDEO.id],
      stepModels: { frame: [PICTURE], assets_character: [TRIO], assets_scene: [PICTURE], video: [VIDEO] },
      shots: SHOTS,
    });
    ({ media } = studio);
  });
  after(() => studio?.stop());

  it("idea, outline, episodes, a final script and the extraction", async () => {
    const { session } = studio;
    await studio.until("return !!document.querySelector('.workbench textarea')", "the workbench");
    await typeInto(session, ".workbench textarea", IDEA);
    await typeInto(session, ".workbench textarea", "\uE007");
    await activeTab("creative");
    project = await studio.until(
      `const list = JSON.parse(localStorage.getItem("qelvanto:recentProjects") || "null");
       return list?.items?.find((p) => p.id === list.lastActiveId) ?? null;`,
      "the new project in the recent list",
    );
    await clickButton(exactly("下一步"), ".wiz-foot");
    await clickButton(exactly("选定这个方向"), ".wiz-proposal");
    await clickButton(exactly("下一步"), ".wiz-foot");
    await clickButton(exactly("下一步"), ".wiz-foot");
    await studio.until("return !!document.querySelector('.wiz-style')", "the style step");
    await studio.inPage(
      "[...document.querySelectorAll('*')].find((e) => e.textContent.startsWith('选择摄影档案'))?.scrollIntoView(); return null;",
    );
    await shoot("cinematography-cards");
    await clickButton(exactly("开始创作 →"), ".wiz-foot");
    await activeTab("outline");
    await waitFor(() => storedStudio()?.outline?.text, "the outline on disk");
    await studio.clickText(".studio-btn", "确认大纲 → 去分集");
    await studio.until("return document.querySelectorAll('.story-planner .story-episode').length > 0", "the plan");
    await studio.clickText(".studio-btn", "下一步 → 写剧本");
    await studio.until("return !!document.querySelector('.story-script-text')?.value.includes('场景')", "the script");
    await clickButton(exactly("确认定稿"));
    await waitFor(() => storedStudio()?.episodes?.[0]?.status === "done", "the final script on disk");
    await studio.clickText(".studio-btn", "下一步 → 资产");
    await studio.until("return !!document.querySelector('.story-confirm')", "the extraction's confirm");
    await clickButton("^确认入库（\\d+）$");
    await activeTab("assets");
    await waitFor(() => lin(), `${OLD} in the library`);
  });

  it("three main pictures, the second picked", async () => {
    await openEditor(OLD);
    await clickButton(exactly("生成"), '[data-slot="main"]');
    await studio.until(
      "return /已按「档案 \\+ 选中技能 \\+ 项目画风」渲染成最终提示词/.test(document.body.textContent)",
      "the rendered prompt",
    );
    await clickButton(exactly("开始生成"));
    const three = await waitFor(() => (lin()?.slots?.main?.media?.length === 3 ? lin().slots.main.media : null), "three pictures on disk");
    const bytes = three.map((m) => readFileSync(join(project.dir, m)));
    assert.equal(new Set(bytes.map((b) => b.toString("base64"))).size, 3, "three different pictures");
    await studio.until(
      `const strip = document.querySelector('[data-slot="main"] .studio-char-strip');
       const b = strip?.querySelectorAll("button")[1];
       const img = b?.querySelector("img");
       if (b && img && img.complete && img.naturalWidth > 0) { b.click(); return true; }
       return false;`,
      "the second thumbnail",
    );
    await waitFor(() => lin()?.slots?.main?.selectedMedia === three[1], "the picked picture on disk");
    await studio.until(
      "return !!document.querySelector('[data-slot=\"main\"] .studio-char-strip button:nth-child(2).current')",
      "the second thumbnail marked",
    );
    await shoot("character-editor-picked");
    const { activeCanvasId } = stored();
    const node = await waitFor(() => {
      const canvas = readJson(canvasFile(project.dir, activeCanvasId));
      const n = canvas?.nodes.find((x) => x.id === lin().slots.main.nodeId);
      return Array.isArray(n?.output) && n.output[0] === three[1] ? n : null;
    }, "the slot node leading with the picked picture on disk");
    assert.deepEqual([...node.output].sort(), [...three].sort());
    await studio.inPage(
      "document.querySelector('.ui-modal-close')?.click(); return null;",
    );
    await studio.until("return !document.querySelector('[data-slot=\"main\"]')", "the editor closed");
  });

  it("the split applied, and a short prompt framed after doing what the page says, with the picked picture as its reference", async () => {
    await tab("storyboard");
    await activeTab("storyboard");
    await clickWhenThere(studio.session, ".studio-ep-list .studio-ep-title");
    await clickButton(exactly("从剧本生成分镜 →"));
    await studio.until("return /AI 拆分出 \\d+ 个镜头，确认无误后应用/.test(document.body.textContent)", "the split's preview");
    await clickButton(exactly("应用分镜"));
    const shots = await waitFor(() => storedStudio()?.shots?.length >= 2 && storedStudio().shots, "the shots on disk");
    const index = shots.findIndex((s) => s.cast.includes(OLD));
    assert.ok(index >= 0, JSON.stringify(shots.map((s) => s.cast)));
    const labelOf = (i) => `S${String(shots[i].index).padStart(2, "0")}`;
    await studio.until(`return !!document.querySelector('[data-shot="${labelOf(index)}"]')`, "the cards");
    await shoot("storyboard-page");

    // Frames the shot, its prompt as the program put it together.
    let short = 0;
    const frame = async (i) => {
      const card = `[data-shot="${labelOf(i)}"]`;
      await clickButton(exactly("出图"), card);
      await studio.until(
        "return [...document.querySelectorAll('button')].some((b) => b.textContent === '开始出图' && !b.disabled)",
        `${labelOf(i)}'s frame dialog`,
      );
      const length = await studio.inPage("return document.querySelector('#shot-dialog-prompt').value.trim().length");
      // A prompt the program put together is sent as it is, however short: the minimum holds only
      // for what the user typed.
      if (length < 60) short += 1;
      const before = media.volc.calls.length;
      await clickButton(exactly("开始出图"), ".ui-modal-panel");
      await waitFor(() => storedStudio()?.shots?.[i]?.refs?.length > 0, `${labelOf(i)}'s first frame on disk`, 60000);
      await studio.until(
        `const img = document.querySelector(args[0] + " .sb-thumb img"); return !!img && img.complete && img.naturalWidth > 0;`,
        `${labelOf(i)}'s first frame on its card`,
        card,
      );
      return media.volc.calls.slice(before);
    };

    const calls = await frame(index);
    // the Ark request carries one reference as a text, several as a list
    const refOf = (c) => (Array.isArray(c.json?.image) ? c.json.image[0] : c.json?.image);
    const frameCall = calls.find((c) => typeof refOf(c) === "string" && refOf(c).startsWith("data:"));
    assert.ok(frameCall, JSON.stringify(calls.map((c) => Object.keys(c.json ?? {}))));
    const sent = dataUrlBytes(refOf(frameCall));
    const picked = lin().slots.main;
    assert.deepEqual(sent, readFileSync(join(project.dir, picked.media[1])), "the reference is the picked picture");
    assert.notDeepEqual(sent, readFileSync(join(project.dir, picked.media[0])));
    for (let i = 0; i < shots.length && short === 0; i++) if (i !== index) await frame(i);
    assert.ok(short > 0, "a shot's prompt under 60 characters was framed as the program put it together");
    await shoot("storyboard-framed");
  });

  it("a rename confirmed after the script and the shots leaves the old name nowhere", async () => {
    await tab("assets");
    await openEditor(OLD);
    await studio.inPage(
      `const input = document.querySelector('input[aria-label="角色名"]');
       const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       set.call(input, args[0]);
       input.dispatchEvent(new Event("input", { bubbles: true }));
       return null;`,
      NEW,
    );
    await clickButton(exactly("保存档案"));
    const question = await studio.until(
      "const d = document.querySelector('[role=alertdialog]'); return d?.textContent?.includes('角色改名') ? d.textContent : null;",
      "the rename question",
    );
    console.info(`the rename question: ${question}`);
    await shoot("rename-question");
    await clickButton(exactly("确认"), "[role=alertdialog]");
    const told = await studio.until(
      "const d = document.querySelector('[role=alertdialog]'); return d?.textContent?.includes('改名已同步') ? d.textContent : null;",
      "what was carried",
    );
    console.info(`after the rename: ${told}`);
    await clickButton(exactly("知道了"), "[role=alertdialog]");
    await studio.until("return !document.querySelector('[data-slot=\"main\"]')", "the editor closed");

    const { activeCanvasId } = stored();
    // File names are the shell's, made from a node's title when its file was downloaded: a
    // rename leaves the files where they are, so paths are not searched.
    const left = (raw) => {
      const text = raw.replace(/"assets\/[^"]*"/g, '""');
      const at = text.indexOf(OLD);
      return at < 0 ? null : text.slice(Math.max(0, at - 60), at + 60);
    };
    await waitFor(() => {
      const s = storedStudio();
      return s?.assets?.characters?.some((c) => c.name === NEW) && left(JSON.stringify(s)) === null;
    }, "no old name in project.json's studio").catch((e) => {
      throw new Error(`${e.message}: …${left(JSON.stringify(storedStudio()))}…`);
    });
    const canvasText = () => JSON.stringify(readJson(canvasFile(project.dir, activeCanvasId)));
    await waitFor(() => left(canvasText()) === null, "no old name on the canvas").catch((e) => {
      throw new Error(`${e.message}: …${left(canvasText())}…`);
    });
    assert.equal(left(JSON.stringify(stored())), null, "nor anywhere else in project.json");

    // the next request: the script again, whose whole context speaks of the new name only
    await tab("script");
    await activeTab("script");
    await clickWhenThere(studio.session, ".studio-ep-list .studio-ep-title");
    const calls = () => studio.maker.state.studio.requests.filter((r) => r.body.feature === "script");
    const sentBefore = calls().length;
    await clickButton(exactly("重新生成剧本"));
    await clickButton(exactly("确定"));
    const request = await waitFor(() => calls()[sentBefore], "the next script request");
    const context = JSON.stringify(request.body.context);
    assert.equal(left(context), null, `the request holds ${OLD}`);
    assert.ok(context.includes(NEW), context);
    await clickButton("^(放弃|知道了)$");
  });

  it("moving to another tab and episode writes no project file", async () => {
    // Everything written first (Ctrl+S), so that what follows is the switch's alone.
    await studio.inPage(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true })); return null;`);
    await studio.until("return !document.querySelector('.save-hint.saving')", "the saves written");
    const file = join(project.dir, "project.json");
    const before = { text: readFileSync(file, "utf8"), mtime: statSync(file).mtimeMs };
    assert.notEqual(JSON.parse(before.text).studio.lastView?.tab, "storyboard");
    // A timer set after the switch fires after any pass the switch would have started.
    await studio.inPage(
      `window.__kelboAfterSwitch = false;
       document.querySelector(".studio-step[data-tab='storyboard']").click();
       setTimeout(() => (window.__kelboAfterSwitch = true), 2 * 1500);
       return null;`,
    );
    await activeTab("storyboard");
    await clickWhenThere(studio.session, ".studio-ep-list .studio-ep-title");
    await studio.until("return !!document.querySelector('.studio-ep.on')", "the episode chosen");
    await studio.until(
      "return window.__kelboAfterSwitch && !document.querySelector('.save-hint.saving')",
      "a pass's wait after the switch",
    );
    assert.deepEqual({ text: readFileSync(file, "utf8"), mtime: statSync(file).mtimeMs }, before);
  });

  it("a restart reopens the studio on the tab and episode left", async () => {
    await tab("storyboard");
    await activeTab("storyboard");
    await clickWhenThere(studio.session, ".studio-ep-list .studio-ep-title");
    const episodeId = storedStudio().episodes[0].id;
    // Closed as the user closes it: the window's close writes where the studio was left.
    await studio.inPage(`document.querySelector('.titlebar-btn[title="关闭"]').click(); return null;`);
    await waitFor(
      () => storedStudio()?.lastView?.tab === "storyboard" && storedStudio().lastView.episodeId === episodeId,
      "the tab and episode on disk",
    );
    await studio.restart();
    await clickWhenThere(studio.session, `.project-card[data-project-id="${project.id}"]`);
    await studio.until("return !!document.querySelector('.editor-main')", "the project open");
    await studio.until(
      "const v = document.querySelector('.tb-view:not(.on)'); if (v && v.textContent.includes('故事')) v.click(); return !!document.querySelector('.studio-page');",
      "its studio",
    );
    await activeTab("storyboard");
    await studio.until("return !!document.querySelector('.studio-ep.on') && !!document.querySelector('[data-shot]')", "the episode's shots");
    assert.equal(
      await studio.inPage("return document.querySelector('.studio-ep.on .studio-ep-title')?.textContent ?? ''"),
      await studio.inPage("return document.querySelector('.studio-ep-list .studio-ep-title')?.textContent ?? ''"),
    );
    await shoot("after-restart");
  });
});
