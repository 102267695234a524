// The canvas view in the real program: a project folder written on disk and named in the
// recent-projects registry opens on the canvas from its workbench card; a card dragged with the
// real pointer (through the X server) is written where it was dropped by the autosave and is
// still there after a restart.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import {
  distinctColours,
  dragCardHead,
  drawnPosition,
  join,
  openProjectCard,
  startSession,
  stopDesktop,
  waitFor,
} from "./harness.mjs";
import { projectDesktop } from "./projectDesktop.mjs";
import { canvasFile, cardRecord as node, storedNode } from "./projectFolder.mjs";

const PROJECT = "e2eCanvasViewProject1";
const CANVAS = "e2eCanvasViewCanvas01";
const DRAGGED = "e2eCanvasViewImage001";

/** A project folder in the project format, written here so that only the page's reading is tested. */
const FOLDER = {
  projectId: PROJECT,
  name: "灯塔故事",
  canvasId: CANVAS,
  canvasName: "分镜草稿",
  assetFolders: true,
  canvas: {
    nodes: [
      node(DRAGGED, "image", { x: 40, y: 40 }, { title: "海边的灯塔" }),
      node("e2eCanvasViewText0001", "text", { x: 420, y: 40 }, { title: "旁白", params: { text: "夜色里，灯塔亮了。" } }),
      node("e2eCanvasViewVideo001", "video", { x: 800, y: 40 }, { title: "镜头一" }),
    ],
    edges: [
      {
        id: "e2eCanvasViewEdge0001",
        source: "e2eCanvasViewText0001",
        sourceHandle: "out",
        target: "e2eCanvasViewVideo001",
        targetHandle: "in",
      },
    ],
    groups: [],
    viewport: { x: 60, y: 60, zoom: 1 },
    viewportSet: true,
  },
};

const storedPosition = (dir) => storedNode(dir, CANVAS, DRAGGED).position;

const pagePosition = (session) => drawnPosition(session, DRAGGED);

/** From the workbench, the project's card clicked with the real pointer, until its canvas shows. */
const openFromCard = (desktop, session) =>
  openProjectCard(
    desktop,
    session,
    PROJECT,
    () => session.run("return document.querySelectorAll('.canvas-zone .react-flow__node .node').length === 3"),
    "the three cards on the canvas",
  );

describe("the canvas view in the real program", () => {
  let desktop;
  let session;
  let dir;

  before(async () => {
    // The registry is seeded through the page's own storage; the next start reads the folder.
    ({ desktop, session, seeded: dir } = await projectDesktop(FOLDER));
  });
  after(() => stopDesktop({ desktop, session }));

  it("opens the project from disk on the canvas; a card dragged with the real pointer stays where it was dropped after the autosave and a restart", async () => {
    let wid = await openFromCard(desktop, session);
    const shot = await session.screenshot(join(tmpdir(), "kelbo-e2e-canvas-view.png"));
    assert.ok(distinctColours(shot) > 30, "the screenshot shows the cards");
    const titles = await session.run(
      "return [...document.querySelectorAll('.canvas-zone .node-title')].map((e) => e.textContent)",
    );
    assert.deepEqual(titles, ["海边的灯塔", "旁白", "镜头一"]);
    assert.equal(await session.run("return document.querySelectorAll('.canvas-zone .react-flow__edge').length"), 1);

    // The real pointer: pressed on the card's head, moved in small steps, released.
    const start = await pagePosition(session);
    assert.deepEqual(start, { x: 40, y: 40 });
    // React Flow takes its grip at the first move it sees, the helper's first step: the card
    // travels the other eleven steps of 15 by 10 pixels at zoom 1, however busy the page.
    const { dropped } = await dragCardHead(desktop, session, wid, DRAGGED);
    assert.ok(dropped.x >= 40 + 165 && dropped.x <= 40 + 180, JSON.stringify(dropped));
    assert.ok(dropped.y >= 40 + 110 && dropped.y <= 40 + 120, JSON.stringify(dropped));

    await waitFor(() => {
      const p = storedPosition(dir);
      return p.x === dropped.x && p.y === dropped.y;
    }, "the autosave to write the new place");

    await session.end();
    session = await startSession(desktop);
    wid = await openFromCard(desktop, session);
    await waitFor(async () => {
      const p = await pagePosition(session);
      return p && p.x === dropped.x && p.y === dropped.y;
    }, "the card where it was dropped after the restart");
  });
});

// The same on a canvas of 2,000 nodes: the workbench shows its card from the project file, the
// canvas is read when it opens, only the cards on view are drawn, and the drag is kept.
const BIG = "e2eCanvasViewProject2";
const BIG_CANVAS = "e2eCanvasViewCanvas02";
const bigId = (i) => `e2eBig${String(i).padStart(15, "0")}`;
const BIG_DRAGGED = bigId(53);

describe("a canvas of 2,000 nodes in the real program", () => {
  let desktop;
  let session;
  let dir;

  before(async () => {
    const types = ["text", "image", "audio", "video"];
    ({ desktop, session, seeded: dir } = await projectDesktop({
      projectId: BIG,
      name: "大画布",
      canvasId: BIG_CANVAS,
      canvasName: "两千个节点",
      assetFolders: true,
      canvas: {
        nodes: Array.from({ length: 2000 }, (_, i) =>
          node(bigId(i), types[i % 4], { x: (i % 50) * 260, y: Math.floor(i / 50) * 340 }),
        ),
        edges: Array.from({ length: 999 }, (_, k) => ({
          id: `e2eBigEdge${String(k).padStart(11, "0")}`,
          source: bigId(2 * k),
          sourceHandle: "out",
          target: bigId(2 * k + 1),
          targetHandle: "in",
        })),
        groups: [],
        viewport: { x: 40, y: 40, zoom: 0.5 },
        viewportSet: true,
      },
    }));
  });
  after(() => stopDesktop({ desktop, session }));

  const position = () => storedNode(dir, BIG_CANVAS, BIG_DRAGGED).position;
  const shown = () => drawnPosition(session, BIG_DRAGGED);
  const open = () => openProjectCard(desktop, session, BIG, shown, "the dragged node's card on the canvas", 120000);

  it("a node dragged with the real pointer stays where it was dropped after the autosave and a restart", async () => {
    let wid = await open();
    const drawn = await session.run("return document.querySelectorAll('.canvas-zone .react-flow__node').length");
    assert.ok(drawn > 0 && drawn < 2000, `only the cards on view are drawn (${drawn})`);
    const start = await shown();
    assert.deepEqual(start, { x: 3 * 260, y: 340 });
    // At zoom 0.5 the eleven steps of 10 by 5 pixels after the grip are 220 by 110 canvas units.
    const { dropped } = await dragCardHead(desktop, session, wid, BIG_DRAGGED, { step: [10, 5], grip: 20 });
    assert.ok(dropped.x >= start.x + 220 && dropped.x <= start.x + 240, JSON.stringify(dropped));
    assert.ok(dropped.y >= start.y + 110 && dropped.y <= start.y + 120, JSON.stringify(dropped));
    await waitFor(() => {
      const p = position();
      return p.x === dropped.x && p.y === dropped.y;
    }, "the autosave to write the new place");
    const stored = JSON.parse(readFileSync(canvasFile(dir, BIG_CANVAS), "utf8"));
    assert.equal(stored.nodes.length, 2000);
    assert.equal(stored.edges.length, 999);

    await session.end();
    session = await startSession(desktop);
    wid = await open();
    await waitFor(async () => {
      const p = await shown();
      return p && p.x === dropped.x && p.y === dropped.y;
    }, "the node where it was dropped after the restart");
  });
});
