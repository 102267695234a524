// bench/phone-idle: the bytes a phone moves through the relay in one minute of an idle open
// project (a studio of 30 episodes, its project file about half a megabyte, the director scene
// open), as it asks now (naming the version of each file it holds, which the desktop answers with
// 304 and no bytes while the file is unchanged) against the same minute as it asked before (every
// look at a file brought the whole file back). The minute is simulated: the page's own modules
// run under vitest with their timers driven past it (web/tests/bench/phoneIdleMinute.scenario.ts).
// Goal: at most a quarter of the bytes of before.
// Usage: node bench/phone-idle/run.mjs
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const ROOT = resolve(new URL("../..", import.meta.url).pathname);
const GOAL = 0.25;

const run = spawnSync("npx", ["vitest", "run", "--config", "vitest.bench.config.ts"], {
  cwd: join(ROOT, "web"),
  encoding: "utf8",
  maxBuffer: 64 * 1024 * 1024,
});
const line = `${run.stdout}\n${run.stderr}`.split("\n").find((l) => l.includes("PHONE_IDLE "));
if (run.status !== 0 || !line) {
  console.error(run.stdout, run.stderr);
  console.error("phone-idle: the scenario did not run");
  process.exit(1);
}
const { before, after } = JSON.parse(line.slice(line.indexOf("PHONE_IDLE ") + 11));
const ratio = after.bytes / before.bytes;
const met = ratio <= GOAL;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
console.log(
  `phone-idle: an idle minute moves ${kb(after.bytes)} through the relay in ${after.requests} ` +
    `requests (${after.notModified} answered 304), against ${kb(before.bytes)} before; ` +
    `project file ${kb(after.projectBytes)}; ratio ${ratio.toFixed(3)}, goal <= ${GOAL}: ` +
    (met ? "met" : "NOT met"),
);
mkdirSync(join(ROOT, "bench/out"), { recursive: true });
writeFileSync(
  join(ROOT, "bench/out/phone-idle.json"),
  `${JSON.stringify({ value: after.bytes, reference: before.bytes, ratio, goal: GOAL, met }, null, 2)}\n`,
);
process.exit(met ? 0 : 1);
