// bench/workbench-open: from the program's start to the first usable workbench (the frame drawn with
// the recent projects' cards) with 100 projects of 10 canvases in the recent-projects registry,
// against the same start with an empty registry, alternating on one X display in the same run.
// Reports the medians and their ratio (goal: 1.2 or less).
// Usage: node bench/workbench-open/run.mjs [program]
import { chmodSync, cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join, resolve } from "node:path";
import { benchResults } from "../results.mjs";

const ROOT = resolve(new URL("../..", import.meta.url).pathname);
if (process.argv[2]) process.env.KELBO_PROGRAM = resolve(process.argv[2]);
const h = await import(join(ROOT, "tests/e2e/harness.mjs"));
const { pageBundle, web } = await import(join(ROOT, "tests/e2e/pageBundle.mjs"));

const PROJECTS = 100;
const GOAL_RATIO = 1.2;
const CANVASES = 10;
const NODES = 30;
const RUNS = Number(process.env.KELBO_BENCH_RUNS ?? 5);
const PACK = "999.0.0";
// The page compiled into the program (make bench builds both); KELBO_BENCH_DIST names another.
const DIST = resolve(process.env.KELBO_BENCH_DIST ?? join(ROOT, "web/dist"));

// The folders are written with the front end's own records and file format.
const format = new Function(
  (await pageBundle(`
    export { makeNode, makeProject, makeCanvas, NODE_TYPE_IDS } from "${web("canvas/model/records")}";
    export { projectFileRecord, canvasFileRecord, canvasFileOf, PROJECT_FILE } from "${web("canvas/storage/projectFormat")}";
  `, "Format")) + "; return Format;",
)();

function writeProjects(home) {
  const items = [];
  for (let p = 0; p < PROJECTS; p++) {
    const name = `基准项目 ${String(p + 1).padStart(2, "0")}`;
    const dir = join(home, "Kelbo", name);
    const canvases = Array.from({ length: CANVASES }, (_, c) => {
      const nodes = Array.from({ length: NODES }, (_, i) => ({
        ...format.makeNode(format.NODE_TYPE_IDS[i % 4], { x: (i % 6) * 260, y: Math.floor(i / 6) * 340 }),
        title: `节点 ${i + 1}`,
        prompt: `第 ${c + 1} 张画布的第 ${i + 1} 个提示词：雨夜的街角，霓虹灯下的人影。`,
      }));
      const edges = nodes.slice(1).map((n, i) => ({
        id: `e${p}x${c}x${i}`,
        source: nodes[i].id,
        sourceHandle: "out",
        target: n.id,
        targetHandle: "in",
      }));
      return { ...format.makeCanvas(`画布 ${c + 1}`), nodes, edges };
    });
    const project = { ...format.makeProject(name), canvases, activeCanvasId: canvases[0].id, updatedAt: 1_700_000_000_000 + p };
    mkdirSync(join(dir, "canvases"), { recursive: true });
    for (const c of canvases)
      writeFileSync(join(dir, format.canvasFileOf(c.id)), JSON.stringify(format.canvasFileRecord(c), null, 2));
    writeFileSync(join(dir, format.PROJECT_FILE), JSON.stringify(format.projectFileRecord(project), null, 2));
    items.push({ id: project.id, name, dir, updatedAt: project.updatedAt });
  }
  return { lastActiveId: items[0].id, items };
}

/**
 * The program's own page with a watcher in front of it, as the active resource pack: the watcher
 * notes the wall-clock time of the first frame that shows the workbench, and its card count.
 */
function installPack(appData) {
  const root = join(appData, "dist");
  const pack = join(root, PACK);
  mkdirSync(root, { recursive: true });
  cpSync(DIST, pack, { recursive: true });
  writeFileSync(
    join(pack, "bench-watch.js"),
    `(function () {
       var seen = false;
       function check() {
         if (seen || !document.querySelector(".workbench")) return;
         seen = true;
         observer.disconnect();
         requestAnimationFrame(function () {
           window.__benchUsable = { at: Date.now(), cards: document.querySelectorAll(".workbench .project-card").length };
         });
       }
       var observer = new MutationObserver(check);
       observer.observe(document, { childList: true, subtree: true });
     })();`,
  );
  const index = join(pack, "index.html");
  writeFileSync(index, readFileSync(index, "utf8").replace("<head>", '<head>\n    <script src="./bench-watch.js"></script>'));
  writeFileSync(join(root, "active.json"), JSON.stringify({ updatedAt: 0, version: PACK, previous: null, attempted: false }));
}

