// bench/cards: the generation card on a canvas of 200 nodes in headless Chromium, 20 of them
// running a cloud workflow on a ComfyUI fake (on 127.0.0.1) that holds their prompts: the runs
// poll the machine's history and queue, the cards its memory figure, and each running card
// redraws its elapsed time every second. Reports the frame rate and frame time while the view
// pans, and the card renders per second at rest and while panning, against the same canvas with
// nothing running, measured in the same run, with the ratio of the two.
// Usage: node bench/cards/run.mjs
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { extname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { ROOT, buildPages } from "../canvas-view/pages.mjs";
import { followPath, tracedWork } from "../canvas-view/gesture.mjs";
import { nodeModule, web } from "../../tests/e2e/pageBundle.mjs";
import { benchResults } from "../results.mjs";

const SIZE = [1632, 918];
const ROUNDS = 3;
const GESTURE_MS = 2500;
const MOVE_EVERY_MS = 8;
const REST_MS = 5000;
const LOOP_PX = 90;
const DRIFT_PX = 160;
const RUNNING = 20;
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

/** The pointer's path of one pan from its press point: a loop while drifting, one point per move. */
function path([x0, y0], round) {
  const sign = round % 2 ? -1 : 1;
  const steps = Math.round(GESTURE_MS / MOVE_EVERY_MS);
  return Array.from({ length: steps }, (_, k) => {
    const t = (k + 1) / steps;
    const a = 4 * Math.PI * t;
    return [Math.round(x0 + sign * (DRIFT_PX * t + LOOP_PX * Math.sin(a))), Math.round(y0 + LOOP_PX * (1 - Math.cos(a)) * 0.5)];
  });
}

async function pan(tab, cdp, from, points) {
  await tab.mouse.move(from[0], from[1]);
  await tab.mouse.down({ button: "middle" });
  const work = await tracedWork(cdp, () => followPath(tab, points, MOVE_EVERY_MS));
  await tab.mouse.up({ button: "middle" });
  return work;
}

async function measure(tab, cdp, comfy, url, mode) {
  await tab.goto(`${url}/cards.html?mode=${mode}&comfy=${encodeURIComponent(comfy.base)}`);
  await tab.waitForFunction(() => window.__bench?.ready === true);
  const requests = () => comfy.requests.filter((r) => r.method !== "OPTIONS").length;
  if (mode === "running") {
    await tab.evaluate(() => window.__bench.start());
    await tab.waitForFunction(
      (n) => {
        const failed = window.__bench.failed();
        if (failed) throw new Error(failed);
        return window.__bench.submitted() === n;
      },
      RUNNING,
      { polling: 100 },
    );
  }
  await tab.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

  await tab.evaluate(() => window.__bench.countStart());
  const asked = requests();
  const t0 = performance.now();
  await sleep(REST_MS);
  const rest = await tab.evaluate(() => window.__bench.counted());
  const restS = (performance.now() - t0) / 1000;
  const out = {
    restRenders: rest.renders / restS,
    restCards: rest.cards,
    restChanges: rest.nodeChanges / restS,
    machineRequests: (requests() - asked) / restS,
    pans: [],
  };
  for (let round = 0; round < ROUNDS; round++) {
    const at = await tab.evaluate(() => window.__bench.panePoint());
    if (!at) throw new Error(`${mode}: no empty pane to press for a pan`);
    const v0 = await tab.evaluate(() => window.__bench.viewport());
    await tab.evaluate(() => {
      window.__bench.countStart();
      window.__bench.framesStart();
    });
    const p0 = performance.now();
    const work = await pan(tab, cdp, at, path(at, round));
    const frames = await tab.evaluate(() => window.__bench.framesStop());
    const counted = await tab.evaluate(() => window.__bench.counted());
    const seconds = (performance.now() - p0) / 1000;
    const v1 = await tab.evaluate(() => window.__bench.viewport());
    const moved = v0 && v1 ? Math.hypot(v1[0] - v0[0], v1[1] - v0[1]) : 0;
    out.pans.push({ ...frames, ...work, renders: counted.renders / seconds, moved });
  }
  // A pan that moved nothing measured a page at rest: that is a failure, not a figure.
  if (out.pans.every((p) => p.moved < 10)) throw new Error(`${mode}: the view did not pan`);
  if (mode === "running") {
    const still = await tab.evaluate(() => window.__bench.submitted());
    if (still !== RUNNING) throw new Error(`running: ${still} of ${RUNNING} nodes still ran at the end`);
    await tab.evaluate(() => window.__bench.stop());
  }
  out.pan = [...out.pans].sort((a, b) => a.fps - b.fps)[Math.floor(out.pans.length / 2)];
  return out;
}

const out = benchResults("cards");

function report({ idle, running }) {
  for (const [name, r] of [["idle", idle], [`${RUNNING} running`, running]]) {
    out.add({ figure: `${name} pan`, value: r.pan.fps, unit: "fps", worstMs: r.pan.worstMs, mainThreadMsPerFrame: r.pan.cpuMsPerFrame ?? null });
    out.add({ figure: `${name} card renders while panning`, value: r.pan.renders, unit: "/s" });
    out.add({ figure: `${name} card renders at rest`, value: r.restRenders, unit: "/s", cards: r.restCards });
    out.add({ figure: `${name} node updates at rest`, value: r.restChanges, unit: "/s" });
    out.add({ figure: `${name} machine requests at rest`, value: r.machineRequests, unit: "/s" });
  }
  out.add({
    figure: "frame time while panning, running against idle",
    value: 1000 / running.pan.fps,
    unit: "ms",
    reference: { name: "idle", value: 1000 / idle.pan.fps },
  });
  const frameMs = (p) => (p.fps > 0 ? 1000 / p.fps : Infinity);
  const line = (name, r) =>
    `cards ${name}: pan ${r.pan.fps.toFixed(1)} fps, ${frameMs(r.pan).toFixed(1)} ms a frame (worst ${r.pan.worstMs.toFixed(0)} ms` +
    (r.pan.cpuMsPerFrame ? `, main thread ${r.pan.cpuMsPerFrame.toFixed(1)} ms CPU a frame` : "") +
    "); " +
    `card renders ${r.pan.renders.toFixed(1)}/s while panning, ${r.restRenders.toFixed(1)}/s at rest (${r.restCards} cards); ` +
    `at rest ${r.restChanges.toFixed(1)} node updates/s and ${r.machineRequests.toFixed(1)} machine requests/s`;
  console.log(line("idle", idle));
  console.log(line(`${RUNNING} running`, running));
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : a > 0 ? `${a.toFixed(1)}/s against none` : "none in either");
  console.log(
    `cards ratio running/idle: frame time while panning ${ratio(frameMs(running.pan), frameMs(idle.pan))}` +
      (running.pan.cpuMsPerFrame && idle.pan.cpuMsPerFrame
        ? `, main-thread CPU a frame ${ratio(running.pan.cpuMsPerFrame, idle.pan.cpuMsPerFrame)}`
        : "") +
      "; " +
      `card renders while panning ${ratio(running.pan.renders, idle.pan.renders)}; at rest ${ratio(running.restRenders, idle.restRenders)}`,
  );
}

