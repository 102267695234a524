#!/usr/bin/env bash
# Builds the benchmarks in the given build folder and runs each of them against the program built
# there. Usage: scripts/run-bench.sh [build folder]   (make bench passes "build")
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
# The program is rebuilt too, so that its compiled-in page is the one the reference reads.
cmake --build "$build" -j "$(nproc)" --target kelbo bench_minimal_webview bench_startup bench_pack

status=0
echo "== bench/startup"
"$build/bench/bench_startup" --dist web/dist "$build/kelbo" || status=1
echo "== bench/pack"
"$build/bench/bench_pack" || status=1
echo "== bench/media"
cmake --build "$build" -j "$(nproc)" --target bench_media && "$build/bench/bench_media" || status=1
echo "== bench/datasrv"
cmake --build "$build" -j "$(nproc)" --target bench_datasrv && "$build/bench/bench_datasrv" || status=1
echo "== bench/remote"
cmake --build "$build" -j "$(nproc)" --target bench_remote && "$build/bench/bench_remote" || status=1
echo "== bench/canvas-save"
node bench/canvas-save.mjs "$build/kelbo" || status=1
echo "== bench/canvas-view"
node bench/canvas-view/run.mjs "$build/kelbo" || status=1
echo "== bench/workbench-open"
node bench/workbench-open/run.mjs "$build/kelbo" || status=1
echo "== bench/cards"
node bench/cards/run.mjs || status=1
echo "== bench/studio-parse"
node bench/studio-parse/run.mjs || status=1
echo "== bench/storyboard-page"
node bench/storyboard-page/run.mjs || status=1
echo "== bench/studio-autosave"
node bench/studio-autosave/run.mjs || status=1
echo "== bench/bridge-text"
cmake --build "$build" -j "$(nproc)" --target bench_fs_write &&
  node bench/bridge-text/run.mjs "$build/kelbo" "$build/bench/bench_fs_write" || status=1
echo "== bench/run-memory"
node bench/run-memory/run.mjs || status=1
echo "== bench/merge"
node bench/merge/run.mjs "$build/kelbo" || status=1
echo "== bench/director-store"
node bench/director-store/run.mjs || status=1
echo "== bench/director-load"
node bench/director-load/run.mjs || status=1
echo "== bench/model-parts"
node bench/model-parts/run.mjs || status=1
echo "== bench/phone-idle"
node bench/phone-idle/run.mjs || status=1
echo "== bench/director"
node bench/director/run.mjs "$build/kelbo" || status=1
exit $status
