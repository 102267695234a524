// The phone and the desktop editing one project in turns in the real program: a phone page in
// Chromium, its relay path routed to the program's real data service, adds a node; the desktop
// window is minimised and brought back, and adds a node from its side navigation; twenty rounds.
// Every node of both sides ends in the canvas file, and no side copy was needed.
//
// A node from the side navigation is moved right past every node it would cover, so the
// desktop's twenty nodes lie in a row that starts at the view's centre and reaches some 4,800
// units to its right; the canvas mounts only the cards on view. The desktop shows the canvas
// zoomed out as far as it goes, so that every node of both sides is on view and counted.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, kelboWindow, pressElement, stopDesktop, waitFor, x11 } from "./harness.mjs";
import { phoneSide } from "./phoneHarness.mjs";
import { projectDesktop } from "./projectDesktop.mjs";
import { canvasFile, cardRecord } from "./projectFolder.mjs";

const PROJECT = "e2eTwoWritersProject1";
const CANVAS = "e2eTwoWritersCanvas01";
const ROUNDS = 20;
const ZOOM = 0.1;

const storedNodes = (dir) => {
  try {
    return JSON.parse(readFileSync(canvasFile(dir, CANVAS), "utf8")).nodes;
  } catch {
    return null;
  }
};

const desktopNodeCount = (session) =>
  session.run("return document.querySelectorAll('.canvas-zone .react-flow__node').length").catch(() => -1);

const desktopZoom = (session) =>
  session
    .run(
      "const m = /^matrix\\(([^,]+),/.exec(getComputedStyle(document.querySelector('.canvas-zone .react-flow__viewport')).transform); return m ? Number(m[1]) : null",
    )
    .catch(() => null);

describe("the phone and the desktop editing one project in the real program", () => {
  const phoneEnd = phoneSide();
  let desktop;
  let session;
  let dir;

  before(async () => {
    await phoneEnd.serve();
    ({ desktop, session, seeded: dir } = await projectDesktop({
      projectId: PROJECT,
      name: "两端",
      canvasId: CANVAS,
      assetFolders: true,
      canvas: {
        nodes: [cardRecord("e2eTwoWritersFirstNod", "text", { x: 300, y: 200 }, { title: "起点" })],
        viewport: { x: 0, y: 0, zoom: ZOOM },
        viewportSet: true,
      },
    }));
  });
  after(async () => {
    await phoneEnd.close();
    await stopDesktop({ desktop, session });
  });

  it("twenty rounds of edits in turns, with the desktop window minimised and restored between, lose nothing", async () => {
    await pressElement(session, `.project-card[data-project-id="${PROJECT}"]`);
    await waitFor(async () => (await desktopNodeCount(session)) === 1, "the project's canvas on the desktop");
    await waitFor(async () => (await desktopZoom(session)) === ZOOM, "the desktop's view zoomed out");
    const wid = await kelboWindow(desktop);

    const phone = await phoneEnd.open(session, [{ id: PROJECT, name: "两端", dir, updatedAt: 2000 }]);
    await phone.evaluate((id) => window.__lifecycle.store.getState().openProject(id), PROJECT);

    let count = 1;
    for (let round = 1; round <= ROUNDS; round++) {
      // The phone adds a node near the others (all on the desktop's view) and saves at once.
      await phone.evaluate(async (r) => {
        const h = window.__lifecycle;
        const s = () => h.store.getState();
        s().addNode("text", { x: 320 + r * 6, y: 220 + r * 6 });
        s().updateNode(s().selectedNodeId, { title: `手机 ${r}` });
        await h.autosave.flushAutosave();
      }, round);
      count++;
      await waitFor(() => storedNodes(dir)?.length === count, `round ${round}: the phone's node in the file`);

      // The desktop window goes away and comes back, then takes the phone's node.
      x11(desktop, "xdotool", ["windowminimize", "--sync", wid]);
      x11(desktop, "xdotool", ["windowactivate", "--sync", wid]);
      await waitFor(async () => (await desktopNodeCount(session)) === count, `round ${round}: the phone's node on the desktop`);

      // The desktop adds a node from its side navigation; its autosave writes it.
      await pressElement(session, '.side-nav [data-label="新建节点"]');
      await pressElement(session, '.nav-pop .nav-pop-item[data-type="text"]');
      count++;
      await waitFor(async () => (await desktopNodeCount(session)) === count, `round ${round}: the desktop's node`);
      await waitFor(() => storedNodes(dir)?.length === count, `round ${round}: the desktop's node in the file`);

      // The phone page comes back to the front and takes it.
      await phone.evaluate(() => window.dispatchEvent(new Event("focus")));
      await waitFor(
        () => phone.evaluate(() => window.__lifecycle.store.getState().getActiveCanvas().nodes.length),
        `round ${round}: the desktop's node on the phone`,
      ).then(async () =>
        waitFor(
          async () =>
            (await phone.evaluate(() => window.__lifecycle.store.getState().getActiveCanvas().nodes.length)) === count,
          `round ${round}: the desktop's node on the phone`,
        ),
      );
    }

    const nodes = storedNodes(dir);
    assert.equal(nodes.length, 1 + 2 * ROUNDS);
    const titles = nodes.map((n) => n.title);
    for (let round = 1; round <= ROUNDS; round++) assert.ok(titles.includes(`手机 ${round}`), `手机 ${round}`);
    assert.equal(nodes.filter((n) => n.type === "text" && !/^手机 |^起点$/.test(n.title)).length, ROUNDS);
    assert.deepEqual(
      readdirSync(join(dir, "canvases")).filter((f) => f.includes(".conflict-")),
      [],
      "no side copy was needed",
    );
    // The desktop shows every node too.
    assert.equal(await desktopNodeCount(session), 1 + 2 * ROUNDS);
    await session.invoke("data_service_stop");
  });
});
