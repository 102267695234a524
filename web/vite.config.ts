import { execFileSync } from "node:child_process";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { pdfjsAssets } from "./pdfjsAssets";

function shortTag(): string {
  try {
    return execFileSync("git", ["rev-parse", "--short=7", "HEAD"], { encoding: "utf8" }).trim();
  } catch {
    return "local";
  }
}

const now = new Date();
const buildTime = now.toISOString().replace(/\.\d{3}Z$/, "Z");
const buildNumber = `${buildTime.slice(0, 10).replace(/-/g, "")}-${shortTag()}`;

// The same build is served by the program's URL scheme and by resource packs, so every
// reference must be relative ("./assets/...").
// `vite build --mode test` makes a page for tests, which also takes the maker's server address
// from local storage; every other build ships and ignores it.
export default defineConfig(({ mode }) => ({
  base: "./",
  plugins: [react(), pdfjsAssets()],
  define: {
    __KELBO_BUILD_TIME__: JSON.stringify(buildTime),
    __KELBO_BUILD_NUMBER__: JSON.stringify(buildNumber),
    __KELBO_BACKEND_BASE__: JSON.stringify(process.env.KELBO_BACKEND_BASE ?? ""),
    __KELBO_TEST_BUILD__: JSON.stringify(mode === "test"),
  },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
  },
}));
