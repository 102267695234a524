#!/usr/bin/env bash
# Runs the real-program tests (tests/e2e) against the built program, one file at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/kelbo}"
[ -x "$program" ] || { echo "run-e2e: $program is not built" >&2; exit 1; }
KELBO_PROGRAM="$(realpath "$program")" node --test --test-concurrency=1 tests/e2e/
