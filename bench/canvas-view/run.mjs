// bench/canvas-view: canvases of 5,000, 2,000, 200 and 20 nodes (all four types, edges, groups and a
// storyboard), in the canvas view, in headless Chromium and in the program's window under Xvfb.
// Reports the frame rate while one node is dragged and while the view pans (goals below), the
// time to the first frame that shows the canvas (the 2,000 within 2x of the 20), and the card
// renders a drag causes (goal: only the dragged card's); beside each figure, measured in the same
// run, those of three references with as many nodes on the same grid: React Flow alone with its
// plain nodes (the floor of this stack), the same over React Flow's own dots background in the
// view's colours ("bare React Flow + grid": what a grid costs drawn that way) and "bare cards",
// React Flow drawing the card's markup and styles, static. The figures and goals are also written
// as data to bench/out/canvas-view.json (bench/results.mjs). In the program's window it also reports the CPU time of its web process
// and of the program per frame, which a busy machine lengthens far less than it does the frames.
// Usage: node bench/canvas-view/run.mjs [program]
import { spawn, spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { ROOT, buildPages } from "./pages.mjs";
import { followPath, tracedWork } from "./gesture.mjs";
import { benchResults } from "../results.mjs";

if (process.argv[2]) process.env.KELBO_PROGRAM = resolve(process.argv[2]);
const GOAL_FPS = 50;
const ROUNDS = 5;
const GESTURE_MS = 2500;
const MOVE_EVERY_MS = 8;
// Each gesture: a loop of this radius while drifting this far, the direction turning each round
// so that the node and the view come back near where they began. The dragged node's drift keeps
// it clear of its neighbours, so that the next round's press finds it.
const LOOP_PX = 90;
const DRAG_DRIFT_PX = 20;
const PAN_DRIFT_PX = 160;
// A gesture first moves the pressed pointer this far and holds it there this long: the drag has
// begun before the path does. Without it, a page still busy with the press (selecting the node)
// receives its first move some way along the path; React Flow takes its grip there, and the node
// then trails the pointer by that much for the whole gesture, so that a loop back to near its
// start could end with the node where it began ("did not move").
const GRAB_PX = 3;
const GRAB_MS = 150;
// The probe counts frames from this long after the first move (see probe.ts).
const SETTLE_MS = 150;
const PACK = "999.0.0";
const CLOCK_TICKS = Number(spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim()) || 100;
// While working on the benchmark: KELBO_BENCH_HOSTS=chromium (or program) measures only there.
const trace = process.env.KELBO_BENCH_TRACE ? (...a) => console.error("[trace]", ...a) : () => {};
const HOSTS = (process.env.KELBO_BENCH_HOSTS ?? "program,chromium").split(",");
// ... KELBO_BENCH_PAGES=view,bareCards only those pages (figures against a page left out are not
// reported) ...
const PAGES = (process.env.KELBO_BENCH_PAGES ?? "bare,bareGrid,bareCards,view").split(",");
// ... and KELBO_BENCH_PARTS=open (or gestures) only that part.
const PARTS = (process.env.KELBO_BENCH_PARTS ?? "gestures,open").split(",");
// ... and KELBO_BENCH_PERF=/tmp/pan records each pan in the program's window with perf (the
// program and its web processes, with call graphs) into /tmp/pan-<page>-<nodes>-<round>.data.
const PERF = process.env.KELBO_BENCH_PERF ?? "";

// How long a page may take to come up (its script loaded and the canvas shown) before it is
// counted as not come up: a busy machine took over a minute to bring up 2,000 bare cards.
const COME_UP_MS = 180000;

/**
 * Opens a page and waits until it shows its canvas; answers false when it did not come up in
 * time, so that the run leaves that load out and goes on. A program or browser that no longer
 * answers at all (not even a blank page) ends the host's run as before.
 */
async function comeUp(page, url, what) {
  try {
    await page.open(url);
    await page.waitFor(() => window.__bench?.ready === true, what);
    return true;
  } catch (error) {
    if (!(await page.blank().then(() => true, () => false))) throw error;
    console.log(`canvas-view: ${what} did not come up (${error.message}); left out, the run goes on`);
    return false;
  }
}

/** Where the pointer is moved to and held right after the press: toward the path's first point. */
function grabPoint([x, y], points) {
  return [x + (Math.sign((points[0]?.[0] ?? x) - x) || 1) * GRAB_PX, y];
}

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

/**
 * A gesture's figures with the program's CPU time per frame, when its processes were read: the
 * time between the two readings over the frames drawn between them.
 */
function withCpu({ wallStamps, cpu, ...rest }) {
  if (!cpu) return rest;
  const [from, to] = cpu;
  const frames = wallStamps.filter((t) => t >= from.at && t <= to.at).length;
  if (frames === 0) return rest;
  return { ...rest, programMsPerFrame: (to.program - from.program) / frames, webMsPerFrame: (to.web - from.web) / frames };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * Runs one round of both gestures on the page shown, adding its figures to `out`; `page.run(fn,
 * arg)` evaluates in it and `page.gesture(button, at, points, recorded)` presses, moves along the
 * points and releases (the program records a gesture named `recorded` with perf when asked).
 */
async function measureRound(page, name, round, out) {
  trace(name, "opened");
  await page.waitFor(() => window.__bench?.ready === true, `the ${name} page`);
  trace(name, "ready");
  // Two frames for the first layout and measurement to settle.
  await page.run(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  // What the page shows at a point and in its middle, for a failure's message.
  const hit = (point) => page.run((p) => window.__bench.hitText(p ?? undefined), point ?? null);
  await page.run(() => window.__bench.unselect?.());
  const id = await page.run(() => window.__bench.dragged);
  const before = await page.run((i) => window.__bench.nodePosition(i), id);
  const at = await page.run((i) => window.__bench.nodePoint(i), id);
  if (!at) throw new Error(`${name}: the dragged node is not on view (${await hit()})`);
  out.pressed.push(await hit(at));
  await page.run(() => window.__bench.framesStart());
  const dragWork = await page.gesture("left", at, path(at, round, DRAG_DRIFT_PX));
  const drag = withCpu({ ...(await page.run(() => window.__bench.framesStop())), ...dragWork });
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
  const panWork = await page.gesture("middle", pane, path(pane, round, PAN_DRIFT_PX), perfName(name, round));
  out.pan.push(withCpu({ ...(await page.run(() => window.__bench.framesStop())), ...panWork }));
  trace(name, "pan", JSON.stringify(out.pan.at(-1)));
  const v1 = await page.run(() => window.__bench.viewport());
  out.panned.push(v0 && v1 ? Math.hypot(v1[0] - v0[0], v1[1] - v0[1]) : 0);
}

/** The medians of a page's rounds, once they have all been run; null if it never came up. */
function pageFigures(out, name) {
  if (out.drag.length === 0) return null;
  // A gesture that moved nothing measured an idle page: that is a failure, not a figure.
  if (median(out.moved) < 10)
    throw new Error(
      `${name}: the dragged node did not move (by ${out.moved.map((d) => d.toFixed(0)).join(", ")} units; ` +
        `pressed ${out.pressed.join(" | ")})`,
    );
  if (median(out.panned) < 10) throw new Error(`${name}: the view did not pan`);
  const mid = (list) => {
    const sorted = [...list].sort((a, b) => a.fps - b.fps);
    return { ...sorted[Math.floor(list.length / 2)], spread: [sorted[0].fps, sorted.at(-1).fps] };
  };
  return { drag: mid(out.drag), pan: mid(out.pan), renders: out.renders, notUp: out.notUp };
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

// Goals: in Chromium 50 fps or more dragging on the large canvas; in the program's window at least
// 0.8 of what React Flow alone draws there at every size, both gestures, and 50 fps or more
// dragging on the everyday canvas. Against "bare cards" (React Flow drawing the card's markup and
// styles, static), in both hosts: the view at least 0.9 of it at every size, both gestures (the
// view's own cost), and on the everyday canvas bare cards panning at least 0.7 of React Flow
// alone and the view 0.6 (what a card costs to paint). No frame of the large drag over 50 ms.
const GOAL_RATIO = 0.8;
const GOAL_CARDS_RATIO = 0.9;
const GOAL_CARD_PAINT = 0.7;
const GOAL_VIEW_PAINT = 0.6;
const GOAL_WORST_MS = 50;
// Against "bare React Flow + grid", in the program's window, panning the everyday and the small
// canvas: the view at least as fast (its grid costs no more than React Flow's), and on the small
// one at least this much of React Flow without any grid (the grid all but free).
const GOAL_GRID_RATIO = 1;
const GOAL_NO_GRID_RATIO = 0.8;
const SMALL = 20;
const LARGE = 2000;
const EVERYDAY = 200;

const verdict = (met) => (met ? "met" : "MISSED");

/** "view (20 nodes)", round 2 -> "view-20-2": the name of a pan's perf recording. */
const perfName = (name, round) => `${name.replace(/ \((\d+) nodes\)$/, "-$1")}-${round}`;

/**
 * Prints a host's lines and adds its figures to `out` (bench/results.mjs); answers whether the
 * goals that fail the run were met.
 */
function report(host, results, out) {
  const fps = (s) =>
    `${s.fps.toFixed(1)} fps (${s.spread[0].toFixed(1)}-${s.spread[1].toFixed(1)} over the rounds, worst frame ${s.worstMs.toFixed(0)} ms, ${s.moves} moves` +
    (s.cpuMsPerFrame ? `, main thread ${s.cpuMsPerFrame.toFixed(1)} ms CPU per frame` : "") +
    (s.webMsPerFrame !== undefined
      ? `, CPU per frame: web process ${s.webMsPerFrame.toFixed(1)} ms, program ${s.programMsPerFrame.toFixed(1)} ms`
      : "") +
    ")";
  const extra = (s) => ({
    spread: s.spread,
    worstMs: s.worstMs,
    ...(s.cpuMsPerFrame ? { mainThreadMsPerFrame: s.cpuMsPerFrame } : {}),
    ...(s.webMsPerFrame !== undefined ? { webMsPerFrame: s.webMsPerFrame, programMsPerFrame: s.programMsPerFrame } : {}),
  });
  let ok = results.markup === null;
  out.add({ figure: `${host} bare cards draw the view's cards`, value: ok ? 1 : 0, goal: { op: ">=", target: 1 } });
  console.log(
    `canvas-view ${host}: bare cards draw the view's cards at rest element for element: ` +
      (ok ? "yes" : `NO, ${results.markup}`),
  );
  const REFS = [
    ["bareCards", "bare cards"],
    ["bare", "bare React Flow"],
    ["bareGrid", "bare React Flow + grid"],
  ];
  // A page that did not come up: said, counted as a failure, and its figures left out.
  const absent = (what, name, nodes, notUp) => {
    const label = [["view", "canvas view"], ...REFS].find(([n]) => n === name)[1];
    const message = `${label} did not come up in ${notUp} of its loads: not measured`;
    console.log(`canvas-view ${host} ${nodes} nodes ${what}: ${message}`);
    out.fail(`${host} ${nodes} nodes ${what} ${label}`, message);
    ok = false;
  };
  for (const nodes of SIZES) {
    if (!results[nodes]) continue;
    for (const [name, figures] of Object.entries(results[nodes]))
      if (!figures) absent("gestures", name, nodes, ROUNDS);
      else if (figures.notUp) absent("gestures (some rounds)", name, nodes, figures.notUp);
    const { view } = results[nodes];
    if (!view) continue;
    for (const gesture of ["drag", "pan"]) {
      const v = view[gesture];
      const of = (name) => results[nodes][name][gesture];
      const prefix = `${host} ${nodes} nodes ${gesture}`;
      const goals = [];
      // A goal of the view against a reference: printed, kept as data, and counted.
      const goal = (refName, label, op, target, fails = false) => {
        if (!results[nodes][refName]) return goals.push(`view ${op} ${target} of ${label}: not measured`);
        const ref = of(refName);
        const met = out.add({
          figure: `${prefix} view/${label}`,
          value: v.fps,
          unit: "fps",
          reference: { name: label, value: ref.fps },
          goal: { op, target },
          ...extra(v),
        });
        if (fails) ok = ok && met;
        goals.push(`view ${op} ${target} of ${label}: ${verdict(met)}`);
      };
      goal("bareCards", "bare cards", ">=", GOAL_CARDS_RATIO);
      if (host === "chromium" && nodes === LARGE && gesture === "drag") {
        const met = out.add({ figure: `${prefix} view`, value: v.fps, unit: "fps", goal: { op: ">=", target: GOAL_FPS }, ...extra(v) });
        ok = ok && met;
        goals.push(`view >= ${GOAL_FPS} fps: ${verdict(met)}`);
      } else if (host === "program") {
        goal("bare", "bare React Flow", ">=", GOAL_RATIO);
        if (nodes === EVERYDAY && gesture === "drag") {
          const met = out.add({ figure: `${prefix} view`, value: v.fps, unit: "fps", goal: { op: ">=", target: GOAL_FPS }, ...extra(v) });
          goals.push(`view >= ${GOAL_FPS} fps: ${verdict(met)}`);
        }
        if (gesture === "pan" && (nodes === EVERYDAY || nodes === SMALL))
          goal("bareGrid", "bare React Flow + grid", ">=", GOAL_GRID_RATIO);
        if (gesture === "pan" && nodes === SMALL && results[nodes].bare)
          goals.push(`(view >= ${GOAL_NO_GRID_RATIO} of bare React Flow: ${verdict(v.fps / of("bare").fps >= GOAL_NO_GRID_RATIO)})`);
      }
      if (nodes === EVERYDAY && gesture === "pan" && results[nodes].bareCards && results[nodes].bare) {
        const c = of("bareCards");
        const met = out.add({
          figure: `${prefix} bare cards/bare React Flow`,
          value: c.fps,
          unit: "fps",
          reference: { name: "bare React Flow", value: of("bare").fps },
          goal: { op: ">=", target: GOAL_CARD_PAINT },
          ...extra(c),
        });
        goals.push(`bare cards >= ${GOAL_CARD_PAINT} of bare React Flow: ${verdict(met)}`);
        goal("bare", "bare React Flow", ">=", GOAL_VIEW_PAINT);
      }
      if (nodes === LARGE && gesture === "drag") {
        const met = out.add({ figure: `${prefix} view worst frame`, value: v.worstMs, unit: "ms", goal: { op: "<=", target: GOAL_WORST_MS } });
        goals.push(`no view frame over ${GOAL_WORST_MS} ms: ${verdict(met)}`);
      }
      // Every page's figure as data too, for the table of all four.
      out.add({ figure: `${prefix} view`, value: v.fps, unit: "fps", ...extra(v) });
      for (const [name, label] of REFS)
        if (results[nodes][name]) out.add({ figure: `${prefix} ${label}`, value: of(name).fps, unit: "fps", ...extra(of(name)) });
      const ratios = REFS.filter(([name]) => results[nodes][name]).map(
        ([name, label]) => `view/${label} ${(v.fps / of(name).fps).toFixed(2)}`,
      );
      console.log(
        `canvas-view ${prefix}: canvas view ${fps(v)}; ` +
          REFS.filter(([name]) => results[nodes][name]).map(([name, label]) => `${label} ${fps(of(name))}`).join("; ") +
          `; ${ratios.join(", ")}` +
          (results[nodes].bareCards && results[nodes].bare
            ? `, bare cards/bare React Flow ${(of("bareCards").fps / of("bare").fps).toFixed(2)}`
            : "") +
          `; goals: ${goals.join("; ")}`,
      );
    }
    const text = rendersText(view.renders);
    if (text) console.log(`canvas-view ${host} ${nodes} nodes ${text}`);
    const others = Math.max(0, ...view.renders.filter(Boolean).map((r) => r.otherCards));
    out.add({ figure: `${host} ${nodes} nodes other cards drawn per drag (worst round)`, value: others, unit: "cards", goal: { op: "<=", target: 0 } });
    if (others !== 0) ok = false;
  }
  if (results.openingError) {
    console.log(`canvas-view ${host} opening: FAILED: ${results.openingError}`);
    out.fail(`${host} opening`, results.openingError);
    return false;
  }
  const open = results.opening;
  if (!open) return ok;
  for (const nodes of OPEN_SIZES) {
    const figures = open[nodes];
    for (const [name, f] of Object.entries(figures))
      if (!f) absent("opening", name, nodes, OPENS);
      else if (f.notUp) absent("opening (some loads)", name, nodes, f.notUp);
    if (!figures.view) continue;
    const view = figures.view.median;
    const prefix = `${host} ${nodes} nodes opening`;
    const goals = [];
    const goal = (name, label, target) => {
      if (!figures[name]) return goals.push(`view <= ${target} of ${label}: not measured`);
      const met = out.add({
        figure: `${prefix} view/${label}`,
        value: view,
        unit: "ms",
        reference: { name: label, value: figures[name].median },
        goal: { op: "<=", target },
        spread: figures.view.spread,
      });
      goals.push(`view <= ${target} of ${label}: ${verdict(met)}`);
    };
    goal("bareCards", "bare cards", GOAL_OPEN_CARDS);
    if (host === "program") {
      goal("bare", "bare React Flow", GOAL_OPEN_BARE);
      if (nodes === EVERYDAY || nodes === SMALL) goal("bareGrid", "bare React Flow + grid", GOAL_OPEN_GRID);
    }
    for (const [name, label] of [["view", "view"], ...REFS])
      if (figures[name]) out.add({ figure: `${prefix} ${label}`, value: figures[name].median, unit: "ms", spread: figures[name].spread });
    const ms = (f) => `${f.median.toFixed(0)} ms (${f.spread[0].toFixed(0)}-${f.spread[1].toFixed(0)})`;
    // Where each page's opening went: the medians of its steps, ms from the start of the load.
    const steps = (f) =>
      Object.entries(f.phases ?? {})
        .sort((a, b) => a[1] - b[1])
        .map(([step, t]) => `${step} ${t.toFixed(0)}`)
        .join(", ");
    console.log(
      `canvas-view ${host} ${nodes} nodes opening steps (ms from the load's start): ` +
        [["view", "canvas view"], ...REFS]
          .filter(([name]) => figures[name])
          .map(([name, label]) => `${label}: ${steps(figures[name])}, shown ${figures[name].median.toFixed(0)}`)
          .join("; "),
    );
    console.log(
      `canvas-view ${host} ${nodes} nodes opened: canvas view ${ms(figures.view)}, ` +
        REFS.filter(([name]) => figures[name]).map(([name, label]) => `${label} ${ms(figures[name])}`).join(", ") +
        ` (medians of ${OPENS} loads, lowest-highest); ` +
        REFS.filter(([name]) => figures[name]).map(([name, label]) => `view/${label} ${(view / figures[name].median).toFixed(2)}`).join(", ") +
        (figures.bareCards && figures.bare
          ? `, bare cards/bare React Flow ${(figures.bareCards.median / figures.bare.median).toFixed(2)}`
          : "") +
        `; goals: ${goals.join("; ")}`,
    );
  }
  const [large, small] = [LARGE, OPEN_SIZES.at(-1)];
  if (!open[large]?.view || !open[small]?.view) return ok;
  const openRatio = open[large].view.median / open[small].view.median;
  const met = out.add({
    figure: `${host} opening ${large} nodes against ${small}`,
    value: open[large].view.median,
    unit: "ms",
    reference: { name: `view opening ${small} nodes`, value: open[small].view.median },
    goal: { op: "<=", target: GOAL_OPEN_RATIO },
  });
  console.log(
    `canvas-view ${host} opening ${large} nodes against ${small}: ${openRatio.toFixed(2)}x; ` +
      `goal <= ${GOAL_OPEN_RATIO}x: ${verdict(met)}`,
  );
  return ok;
}

// The canvas sizes measured: the largest the culling is for, the large canvas of the Chromium goal,
// an everyday one and a small one.
// While working on the benchmark: KELBO_BENCH_SIZES=200,20 measures only those.
const SIZES = process.env.KELBO_BENCH_SIZES?.split(",").map(Number) ?? [5000, LARGE, EVERYDAY, 20];

// The cards compared: one of each type, with and without a picture, on a canvas of 20 (whose
// storyboard does not move them).
const COMPARED = Array.from({ length: 8 }, (_, i) => `bench${String(i).padStart(4, "0")}`);

/** Whether the "bare cards" page draws the view's cards at rest element for element; else where not. */
async function compareMarkup(page) {
  const markup = async (name) => {
    if (!(await comeUp(page, `${name}.html?nodes=20`, `the ${name} page (20 nodes)`))) return null;
    await page.run(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    return page.run((ids) => ids.map((id) => window.__bench.cardMarkup(id)), COMPARED);
  };
  const [view, cards] = [await markup("view"), await markup("bareCards")];
  if (!view || !cards) return `not compared: the ${view ? "bareCards" : "view"} page did not come up`;
  const at = COMPARED.findIndex((_, i) => view[i] !== cards[i] || !view[i]);
  return at < 0 ? null : `node ${COMPARED[at]}: the view draws\n${view[at]}\nbare cards draw\n${cards[at]}`;
}

async function measureAll(page, names) {
  const results = { markup: await compareMarkup(page) };
  // The pages take turns, a round each, each opened afresh for its round: figures of one page
  // taken minutes after the other's moved the ratio by a third between runs (the bare page's
  // drag at 55 fps in one run, 73 in the next) as the shared machine's load came and went.
  for (const nodes of PARTS.includes("gestures") ? SIZES : []) {
    const rounds = Object.fromEntries(
      names.map((name) => [name, { drag: [], pan: [], renders: [], moved: [], panned: [], pressed: [], notUp: 0 }]),
    );
    for (let round = 0; round < ROUNDS; round++)
      for (const name of round % 2 ? [...names].reverse() : names) {
        if (await comeUp(page, `${name}.html?nodes=${nodes}`, `the ${name} page (${nodes} nodes)`))
          await measureRound(page, `${name} (${nodes} nodes)`, round, rounds[name]);
        else rounds[name].notUp++;
      }
    results[nodes] = Object.fromEntries(
      names.map((name) => [name, pageFigures(rounds[name], `${name} (${nodes} nodes)`)]),
    );
  }
  // A page that does not open in time fails the opening figures, not the gestures measured
  // before it.
  if (PARTS.includes("open"))
    try {
      results.opening = await measureOpening(page, names);
    } catch (error) {
      results.openingError = error.message;
    }
  return results;
}

// Opening: from the start of the page's load to the first frame that shows the canvas, for the
// large canvas and a small one, each the median of several loads: one load in the program's
// window varies by half or more (400 to 950 ms for the same 2,000 nodes), so that three loads
// gave ratios from 1.9 to 3.2 in runs of the same tree. The pages take turns, so that a slower
// stretch of the machine falls on both.
const OPEN_SIZES = SIZES;
const OPENS = 7;
const GOAL_OPEN_RATIO = 2;
// ... and in the program's window each size within this much of React Flow alone opening it.
const GOAL_OPEN_BARE = 1.2;
// ... and within this much of bare cards opening it, in both hosts.
const GOAL_OPEN_CARDS = 1.1;
// ... and in the program's window the small and everyday canvases within this much of bare React
// Flow + grid opening them.
const GOAL_OPEN_GRID = 1.4;

async function measureOpening(page, names) {
  const out = {};
  for (const nodes of OPEN_SIZES) {
    const times = Object.fromEntries(names.map((name) => [name, []]));
    const phases = Object.fromEntries(names.map((name) => [name, []]));
    const notUp = Object.fromEntries(names.map((name) => [name, 0]));
    for (let i = 0; i < OPENS; i++)
      for (const name of names) {
        if (!(await comeUp(page, `${name}.html?nodes=${nodes}`, `the ${name} page (${nodes} nodes)`))) {
          notUp[name]++;
          continue;
        }
        times[name].push(await page.run(() => window.__bench.openedMs));
        phases[name].push(await page.run(() => window.__bench.phases ?? null));
      }
    out[nodes] = {};
    for (const name of names) {
      // A page that never came up has no figure: its goals are reported as not measured.
      if (times[name].length === 0) {
        out[nodes][name] = null;
        continue;
      }
      const steps = {};
      for (const step of Object.keys(phases[name][0] ?? {}))
        steps[step] = median(phases[name].map((p) => p?.[step] ?? NaN));
      out[nodes][name] = {
        median: median(times[name]),
        spread: [Math.min(...times[name]), Math.max(...times[name])],
        phases: steps,
        loads: times[name].length,
        notUp: notUp[name],
      };
      trace(name, nodes, "opened", times[name].map((t) => t.toFixed(0)).join(", "));
    }
  }
  return out;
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
      open: (url) => tab.goto(`http://bench.invalid/${url}`, { timeout: COME_UP_MS }),
      async blank() {
        await tab.goto("about:blank", { timeout: 30000 });
        await tab.evaluate(() => true);
      },
      run: (fn, arg) => tab.evaluate(fn, arg),
      waitFor: (fn) => tab.waitForFunction(fn, null, { timeout: COME_UP_MS }),
      async gesture(button, [x, y], points) {
        await tab.mouse.move(x, y);
        await tab.mouse.down({ button });
        const [gx, gy] = grabPoint([x, y], points);
        await tab.mouse.move(gx, gy);
        await sleep(GRAB_MS);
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

// ---- CPU time of the program's processes ----

/** utime + stime (ms), name and parent of every process, from /proc. */
function processTable() {
  const table = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;
    }
    // The name may hold blanks and parentheses: the fields resume after the last ")".
    const close = stat.lastIndexOf(")");
    const name = stat.slice(stat.indexOf("(") + 1, close);
    const f = stat.slice(close + 2).split(" ");
    // After the name: state (3), ppid (4), ..., utime (14), stime (15), in clock ticks.
    table.set(Number(entry), { name, ppid: Number(f[1]), ms: ((Number(f[11]) + Number(f[12])) * 1000) / CLOCK_TICKS });
  }
  return table;
}

/**
 * The CPU time so far of the program (its own process) and of its web process (WebKit's web
 * processes among its descendants), in ms. Another process's load does not lengthen it as it
 * does the frames, so that it tells what a frame costs on a busy machine too.
 */
function programCpu(pid) {
  const table = processTable();
  const out = { program: table.get(pid)?.ms ?? 0, web: 0 };
  for (const child of descendants(table, pid))
    if (table.get(child).name.startsWith("WebKitWebProces")) out.web += table.get(child).ms;
  return out;
}

/** Every process below `pid` in the table, nearest first. */
function descendants(table, pid) {
  const found = [];
  const queue = [pid];
  while (queue.length) {
    const parent = queue.shift();
    for (const [child, p] of table)
      if (p.ppid === parent) {
        queue.push(child);
        found.push(child);
      }
  }
  return found;
}

/** perf recording the program and its web processes into `file` until `stop`. */
function recordPerf(pid, file) {
  const table = processTable();
  const ours = [pid, ...descendants(table, pid).filter((c) => table.get(c).name.startsWith("WebKitWebProces"))];
  const child = spawn("perf", ["record", "-F", "2000", "-g", "-o", file, "-p", ours.join(",")], { stdio: "ignore" });
  const exited = new Promise((ok) => child.once("exit", ok).once("error", ok));
  return {
    async stop() {
      child.kill("SIGINT");
      await exited;
      console.error(`canvas-view: perf of this pan in ${file}`);
    },
  };
}

async function inProgram(pages, names) {
  const h = await import(join(ROOT, "tests/e2e/harness.mjs"));
  const desktop = await h.startDesktop();
  let session;
  try {
    installPack(desktop, pages);
    session = await h.startSession(desktop);
    const wid = await h.kelboWindow(desktop);
    const pid = h.windowPid(desktop, wid);
    const call = (fn, arg) =>
      session.run(`return await (${fn.toString()})(args[0]);`, arg === undefined ? null : arg);
    const page = {
      async open(url) {
        await session.markPage();
        await session.call("POST", `/session/${session.sid}/url`, { url: `kelbo://localhost/${url}` });
        await h.waitFor(
          () => session.run("return !window.__kelboE2eOld && !!window.__bench").catch(() => false),
          url,
          COME_UP_MS,
        );
      },
      async blank() {
        await session.markPage();
        await session.call("POST", `/session/${session.sid}/url`, { url: "kelbo://localhost/index.html" });
        await h.waitFor(() => session.run("return !window.__kelboE2eOld").catch(() => false), "a blank page", 30000);
      },
      run: call,
      waitFor: (fn, what) => h.waitFor(() => call(fn).catch(() => false), what, COME_UP_MS),
      async gesture(button, [x, y], points, recorded) {
        // The real pointer, through the X server: one xdotool run presses, moves and releases.
        const at = h.windowGeometry(desktop, wid);
        const b = button === "middle" ? "2" : "1";
        const [gx, gy] = grabPoint([x, y], points);
        const args = ["mousemove", "--sync", String(at.X + x), String(at.Y + y), "mousedown", b];
        args.push("sleep", String(GRAB_MS / 1000), "mousemove", String(at.X + gx), String(at.Y + gy));
        args.push("sleep", String(GRAB_MS / 1000));
        for (const [px, py] of points)
          args.push("sleep", String(MOVE_EVERY_MS / 1000), "mousemove", String(at.X + px), String(at.Y + py));
        args.push("mouseup", b);
        // The processes' CPU time is read once the pointer is on its path and again when the
        // gesture has ended: the frames drawn between the two readings share it.
        const child = spawn("xdotool", args, { env: desktop.env, stdio: ["ignore", "ignore", "pipe"] });
        let stderr = "";
        child.stderr.on("data", (d) => (stderr += d));
        const ended = new Promise((ok) => child.once("exit", ok));
        await sleep(2 * GRAB_MS + SETTLE_MS);
        const perf = PERF && recorded ? recordPerf(pid, `${PERF}-${recorded}.data`) : null;
        const from = { at: Date.now(), ...programCpu(pid) };
        const status = await ended;
        const to = { at: Date.now(), ...programCpu(pid) };
        await perf?.stop();
        if (status !== 0) throw new Error(`xdotool failed: ${stderr}`);
        return { cpu: [from, to] };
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
const out = benchResults("canvas-view");
let allOk = true;
let size = [1632, 918];
try {
  const names = await buildPages(pages, { names: PAGES });
  console.log(
    `canvas-view: the canvas view, bare cards, bare React Flow and bare React Flow + grid, ` +
      `${SIZES.join(", ")} nodes each; ${ROUNDS} rounds of ${GESTURE_MS / 1000} s per gesture, a pointer move every ${MOVE_EVERY_MS} ms; medians; ` +
      `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
  );
  if (HOSTS.includes("program")) try {
    const program = await inProgram(pages, names);
    size = program.size;
    console.log(`canvas-view program window: ${size[0]}x${size[1]}`);
    allOk = report("program", program.results, out) && allOk;
  } catch (error) {
    console.log(`canvas-view program: FAILED: ${error.message}`);
    out.fail("program", error.message);
    allOk = false;
  }
  if (HOSTS.includes("chromium")) try {
    allOk = report("chromium", await inChromium(pages, names, size), out) && allOk;
  } catch (error) {
    console.log(`canvas-view chromium: FAILED: ${error.message}`);
    out.fail("chromium", error.message);
    allOk = false;
  }
} finally {
  rmSync(pages, { recursive: true, force: true });
  out.write({ rounds: ROUNDS, opens: OPENS, sizes: SIZES, window: size, loadAverageAtEnd: loadavg()[0] });
}
process.exit(allOk ? 0 : 1);
