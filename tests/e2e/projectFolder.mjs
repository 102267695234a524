// Project folders written straight to disk in the project format, for real-program tests that
// start from a project the program has never seen (it finds it through the recent-projects list).
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { clickWhenThere, startSession, waitFor } from "./harness.mjs";

/** A project folder as `writeProjectFolder` writes it, its project.json holding `studio`. */
export function writeStudioProjectFolder(dir, ids, studio) {
  writeProjectFolder(dir, ids);
  const file = join(dir, "project.json");
  writeFileSync(file, JSON.stringify({ ...JSON.parse(readFileSync(file, "utf8")), studio }, null, 2));
}

/** The canvas file of a project folder. */
export const canvasFile = (dir, canvasId) => join(dir, "canvases", `${canvasId}.json`);

/**
 * Writes "project.json" and one canvas file; `canvas` holds the canvas record's own fields
 * (`nodes`, `edges`, `groups`, `viewport`, `viewportSet`). With `assetFolders` the canvas's asset
 * folders are made too.
 */
export function writeProjectFolder(dir, { projectId, name, canvasId, canvasName = "画布 1", canvas = {}, assetFolders = false }) {
  mkdirSync(join(dir, "canvases"), { recursive: true });
  if (assetFolders)
    for (const kind of ["images", "video", "audio", "docs"])
      mkdirSync(join(dir, "assets", canvasId, kind), { recursive: true });
  const record = {
    schemaVersion: 1,
    id: canvasId,
    name: canvasName,
    nodes: [],
    edges: [],
    groups: [],
    viewport: { x: 0, y: 0, zoom: 1 },
    viewportSet: false,
    ...canvas,
  };
  writeFileSync(canvasFile(dir, canvasId), JSON.stringify(record, null, 2));
  const project = {
    schemaVersion: 1,
    id: projectId,
    name,
    createdAt: 1000,
    updatedAt: 2000,
    activeCanvasId: canvasId,
    canvases: [{ id: canvasId, name: canvasName, file: `canvases/${canvasId}.json` }],
  };
  writeFileSync(join(dir, "project.json"), JSON.stringify(project, null, 2));
}

/**
 * A page script (for `session.run`) that puts one project in the recent-projects list, which the
 * next start reads: `session.run(RECENT_PROJECT_SCRIPT, id, name, dir, updatedAt)`.
 */
export const RECENT_PROJECT_SCRIPT = `localStorage.setItem("qelvanto:recentProjects", JSON.stringify({
  lastActiveId: args[0], items: [{ id: args[0], name: args[1], dir: args[2], updatedAt: args[3] }] }));`;

/**
 * Lists the project as recent, restarts the program on the same home and opens the project from
 * its card on the workbench; gives the new session.
 */
export async function reopenAfterRestart(desktop, session, { id, name, dir }) {
  await session.run(RECENT_PROJECT_SCRIPT, id, name, dir, Date.now());
  await session.end();
  const next = await startSession(desktop);
  await next.waitForPage();
  const card = `.project-card[data-project-id="${id}"]`;
  await waitFor(
    () => next.run("return !!document.querySelector(args[0])", card).catch(() => false),
    "the project's card",
  );
  await clickWhenThere(next, card);
  return next;
}

/** A node record of a canvas file: an idle card with no output, `extra` over its fields. */
export const cardRecord = (id, type, position = { x: 0, y: 0 }, extra = {}) => ({
  id,
  type,
  position,
  title: id,
  prompt: "",
  status: "idle",
  output: null,
  error: null,
  ...extra,
});

/**
 * A project folder written at `dir` and named in the page's recent-projects list (as the last
 * active one), so that the program's next start finds it: `folder` as for `writeProjectFolder`.
 */
export async function seedProject(session, dir, folder, updatedAt = 2000) {
  writeProjectFolder(dir, folder);
  await session.run(RECENT_PROJECT_SCRIPT, folder.projectId, folder.name, dir, updatedAt);
}

/** The tasks of the project's pending-task list, or null while it cannot be read. */
export function pendingTasks(dir) {
  try {
    return JSON.parse(readFileSync(join(dir, "pending-tasks.json"), "utf8")).tasks;
  } catch {
    return null;
  }
}

/** The names in a folder; none while it does not exist. */
export function filesIn(dir) {
  try {
    return readdirSync(dir);
  } catch {
    return [];
  }
}

/** The canvas file's record as last written, or null while it cannot be read. */
export function storedCanvas(dir, canvasId) {
  try {
    return JSON.parse(readFileSync(canvasFile(dir, canvasId), "utf8"));
  } catch {
    return null;
  }
}

/** A node of the canvas file as last written, or null. */
export function storedNode(dir, canvasId, nodeId) {
  const nodes = storedCanvas(dir, canvasId)?.nodes;
  return (Array.isArray(nodes) && nodes.find((n) => n?.id === nodeId)) || null;
}
