// The web view's process ending under the real program: the window shows its own panel, and its
// "重新加载" (pressed with the real keyboard through the X server, the panel being the shell's,
// not the page's) loads the page again, which opens the project with the edit the autosave kept
// and logs what happened.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import {
  dragCardHead,
  drawnPosition,
  join,
  kelboWindow,
  launchForAutomation,
  openProjectCard,
  programGone,
  startDesktop,
  startSession,
  waitFor,
  windowPid,
  x11,
} from "./harness.mjs";
import { cardRecord, seedProject, storedNode } from "./projectFolder.mjs";

const PROJECT = "e2eWebProcessProject1";
const CANVAS = "e2eWebProcessCanvas01";
const MOVED = "e2eWebProcessImage001";

const node = (id, type, position, title) => cardRecord(id, type, position, { title });

const seedFolder = (session, dir) =>
  seedProject(session, dir, {
    projectId: PROJECT,
    name: "夜航",
    canvasId: CANVAS,
    assetFolders: true,
    canvas: {
      nodes: [
        node(MOVED, "image", { x: 40, y: 40 }, "港口"),
        node("e2eWebProcessText0001", "text", { x: 420, y: 40 }, "旁白"),
      ],
      viewport: { x: 60, y: 60, zoom: 1 },
      viewportSet: true,
    },
  });

const storedPosition = (dir) => storedNode(dir, CANVAS, MOVED).position;

const pagePosition = (session) => drawnPosition(session, MOVED);

/** From the workbench, the project's card clicked with the real pointer, until its canvas shows. */
const openFromCard = (desktop, session) =>
  openProjectCard(
    desktop,
    session,
    PROJECT,
    () => session.run("return document.querySelectorAll('.canvas-zone .react-flow__node .node').length === 2"),
    "the two cards on the canvas",
  );

/** The WebKit web processes the program started, found under /proc by their parent. */
function webProcesses(parent) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // ended meanwhile
    }
    const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const [state, ppid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (comm.startsWith("WebKitWebProces") && Number(ppid) === parent && state !== "Z") found.push(Number(name));
  }
  return found;
}

/** The top of the frame the window manager gives the window: 0 while the page draws its own. */
function frameTop(desktop, wid) {
  const m = x11(desktop, "xprop", ["-id", wid, "_NET_FRAME_EXTENTS"]).match(/=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/);
  return m ? Number(m[3]) : 0;
}

describe("the web view's process ending in the real program", () => {
  let desktop;
  let app;
  let session;
  let dir;

  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
    dir = join(desktop.home, "Kelbo", "夜航");
    await seedFolder(session, dir);
    await session.end();
    await programGone(desktop, 30000);
    // Started here rather than by the driver, which ends what it started when its page crashes.
    app = await launchForAutomation(desktop);
    session = await startSession(desktop, { target: app.target });
  });
  after(async () => {
    await session?.end();
    await app?.stop();
    await desktop?.stop();
  });

  it("offers 重新加载 once the process is killed, which brings the project back with its last edit and logs the ending", async () => {
    const wid = await kelboWindow(desktop);
    await openFromCard(desktop, session);

    // The edit: a card dragged with the real pointer, written by the autosave.
    const { before: from, dropped } = await dragCardHead(desktop, session, wid, MOVED);
    assert.ok(dropped.x > from.x + 100 && dropped.y > from.y + 60, JSON.stringify({ from, dropped }));
    await waitFor(() => {
      const p = storedPosition(dir);
      return p.x === dropped.x && p.y === dropped.y;
    }, "the autosave to write the new place");

    const program = windowPid(desktop, wid);
    assert.equal(program, app.child.pid, "the window is the program's");
    const killed = webProcesses(program);
    assert.ok(killed.length > 0, "the program has a web process");
    for (const pid of killed) process.kill(pid, "SIGKILL");

    // The shell's panel replaces the page, and gives the undecorated window a frame of its own.
    await waitFor(() => frameTop(desktop, wid) > 0, "the window's panel after the page died");
    assert.equal(windowPid(desktop, wid), program, "the program itself lives on");
    // "重新加载" has the keyboard focus: Enter presses it, as it would for a person.
    x11(desktop, "xdotool", ["windowactivate", "--sync", wid]);
    x11(desktop, "xdotool", ["key", "--clearmodifiers", "Return"]);

    // The driver ended its session with the crash; a new one connects to the same program.
    await session.end();
    session = await startSession(desktop, { target: app.target });
    await waitFor(() => frameTop(desktop, wid) === 0, "the page drawing the window again");
    const fresh = webProcesses(program);
    assert.ok(fresh.length > 0 && fresh.every((pid) => !killed.includes(pid)), "a new web process shows the page");

    // The new page starts as at a start: on the workbench, or already on the canvas.
    const shown = await waitFor(
      () =>
        session.run(
          `if (document.querySelector(".canvas-zone .react-flow__node")) return "canvas";
           return document.querySelector(args[0]) ? "workbench" : null;`,
          `.project-card[data-project-id="${PROJECT}"]`,
        ),
      "the workbench or the canvas after the reload",
    );
    if (shown === "workbench") await openFromCard(desktop, session);
    await waitFor(async () => {
      const p = await pagePosition(session);
      return p && p.x === dropped.x && p.y === dropped.y;
    }, "the card where it was dropped, after the reload");
    const titles = await session.run(
      "return [...document.querySelectorAll('.canvas-zone .node-title')].map((e) => e.textContent)",
    );
    assert.deepEqual(titles, ["港口", "旁白"]);

    const logged = await session.run(
      `return JSON.parse(localStorage.getItem("kelbo_logs") || "[]")
         .filter((e) => e.source === "shell").map((e) => ({ level: e.level, message: e.message, extra: e.extra }));`,
    );
    assert.deepEqual(logged, [{ level: "warn", message: "页面进程意外结束，已重新加载页面", extra: { reason: "crashed" } }]);
  });
});