const f = await nodeModule(`export { startComfyFake } from "${web("tests/fakes/comfyFake")}";`);
// the page is served from another origin than the instance, as a browser page is
const comfy = await f.startComfyFake("基准机", { cors: "*" });
// Every prompt runs until the benchmark ends.
comfy.script.outcomes = [{ kind: "running" }];
const pages = mkdtempSync(join(tmpdir(), "kelbo-bench-cards-"));
// Served from the loopback, as the fake is: the page's requests to the machine stay local.
const server = createServer((req, res) => {
  const file = new URL(req.url, "http://x").pathname.slice(1) || "index.html";
  let body;
  try {
    body = readFileSync(join(pages, file));
  } catch {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
});
let ok = true;
try {
  await buildPages(pages, { from: join(ROOT, "bench/cards"), names: ["cards"] });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const url = `http://127.0.0.1:${server.address().port}`;
  console.log(
    `cards: 200 nodes in the canvas view, ${RUNNING} running against the same canvas idle; ${REST_MS / 1000} s at rest, ` +
      `${ROUNDS} pans of ${GESTURE_MS / 1000} s (median); load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
  );
  const { chromium } = await import(join(ROOT, "web/node_modules/playwright-core/index.mjs"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless=new", "--no-sandbox", "--disable-gpu"],
    ignoreDefaultArgs: ["--headless"],
  });
  try {
    const tab = await browser.newPage({ viewport: { width: SIZE[0], height: SIZE[1] } });
    tab.setDefaultTimeout(120000);
    tab.setDefaultNavigationTimeout(120000);
    const cdp = await tab.context().newCDPSession(tab);
    const results = {};
    for (const mode of ["idle", "running"]) results[mode] = await measure(tab, cdp, comfy, url, mode);
    report(results);
  } finally {
    await browser.close();
  }
} catch (error) {
  console.log(`cards: FAILED: ${error.message}`);
  out.fail("cards", error.message);
  ok = false;
} finally {
  out.write();
  server.close();
  await comfy.close();
  rmSync(pages, { recursive: true, force: true });
}
process.exit(ok ? 0 : 1);
