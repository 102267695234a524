// The whole road of a story in the real program, against the fake maker and the provider fakes on
// 127.0.0.1: an idea, the outline, the episode plan, the script and the extraction, a character's
// picture, the storyboard split and its apply, a first frame and a video for two shots, and the
// film page's shot list. It ends with the files in the project folder: the frames and videos the
// shell downloaded, the tail frame the program's own media commands grabbed from the first shot's
// video for the second one, and the shots with their versions in project.json.
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { dirname } from "node:path";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { alive, clickWhenThere, join, kelboWindow, pointerClick, typeInto, waitFor, windowPid } from "./harness.mjs";
import { canvasFile } from "./projectFolder.mjs";
import { exactly, readJson, startStoryboardStudio } from "./studioSession.mjs";

const IDEA = "雨夜里，一个女人回到旧城";
// A shot's assembled prompt is shorter than the 60 characters a frame needs: the user adds some.
const MORE = "冷色调雨夜，路灯在积水里拉出长长的倒影，她的红围巾是画面里唯一的暖色。";
const SHOTS = process.env.KELBO_SHOTS_DIR ?? "/tmp/kelbo-shots/storyboard-road-e2e";
const KEYS = { volc: "sk-volc-road-0001", runninghub: "rh-road-0001", shotvid: "sk-shotvid-road-0001" };
// The flow offers the registry's own models: pictures from the Ark fake, clips from the video
// fake, whose first-and-last-frame model makes the second shot want the first one's tail.
const PICTURE = { id: "seedream-asset", name: "资产出图", provider: "火山引擎", mediaType: "image", default: true };
const VIDEO = { id: "shot-vid-fl", name: "首尾帧视频", provider: "视频云", mediaType: "video", default: true };

