// Undo in the real program after the other side's edit came in: a card is dragged with the real
// pointer in the desktop window, the phone (a page in Chromium on the program's real data
// service) retitles another card, or the dragged card itself, and saves, the desktop takes it
// in; Ctrl+Z through the X server takes the drag back, and the phone's title stays on screen and
// in the canvas file: undo goes field by field, as the merge does.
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
const PHONE_TITLE_DRAGGED = "手机改的拖动卡片";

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
  let wid;
  let phone;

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
    await session?.invoke("data_service_stop").catch(() => {});
    await phoneEnd.close();
    await stopDesktop({ desktop, session });
  });

  /** The phone retitles a card and saves; the title reaches the desktop and the file. */
  async function phoneRetitles(id, title) {
    await phone.evaluate(async ({ id, title }) => {
      const h = window.__lifecycle;
      h.store.getState().updateNode(id, { title });
      await h.autosave.flushAutosave();
    }, { id, title });
    await waitFor(async () => (await shownTitle(session, id)) === title, "the phone's title on the desktop");
  }

  /** Ctrl+Z in the window, as a person presses it: the drag goes back on screen and in the file. */
  async function undoDrag() {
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
  }

  it("Ctrl+Z takes back the drag and keeps the phone's title on screen and in the file", async () => {
    await pressElement(session, `.project-card[data-project-id="${PROJECT}"]`);
    await waitFor(async () => (await shownTitle(session, RETITLED)) === "原来的标题", "the canvas on the desktop");
    wid = await kelboWindow(desktop);
    phone = await phoneEnd.open(session, [{ id: PROJECT, name: "撤销", dir, updatedAt: 2000 }]);
    await phone.evaluate((id) => window.__lifecycle.store.getState().openProject(id), PROJECT);

    const start = await drawnPosition(session, DRAGGED);
    assert.deepEqual(start, { x: 40, y: 40 });
    const { dropped } = await dragCardHead(desktop, session, wid, DRAGGED);
    assert.ok(dropped.x > start.x && dropped.y > start.y, `the card moved right and down: ${JSON.stringify(dropped)}`);

    // The phone retitles the other card and saves; whichever way it reaches the desktop (its
    // save merging, or its look at the file), it comes in beside the drag.
    await phoneRetitles(RETITLED, PHONE_TITLE);
    await waitFor(() => {
      const moved = storedNode(dir, DRAGGED)?.position;
      return moved?.x === dropped.x && storedNode(dir, RETITLED)?.title === PHONE_TITLE;
    }, "the drag and the phone's title both in the file");

    await undoDrag();
    assert.equal(await shownTitle(session, RETITLED), PHONE_TITLE);
    assert.equal(storedNode(dir, RETITLED)?.title, PHONE_TITLE);
  });

  it("Ctrl+Z takes back the drag of the very card the phone retitled meanwhile, and keeps its title", async () => {
    const { dropped } = await dragCardHead(desktop, session, wid, DRAGGED);
    assert.ok(dropped.x > 40 && dropped.y > 40, `the card moved right and down: ${JSON.stringify(dropped)}`);
    await waitFor(() => storedNode(dir, DRAGGED)?.position?.x === dropped.x, "the drag in the file");
    await phone.evaluate(() => window.dispatchEvent(new Event("focus")));
    await phoneRetitles(DRAGGED, PHONE_TITLE_DRAGGED);
    await waitFor(() => {
      const n = storedNode(dir, DRAGGED);
      return n?.position?.x === dropped.x && n?.title === PHONE_TITLE_DRAGGED;
    }, "the drag and the phone's title of the same card both in the file");

    await undoDrag();
    assert.equal(await shownTitle(session, DRAGGED), PHONE_TITLE_DRAGGED);
    assert.equal(storedNode(dir, DRAGGED)?.title, PHONE_TITLE_DRAGGED);
    // nothing was refused: no word of a change made elsewhere
    assert.equal(
      await session.run("return document.body.textContent.includes('已在别处改过')"),
      false,
    );
  });
});
