import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  // The unit tests run the page as a build made for tests (see vite.config.ts).
  define: { __KELBO_TEST_BUILD__: "true" },
  test: {
    environment: "jsdom",
    passWithNoTests: true,
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["**/node_modules/**", "dist/**", "tests/browser/**"],
    setupFiles: ["./tests/setup.ts"],
    // Component tests render whole dialogs in jsdom; a small, busy CI machine needs headroom.
    testTimeout: 30000,
    hookTimeout: 30000,
    // expect.poll waits 1 s by default, too little on that machine; a condition that holds
    // ends the wait at once, so a long limit costs nothing.
    expect: { poll: { timeout: 15000 } },
  },
});