describe("the storyboard road in the real program", () => {
  let studio;
  let project;
  const stored = () => readJson(join(project.dir, "project.json"));
  const storedStudio = () => stored()?.studio ?? null;
  const shoot = (name) => studio.shoot(name);
  const tab = (id) => studio.tab(id);
  const activeTab = (id) => studio.activeTab(id);
  // Clicks the enabled button whose text matches the pattern, inside the scope's first element.
  const clickButton = (pattern, scope = "body") => studio.clickButton(pattern, scope);

  before(async () => {
    // The picture and video models write references in their own marks; without the motion step
    // the second shot's video ends on the first one's last frame.
    studio = await startStoryboardStudio({
      keys: KEYS,
      marked: [PICTURE.id, VIDEO.id],
      stepModels: { frame: [PICTURE], assets_character: [PICTURE], assets_scene: [PICTURE], video: [VIDEO] },
      shots: SHOTS,
    });
  });
  after(() => studio?.stop());

  it("idea, outline, episodes, script and extraction", async () => {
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
    await studio.until(
      `return [...document.querySelectorAll("textarea")].some((t) => t.value.includes(args[0]))`,
      "the idea in the wizard",
      IDEA,
    );
    await shoot("idea");
    await clickButton(exactly("下一步"), ".wiz-foot");
    await clickButton(exactly("选定这个方向"), ".wiz-proposal");
    await studio.until(
      "return document.body.textContent.includes('故事设定（决定角色人种与地域，可修改）')",
      "the story setting",
    );
    await clickButton(exactly("下一步"), ".wiz-foot");
    await clickButton(exactly("下一步"), ".wiz-foot");
    await studio.until("return !!document.querySelector('.wiz-style')", "the style step");
    await clickButton(exactly("开始创作 →"), ".wiz-foot");
    await activeTab("outline");
    await waitFor(() => storedStudio()?.outline?.text, "the outline on disk");
    await shoot("outline");
    await studio.clickText(".studio-btn", "确认大纲 → 去分集");
    await studio.until("return document.querySelectorAll('.story-planner .story-episode').length > 0", "the plan");
    await shoot("episodes");
    await studio.clickText(".studio-btn", "下一步 → 写剧本");
    await studio.until("return !!document.querySelector('.story-script-text')?.value.includes('场景')", "the script");
    await clickButton(exactly("确认定稿"));
    await waitFor(() => storedStudio()?.episodes?.[0]?.status === "done", "the final script on disk");
    await shoot("script");
    await studio.clickText(".studio-btn", "下一步 → 资产");
    await studio.until("return !!document.querySelector('.story-confirm')", "the extraction's confirm");
    await clickButton("^确认入库（\\d+）$");
    await activeTab("assets");
    await studio.until(
      "return !!document.querySelector('.central-toast')?.textContent?.startsWith('角色档案已补全')",
      "the profiles made",
    );
    await shoot("assets");
    const names = (await waitFor(() => storedStudio()?.assets?.characters?.length && storedStudio(), "the cast"))
      .assets.characters.map((c) => c.name);
    assert.ok(names.includes("林夏") && names.includes("周野"), names.join("、"));
  });

  it("a character's picture", async () => {
    await clickButton(exactly("人物"), ".studio-page");
    await studio.until(
      `const card = [...document.querySelectorAll("[data-character]")].find((c) => c.textContent.includes("林夏"));
       const b = card && [...card.querySelectorAll("button")].find((x) => x.textContent.trim() === "档案");
       if (b) b.click();
       return !!document.querySelector('[data-slot="main"]');`,
      "林夏's editor",
    );
    await clickButton(exactly("生成"), '[data-slot="main"]');
    await studio.until(
      "return /已按「档案 \\+ 选中技能 \\+ 项目画风」渲染成最终提示词/.test(document.body.textContent)",
      "the rendered prompt",
    );
    await clickButton(exactly("开始生成"));
    const picked = await waitFor(
      () => storedStudio()?.assets?.characters?.find((c) => c.name === "林夏")?.slots?.main?.selectedMedia,
      "林夏's main picture on disk",
    );
    assert.match(picked, /^assets\/[^/]+\/images\/[^/]+\.png$/);
    assert.ok(existsSync(join(project.dir, picked)));
    await shoot("character-picture");
    await studio.inPage(
      "document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return null;",
    );
  });

  it("the split, previewed and applied", async () => {
    await tab("storyboard");
    await activeTab("storyboard");
    await clickWhenThere(studio.session, ".studio-ep-list .studio-ep-title");
    await clickButton(exactly("从剧本生成分镜 →"));
    await studio.until(
      "return /AI 拆分出 \\d+ 个镜头，确认无误后应用/.test(document.body.textContent)",
      "the split's preview",
    );
    const calls = (f) => studio.maker.state.studio.requests.filter((r) => r.body.feature === f).length;
    assert.deepEqual(["storyboard_s1", "storyboard_s2", "storyboard_s3"].map(calls), [1, 1, 1]);
    await shoot("split-preview");
    await clickButton(exactly("应用分镜"));
    const shots = await waitFor(() => storedStudio()?.shots?.length >= 2 && storedStudio().shots, "the shots on disk");
    assert.deepEqual(
      shots.map((s) => s.index),
      shots.map((_, i) => i + 1),
    );
    await studio.until("return !!document.querySelector('.sb-bar') && !!document.querySelector('[data-shot=\"S02\"]')", "the cards");
    await shoot("storyboard-cards");
  });

  it("a first frame and a video for two shots, the second ending on the first one's grabbed tail", async () => {
    for (const [i, label] of ["S01", "S02"].entries()) {
      const card = `[data-shot="${label}"]`;
      await clickButton(exactly("出图"), card);
      await studio.until(
        "return [...document.querySelectorAll('button')].some((b) => b.textContent === '开始出图' && !b.disabled)",
        `${label}'s frame dialog`,
      );
      await typeInto(studio.session, "#shot-dialog-prompt", MORE);
      if (i === 0) await shoot("frame-dialog");
      await clickButton(exactly("开始出图"), ".ui-modal-panel");
      await waitFor(() => storedStudio()?.shots?.[i]?.refs?.length > 0, `${label}'s first frame on disk`);
      await studio.until(
        `const img = document.querySelector(args[0] + " .sb-thumb img");
         return !!img && img.complete && img.naturalWidth > 0;`,
        `${label}'s first frame on its card`,
        card,
      );
      await clickButton(exactly("生成视频"), card);
      await clickButton(exactly("开始生成视频"), ".ui-modal-panel");
      await waitFor(() => storedStudio()?.shots?.[i]?.status === "done", `${label}'s video on disk`, 60000);
    }
    await shoot("videos-done");

    const { studio: record, activeCanvasId } = stored();
    const [first, second] = record.shots;
    for (const shot of [first, second]) {
      assert.match(shot.refs[0], new RegExp(`^assets/${activeCanvasId}/images/`));
      assert.ok(shot.versions.length >= 1, JSON.stringify(shot));
      assert.match(shot.versions[0].p, new RegExp(`^assets/${activeCanvasId}/videos?/[^/]+\\.mp4$`));
      for (const file of [shot.refs[0], shot.versions[0].p]) assert.ok(existsSync(join(project.dir, file)), file);
    }
    // The first shot's last frame, grabbed by the media commands, is a picture node of its own.
    const canvas = readJson(canvasFile(project.dir, activeCanvasId));
    const tail = canvas.nodes.find((n) => n.id === first.chainNodeIds?.tail);
    assert.ok(tail, JSON.stringify(first.chainNodeIds));
    const tailFile = Array.isArray(tail.output) ? tail.output[0] : tail.output;
    assert.match(tailFile, new RegExp(`^assets/${activeCanvasId}/images/[^/]+\\.png$`));
    // and stands clear of the first frames, whose cards it would hide
    const hidden = canvas.nodes.filter(
      (n) => n.id !== tail.id && Math.abs(n.position.x - tail.position.x) < 202 && Math.abs(n.position.y - tail.position.y) < 280,
    );
    assert.deepEqual(hidden.map((n) => n.title), []);
    const png = readFileSync(join(project.dir, tailFile));
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.ok(png.length > 100, `a real frame, ${png.length} bytes`);
    // The second shot's video took it as its last frame.
    const video = canvas.nodes.find((n) => n.id === second.chainNodeIds?.video);
    assert.ok(
      canvas.edges.some((e) => e.source === tail.id && e.target === video?.id),
      "the tail feeds the second video",
    );
    const tmp = join(project.dir, ".media-tmp");
    assert.ok(existsSync(tmp), "the grab went through the temporary folder");
    assert.deepEqual(readdirSync(tmp), []);

    const view = await studio.until(
      "const v = [...document.querySelectorAll('.tb-view')].find((e) => !e.classList.contains('on')); if (v) v.click(); return !!document.querySelector('.react-flow__node');",
      "the canvas",
    );
    assert.ok(view);
    // the character's picture, two first frames and the tail, each drawn from its file
    await studio.until(
      `const imgs = [...document.querySelectorAll('.react-flow__node img')];
       return imgs.length >= 4 && imgs.every((i) => i.complete && i.naturalWidth > 0);`,
      "the chains' pictures on the canvas",
    );
    await shoot("canvas-chains");
    await studio.until(
      "const v = [...document.querySelectorAll('.tb-view')].find((e) => e.textContent.includes('故事')); if (v && !v.classList.contains('on')) v.click(); return !!document.querySelector('.studio-page');",
      "the studio again",
    );
  });

  it("the film page's shot list names those files", async () => {
    await tab("film");
    await activeTab("film");
    await studio.inPage(
      `window.__copied = null;
       const clip = navigator.clipboard;
       const write = clip?.writeText?.bind(clip);
       if (clip) clip.writeText = (t) => { window.__copied = t; return write ? write(t).catch(() => {}) : Promise.resolve(); };
       return null;`,
    );
    await clickButton(exactly("复制镜头清单"));
    const text = await studio.until("return window.__copied", "the copied text");
    console.info(`the film text:\n${text}`);
    await studio.until(
      "return document.querySelector('.central-toast')?.textContent?.includes('镜头清单已复制，可直接粘给剪映/剪辑')",
      "the copy's toast",
    );
    const [first, second] = storedStudio().shots;
    for (const shot of [first, second]) {
      assert.ok(text.includes(`首帧：${shot.refs[0]}`), shot.refs[0]);
      assert.ok(text.includes(`成片：${shot.versions[0].p}`), shot.versions[0].p);
    }
    const lines = text.split("\n");
    assert.ok(lines.some((l) => l.startsWith("S01 ")) && lines.some((l) => l.startsWith("S02 ")));
    await shoot("film");
  });

  // The disk holding the project's pictures fills up (a small file system mounted over the
  // folder, which needs root): the frame is made and paid for, but cannot be stored.
  it("a frame made while the disk is full is not 已出图 until it is stored, by itself, once room is made", async (t) => {
    const { activeCanvasId } = stored();
    const images = join(project.dir, "assets", activeCanvasId, "images");
    const aside = mkdtempSync(join(tmpdir(), "kelbo-images-"));
    cpSync(images, aside, { recursive: true });
    if (spawnSync("mount", ["-t", "tmpfs", "-o", "size=4m", "tmpfs", images]).status !== 0) {
      rmSync(aside, { recursive: true, force: true });
      t.skip("mounting a small file system needs root");
      return;
    }
    try {
      cpSync(aside, images, { recursive: true });
      spawnSync("dd", ["if=/dev/zero", `of=${join(images, "filler")}`, "bs=64k"]);
      const card = '[data-shot="S01"]';
      await tab("storyboard");
      await activeTab("storyboard");
      await clickButton(exactly("重出图"), card);
      await studio.until(
        "return [...document.querySelectorAll('button')].some((b) => b.textContent === '开始出图' && !b.disabled)",
        "S01's frame dialog",
      );
      await typeInto(studio.session, "#shot-dialog-prompt", MORE);
      await clickButton(exactly("开始出图"), ".ui-modal-panel");
      await studio.until(
        `const c = document.querySelector(args[0]);
         return !!c && c.textContent.includes("未存入项目") && c.textContent.includes("结果还没存进项目：磁盘空间已满");`,
        "S01 told its frame is not stored",
        card,
      );
      assert.ok(!(await studio.inPage("return document.querySelector(args[0]).textContent.includes('已出图')", card)));
      await shoot("frame-disk-full");
      // room is made: the kept picture is stored by itself
      rmSync(join(images, "filler"));
      await studio.until(
        "const c = document.querySelector(args[0]); return !!c && c.textContent.includes('已出图') && !c.textContent.includes('未存入项目');",
        "S01 已出图 once stored",
        card,
      );
      const ref = await waitFor(() => {
        const r = storedStudio()?.shots?.[0]?.refs?.[0];
        return typeof r === "string" && r.startsWith(`assets/${activeCanvasId}/images/`) ? r : null;
      }, "S01's new frame named in the project");
      assert.ok(existsSync(join(project.dir, ref)), ref);
      cpSync(images, aside, { recursive: true });
    } finally {
      spawnSync("umount", [images]);
      cpSync(aside, images, { recursive: true });
      rmSync(aside, { recursive: true, force: true });
    }
  });
  // The folder holding the project's videos fills up: the clip is made and paid for, but
  // cannot be stored; it is not 已成片 until it is, by itself, once room is made.
  it("a video made while its folder is full is 未存入项目, then stored by itself", async (t) => {
    const before = storedStudio().shots[0].versions.length;
    const videos = join(project.dir, dirname(storedStudio().shots[0].versions[0].p));
    const aside = mkdtempSync(join(tmpdir(), "kelbo-videos-"));
    cpSync(videos, aside, { recursive: true });
    if (spawnSync("mount", ["-t", "tmpfs", "-o", "size=4m", "tmpfs", videos]).status !== 0) {
      rmSync(aside, { recursive: true, force: true });
      t.skip("mounting a small file system needs root");
      return;
    }
    try {
      cpSync(aside, videos, { recursive: true });
      spawnSync("dd", ["if=/dev/zero", `of=${join(videos, "filler")}`, "bs=64k"]);
      const card = '[data-shot="S01"]';
      await tab("storyboard");
      await activeTab("storyboard");
      await clickButton(exactly("生成视频"), card);
      await clickButton(exactly("开始生成视频"), ".ui-modal-panel");
      await studio.until(
        `const c = document.querySelector(args[0]);
         return !!c && c.textContent.includes("未存入项目") && c.textContent.includes("结果还没存进项目：磁盘空间已满") &&
           c.textContent.includes("视频已保留，腾出磁盘空间后会自动存入");`,
        "S01 told its clip is not stored",
        card,
      );
      assert.ok(!(await studio.inPage("return document.querySelector(args[0]).textContent.includes('已成片')", card)));
      await shoot("video-disk-full");
      rmSync(join(videos, "filler"));
      await studio.until(
        "const c = document.querySelector(args[0]); return !!c && c.textContent.includes('已成片') && !c.textContent.includes('未存入项目');",
        "S01 已成片 once stored",
        card,
      );
      const latest = await waitFor(() => {
        const shot = storedStudio()?.shots?.[0];
        const p = shot?.versions?.[before]?.p;
        return typeof p === "string" && p.startsWith("assets/") && !shot.error ? p : null;
      }, "S01's new clip named in the project");
      assert.ok(existsSync(join(project.dir, latest)), latest);
      cpSync(videos, aside, { recursive: true });
    } finally {
      spawnSync("umount", [videos]);
      cpSync(aside, videos, { recursive: true });
      rmSync(aside, { recursive: true, force: true });
    }
  });

  it("仍要关闭 while a video is polled keeps its task: after the restart it is polled to its clip and stored", async () => {
    const tasks = () => readJson(join(project.dir, "pending-tasks.json"))?.tasks ?? [];
    const before = storedStudio().shots[1].versions.length;
    const card = '[data-shot="S02"]';
    studio.switches.shotvid.running = true;
    try {
      await tab("storyboard");
      await activeTab("storyboard");
      await clickButton(exactly("生成视频"), card);
      await clickButton(exactly("开始生成视频"), ".ui-modal-panel");
      const [task] = await waitFor(() => (tasks().some((x) => x.provider === "official") ? tasks() : null), "the video's task written down");
      const { desktop } = studio;
      const wid = await kelboWindow(desktop);
      const pid = windowPid(desktop, wid);
      await pointerClick(desktop, studio.session, wid, '.titlebar-btn[title="关闭"]');
      await studio.until(
        "return document.body.textContent.includes('有 1 个生成已交给服务商、还没完成：关闭不会丢掉，下次打开项目时会接着取回结果')",
        "the close question naming what it keeps",
      );
      await shoot("close-keeps-video");
      await studio.clickText("button", "仍要关闭");
      await waitFor(() => !alive(pid), "the program to end");
      assert.deepEqual(tasks().map((x) => x.promptId), [task.promptId], "the task is kept for the restart");
      await studio.restart();
      await clickWhenThere(studio.session, `.project-card[data-project-id="${project.id}"]`);
      await studio.until(
        `const view = [...document.querySelectorAll('.tb-view')].find((v) => v.textContent.includes('故事'));
         if (view && !view.classList.contains('on')) view.click();
         return !!document.querySelector(".studio-step[data-tab='storyboard']");`,
        "the studio after the restart",
      );
      await tab("storyboard");
      await clickWhenThere(studio.session, ".studio-ep-list .studio-ep-title");
      // followed again: the shot reads its new run, not 失败
      await studio.until(
        "const c = document.querySelector(args[0]); return !!c && c.textContent.includes('生成中');",
        "S02 生成中 while its task is polled again",
        card,
      );
      studio.switches.shotvid.running = false;
      await studio.until(
        "const c = document.querySelector(args[0]); return !!c && c.textContent.includes('已成片') && !c.textContent.includes('失败');",
        "S02 已成片 with the resumed clip",
        card,
      );
      const shot = await waitFor(() => {
        const s = storedStudio()?.shots?.[1];
        return s?.versions?.length === before + 1 && s.status === "done" && !/^https?:/.test(s.versions[before].p) ? s : null;
      }, "S02's resumed clip in project.json beside the one it had");
      for (const v of shot.versions) assert.ok(existsSync(join(project.dir, v.p)), v.p);
      await waitFor(() => tasks().length === 0, "the task done with");
      await shoot("video-resumed");
    } finally {
      studio.switches.shotvid.running = false;
    }
  });
});
