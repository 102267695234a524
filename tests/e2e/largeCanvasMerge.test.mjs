// A large canvas saved after another writer changed its file, in the real program: the canvas of
// six hundred cards is open, a card is added (the first save), the other writer retitles a card
// in the file, and a second card is added. The save learns of the change before it sends the
// canvas, merges it and writes once: the file holds both added cards and the other side's title,
// no side copy is kept, and the top bar says nothing failed.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, pressElement, stopDesktop, waitFor } from "./harness.mjs";
import { projectDesktop } from "./projectDesktop.mjs";
import { canvasFile, cardRecord, storedCanvas } from "./projectFolder.mjs";

const PROJECT = "e2eLargeMergeProject1";
const CANVAS = "e2eLargeMergeCanvas01";
const CARDS = 600;
const cardId = (i) => `e2eLargeMergeCard${String(i).padStart(4, "0")}`;

const stored = (dir) => storedCanvas(dir, CANVAS);

describe("a large canvas whose file another writer changed, saved in the real program", () => {
  let desktop;
  let session;
  let dir;

  before(async () => {
    const nodes = Array.from({ length: CARDS }, (_, i) =>
      cardRecord(cardId(i), "text", { x: (i % 30) * 300, y: Math.floor(i / 30) * 200 }, {
        title: `卡片 ${i}`,
        prompt: `一段不短的提示词，第 ${i} 张卡片的内容`,
      }),
    );
    ({ desktop, session, seeded: dir } = await projectDesktop({
      projectId: PROJECT,
      name: "大画布",
      canvasId: CANVAS,
      assetFolders: true,
      canvas: { nodes },
    }));
  });
  after(() => stopDesktop({ desktop, session }));

  const addCard = async () => {
    await clickWhenThere(session, '.side-nav [data-label="新建节点"]');
    await clickWhenThere(session, '.nav-pop .nav-pop-item[data-type="text"]');
  };

  it("merges the other writer's change and writes both sides' edits once, with no side copy", async () => {
    await pressElement(session, `.project-card[data-project-id="${PROJECT}"]`);
    await waitFor(
      () => session.run("return document.querySelectorAll('.canvas-zone .react-flow__node').length > 0"),
      "the canvas on screen",
    );
    assert.ok(readFileSync(canvasFile(dir, CANVAS), "utf8").length > 64 * 1024, "a large canvas file");

    await addCard();
    await waitFor(() => stored(dir)?.nodes.length === CARDS + 1, "the first added card saved");

    // The other writer retitles a card, writing the file whole as the data service does.
    const record = stored(dir);
    record.nodes[CARDS / 2].title = "那边改的";
    writeFileSync(canvasFile(dir, CANVAS), JSON.stringify(record, null, 2));

    await addCard();
    const saved = await waitFor(() => {
      const now = stored(dir);
      return now?.nodes.length === CARDS + 2 ? now : null;
    }, "the second added card saved");
    assert.equal(saved.nodes.find((n) => n.id === cardId(CARDS / 2)).title, "那边改的");
    assert.deepEqual(
      readdirSync(join(dir, "canvases")).filter((f) => f.includes(".conflict-")),
      [],
      "no side copy",
    );
    const failed = await session.run("return !!document.querySelector('.save-hint.error')");
    assert.equal(failed, false);
  });
});
