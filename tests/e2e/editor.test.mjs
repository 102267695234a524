// The editor's main road in the real program: a project made in the workbench's new-project
// dialog (in the default folder under the test's home), nodes added from the side navigation,
// the autosave writing the project folder, and after a restart the workbench listing the
// project, which opens with the same nodes.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { distinctColours, join, ROOT, startDesktop, startSession, waitFor } from "./harness.mjs";

// Kept after the run so that the editor can be looked at.
const SHOTS = join(ROOT, "web/test-results");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function element(session, selector) {
  const found = await waitFor(
    () =>
      session
        .call("POST", `/session/${session.sid}/element`, { using: "css selector", value: selector })
        .catch(() => null),
    selector,
  );
  return found[ELEMENT];
}

/** A click of the driver on the element, once it is there. */
async function click(session, selector) {
  const id = await element(session, selector);
  await session.call("POST", `/session/${session.sid}/element/${id}/click`, {});
}

/** Types into a field with the driver's own key events, so the page sees real input. */
async function typeInto(session, selector, text) {
  const id = await element(session, selector);
  await session.call("POST", `/session/${session.sid}/element/${id}/value`, { text });
}

const shown = (session, selector) =>
  waitFor(() => session.run("return !!document.querySelector(args[0])", selector).catch(() => false), selector);

const canvasNodes = (session) =>
  session.run(
    `return [...document.querySelectorAll('.canvas-zone .react-flow__node')].map((n) => n.dataset.id).sort();`,
  );

const readJSON = (path) => JSON.parse(readFileSync(path, "utf8"));

describe("the editor's main road in the real program", () => {
  let desktop;
  let session;

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    desktop = await startDesktop();
    session = await startSession(desktop);
    await shown(session, ".workbench");
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("a new project gets nodes from the side navigation, is saved to its folder and opens again after a restart", async () => {
    // The new-project dialog proposes the documents folder followed by "Kelbo", in the test's home.
    await click(session, ".project-grid .new-card");
    const parent = await waitFor(
      () =>
        session.run(`const t = document.querySelector('.dlg-card .dlg-dir-text:not(.muted)'); return t ? t.textContent : null;`),
      "the default folder",
    );
    assert.ok(parent.startsWith(desktop.home + "/"), parent);
    assert.ok(parent.endsWith("/Kelbo"), parent);
    await typeInto(session, ".dlg-card .dlg-input", "灯塔");
    await click(session, ".dlg-card .dlg-foot .ui-btn-primary");
    await shown(session, ".editor .editor-topbar .project-title");
    await shown(session, ".editor-canvas .side-nav");

    // Two nodes from the side navigation's list.
    for (const type of ["image", "text"]) {
      await click(session, '.side-nav [data-label="新建节点"]');
      await click(session, `.nav-pop .nav-pop-item[data-type="${type}"]`);
      await waitFor(
        () => session.run("return !document.querySelector('.nav-pop')"),
        "the list to close",
      );
    }
    await waitFor(async () => (await canvasNodes(session)).length === 2, "two nodes on the canvas");
    const ids = await canvasNodes(session);

    // The autosave writes the project folder in its format.
    const dir = join(parent, "灯塔");
    const project = await waitFor(() => {
      try {
        const p = readJSON(join(dir, "project.json"));
        const c = readJSON(join(dir, p.canvases[0].file));
        return c.nodes.length === 2 ? p : null;
      } catch {
        return null;
      }
    }, "the saved project folder");
    assert.equal(project.name, "灯塔");
    assert.equal(project.canvases.length, 1);
    const canvasId = project.activeCanvasId;
    assert.equal(project.canvases[0].file, `canvases/${canvasId}.json`);
    const canvas = readJSON(join(dir, "canvases", `${canvasId}.json`));
    assert.deepEqual(canvas.nodes.map((n) => n.id).sort(), ids);
    assert.deepEqual(canvas.nodes.map((n) => n.type).sort(), ["image", "text"]);
    for (const kind of ["images", "video", "audio", "docs"])
      assert.ok(statSync(join(dir, "assets", canvasId, kind)).isDirectory(), kind);
    assert.ok(!existsSync(join(dir, "project.json.tmp")));
    await waitFor(
      () => session.run("return /^已保存 \\d\\d:\\d\\d$/.test(document.querySelector('.save-hint').textContent)"),
      "the save hint",
    );
    const editorShot = desktop.screenshot(join(SHOTS, "editor-desktop.png"));
    assert.ok(distinctColours(editorShot) > 20, "the editor is drawn");

    // A restart: the workbench lists the project, and its card opens the same nodes.
    await session.end();
    session = await startSession(desktop);
    const card = `.project-card[data-project-id="${project.id}"]`;
    await shown(session, card);
    await click(session, card);
    await waitFor(async () => (await canvasNodes(session)).length === 2, "the nodes after the restart");
    assert.deepEqual(await canvasNodes(session), ids);
    assert.equal(await session.run("return document.querySelector('.project-title').value"), "灯塔");
    desktop.screenshot(join(SHOTS, "editor-reopened.png"));
  });
});
