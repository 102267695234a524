// bench/director: the director's stage under its own benchmark (light, medium, standard and
// heavy: 2 s warm-up, 6 s of frames) in headless Chromium with WebGL in software and in the
// program's window under Xvfb, each beside a bare three.js page drawing as many meshes and
// triangles as the stage did (this GL's floor) and the ratio; then a 60 s run of the light stage
// under the automatic profile, with the governor's profile and switches. Frame rates are
// reported, not asserted: the long-run goal (25 figures at 30 fps or more in the real window)
// is out of reach of software GL; back-and-forth switching is a failure.
// Usage: node bench/director/run.mjs [program]
import { mkdirSync, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { ROOT, buildPages } from "../canvas-view/pages.mjs";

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
    const { calls, triangles } = report.renderer;
    // the bare page draws at the stage's own resolution (the profile's pixel ratio)
    const dpr = report.viewport.pixelWidth / Math.max(1, report.viewport.cssWidth);
    await page.open(`bare.html?meshes=${calls}&triangles=${triangles}&dpr=${dpr}`);
    const bare = await page.waitFor(() => window.__bench?.result?.report, `the bare page for ${mode}`);
    out.push({ mode, report, bare });
  }
  await page.open("stage.html?auto=light");
  await page.waitFor(() => window.__bench?.ready === true, "the automatic run");
  await sleep(AUTO_MS);
  const auto = await page.run(() => ({ profile: window.__bench.profile(), switches: window.__bench.switches }));
  return { modes: out, auto };
}

function report(host, { modes, auto }) {
  let ok = true;
  for (const { mode, report: r, bare } of modes) {
    console.log(
      `director ${host} ${mode} (${r.scene.characters} figures, ${r.scene.props} props${r.scene.monitorEnabled ? ", monitor" : ""}${r.scene.panoramaEnabled ? ", panorama" : ""}; ` +
        `profile ${r.performanceProfile}, ${r.viewport.pixelWidth}x${r.viewport.pixelHeight} px): ` +
        `${f1(r.averageFps)} fps, p95 ${f1(r.p95FrameMs)} ms, 1% low ${f1(r.onePercentLowFps)} fps, ` +
        `${r.renderer.calls} draw calls, ${r.renderer.triangles} triangles; ` +
        `bare three.js ${f1(bare.averageFps)} fps (${bare.calls} calls, ${bare.triangles} triangles), ` +
        `ratio ${(r.averageFps / Math.max(0.1, bare.averageFps)).toFixed(2)}`,
    );
    if (mode === "standard")
      console.log(
        `director ${host} goal (long run): 25 figures at 30 fps or more: ${r.averageFps >= 30 ? "met" : "not met (reported)"}`,
      );
  }
  // a switch back to a profile already left is the back-and-forth the governor must never make
  const seq = auto.switches.map((s) => s.profile);
  const flips = seq.filter((p, i) => i >= 2 && p === seq[i - 2]).length;
  console.log(
    `director ${host} auto ${AUTO_MS / 1000} s on the light stage: profile ${auto.profile}, ` +
      `profiles seen ${seq.join(" → ") || "none"}, back-and-forth ${flips}`,
  );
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
      allOk = false;
    }
  }
} finally {
  rmSync(pages, { recursive: true, force: true });
}
process.exit(allOk ? 0 : 1);
