// A pointer gesture in Chromium (playwright-core) and what it cost the page: its main-thread CPU
// time per frame drawn, from Chromium's trace: the thread time of its tasks, which another
// process's load does not lengthen as it does the wall clock, so that it tells what the page
// costs on a busy machine too.
import { setTimeout as sleep } from "node:timers/promises";

/**
 * Moves the pressed pointer along the points, one every `everyMs`. The path is followed in time:
 * a page slower than the moves skips points, so that every gesture lasts as long and covers the
 * same ground. The last point is never skipped: the gesture ends where its path does, which is
 * what the caller checks the node or the view moved by.
 */
export async function followPath(tab, points, everyMs) {
  const t0 = performance.now();
  let last = -1;
  for (;;) {
    const k = Math.floor((performance.now() - t0) / everyMs);
    if (k >= points.length) break;
    if (k === last) {
      await sleep(t0 + (k + 1) * everyMs - performance.now());
      continue;
    }
    last = k;
    await tab.mouse.move(points[k][0], points[k][1]);
  }
  const end = points.length - 1;
  if (last !== end && end >= 0) await tab.mouse.move(points[end][0], points[end][1]);
}

/** Traces the page (a CDP session on it) while `work` runs; answers {cpuMsPerFrame} or null. */
export async function tracedWork(cdp, work) {
  const events = [];
  const collect = (d) => events.push(...d.value);
  cdp.on("Tracing.dataCollected", collect);
  const done = new Promise((ok) => cdp.once("Tracing.tracingComplete", ok));
  await cdp.send("Tracing.start", {
    categories:
      "devtools.timeline,disabled-by-default-devtools.timeline,disabled-by-default-devtools.timeline.frame",
    transferMode: "ReportEvents",
  });
  try {
    await work();
  } finally {
    await cdp.send("Tracing.end");
    await done;
    cdp.off("Tracing.dataCollected", collect);
  }
  return mainThreadWork(events);
}

/**
 * The main thread's task time divided by the frames it produced. The page's main thread is the
 * one its animation-frame callbacks run on; its frames are Chromium's own main-frame starts there,
 * not the callbacks, since one frame runs every callback the page asked for (React Flow and the
 * view ask for two or three). Without frame events (an older Chromium) a frame is one task that
 * ran callbacks, however many it ran.
 */
export function mainThreadWork(events) {
  const callbacks = new Map();
  for (const e of events)
    if (e.name === "FireAnimationFrame") callbacks.set(e.tid, [...(callbacks.get(e.tid) ?? []), e]);
  const [tid, fired] = [...callbacks].sort((a, b) => b[1].length - a[1].length)[0] ?? [null, []];
  const tasks = events.filter((e) => e.tid === tid && e.ph === "X" && e.name === "RunTask" && e.tdur);
  let frames = events.filter((e) => e.tid === tid && e.name === "BeginMainThreadFrame").length;
  if (frames === 0) {
    const withCallbacks = new Set();
    for (const f of fired) {
      const task = tasks.find((t) => t.ts <= f.ts && f.ts <= t.ts + (t.dur ?? 0));
      if (task) withCallbacks.add(task);
    }
    frames = withCallbacks.size;
  }
  const us = tasks.reduce((sum, t) => sum + t.tdur, 0);
  return frames > 0 ? { cpuMsPerFrame: us / 1000 / frames, frames } : null;
}
