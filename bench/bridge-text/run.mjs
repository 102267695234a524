// bench/bridge-text: a large project text written and read by the page through the file-system
// plugin in the program's window, against the shell's own write and read of the same bytes
// (bench_fs_write: a plain write(2), and the conditional write the plugin makes, with its temp
// file, sync and rename). Goal: the plugin's text write and read of 1 MB and of 4 MB within 3× the
// shell's own conditional write and tagged read, i.e. the bridge carries the text at about the
// disk's speed. The plain write is shown for scale.
// Usage: node bench/bridge-text/run.mjs [program] [bench_fs_write]
import { spawnSync } from "node:child_process";
import { resolve } from "node:path";

import { join, startDesktop, startSession } from "../../tests/e2e/harness.mjs";
import { benchResults } from "../results.mjs";

const program = resolve(process.argv[2] ?? "build/kelbo");
const floorBin = resolve(process.argv[3] ?? "build/bench/bench_fs_write");
process.env.KELBO_PROGRAM = program;
const GOAL = 3;
const RUNS = 9;

// Runs in the page: the median of each call over RUNS, for each size.
const MEASURE = `
  const [dir, runs] = args;
  const ipc = window.__KELBO_IPC__;
  await ipc.invoke("plugin:fs|mkdir", { path: dir, recursive: true });
  const unit = "远景，雨夜的街口 {\\"a\\": \\"b\\\\n\\"}\\n";
  const unitBytes = new TextEncoder().encode(unit).length;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const out = {};
  for (const mb of [1, 4]) {
    const text = unit.repeat(Math.ceil((mb * 1048576) / unitBytes));
    const path = dir + "/f" + mb + ".json";
    const t = { write: [], conditionalWrite: [], read: [], taggedRead: [] };
    for (let i = 0; i < runs; i++) {
      let at = performance.now();
      await ipc.invoke("plugin:fs|write_text_file", { path, contents: text });
      t.write.push(performance.now() - at);
      at = performance.now();
      await ipc.invoke("plugin:fs|write_text_file_if", { path, contents: text, backup: false });
      t.conditionalWrite.push(performance.now() - at);
      at = performance.now();
      const back = await ipc.invoke("plugin:fs|read_text_file", { path });
      t.read.push(performance.now() - at);
      at = performance.now();
      const tagged = await ipc.invoke("plugin:fs|read_text_file_tagged", { path });
      t.taggedRead.push(performance.now() - at);
      if (back !== text || tagged.contents !== text) throw new Error("the text came back changed");
    }
    out[mb] = Object.fromEntries(Object.entries(t).map(([k, v]) => [k, median(v)]));
  }
  return out;`;

const floorRun = spawnSync(floorBin, [], { encoding: "utf8" });
if (floorRun.status !== 0) throw new Error(`${floorBin} failed: ${floorRun.stderr}`);
const floor = JSON.parse(floorRun.stdout);

const desktop = await startDesktop();
let page;
try {
  const session = await startSession(desktop);
  page = await session.run(MEASURE, join(desktop.home, "bridge-text"), RUNS);
  await session.end();
} finally {
  await desktop.stop();
}

let met = true;
const out = benchResults("bridge-text");
for (const mb of ["1", "4"]) {
  const f = floor[mb];
  const p = page[mb];
  const rows = [
    ["write_text_file", p.write, f.conditionalWrite],
    ["write_text_file_if", p.conditionalWrite, f.conditionalWrite],
    ["read_text_file", p.read, f.taggedRead],
    ["read_text_file_tagged", p.taggedRead, f.taggedRead],
  ];
  for (const [name, ms, base] of rows) {
    const ratio = ms / base;
    met &&= ratio <= GOAL;
    out.add({
      figure: `${mb} MB ${name}`,
      value: ms,
      unit: "ms",
      reference: { name: "the shell's own", value: base },
      goal: { op: "<=", target: GOAL },
      plainWriteMs: f.plainWrite,
    });
    console.log(
      `${mb} MB ${name}: ${ms.toFixed(1)} ms from the page, ${base.toFixed(1)} ms in the shell ` +
        `(${ratio.toFixed(2)}×, goal ≤ ${GOAL}×); a plain write(2) ${f.plainWrite.toFixed(1)} ms`,
    );
  }
}
console.log(met ? "goal met" : "goal missed");
out.write();
