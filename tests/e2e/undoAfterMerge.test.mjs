// Undo in the real program after the other side's edit came in: a card is dragged with the real
// pointer in the desktop window, the phone (a page in Chromium on the program's real data
// service) retitles another card and saves, the desktop takes it in; Ctrl+Z through the X server
// takes the drag back, and the phone's title stays on screen and in the canvas file.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import {
  dragCardHead,
  drawnPosition,
  kelboWindow,
  pressElement,
  stopDesktop,
  waitFor,
  x11,
} from "./harness.mjs";
import { phoneSide } from "./phoneHarness.mjs";
import { projectDesktop } from "./projectDesktop.mjs";
import { canvasFile, cardRecord } from "./projectFolder.mjs";

const PROJECT = "e2eUndoMergeProject01";
const CANVAS = "e2eUndoMergeCanvas001";
const DRAGGED = "e2eUndoMergeDragged01";
const RETITLED = "e2eUndoMergeRetitled1";
const PHONE_TITLE = "手机改的标题";

const storedNode = (dir, id) => {
  try {
    return JSON.parse(readFileSync(canvasFile(dir, CANVAS), "utf8")).nodes.find((n) => n.id === id) ?? null;
  } catch {
    return null;
  }
};

const shownTitle = (session, id) =>
  session
    .run(
      "return document.querySelector('.react-flow__node[data-id=\"' + args[0] + '\"] .node-title')?.textContent ?? null",
      id,
    )
    .catch(() => null);

describe("undo after the phone's edit came in, in the real program", () => {
  const phoneEnd = phoneSide();
  let desktop;
  let session;
  let dir;

  before(async () => {
    await phoneEnd.serve();
    ({ desktop, session, seeded: dir } = await projectDesktop({
      projectId: PROJECT,
      name: "撤销",
      canvasId: CANVAS,
      assetFolders: true,
      canvas: {
        nodes: [
          cardRecord(DRAGGED, "text", { x: 40, y: 40 }, { title: "拖动的卡片" }),
          cardRecord(RETITLED, "text", { x: 420, y: 40 }, { title: "原来的标题" }),
        ],
        viewport: { x: 60, y: 60, zoom: 1 },
        viewportSet: true,
      },
    }));
  });
  after(async () => {
    await phoneEnd.close();
    await stopDesktop({ desktop, session });
  });

  it("Ctrl+Z takes back the drag and keeps the phone's title on screen and in the file", async () => {
    await pressElement(session, `.project-card[data-project-id="${PROJECT}"]`);
    await waitFor(async () => (await shownTitle(session, RETITLED)) === "原来的标题", "the canvas on the desktop");
    const wid = await kelboWindow(desktop);
    const phone = await phoneEnd.open(session, [{ id: PROJECT, name: "撤销", dir, updatedAt: 2000 }]);
    await phone.evaluate((id) => window.__lifecycle.store.getState().openProject(id), PROJECT);

    const start = await drawnPosition(session, DRAGGED);
    assert.deepEqual(start, { x: 40, y: 40 });
    const { dropped } = await dragCardHead(desktop, session, wid, DRAGGED);
    assert.ok(dropped.x > start.x && dropped.y > start.y, `the card moved right and down: ${JSON.stringify(dropped)}`);

    // The phone retitles the other card and saves; whichever way it reaches the desktop (its
    // save merging, or its look at the file), it comes in beside the drag.
    await phone.evaluate(async ({ id, title }) => {
      const h = window.__lifecycle;
      h.store.getState().updateNode(id, { title });
      await h.autosave.flushAutosave();
    }, { id: RETITLED, title: PHONE_TITLE });
    await waitFor(async () => (await shownTitle(session, RETITLED)) === PHONE_TITLE, "the phone's title on the desktop");
    await waitFor(() => {
      const moved = storedNode(dir, DRAGGED)?.position;
      return moved?.x === dropped.x && storedNode(dir, RETITLED)?.title === PHONE_TITLE;
    }, "the drag and the phone's title both in the file");

    // Ctrl+Z in the window, as a person presses it.
    x11(desktop, "xdotool", ["windowactivate", "--sync", wid]);
    x11(desktop, "xdotool", ["key", "--clearmodifiers", "ctrl+z"]);
    await waitFor(async () => {
      const p = await drawnPosition(session, DRAGGED);
      return p?.x === 40 && p?.y === 40;
    }, "the drag taken back on screen");
    await waitFor(() => {
      const p = storedNode(dir, DRAGGED)?.position;
      return p?.x === 40 && p?.y === 40;
    }, "the drag taken back in the file");
    assert.equal(await shownTitle(session, RETITLED), PHONE_TITLE);
    assert.equal(storedNode(dir, RETITLED)?.title, PHONE_TITLE);
    await session.invoke("data_service_stop");
  });
});
