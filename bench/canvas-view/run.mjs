// bench/canvas-view: a canvas of 2,000 nodes (all four types, edges, groups and a storyboard) in
// the canvas view, in headless Chromium and in the program's window under Xvfb. Reports the frame
// rate while one node is dragged and while the view pans (goal: 50 fps or more in Chromium), the
// card renders a drag causes (goal: only the dragged card's), and the same frame rates of React
// Flow alone with 2,000 plain nodes on the same grid, measured in the same run: the floor of this
// stack, and the ratio of the two.
// Usage: node bench/canvas-view/run.mjs [program]
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { ROOT, buildPages } from "./pages.mjs";
import { followPath, tracedWork } from "./gesture.mjs";

if (process.argv[2]) process.env.KELBO_PROGRAM = resolve(process.argv[2]);
const GOAL_FPS = 50;
const ROUNDS = 3;
const GESTURE_MS = 2500;
const MOVE_EVERY_MS = 8;
// Each gesture: a loop of this radius while drifting this far, the direction turning each round
// so that the node and the view come back near where they began. The dragged node's drift keeps
// it clear of its neighbours, so that the next round's press finds it.
const LOOP_PX = 90;
const DRAG_DRIFT_PX = 20;
const PAN_DRIFT_PX = 160;
const PACK = "999.0.0";
// While working on the benchmark: KELBO_BENCH_HOSTS=chromium (or program) measures only there.
const trace = process.env.KELBO_BENCH_TRACE ? (...a) => console.error("[trace]", ...a) : () => {};
const HOSTS = (process.env.KELBO_BENCH_HOSTS ?? "program,chromium").split(",");

