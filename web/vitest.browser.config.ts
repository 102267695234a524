import { defineConfig } from "vitest/config";

// Browser tests drive Debian's chromium through playwright-core against the built page
// (dist/) and the fake maker's server, so they run in node, one file at a time.
export default defineConfig({
  test: {
    environment: "node",
    passWithNoTests: true,
    include: ["tests/browser/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 120000,
  },
});
