// The project lifecycle in the real program: a project named in the page's recent-projects
// registry is loaded from its folder at the next start; a phone page in Chromium, its relay path
// routed to the program's real data service, lists, opens, renames and edits it, and runs nodes
// on the desktop through it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, seededDesktop, startSession, stopDesktop, waitFor, writeFileSync } from "./harness.mjs";
import { phoneSide } from "./phoneHarness.mjs";
import { RECENT_PROJECT_SCRIPT, canvasFile, cardRecord, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eLifecycleProject01";
const CANVAS = "e2eLifecycleCanvas001";
const KNOWN = "e2eLifecycleKnownNode";
const GHOST = "e2eLifecycleGhostNode";
// The desktop runs the node for real; with no model chosen the run ends at its first check.
const NO_MODEL = "请先在编辑框选择模型";
const NODE_MISSING = "电脑端找不到该节点，请稍后重试";

const node = (id, type, extra = {}) => cardRecord(id, type, { x: 0, y: 0 }, extra);

/** A project folder as the page writes it, made here so that only the page's reading is tested. */
function writeProject(dir) {
  writeProjectFolder(dir, {
    projectId: PROJECT,
    name: "磁盘上的项目",
    canvasId: CANVAS,
    assetFolders: true,
    canvas: { nodes: [node(KNOWN, "image", { prompt: "电脑的提示" })] },
  });
}

const cardNames = (session) =>
  session.run("return [...document.querySelectorAll('.project-card .project-name')].map((e) => e.textContent);");

describe("project lifecycle in the real program", () => {
  const phoneEnd = phoneSide();
  let desktop;
  let session;
  let dir;

  before(async () => {
    await phoneEnd.serve();
    // The test itself names the folder in the recent-projects list and restarts into it.
    const seed = (_, { home }) => {
      const folder = join(home, "Kelbo", "磁盘上的项目");
      writeProject(folder);
      return folder;
    };
    ({ desktop, session, seeded: dir } = await seededDesktop(seed, { restart: false }));
  });
  after(async () => {
    await phoneEnd.close();
    await stopDesktop({ desktop, session });
  });

  it("restarts into the project on disk, which the phone then lists, edits and runs", async () => {
    // The registry is seeded through the page's own storage; the next start reads the folder.
    await session.run(RECENT_PROJECT_SCRIPT, PROJECT, "旧名", dir, 1);
    await session.end();
    session = await startSession(desktop);
    await waitFor(async () => (await cardNames(session)).includes("磁盘上的项目"), "the project's card");

    // The desktop deletes the ghost node just as the phone asks for its run.
    let dropGhost = false;
    const projects = [{ id: PROJECT, name: "磁盘上的项目", dir, updatedAt: 2000 }];
    const phone = await phoneEnd.open(session, projects, (path) => {
      if (dropGhost && path.endsWith("/run")) {
        const file = canvasFile(dir, CANVAS);
        const canvas = JSON.parse(readFileSync(file, "utf8"));
        canvas.nodes = canvas.nodes.filter((n) => n.id !== GHOST);
        writeFileSync(file, JSON.stringify(canvas, null, 2));
      }
    });

    // Lists, opens, renames and edits it.
    const listed = await phone.evaluate(async (ids) => {
      const h = window.__lifecycle;
      const s = () => h.store.getState();
      const names = s().projects.map((p) => p.name);
      s().openProject(ids.project);
      s().renameProject(ids.project, "手机改名");
      s().updateNode(ids.known, { prompt: "手机的提示" });
      await h.autosave.flushAutosave();
      return { names, status: s().remoteListStatus, save: s().saveState };
    }, { project: PROJECT, known: KNOWN });
    assert.deepEqual(listed, { names: ["磁盘上的项目"], status: "ok", save: "saved" });
    assert.equal(JSON.parse(readFileSync(join(dir, "project.json"), "utf8")).name, "手机改名");
    const onDisk = JSON.parse(readFileSync(canvasFile(dir, CANVAS), "utf8"));
    assert.equal(onDisk.nodes.find((n) => n.id === KNOWN).prompt, "手机的提示");

    // The desktop shows the new name after a focus.
    await session.run("window.dispatchEvent(new Event('focus'));");
    await waitFor(async () => (await cardNames(session)).includes("手机改名"), "the new name on the desktop");

    // A known node runs on the desktop and ends there with the run's own failure, which the phone shows.
    const known = await phone.evaluate(async (id) => {
      const h = window.__lifecycle;
      await h.remoteRun.runRemoteNode(id);
      const n = h.store.getState().getActiveCanvas().nodes.find((x) => x.id === id);
      return { status: n.status, error: n.error };
    }, KNOWN);
    assert.deepEqual(known, { status: "failed", error: NO_MODEL });

    // A node the desktop does not have fails on the phone at its first poll.
    dropGhost = true;
    const ghost = await phone.evaluate(async (id) => {
      const h = window.__lifecycle;
      const s = () => h.store.getState();
      s().addNode("text", { x: 400, y: 0 });
      const added = s().getActiveCanvas().nodes.at(-1);
      // The test's id, so that the route knows which node to drop from the file.
      h.store.setState((st) => ({
        projects: st.projects.map((p) => ({
          ...p,
          canvases: p.canvases.map((c) => ({ ...c, nodes: c.nodes.map((n) => (n.id === added.id ? { ...n, id } : n)) })),
        })),
      }));
      const start = Date.now();
      await h.remoteRun.runRemoteNode(id);
      const n = s().getActiveCanvas().nodes.find((x) => x.id === id);
      return { status: n.status, error: n.error, ms: Date.now() - start };
    }, GHOST);
    assert.equal(ghost.status, "failed");
    assert.equal(ghost.error, NODE_MISSING);
    // One poll: 3 s, with room for the flush and the request on a busy machine.
    assert.ok(ghost.ms < 6000 + 20000, `took ${ghost.ms} ms`);
    await session.invoke("data_service_stop");
  });
});
