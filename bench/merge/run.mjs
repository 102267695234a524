// bench/merge: the three-way merge of the project's files, linear in their records. In Node, the
// merge alone: a 10,000-node canvas with one change on each side (goal: 60 ms or less; the
// reference is writing that canvas's file text once), and a record list of 20,000 against one of
// 5,000 (goal: 4.5 times or less, as a linear merge gives 4). In Chromium on the fake desktop
// shell, a save of a 5,000-node canvas whose file the other side changed (one node each side)
// against the plain save of one edit (goal: 1.5 times or less), and the longest stretch the
// page's thread was held during those saves (goal: 100 ms or less). Prints a line per figure
// and writes them to bench/out/merge.json.
// The saves run in the real program (its page through the real plugin, whose versions and
// writes are the shell's work, off the page's thread) and, for comparison, in Chromium on the
// fake shell, whose versions are worked out on the page's thread itself.
// Usage: node bench/merge/run.mjs [program]
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { withNodeProbe } from "../nodeProbe.mjs";
import { ROOT, bundle, measureInProgram, measureOnFakeShell } from "../fakeShellPage.mjs";

if (process.argv[2]) process.env.KELBO_PROGRAM = resolve(process.argv[2]);
const SAVE_NODES = 5000;
const SAVE_ROUNDS = 7;

const merge = await withNodeProbe("merge", join(import.meta.dirname, "probe.ts"), (probe) => {
  const child = spawnSync(process.execPath, ["--expose-gc", probe], { encoding: "utf8" });
  if (child.status !== 0) throw new Error(`merge probe failed: ${child.stderr}`);
  return JSON.parse(child.stdout.trim().split("\n").pop());
});

// In the page: a project of one canvas, saved whole once; then, each round, one plain save of an
// edit, and one save of an edit whose file the other side changed meanwhile (one node retitled).
const MEASURE = `
  const [parent, rounds, n] = args;
  const ipc = window.__benchIpc;
  const direct = (c, a) => ipc.invoke(c, a);
  const s = () => App.useAppStore.getState();
  await s().bootstrapFromDisk();
  await s().createProject("基准", parent);
  const p0 = s().getActiveProject();
  const canvas = {
    ...App.makeCanvas("画布 1"),
    nodes: Array.from({ length: n }, (_, j) => ({
      ...App.makeNode(j % 2 ? "image" : "text", { x: (j % 100) * 40, y: Math.floor(j / 100) * 40 }),
      prompt: "一段提示词 " + j,
    })),
  };
  App.useAppStore.setState((st) => ({
    projects: st.projects.map((q) => (q.id === p0.id ? { ...q, canvases: [canvas], activeCanvasId: canvas.id } : q)),
  }));
  await App.flushAutosave();
  const dir = s().projectDirs[p0.id];
  const file = dir + "/canvases/" + canvas.id + ".json";
  const at = { projectId: p0.id, canvasId: canvas.id };
  // The longest stretch the page's thread was held: a timer chain that notes the gaps between
  // its turns while a save runs (WebKit has no long-task entries).
  let measuring = false;
  let longest = 0;
  let last = performance.now();
  let beating = true;
  const beat = () => {
    const now = performance.now();
    if (measuring) longest = Math.max(longest, now - last);
    last = now;
    if (beating) setTimeout(beat, 0);
  };
  setTimeout(beat, 0);
  const settle = () => new Promise((r) => setTimeout(r, 20));
  const plain = [];
  const merged = [];
  for (let r = 0; r < rounds; r++) {
    s().updateNode(canvas.nodes[r].id, { prompt: "这边改的 " + r }, at);
    await settle();
    measuring = true;
    last = performance.now();
    let t0 = performance.now();
    await App.flushAutosave();
    plain.push(performance.now() - t0);
    await settle();
    measuring = false;
    const record = JSON.parse(await direct("plugin:fs|read_text_file", { path: file }));
    record.nodes[n - 1 - r].title = "那边改的 " + r;
    await direct("plugin:fs|write_text_file", { path: file, contents: JSON.stringify(record, null, 2) });
    s().updateNode(canvas.nodes[rounds + r].id, { prompt: "这边又改的 " + r }, at);
    await settle();
    measuring = true;
    last = performance.now();
    t0 = performance.now();
    await App.flushAutosave();
    merged.push(performance.now() - t0);
    await settle();
    measuring = false;
    const got = s().getActiveProject().canvases[0].nodes[n - 1 - r];
    if (got.title !== "那边改的 " + r) throw new Error("the save lost the other side's change");
  }
  beating = false;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  return { plainMs: median(plain), mergedMs: median(merged), longestMs: longest, saveState: s().saveState };
`;

const app = await bundle(
  "App",
  `export { useAppStore } from "${ROOT}/web/canvas/model/appStore";
   export { flushAutosave } from "${ROOT}/web/canvas/autosave";
   export { makeNode, makeCanvas } from "${ROOT}/web/canvas/model/records";`,
  { "window.__KELBO_IPC__": "window.__benchIpc" },
);
const fake = await measureOnFakeShell(app, MEASURE, ["/home/user/Kelbo", SAVE_ROUNDS, SAVE_NODES]);
const save = await measureInProgram(app, MEASURE, (home) => [join(home, "Kelbo"), SAVE_ROUNDS, SAVE_NODES]);
for (const r of [fake, save])
  if (r.saveState !== "saved") throw new Error(`the saves ended ${r.saveState}`);
console.log(
  `on the fake shell (for comparison): plain save ${fake.plainMs.toFixed(1)} ms, with a merged change ` +
    `${fake.mergedMs.toFixed(1)} ms, longest stretch ${fake.longestMs.toFixed(0)} ms`,
);

const figure = (name, value, reference, goal, ratioGoal) => {
  const ratio = reference ? value / reference : null;
  const met = ratioGoal ? ratio <= goal : value <= goal;
  return { figure: name, value, reference, ratio, goal, met };
};
const figures = [
  figure("canvas merge, 10,000 nodes, one change a side (ms)", merge.canvas10kMs, merge.canvas10kTextMs, 60, false),
  figure("list merge, 20,000 records against 5,000 (ratio)", merge.list20kMs, merge.list5kMs, 4.5, true),
  figure(`save with a merged change in the program, ${SAVE_NODES} nodes, against the plain save (ratio)`, save.mergedMs, save.plainMs, 1.5, true),
  figure("longest stretch of the program page's thread while saving (ms)", save.longestMs, null, 100, false),
];
for (const f of figures) {
  const ref = f.reference === null ? "" : `  reference ${f.reference.toFixed(1)} ms  ratio ${f.ratio.toFixed(2)}`;
  const value = f.figure.includes("ratio") ? `${f.value.toFixed(1)} ms` : `${f.value.toFixed(1)} ms`;
  console.log(`${f.figure}: ${value}${ref}  goal ${f.goal}: ${f.met ? "met" : "MISSED"}`);
}
mkdirSync(join(ROOT, "bench/out"), { recursive: true });
writeFileSync(join(ROOT, "bench/out/merge.json"), `${JSON.stringify(figures, null, 2)}\n`);
process.exit(figures.every((f) => f.met) ? 0 : 1);
