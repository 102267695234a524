#!/usr/bin/env bash
# Runs the whole front-end unit suite several times on two cores beside two CPU-heavy jobs, the way
# a small, busy CI machine runs it, and lists every test that failed in any run or took over the
# limit. A test that only passes on an idle machine shows here before it fails a CI run.
#
# Usage: scripts/rehearse-web.sh [runs] [cores]   (default: 3 runs on cores 0,1)
# Environment: REHEARSE_SLOW_MS (default 5000), the duration over which a test is listed.
# Also prints each run's time and the ten slowest tests.
set -euo pipefail
cd "$(dirname "$0")/../web"
runs="${1:-3}"
cores="${2:-0,1}"
slow_ms="${REHEARSE_SLOW_MS:-5000}"

out="$(mktemp -d)"
busy_pids=()
cleanup() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT

# The heavy jobs: two busy loops on the same cores for as long as the runs take, so the suite gets
# about half of what it was given, as on a CI machine that runs two jobs at once.
for _ in 1 2; do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  busy_pids+=($!)
done

for ((i = 1; i <= runs; i++)); do
  start=$(date +%s)
  # A failing run is read from its report like a passing one.
  taskset -c "$cores" npx vitest run --reporter=json --outputFile="$out/run-$i.json" \
    >"$out/run-$i.log" 2>&1 || true
  echo "run $i: $(( $(date +%s) - start )) s"
  if [ ! -s "$out/run-$i.json" ]; then
    echo "run $i wrote no report; the end of its output:" >&2
    tail -n 40 "$out/run-$i.log" >&2
    exit 1
  fi
done

node --input-type=module - "$out" "$runs" "$slow_ms" <<'EOF'
import { readFileSync } from "node:fs";
import { relative } from "node:path";
const [dir, runs, slowMs] = process.argv.slice(2);
const failed = new Map();
const slow = new Map();
const longest = new Map();
let total = 0;
for (let i = 1; i <= Number(runs); i++) {
  const report = JSON.parse(readFileSync(`${dir}/run-${i}.json`, "utf8"));
  total = Math.max(total, report.numTotalTests ?? 0);
  for (const file of report.testResults ?? []) {
    const name = relative(process.cwd(), file.name);
    // A file that failed to load has no test results of its own, only its message.
    if (file.status === "failed" && !(file.assertionResults ?? []).length)
      failed.set(`${name} (the file)`, [...(failed.get(`${name} (the file)`) ?? []), i]);
    for (const t of file.assertionResults ?? []) {
      const key = `${name} › ${t.fullName}`;
      if (t.status === "failed") failed.set(key, [...(failed.get(key) ?? []), i]);
      longest.set(key, Math.max(longest.get(key) ?? 0, t.duration ?? 0));
      if ((t.duration ?? 0) > Number(slowMs))
        slow.set(key, [...(slow.get(key) ?? []), Math.round(t.duration)]);
    }
  }
}
console.log(`${runs} runs of ${total} tests`);
console.log(`failed in any run: ${failed.size}`);
for (const [key, inRuns] of failed) console.log(`  ${key}  (run ${inRuns.join(", ")})`);
console.log(`over ${slowMs} ms in any run: ${slow.size}`);
for (const [key, took] of slow) console.log(`  ${key}  (${took.join(", ")} ms)`);
console.log("the ten slowest (their longest run):");
for (const [key, ms] of [...longest].sort((x, y) => y[1] - x[1]).slice(0, 10))
  console.log(`  ${Math.round(ms)} ms  ${key}`);
process.exit(failed.size || slow.size ? 1 : 0);
EOF
