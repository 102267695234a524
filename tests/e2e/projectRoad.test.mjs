// The desktop's everyday road with a project folder in the real program: 打开本地项目 picks a
// folder in the host's own folder dialog and opens the project in it, a canvas file holding a
// bad node opens with the other nodes drawn, and a canvases folder removed while the project is
// open is made again by the save after the next edit.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { chooseFolderInDialog } from "./hostChooser.mjs";
import { canvasFile, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eRoadProject0000001";
const CANVAS = "e2eRoadCanvas00000001";
const GOOD = ["e2eRoadGoodNode000001", "e2eRoadGoodNode000002"];
const BAD = "e2eRoadBadNode0000001";
const DIALOG_TITLE = "打开 Kelbo 项目文件夹";

const shown = (session, selector) =>
  waitFor(() => session.run("return !!document.querySelector(args[0])", selector).catch(() => false), selector);

const canvasNodes = (session) =>
  session.run(
    `return [...document.querySelectorAll('.canvas-zone .react-flow__node')].map((n) => n.dataset.id).sort();`,
  );

const readJSON = (path) => {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return null;
  }
};

describe("a project folder on the desktop's everyday road in the real program", () => {
  let desktop;
  let session;
  // ASCII only: the path is typed into the host's dialog with the X keyboard.
  let dir;

  before(async () => {
    desktop = await startDesktop();
    dir = join(desktop.home, "elsewhere", "roadproject");
    const node = (id, x, extra = {}) => ({ id, type: "text", position: { x, y: 0 }, title: id, ...extra });
    writeProjectFolder(dir, {
      projectId: PROJECT,
      name: "别处的项目",
      canvasId: CANVAS,
      assetFolders: true,
      canvas: {
        nodes: [
          node(GOOD[0], 0),
          // A node as a damaged or foreign file may hold it: every field of a wrong type.
          node(BAD, 300, {
            title: { text: "不是文字" },
            error: { message: { deep: true } },
            prompt: 5,
            params: "参数",
            inputs: [{ id: 1 }],
            outputs: "out",
            artifacts: { p: 1 },
            output: { path: "a.png" },
            colorOverride: ["red"],
            groupId: { id: "g" },
            position: { x: "300", y: null },
            domAttributes: { onclick: "alert(1)" },
          }),
          node(GOOD[1], 600),
        ],
        edges: [
          {
            id: "e2eRoadEdge0000000001",
            source: GOOD[0],
            sourceHandle: "out",
            target: GOOD[1],
            targetHandle: "in",
            domAttributes: { onclick: "alert(1)" },
            style: "color: red",
          },
        ],
      },
    });
    session = await startSession(desktop);
    await shown(session, ".workbench");
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("打开本地项目 picks the folder in the host's folder dialog and opens the project, bad node and all", async () => {
    await session.run(
      `[...document.querySelectorAll('.recent-head .link-btn')].find((b) => b.textContent === '打开本地项目').click();`,
    );
    // The host's own dialog, titled as the page asked: a folder chooser.
    const shots = process.env.KELBO_E2E_SHOTS;
    await chooseFolderInDialog(desktop, DIALOG_TITLE, dir, {
      shot: shots ? (name) => desktop.screenshot(join(shots, `road-${name}.png`)) : undefined,
    });
    await waitFor(
      () => session.run("return !!document.querySelector('.editor .project-title')").catch(() => false),
      "the project to open",
      60000,
    );
    const title = await session.run("return document.querySelector('.editor .project-title').value");
    assert.equal(title, "别处的项目");
    // Every node is on the canvas: the good ones drawn as cards, the bad one too, as its loader
    // repaired it (or, failing that, as a broken card), never a blank canvas.
    await waitFor(async () => (await canvasNodes(session)).length === 3, "the three nodes");
    assert.deepEqual(await canvasNodes(session), [...GOOD, BAD].sort());
    const cards = await session.run(
      `return [...document.querySelectorAll('.canvas-zone .react-flow__node')].map((n) => [n.dataset.id, n.textContent.length > 0]);`,
    );
    assert.ok(cards.every(([, drawn]) => drawn), JSON.stringify(cards));
  });

  it("a canvases folder removed while the project is open: the next edit is saved", async () => {
    rmSync(join(dir, "canvases"), { recursive: true, force: true });
    assert.ok(!existsSync(join(dir, "canvases")));
    await session.run(
      `document.querySelector('.side-nav [data-label="新建节点"]').click();`,
    );
    await shown(session, '.nav-pop .nav-pop-item[data-type="image"]');
    await session.run(`document.querySelector('.nav-pop .nav-pop-item[data-type="image"]').click();`);
    await waitFor(async () => (await canvasNodes(session)).length === 4, "the new node");
    const saved = await waitFor(() => {
      const c = readJSON(canvasFile(dir, CANVAS));
      return c && c.nodes.length === 4 ? c : null;
    }, "the canvas file written again");
    for (const id of [...GOOD, BAD]) assert.ok(saved.nodes.some((n) => n.id === id), id);
    // What was written holds only the format's fields.
    const bad = saved.nodes.find((n) => n.id === BAD);
    assert.equal(bad.error, null);
    assert.equal(bad.prompt, "");
    assert.deepEqual(bad.position, { x: 0, y: 0 });
    assert.ok(!("domAttributes" in bad));
    assert.deepEqual(Object.keys(saved.edges[0]), ["id", "source", "sourceHandle", "target", "targetHandle"]);
    await waitFor(
      () => session.run("return /^已保存 \\d\\d:\\d\\d$/.test(document.querySelector('.save-hint').textContent)"),
      "the save hint",
    );
    assert.equal(readJSON(join(dir, "project.json")).id, PROJECT);
  });
});
