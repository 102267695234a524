// The project's saves as one in the real program. In the director's desk the scene's file stops
// taking writes: the top bar above the desk says "保存失败" and offers 另存到…, and the desk's
// own line comes without moving a control. 另存到… from the desk writes the whole project into
// a folder picked in the host's folder dialog (the picture of the canvas, the scene with the
// edit that could not be written); after a quit, with the old folder gone, the program starts
// from the new folder: the picture shows and the desk opens the scene. A folder moved away
// while open leaves only memory to carry from: the scene goes along, the picture is named.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, startSession, waitFor } from "./harness.mjs";
import { directorJourney } from "./directorJourney.mjs";
import { chooseFolderInDialog } from "./hostChooser.mjs";
import { cardRecord, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eElsewhereProject01";
const CANVAS = "e2eElsewhereCanvas001";
const NODE = "e2eElsewhereStill0001";
const NAME = "另存项目";
const PICTURE = `assets/${CANVAS}/images/still.png`;
const DIALOG_TITLE = "另存到…（将在其中创建项目文件夹）";

const readJSON = (path) => {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return null;
  }
};

describe("one save state for the project's files, and 另存到… of the whole project, in the real program", () => {
  const j = directorJourney({ project: PROJECT, canvas: CANVAS, name: NAME });
  // ASCII only: the path is typed into the host's dialog with the X keyboard.
  let parent;
  let moved;

  before(async () => {
    await j.start();
    writeProjectFolder(j.dir, {
      projectId: PROJECT,
      name: NAME,
      canvasId: CANVAS,
      assetFolders: true,
      canvas: { nodes: [cardRecord(NODE, "image", { x: 0, y: 0 }, { output: PICTURE })] },
    });
    const made = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", join(j.dir, PICTURE)]);
    assert.equal(made.status, 0, String(made.stderr));
    await j.session.reload();
    parent = join(j.desktop.home, "backup");
    mkdirSync(parent, { recursive: true });
    moved = join(parent, NAME);
  });
  after(j.stop);

  it("a scene that cannot be written shows as a failed save above the desk, and the desk's line moves nothing", async () => {
    await j.openDesk();
    const controls = `return [".viewport-toolbar", ".director-shell", ".director-back-btn"].map((s) => {
      const r = document.querySelector(s)?.getBoundingClientRect();
      return r ? [s, Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)] : [s];
    });`;
    const before = await j.inPage(controls);
    // The scene's file stops taking writes: a folder where the file would be.
    rmSync(join(j.dir, "director", "scene.json"), { force: true, recursive: true });
    mkdirSync(join(j.dir, "director", "scene.json"), { recursive: true });
    await j.clickText(".viewport-toolbar-button", "添加角色");
    await j.clickText(".viewport-add-menu [role='menuitem']", "男性素体");
    const line = await j.until(
      "return document.querySelector('.director-persistence-error .director-persistence-text')?.textContent",
      "the desk's failure line",
    );
    assert.match(line, /^导演台场景保存失败：/);
    assert.deepEqual(await j.inPage(controls), before);
    // The top bar above the desk says so, and offers 另存到…, as for a failed canvas save.
    const bar = await j.until(
      `const hint = document.querySelector(".editor-topbar .save-hint");
       const button = document.querySelector(".editor-topbar .save-elsewhere");
       return hint && button && getComputedStyle(hint).opacity !== "0"
         ? [hint.textContent, button.textContent] : false;`,
      "the top bar's failed save",
    );
    assert.deepEqual(bar, ["保存失败", "另存到…"]);
    const shot = await j.session.screenshot(join(tmpdir(), "kelbo-desk-save-failed.png"));
    console.log(`the desk with its failed save: ${shot}`);
  });

  it("另存到… from the desk writes the whole project; started again from the new folder, the picture shows and the desk opens the scene", async () => {
    await clickWhenThere(j.session, ".director-persistence-error .director-save-elsewhere");
    await chooseFolderInDialog(j.desktop, DIALOG_TITLE, parent);
    await waitFor(() => readJSON(join(moved, "project.json"))?.id === PROJECT, "the project file in the new folder");
    await waitFor(() => existsSync(join(moved, PICTURE)), "the picture in the new folder");
    assert.deepEqual(readFileSync(join(moved, PICTURE)), readFileSync(join(j.dir, PICTURE)));
    const scene = await waitFor(() => {
      const s = readJSON(join(moved, "director", "scene.json"));
      return s && s.project.objects.some((o) => o.name === "角色02") ? s : null;
    }, "the scene with the edit the old folder did not take");
    assert.ok(scene.project.objects.some((o) => o.name === "角色01"));
    // The stage's writes go to the new folder: the failure is gone from the desk and the bar.
    await j.until(
      `return !document.querySelector(".director-persistence-error") &&
         document.querySelector(".editor-topbar .save-hint")?.textContent !== "保存失败"`,
      "the failure gone",
    );

    // Quit, and the old folder goes: only the new one can serve the project now.
    await j.session.end();
    rmSync(j.dir, { recursive: true, force: true });
    j.session = await startSession(j.desktop);
    await clickWhenThere(j.session, `.project-card[data-project-id="${PROJECT}"]`);
    const shown = await j.until(
      `const img = document.querySelector('.react-flow__node[data-id="${NODE}"] img');
       return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight, img.src] : false;`,
      "the picture drawn",
    );
    assert.deepEqual(shown.slice(0, 2), [64, 48]);
    assert.match(decodeURIComponent(shown[2]), /backup/);
    await clickWhenThere(j.session, 'button[data-label="导演台"]');
    await j.until("return !!document.querySelector('.director-canvas canvas')", "the stage's canvas");
    const full = await j.inPage(
      `return [...document.querySelectorAll(".viewport-toolbar-button")].some(
         (b) => b.textContent.trim() === "全屏" && b.getAttribute("aria-pressed") === "true");`,
    );
    if (full) await j.clickText(".viewport-toolbar-button", "全屏");
    await j.until(
      `return [...document.querySelectorAll(".left-sidebar .object-row")].some((r) => r.textContent.includes("角色02"))`,
      "the scene's added character in the hierarchy",
    );
    // Nothing of the project was written back to the old place.
    assert.equal(existsSync(j.dir), false);
  });

  it("the folder moved away: 另存到… from the top bar carries the scene from memory and names the picture it could not", async () => {
    const gone = `${moved}-gone`;
    renameSync(moved, gone);
    await j.clickText(".viewport-toolbar-button", "添加角色");
    await j.clickText(".viewport-add-menu [role='menuitem']", "男性素体");
    await j.until("return !!document.querySelector('.director-persistence-error')", "the desk's failure line");
    // Every line told from here on is kept: a toast stays only a moment.
    await j.inPage(
      `window.__e2eToasts = [];
       new MutationObserver(() => {
         const t = document.querySelector(".central-toast")?.textContent;
         if (t && window.__e2eToasts.at(-1) !== t) window.__e2eToasts.push(t);
       }).observe(document.body, { childList: true, subtree: true, characterData: true });
       return null;`,
    );
    const second = join(j.desktop.home, "backup2");
    mkdirSync(second, { recursive: true });
    await clickWhenThere(j.session, ".editor-topbar .save-elsewhere");
    await chooseFolderInDialog(j.desktop, DIALOG_TITLE, second);
    const to = join(second, NAME);
    const scene = await waitFor(() => {
      const s = readJSON(join(to, "director", "scene.json"));
      return s && s.project.objects.some((o) => o.name === "角色03") ? s : null;
    }, "the scene from memory in the new folder");
    assert.ok(scene.project.objects.some((o) => o.name === "角色02"));
    assert.equal(readJSON(join(to, "project.json"))?.id, PROJECT);
    const told = await j.until(
      "return (window.__e2eToasts || []).find((t) => t.startsWith('已另存到'))",
      "the line of what was not carried",
    );
    assert.ok(told.includes(to) && told.includes("still.png"), told);
    assert.equal(existsSync(join(to, PICTURE)), false);
    // The folder moved away is left as it was.
    assert.equal(readJSON(join(gone, "director", "scene.json")).project.objects.some((o) => o.name === "角色03"), false);
  });
});
