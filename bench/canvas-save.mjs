// bench/canvas-save: one node edited in a project of 1,000 nodes over 10 canvases, then one
// save pass, in the real program (through its file-system plugin) and in Chromium on the fake
// desktop shell. Reports the pass time (goal: 50 ms or less), the file-system calls and the
// files written, against writing the same files straight through the bridge in the same run.
// Usage: node bench/canvas-save.mjs [program]
import { join, resolve } from "node:path";
import { ROOT, bundle, measureInProgram, measureOnFakeShell } from "./fakeShellPage.mjs";
import { benchResults } from "./results.mjs";

if (process.argv[2]) process.env.KELBO_PROGRAM = resolve(process.argv[2]);
const ROUNDS = 15;
const GOAL_MS = 50;

// Runs in the page, with `App` the bundled store and autosave: builds the project, saves it
// once in full, then times one-node edits and their passes and the straight writes.
const MEASURE = `
  const [parent, rounds] = args;
  // The bundle reaches the bridge through window.__benchIpc (see bundle()): its calls are counted.
  const ipc = window.__benchIpc;
  const direct = (c, a) => ipc.invoke(c, a);
  const counts = { fs: 0, written: 0 };
  window.__benchIpc = {
    invoke: (command, a) => {
      if (command.startsWith("plugin:fs|")) counts.fs++;
      if (/^plugin:fs\\|(write_text_file|write_text_file_if|write_file)$/.test(command)) counts.written++;
      return ipc.invoke(command, a);
    },
    listen: (event, handler) => ipc.listen(event, handler),
  };
  const s = () => App.useAppStore.getState();
  await s().bootstrapFromDisk();
  await s().createProject("基准", parent);
  const p0 = s().getActiveProject();
  const canvases = Array.from({ length: 10 }, (_, i) => ({
    ...App.makeCanvas("画布 " + (i + 1)),
    nodes: Array.from({ length: 100 }, (_, j) => ({
      ...App.makeNode(j % 2 ? "image" : "text", { x: j * 40, y: i * 40 }),
      prompt: "一段提示词 ".repeat(20) + j,
    })),
  }));
  App.useAppStore.setState((st) => ({
    projects: st.projects.map((q) => (q.id === p0.id ? { ...q, canvases, activeCanvasId: canvases[0].id } : q)),
  }));
  await App.flushAutosave();
  const dir = s().projectDirs[p0.id];
  const passes = [];
  const straight = [];
  let fs = 0;
  let written = 0;
  for (let r = 0; r < rounds; r++) {
    const canvas = s().getActiveProject().canvases[r % 10];
    const node = canvas.nodes[r * 7 % 100];
    s().updateNode(node.id, { prompt: "改过的提示 " + r }, { projectId: p0.id, canvasId: canvas.id });
    counts.fs = 0;
    counts.written = 0;
    const t0 = performance.now();
    await App.flushAutosave();
    passes.push(performance.now() - t0);
    fs += counts.fs;
    written += counts.written;
    // The same files written straight, one write each.
    const files = [dir + "/canvases/" + canvas.id + ".json", dir + "/project.json"];
    const texts = [];
    for (const f of files) texts.push(await direct("plugin:fs|read_text_file", { path: f }));
    const t1 = performance.now();
    for (let i = 0; i < files.length; i++)
      await direct("plugin:fs|write_text_file", { path: files[i], contents: texts[i] });
    straight.push(performance.now() - t1);
  }
  window.__benchIpc = ipc;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  return {
    passMs: median(passes),
    worstMs: Math.max(...passes),
    straightMs: median(straight),
    fsCalls: fs / rounds,
    filesWritten: written / rounds,
    saveState: s().saveState,
  };
`;

const out = benchResults("canvas-save");

function report(where, r) {
  const ok = r.passMs <= GOAL_MS && r.saveState === "saved";
  out.add({
    figure: `${where} save pass`,
    value: r.passMs,
    unit: "ms",
    goal: { op: "<=", target: GOAL_MS },
    worstMs: r.worstMs,
    straightMs: r.straightMs,
    fsCalls: r.fsCalls,
    filesWritten: r.filesWritten,
  });
  out.add({ figure: `${where} saved`, value: r.saveState === "saved" ? 1 : 0, goal: { op: ">=", target: 1 } });
  console.log(
    `canvas-save ${where}: pass ${r.passMs.toFixed(1)} ms median (worst ${r.worstMs.toFixed(1)}), ` +
      `${r.fsCalls.toFixed(1)} fs calls, ${r.filesWritten.toFixed(1)} files written per pass; ` +
      `the same files written straight: ` +
      `${r.straightMs.toFixed(1)} ms; goal <= ${GOAL_MS} ms: ${ok ? "met" : "MISSED"}`,
  );
  return ok;
}

const app = await bundle(
  "App",
  `export { useAppStore } from "${ROOT}/web/canvas/model/appStore";
   export { flushAutosave } from "${ROOT}/web/canvas/autosave";
   export { makeNode, makeCanvas } from "${ROOT}/web/canvas/model/records";`,
  // The host's bridge object is read-only: the page code is given one it can count calls on.
  { "window.__KELBO_IPC__": "window.__benchIpc" },
);

let allOk = true;

// Chromium on the fake shell.
allOk = report("chromium+fake shell", await measureOnFakeShell(app, MEASURE, ["/home/user/Kelbo", ROUNDS])) && allOk;

// The real program, its page script running the same code through the real plugin.
allOk = report("real program", await measureInProgram(app, MEASURE, (home) => [join(home, "Kelbo"), ROUNDS])) && allOk;
out.write();

process.exit(allOk ? 0 : 1);