/** A second home on the same display: its own HOME, XDG folders and runtime folder. */
function profile(desktop, name) {
  const home = join(desktop.home, name);
  const run = join(home, "run");
  mkdirSync(run, { recursive: true, mode: 0o700 });
  const env = {
    ...desktop.env,
    HOME: home,
    XDG_RUNTIME_DIR: run,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
  };
  const appData = join(home, ".local/share/com.kelbo.canvas");
  // The program is started through a wrapper that notes the time just before it becomes the program.
  const stamp = join(home, "started-at");
  const wrapper = join(home, "kelbo-timed");
  writeFileSync(wrapper, `#!/bin/sh\ndate +%s%3N > '${stamp}'\nexec '${h.PROGRAM}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  installPack(appData);
  return { name, home, env, appData, stamp, wrapper, display: desktop.display };
}

async function start(p) {
  rmSync(p.stamp, { force: true });
  const session = await h.startSession(p, { program: p.wrapper });
  try {
    const usable = await h.waitFor(
      () => session.run("return window.__benchUsable || null").catch(() => null),
      "the workbench",
      120000,
    );
    const started = Number(readFileSync(p.stamp, "utf8").trim());
    return { ms: usable.at - started, cards: usable.cards };
  } finally {
    await session.end();
    await h.programGone(p, 30000).catch(() => {});
  }
}

if (!existsSync(join(DIST, "index.html"))) {
  console.log(`workbench-open: FAILED: ${DIST} holds no built page (make web)`);
  process.exit(1);
}
const desktop = await h.startDesktop();
let ok = true;
const out = benchResults("workbench-open");
try {
  const empty = profile(desktop, "empty");
  const full = profile(desktop, "full");
  const registry = writeProjects(full.home);
  // The registry lives in the web view's local storage: it is written by the page, then the program
  // is started again for every measured run.
  {
    const session = await h.startSession(full, { program: full.wrapper });
    await session.run("localStorage.setItem('qelvanto:recentProjects', args[0]); return null;", JSON.stringify(registry));
    await session.end();
    await h.programGone(full, 30000).catch(() => {});
  }
  const times = { empty: [], full: [] };
  let cards = { empty: null, full: null };
  // One start of each first, not counted: the first start of a profile also confirms the pack.
  for (let run = -1; run < RUNS; run++)
    for (const p of run % 2 ? [empty, full] : [full, empty]) {
      const r = await start(p);
      cards[p.name] = r.cards;
      if (run >= 0) times[p.name].push(r.ms);
    }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const e = median(times.empty);
  const f = median(times.full);
  // The seeded projects must have been read: a start that shows no more cards than the empty one
  // measured a registry that failed to load.
  if (!(cards.full > cards.empty)) {
    console.log(`workbench-open: FAILED: ${cards.full} cards shown with the registry, ${cards.empty} without`);
    out.fail("cards shown", `${cards.full} cards shown with the registry, ${cards.empty} without`);
    ok = false;
  }
  out.add({
    figure: `open with ${PROJECTS} projects of ${CANVASES} canvases in the registry`,
    value: f,
    unit: "ms",
    reference: { name: "empty registry", value: e },
    goal: { op: "<=", target: GOAL_RATIO },
    spread: [Math.min(...times.full), Math.max(...times.full)],
    referenceSpread: [Math.min(...times.empty), Math.max(...times.empty)],
  });
  console.log(
    `workbench-open: ${PROJECTS} projects of ${CANVASES} canvases (${NODES} nodes each) in the registry: ` +
      `${f} ms median (${Math.min(...times.full)}-${Math.max(...times.full)}, ${cards.full} cards shown); ` +
      `empty registry: ${e} ms (${Math.min(...times.empty)}-${Math.max(...times.empty)}, ${cards.empty} shown); ` +
      `ratio ${(f / e).toFixed(2)}, ${f - e} ms more; goal ratio <= ${GOAL_RATIO}: ${f / e <= GOAL_RATIO ? "met" : "MISSED"}; ` +
      `${RUNS} starts each, alternating; ` +
      `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
  );
} catch (error) {
  console.log(`workbench-open: FAILED: ${error.message}`);
  out.fail("workbench-open", error.message);
  ok = false;
} finally {
  await desktop.stop();
  out.write();
}
process.exit(ok ? 0 : 1);
