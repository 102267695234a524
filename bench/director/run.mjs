// bench/director: the director's stage under its own benchmark (light, medium, standard and
// heavy: 2 s warm-up, 6 s of frames) in headless Chromium with WebGL in software and in the
// program's window under Xvfb, each beside a bare three.js page (this GL's floor) and the ratio;
// then a 60 s run of the light stage under the automatic profile, with the governor's profile
// and switches. Every draw call of both pages is counted, in all their canvases (the stage's
// monitor included). The floor draws the stage's own figures where the stage puts them, at the
// detail they pick, plus as many calls and triangles as the stage drew besides them, in the
// same canvas settings (pixel ratio, multisampling); the triangles each figure was drawn with
// are reported. Frame rates are reported, not asserted; back-and-forth switching is a failure.
// Usage: node bench/director/run.mjs [program]
import { mkdirSync, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { ROOT, buildPages } from "../canvas-view/pages.mjs";
import { benchResults } from "../results.mjs";

if (process.argv[2]) process.env.KELBO_PROGRAM = resolve(process.argv[2]);
const MODES = ["light", "medium", "standard", "heavy"];
const AUTO_MS = Number(process.env.KELBO_BENCH_AUTO_MS) || 60000;
const HOSTS = (process.env.KELBO_BENCH_HOSTS ?? "program,chromium").split(",");
const PACK = "999.0.0";
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

const f1 = (v) => (typeof v === "number" ? v.toFixed(1) : String(v));

/** Runs every mode, its bare page and the automatic run on one host. */
async function measure(page) {
  const out = [];
  for (const mode of MODES) {
    await page.open(`stage.html?benchmark=${mode}`);
    const report = await page.waitFor(
      () => window.__DIRECTOR_BENCHMARK_STATUS__ === "complete" && window.__DIRECTOR_BENCHMARK_REPORT__,
      `the ${mode} report`,
    );
    const draws = await page.waitFor(() => window.__bench?.draws?.result, `the ${mode} draw counts`);
    const antialias = await page.run(() => window.__bench.antialias());
    const main = draws.canvases.find((c) => c.canvas === "director-canvas-element") ?? { calls: 0, triangles: 0 };
    const others = draws.canvases.filter((c) => c !== main);
    const largest = others[0];
    // the bare page draws at the stage's own resolution (the profile's pixel ratio) and sampling
    const dpr = report.viewport.pixelWidth / Math.max(1, report.viewport.cssWidth);
    const query = new URLSearchParams({
      mode,
      dpr: String(dpr),
      antialias: antialias ? "1" : "0",
      calls: String(main.calls),
      triangles: String(main.triangles),
      otherCalls: String(others.reduce((s, c) => s + c.calls, 0)),
      otherTriangles: String(others.reduce((s, c) => s + c.triangles, 0)),
      otherWidth: String(largest?.width ?? 1),
      otherHeight: String(largest?.height ?? 1),
    });
    await page.open(`bare.html?${query}`);
    const bare = await page.waitFor(() => window.__bench?.result?.report, `the bare page for ${mode}`);
    out.push({ mode, report, bare, draws, antialias });
  }
  await page.open("stage.html?auto=light");
  await page.waitFor(() => window.__bench?.ready === true, "the automatic run");
  await sleep(AUTO_MS);
  const auto = await page.run(() => ({ profile: window.__bench.profile(), switches: window.__bench.switches }));
  return { modes: out, auto };
}

function report(host, { modes, auto }) {
  let ok = true;
  const perFrame = (canvases) =>
    canvases.map((c) => `${c.canvas} ${c.width}x${c.height} ${c.calls.toFixed(1)} calls, ${Math.round(c.triangles)} triangles`).join("; ");
  for (const { mode, report: r, bare, draws, antialias } of modes) {
    const calls = draws.canvases.reduce((s, c) => s + c.calls, 0);
    const triangles = draws.canvases.reduce((s, c) => s + c.triangles, 0);
    const figures = draws.figureTriangles;
    const mean = figures.length ? Math.round(figures.reduce((a, b) => a + b, 0) / figures.length) : 0;
    const ratio = r.averageFps / Math.max(0.1, bare.averageFps);
    console.log(
      `director ${host} ${mode} (${r.scene.characters} figures, ${r.scene.props} props${r.scene.monitorEnabled ? ", monitor" : ""}${r.scene.panoramaEnabled ? ", panorama" : ""}; ` +
        `profile ${r.performanceProfile}, ${r.viewport.pixelWidth}x${r.viewport.pixelHeight} px, antialias ${antialias ? "on" : "off"}): ` +
        `${f1(r.averageFps)} fps, p95 ${f1(r.p95FrameMs)} ms, 1% low ${f1(r.onePercentLowFps)} fps; ` +
        `the page drew ${calls.toFixed(1)} calls and ${Math.round(triangles)} triangles a frame (${perFrame(draws.canvases)}); ` +
        `triangles per figure ${mean} (${figures.length ? `${Math.min(...figures)}–${Math.max(...figures)}` : "none"}); ` +
        `bare three.js ${f1(bare.averageFps)} fps (${bare.calls.toFixed(1)} calls, ${Math.round(bare.triangles)} triangles a frame), ` +
        `ratio ${ratio.toFixed(2)}`,
    );
    out.add({
      figure: `${host} ${mode}`,
      value: r.averageFps,
      unit: "fps",
      reference: { name: "bare three.js", value: bare.averageFps },
      ...(host === "chromium" ? { goal: { op: ">=", target: 0.8 } } : {}),
      p95FrameMs: r.p95FrameMs,
      onePercentLowFps: r.onePercentLowFps,
      callsPerFrame: calls,
      trianglesPerFrame: triangles,
    });
    if (mode === "standard")
      out.add({ figure: `${host} ${mode} 25 figures`, value: r.averageFps, unit: "fps", goal: { op: ">=", target: 30 } });
    if (host === "chromium")
      console.log(`director ${host} goal: ${mode} at 0.8× bare three.js or more: ${ratio >= 0.8 ? "met" : "not met"}`);
    if (mode === "standard")
      console.log(
        `director ${host} goal: 25 figures at 30 fps or more (profile ${r.performanceProfile}): ${r.averageFps >= 30 ? "met" : "not met"}`,
      );
  }
  // a switch back to a profile already left is the back-and-forth the governor must never make
  const seq = auto.switches.map((s) => s.profile);
  const flips = seq.filter((p, i) => i >= 2 && p === seq[i - 2]).length;
  console.log(
    `director ${host} auto ${AUTO_MS / 1000} s on the light stage: profile ${auto.profile}, ` +
      `profiles seen ${seq.join(" → ") || "none"}, back-and-forth ${flips}`,
  );
  out.add({ figure: `${host} auto profile back-and-forth`, value: flips, goal: { op: "<=", target: 0 }, profiles: seq });
  if (flips > 0) ok = false;
  return ok;
}

async function inChromium(pages) {
  const { chromium } = await import(join(ROOT, "web/node_modules/playwright-core/index.mjs"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless=new", "--no-sandbox", "--disable-gpu", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
    ignoreDefaultArgs: ["--headless"],
  });
  try {
    const tab = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await tab.route("http://bench.invalid/**", (route) => {
      const file = new URL(route.request().url()).pathname.slice(1) || "index.html";
      try {
        route.fulfill({ contentType: TYPES[extname(file)], body: readFileSync(join(pages, file)) });
      } catch {
        route.fulfill({ status: 404, body: "" });
      }
    });
    tab.setDefaultTimeout(120000);
    return await measure({
      open: (url) => tab.goto(`http://bench.invalid/${url}`),
      run: (fn, arg) => tab.evaluate(fn, arg),
      waitFor: async (fn) => (await tab.waitForFunction(fn, null, { timeout: 120000 })).jsonValue(),
    });
  } finally {
    await browser.close();
  }
}

async function inProgram(pages) {
  const h = await import(join(ROOT, "tests/e2e/harness.mjs"));
  const desktop = await h.startDesktop();
  let session;
  try {
    const root = join(desktop.appData, "dist");
    mkdirSync(root, { recursive: true });
    cpSync(pages, join(root, PACK), { recursive: true });
    writeFileSync(join(root, "active.json"), JSON.stringify({ updatedAt: 0, version: PACK, previous: null, attempted: false }));
    session = await h.startSession(desktop);
    const call = (fn, arg) => session.run(`return await (${fn.toString()})(args[0]);`, arg === undefined ? null : arg);
    return await measure({
      async open(url) {
        await session.markPage();
        await session.call("POST", `/session/${session.sid}/url`, { url: `kelbo://localhost/${url}` });
        await h.waitFor(() => session.run("return !window.__kelboE2eOld && !!window.__bench").catch(() => false), url);
      },
      run: call,
      waitFor: (fn, what) => h.waitFor(() => call(fn).catch(() => false), what, 120000),
    });
  } finally {
    await session?.end();
    await desktop.stop();
  }
}

const pages = mkdtempSync(join(tmpdir(), "kelbo-bench-director-"));
const out = benchResults("director");
let allOk = true;
try {
  await buildPages(pages, { from: join(ROOT, "bench/director"), names: ["stage", "bare"] });
  console.log(`director: load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`);
  for (const [host, run] of [
    ["program", inProgram],
    ["chromium", inChromium],
  ]) {
    if (!HOSTS.includes(host)) continue;
    try {
      allOk = report(host, await run(pages)) && allOk;
    } catch (error) {
      console.log(`director ${host}: FAILED: ${error.message}`);
      out.fail(host, error.message);
      allOk = false;
    }
  }
} finally {
  out.write();
  rmSync(pages, { recursive: true, force: true });
}
process.exit(allOk ? 0 : 1);
