// A project whose files another program wrote a Latin-1 byte into (an é as the single byte E9,
// which is not UTF-8), opened in the real program: the project is listed and opens, the user is
// told which files had bytes that are not text, and each file as it was is kept beside it, byte
// for byte, before the program writes anything over it.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, canvasFile, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eLatinProject000001";
const CANVAS = "e2eLatinCanvas0000001";

/** The file with its first "é" written as Latin-1 does it: the one byte E9. */
function putLatin1Byte(file) {
  const text = readFileSync(file, "utf8");
  const at = text.indexOf("é");
  assert.ok(at >= 0);
  const bytes = Buffer.concat([
    Buffer.from(text.slice(0, at)),
    Buffer.from([0xe9]),
    Buffer.from(text.slice(at + 1)),
  ]);
  writeFileSync(file, bytes);
  return bytes;
}

const originals = (dir, name) =>
  readdirSync(dir).filter((n) => n.startsWith(`${name}.original-`));

describe("our files with a byte that is not UTF-8, in the real program", () => {
  let desktop;
  let session;
  let dir;
  let bytes;
  const inPage = (body, ...args) => session.run(body, ...args);
  const until = (body, what, ...args) => waitFor(() => inPage(body, ...args).catch(() => false), what);

  before(async () => {
    desktop = await startDesktop({ testPage: true });
    session = await startSession(desktop);
    await session.waitForPage();
    dir = join(desktop.home, "Kelbo", "Cafe");
    writeProjectFolder(dir, { projectId: PROJECT, name: "Café", canvasId: CANVAS, canvasName: "Scéne" });
    bytes = {
      project: putLatin1Byte(join(dir, "project.json")),
      canvas: putLatin1Byte(canvasFile(dir, CANVAS)),
    };
    await inPage(RECENT_PROJECT_SCRIPT, PROJECT, "Café", dir, 2000);
    await session.reload();
    await session.waitForPage();
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("the project opens, the user is told of both files, and their bytes are kept beside them", async () => {
    const card = `.project-card[data-project-id="${PROJECT}"]`;
    await until("return !!document.querySelector(args[0])", "the project's card", card);
    assert.equal(await inPage("return document.querySelectorAll('.damaged-mark').length"), 0);

    const told = await until(
      `const t = document.querySelector(".central-toast")?.textContent ?? "";
       return t.includes("「project.json」") && t.includes("「canvases/") ? t : false;`,
      "the word about both files",
    );
    assert.match(told, /文件「project\.json」里有 1 处字节不是文字/);
    assert.match(told, new RegExp(`文件「canvases/${CANVAS}\\.json」里有 1 处字节不是文字`));

    const [projectCopy] = originals(dir, "project.json");
    const [canvasCopy] = originals(join(dir, "canvases"), `${CANVAS}.json`);
    assert.ok(projectCopy && canvasCopy, "a copy beside each file");
    assert.deepEqual(readFileSync(join(dir, projectCopy)), bytes.project);
    assert.deepEqual(readFileSync(join(dir, "canvases", canvasCopy)), bytes.canvas);

    // Opened, a node added and saved: the canvas is written as text, its original still beside.
    await clickWhenThere(session, card);
    await clickWhenThere(session, '.side-nav [data-label="新建节点"]');
    await clickWhenThere(session, '.nav-pop .nav-pop-item[data-type="text"]');
    await waitFor(() => {
      const canvas = JSON.parse(readFileSync(canvasFile(dir, CANVAS), "utf8"));
      return canvas.nodes.length === 1 || null;
    }, "the saved canvas");
    assert.ok(!readFileSync(canvasFile(dir, CANVAS)).includes(0xe9), "the canvas written as text");
    assert.deepEqual(readFileSync(join(dir, "canvases", canvasCopy)), bytes.canvas);
    assert.deepEqual(readFileSync(join(dir, projectCopy)), bytes.project);
    assert.equal(originals(dir, "project.json").length, 1);
    assert.equal(originals(join(dir, "canvases"), `${CANVAS}.json`).length, 1);
  });
});
