import { defineConfig } from "vitest/config";

// Browser tests drive Debian's chromium through playwright-core against the built page
// (dist/) and the fake maker's server, so they run in node, one file at a time.
export default defineConfig({
  test: {
    environment: "node",
    passWithNoTests: true,
    include: ["tests/browser/**/*.test.ts"],
    globalSetup: ["tests/browser/globalSetup.ts"],
    fileParallelism: false,
    // The CI machine has two cores and may be busy with other builds: each file builds its page
    // and starts chromium in beforeAll, and one test waits for a 10 s poll.
    testTimeout: 120000,
    hookTimeout: 300000,
    // expect.poll waits 1 s by default; the page's answers and renders need more on that machine.
    expect: { poll: { timeout: 20000 } },
  },
});
