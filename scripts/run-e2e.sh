#!/usr/bin/env bash
# Runs the real-program tests (tests/e2e) against the built program, one file at a time. A file
# ends once its tests have, even if a failed start left a child process behind.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/kelbo}"
[ -x "$program" ] || { echo "run-e2e: $program is not built" >&2; exit 1; }
# The tests that point the page at the fake maker's server run a page built for tests (the
# built-in page ships and ignores that setting): it is built once for the whole run.
test_page="$(mktemp -d)"
trap 'rm -rf "$test_page"' EXIT
(cd web && npx vite build --mode test --logLevel warn --outDir "$test_page" --emptyOutDir)
KELBO_E2E_TEST_PAGE="$test_page" KELBO_PROGRAM="$(realpath "$program")" \
  node --test --test-concurrency=1 --test-force-exit tests/e2e/