/** The pointer's path of one gesture from its press point, one point per move. */
function path([x0, y0], round, drift) {
  const sign = round % 2 ? -1 : 1;
  const steps = Math.round(GESTURE_MS / MOVE_EVERY_MS);
  return Array.from({ length: steps }, (_, k) => {
    const t = (k + 1) / steps;
    const a = 2 * Math.PI * 2 * t;
    return [
      Math.round(x0 + sign * (drift * t + LOOP_PX * Math.sin(a))),
      Math.round(y0 + LOOP_PX * (1 - Math.cos(a)) * 0.5),
    ];
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * Runs the rounds of both gestures on the page shown; `page.run(fn, arg)` evaluates in it and
 * `page.gesture(button, points)` presses, moves along the points and releases.
 */
async function measurePage(page, name) {
  trace(name, "opened");
  await page.waitFor(() => window.__bench?.ready === true, `the ${name} page`);
  trace(name, "ready");
  // Two frames for the first layout and measurement to settle.
  await page.run(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  const out = { drag: [], pan: [], renders: [], moved: [], panned: [], pressed: [] };
  // What the page shows at a point and in its middle, for a failure's message.
  const hit = (point) => page.run((p) => window.__bench.hitText(p ?? undefined), point ?? null);
  for (let round = 0; round < ROUNDS; round++) {
    await page.run(() => window.__bench.unselect?.());
    const id = await page.run(() => window.__bench.dragged);
    const before = await page.run((i) => window.__bench.nodePosition(i), id);
    const at = await page.run((i) => window.__bench.nodePoint(i), id);
    if (!at) throw new Error(`${name}: the dragged node is not on view (${await hit()})`);
    out.pressed.push(await hit(at));
    await page.run(() => window.__bench.framesStart());
    const dragWork = await page.gesture("left", at, path(at, round, DRAG_DRIFT_PX));
    const drag = { ...(await page.run(() => window.__bench.framesStop())), ...dragWork };
    trace(name, "drag", JSON.stringify(drag));
    await page.run(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    const after = await page.run((i) => window.__bench.nodePosition(i), id);
    out.moved.push(Math.hypot(after.x - before.x, after.y - before.y));
    out.drag.push(drag);
    out.renders.push(await page.run(() => window.__bench.renders?.() ?? null));

    const pane = await page.run(() => window.__bench.panePoint());
    if (!pane) throw new Error(`${name}: no empty pane to press for a pan (${await hit()})`);
    const v0 = await page.run(() => window.__bench.viewport());
    await page.run(() => window.__bench.framesStart());
    const panWork = await page.gesture("middle", pane, path(pane, round, PAN_DRIFT_PX));
    out.pan.push({ ...(await page.run(() => window.__bench.framesStop())), ...panWork });
    trace(name, "pan", JSON.stringify(out.pan.at(-1)));
    const v1 = await page.run(() => window.__bench.viewport());
    out.panned.push(v0 && v1 ? Math.hypot(v1[0] - v0[0], v1[1] - v0[1]) : 0);
  }
  // A gesture that moved nothing measured an idle page: that is a failure, not a figure.
  if (median(out.moved) < 10)
    throw new Error(
      `${name}: the dragged node did not move (by ${out.moved.map((d) => d.toFixed(0)).join(", ")} units; ` +
        `pressed ${out.pressed.join(" | ")})`,
    );
  if (median(out.panned) < 10) throw new Error(`${name}: the view did not pan`);
  const mid = (list) => [...list].sort((a, b) => a.fps - b.fps)[Math.floor(list.length / 2)];
  return { drag: mid(out.drag), pan: mid(out.pan), renders: out.renders };
}

function rendersText(renders) {
  const list = renders.filter(Boolean);
  if (list.length === 0) return "";
  // The round with the most other cards drawn: the goal holds only when it holds in every round.
  const r = list.reduce((a, b) => (b.otherRenders > a.otherRenders ? b : a));
  const others = Object.entries(r.others)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 4)
    .map(([id, n]) => `${id} x${n}`)
    .join(", ");
  return (
    `card renders per drag (worst of ${list.length}): ${r.dragged} of the dragged card, ${r.otherRenders} of ${r.otherCards} other cards` +
    (others ? ` (${others})` : "") +
    `; goal only the dragged card: ${r.otherCards === 0 ? "met" : "MISSED"}`
  );
}

function report(host, results) {
  const { view, bare } = results;
  const fps = (s) =>
    `${s.fps.toFixed(1)} fps (worst frame ${s.worstMs.toFixed(0)} ms, ${s.moves} moves` +
    (s.cpuMsPerFrame ? `, main thread ${s.cpuMsPerFrame.toFixed(1)} ms CPU per frame` : "") +
    ")";
  let ok = true;
  for (const gesture of ["drag", "pan"]) {
    const b = bare[gesture];
    const v = view[gesture];
    const met = v.fps >= GOAL_FPS;
    if (host === "chromium") ok = ok && met;
    console.log(
      `canvas-view ${host} ${gesture}: canvas view ${fps(v)}; bare React Flow ${fps(b)}; ` +
        `ratio ${(v.fps / b.fps).toFixed(2)}` +
        (host === "chromium" ? `; goal >= ${GOAL_FPS} fps: ${met ? "met" : "MISSED"}` : ""),
    );
  }
  const text = rendersText(view.renders);
  if (text) console.log(`canvas-view ${host} ${text}`);
  if (view.renders.some((r) => r && r.otherCards !== 0)) ok = false;
  return ok;
}

async function measureAll(page, names) {
  const results = { view: null, bare: null };
  for (const name of names) {
    await page.open(name);
    results[name] = await measurePage(page, name);
  }
  return results;
}

// ---- Chromium ----

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

async function inChromium(pages, names, [width, height]) {
  const { chromium } = await import(join(ROOT, "web/node_modules/playwright-core/index.mjs"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless=new", "--no-sandbox", "--disable-gpu"],
    ignoreDefaultArgs: ["--headless"],
  });
  try {
    const tab = await browser.newPage({ viewport: { width, height } });
    await tab.route("http://bench.invalid/**", (route) => {
      const file = new URL(route.request().url()).pathname.slice(1) || "index.html";
      try {
        route.fulfill({ contentType: TYPES[extname(file)], body: readFileSync(join(pages, file)) });
      } catch {
        route.fulfill({ status: 404, body: "" });
      }
    });
    // A busy machine may take long to load and mount 2,000 cards.
    tab.setDefaultTimeout(120000);
    tab.setDefaultNavigationTimeout(120000);
    const cdp = await tab.context().newCDPSession(tab);
    const page = {
      open: (name) => tab.goto(`http://bench.invalid/${name}.html`),
      run: (fn, arg) => tab.evaluate(fn, arg),
      waitFor: (fn) => tab.waitForFunction(fn, null, { timeout: 120000 }),
      async gesture(button, [x, y], points) {
        await tab.mouse.move(x, y);
        await tab.mouse.down({ button });
        const work = await tracedWork(cdp, () => followPath(tab, points, MOVE_EVERY_MS));
        await tab.mouse.up({ button });
        return work;
      },
    };
    return await measureAll(page, names);
  } finally {
    await browser.close();
  }
}

// ---- the program ----

/** The pages as the program's active resource pack, which it shows instead of its own. */
function installPack(desktop, pages) {
  const root = join(desktop.appData, "dist");
  mkdirSync(root, { recursive: true });
  cpSync(pages, join(root, PACK), { recursive: true });
  writeFileSync(
    join(root, "active.json"),
    JSON.stringify({ updatedAt: 0, version: PACK, previous: null, attempted: false }),
  );
}

async function inProgram(pages, names) {
  const h = await import(join(ROOT, "tests/e2e/harness.mjs"));
  const desktop = await h.startDesktop();
  let session;
  try {
    installPack(desktop, pages);
    session = await h.startSession(desktop);
    const wid = await h.kelboWindow(desktop);
    const call = (fn, arg) =>
      session.run(`return await (${fn.toString()})(args[0]);`, arg === undefined ? null : arg);
    const page = {
      async open(name) {
        await session.markPage();
        await session.call("POST", `/session/${session.sid}/url`, { url: `kelbo://localhost/${name}.html` });
        await h.waitFor(() => session.run("return !window.__kelboE2eOld && !!window.__bench").catch(() => false), name);
      },
      run: call,
      waitFor: (fn, what) => h.waitFor(() => call(fn).catch(() => false), what, 120000),
      async gesture(button, [x, y], points) {
        // The real pointer, through the X server: one xdotool run presses, moves and releases.
        const at = h.windowGeometry(desktop, wid);
        const b = button === "middle" ? "2" : "1";
        const args = ["mousemove", "--sync", String(at.X + x), String(at.Y + y), "mousedown", b];
        for (const [px, py] of points)
          args.push("sleep", String(MOVE_EVERY_MS / 1000), "mousemove", String(at.X + px), String(at.Y + py));
        args.push("mouseup", b);
        const r = spawnSync("xdotool", args, { env: desktop.env, encoding: "utf8" });
        if (r.status !== 0) throw new Error(`xdotool failed: ${r.stderr}`);
      },
    };
    const size = await call(() => [window.innerWidth, window.innerHeight]);
    return { size, results: await measureAll(page, names) };
  } finally {
    await session?.end();
    await desktop.stop();
  }
}

// ---- main ----

const pages = mkdtempSync(join(tmpdir(), "kelbo-bench-canvas-view-"));
let allOk = true;
try {
  const names = await buildPages(pages);
  console.log(
    `canvas-view: the canvas view and bare React Flow, ` +
      `2,000 nodes each; ${ROUNDS} rounds of ${GESTURE_MS / 1000} s per gesture, a pointer move every ${MOVE_EVERY_MS} ms; medians; ` +
      `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
  );
  let size = [1632, 918];
  if (HOSTS.includes("program")) try {
    const program = await inProgram(pages, names);
    size = program.size;
    console.log(`canvas-view program window: ${size[0]}x${size[1]}`);
    allOk = report("program", program.results) && allOk;
  } catch (error) {
    console.log(`canvas-view program: FAILED: ${error.message}`);
    allOk = false;
  }
  if (HOSTS.includes("chromium")) try {
    allOk = report("chromium", await inChromium(pages, names, size)) && allOk;
  } catch (error) {
    console.log(`canvas-view chromium: FAILED: ${error.message}`);
    allOk = false;
  }
} finally {
  rmSync(pages, { recursive: true, force: true });
}
process.exit(allOk ? 0 : 1);
