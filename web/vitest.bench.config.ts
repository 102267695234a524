import { defineConfig } from "vitest/config";
import unit from "./vitest.config";

// The benchmarks' scenarios that run the page's modules as the unit tests do (bench/ runs them).
export default defineConfig({
  ...unit,
  test: { ...unit.test, include: ["tests/bench/**/*.scenario.ts"] },
});
