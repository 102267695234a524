// The director's desk in the real program: "导演台", a character, a capture from the drawn
// stage, "发送到画布" — an image node on the canvas and its file in the project folder; after a
// restart the scene comes back with its capture.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eDeskProject0000001";
const CANVAS = "e2eDeskCanvas00000001";
const NAME = "导演项目";

describe("the director's desk in the real program", () => {
  let desktop;
  let session;
  let dir;
  const inPage = (body, ...args) => session.run(body, ...args);
  const until = (body, what, ...args) =>
    waitFor(() => inPage(body, ...args).catch(() => false), what, 120000);
  const clickText = (selector, text) =>
    inPage(
      `const end = Date.now() + 60000;
       for (;;) {
         const el = [...document.querySelectorAll(args[0])].find((e) => e.textContent.trim() === args[1]);
         if (el && !el.disabled) { el.click(); return true; }
         if (Date.now() > end) throw new Error("nothing at " + args[0] + " " + args[1]);
         await new Promise((r) => setTimeout(r, 100));
       }`,
      selector,
      text,
    );

  const openDesk = async () => {
    await clickWhenThere(session, `.project-card[data-project-id="${PROJECT}"]`);
    await clickWhenThere(session, 'button[data-label="导演台"]');
    await until("return !!document.querySelector('.director-canvas canvas')", "the stage's canvas");
    await until("return !document.querySelector('.director-viewport-notice')", "the viewport loaded");
  };

  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
    dir = join(desktop.home, "Kelbo", NAME);
    writeProjectFolder(dir, { projectId: PROJECT, name: NAME, canvasId: CANVAS });
    await inPage(RECENT_PROJECT_SCRIPT, PROJECT, NAME, dir, 2000);
    await session.reload();
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("sends a capture of the stage to the canvas as an image node with its file", async () => {
    await openDesk();
    await clickText(".viewport-toolbar-button", "全屏");
    await clickText(".viewport-toolbar-button", "添加角色");
    await clickText(".viewport-add-menu [role='menuitem']", "男性素体");
    await clickText(".viewport-toolbar-button", "当前视角截图");
    await clickText(".camera-inspector .inspector-tabs button", "摄像机截图");
    await until("return !!document.querySelector('.camera-inspector .capture-card')", "the capture");
    await clickText(".camera-inspector .inspector-footer button", "发送到画布");
    const line = await until(
      "return document.querySelector('.camera-inspector [role=status]')?.textContent",
      "the send's line",
    );
    assert.match(line, /^已发送 1 张截图到画布「.+」$/);
    await clickWhenThere(session, ".director-back-btn");
    await until("return document.querySelectorAll('.react-flow__node').length === 1", "the node");
    const images = join(dir, "assets", CANVAS, "images");
    await waitFor(() => existsSync(images) && readdirSync(images).some((f) => f.endsWith(".png")), "the file");
    const png = readdirSync(images).find((f) => f.endsWith(".png"));
    assert.deepEqual([...readFileSync(join(images, png)).subarray(1, 4)], [0x50, 0x4e, 0x47]);
  });

  it("reopens the scene with its capture after a restart", async () => {
    await waitFor(() => existsSync(join(dir, "director", "scene.json")), "the scene file");
    await session.end();
    session = await startSession(desktop);
    await openDesk();
    await clickText(".viewport-toolbar-button", "全屏");
    // The camera of the capture is in the list; its inspector shows the stored capture.
    await clickWhenThere(session, ".left-sidebar .object-row .icon-camera");
    await clickText(".camera-inspector .inspector-tabs button", "摄像机截图");
    await until("return !!document.querySelector('.camera-inspector .capture-card img')", "the capture");
  });
});
