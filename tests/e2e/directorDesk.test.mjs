// The director's desk in the real program: "导演台", a character, a capture from the drawn
// stage, "发送到画布" — an image node on the canvas and its file in the project folder; after a
// restart the scene comes back with its capture.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, startSession, waitFor } from "./harness.mjs";
import { directorJourney } from "./directorJourney.mjs";

const PROJECT = "e2eDeskProject0000001";
const CANVAS = "e2eDeskCanvas00000001";
const NAME = "导演项目";

describe("the director's desk in the real program", () => {
  const j = directorJourney({ project: PROJECT, canvas: CANVAS, name: NAME });
  const { inPage, until, clickText, openDesk } = j;

  before(j.start);
  after(j.stop);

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
    await clickWhenThere(j.session, ".director-back-btn");
    await until("return document.querySelectorAll('.react-flow__node').length === 1", "the node");
    const images = join(j.dir, "assets", CANVAS, "images");
    await waitFor(() => existsSync(images) && readdirSync(images).some((f) => f.endsWith(".png")), "the file");
    const png = readdirSync(images).find((f) => f.endsWith(".png"));
    assert.deepEqual([...readFileSync(join(images, png)).subarray(1, 4)], [0x50, 0x4e, 0x47]);
  });

  it("reopens the scene with its capture after a restart", async () => {
    await waitFor(() => existsSync(join(j.dir, "director", "scene.json")), "the scene file");
    await j.session.end();
    j.session = await startSession(j.desktop);
    await openDesk();
    await clickText(".viewport-toolbar-button", "全屏");
    // The camera of the capture is in the list; its inspector shows the stored capture.
    await clickWhenThere(j.session, ".left-sidebar .object-row .icon-camera");
    await clickText(".camera-inspector .inspector-tabs button", "摄像机截图");
    await until("return !!document.querySelector('.camera-inspector .capture-card img')", "the capture");
  });
});
