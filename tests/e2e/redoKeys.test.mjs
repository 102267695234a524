// Undo and redo with the real keyboard in the real program: a card deleted with Delete comes back
// with Ctrl+Z and goes again with Ctrl+Y and with Ctrl+Shift+Z, as redo's description promises;
// the keys go through the X server to the focused window, as a person presses them.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
  join,
  kelboWindow,
  pointerClick,
  startDesktop,
  startSession,
  waitFor,
  x11,
} from "./harness.mjs";
import { cardRecord, seedProject } from "./projectFolder.mjs";

const PROJECT = "e2eRedoKeysProject001";
const CANVAS = "e2eRedoKeysCanvas0001";
const KEPT = "e2eRedoKeysImage00001";
const DELETED = "e2eRedoKeysVideo00001";

const node = (id, type, position, title) => cardRecord(id, type, position, { title });

const cards = (session) =>
  session.run(
    "return [...document.querySelectorAll('.canvas-zone .react-flow__node')].map((e) => e.getAttribute('data-id')).sort()",
  );

async function expectCards(session, ids, what) {
  const want = [...ids].sort();
  await waitFor(async () => JSON.stringify(await cards(session)) === JSON.stringify(want), what);
}

describe("undo and redo keys in the real program", () => {
  let desktop;
  let session;
  let wid;

  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
    const dir = join(desktop.home, "Kelbo", "按键");
    await seedProject(session, dir, {
      projectId: PROJECT,
      name: "按键",
      canvasId: CANVAS,
      canvas: {
        nodes: [node(KEPT, "image", { x: 40, y: 40 }, "留下"), node(DELETED, "video", { x: 420, y: 40 }, "删掉")],
        viewport: { x: 60, y: 60, zoom: 1 },
        viewportSet: true,
      },
    });
    await session.end();
    session = await startSession(desktop);
    wid = await kelboWindow(desktop);
    await pointerClick(desktop, session, wid, `.project-card[data-project-id="${PROJECT}"]`);
    await expectCards(session, [KEPT, DELETED], "both cards on the canvas");
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  const press = (keys) => x11(desktop, "xdotool", ["key", "--clearmodifiers", keys]);

  it("Ctrl+Z undoes a deletion; Ctrl+Y and Ctrl+Shift+Z both redo it", async () => {
    await pointerClick(desktop, session, wid, `.react-flow__node[data-id="${DELETED}"] .node-head`);
    await waitFor(
      () =>
        session.run(
          "return window.document.querySelector(args[0])?.classList.contains('selected') ?? false",
          `.react-flow__node[data-id="${DELETED}"]`,
        ),
      "the card selected",
    );
    press("Delete");
    await expectCards(session, [KEPT], "the card deleted");
    press("ctrl+z");
    await expectCards(session, [KEPT, DELETED], "the card back after Ctrl+Z");
    press("ctrl+y");
    await expectCards(session, [KEPT], "the card deleted again after Ctrl+Y");
    press("ctrl+z");
    await expectCards(session, [KEPT, DELETED], "the card back again");
    press("ctrl+shift+z");
    await expectCards(session, [KEPT], "the card deleted again after Ctrl+Shift+Z");
    press("ctrl+z");
    await expectCards(session, [KEPT, DELETED], "and back");
    assert.deepEqual(await cards(session), [KEPT, DELETED].sort());
  });
});
