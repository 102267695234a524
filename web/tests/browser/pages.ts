import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import react from "@vitejs/plugin-react";

export const WEB_ROOT = resolve(import.meta.dirname, "../..");

/** Builds the real page (as `npm run build` does) or the harness into a fresh folder. */
export async function buildPage(
  which: "app" | "harness",
): Promise<{ dir: string; entry: string; cleanup: () => Promise<void> }> {
  const dir = await mkdtemp(join(tmpdir(), `kelbo-${which}-`));
  const input =
    which === "app"
      ? join(WEB_ROOT, "index.html")
      : join(WEB_ROOT, "tests/browser/harness/index.html");
  await build({
    root: WEB_ROOT,
    configFile: which === "app" ? join(WEB_ROOT, "vite.config.ts") : false,
    base: "./",
    logLevel: "warn",
    plugins: which === "app" ? [] : [react()],
    build: { outDir: dir, emptyOutDir: true, rollupOptions: { input } },
  });
  return {
    dir,
    entry: which === "app" ? "/index.html" : "/tests/browser/harness/index.html",
    cleanup: () => rm(dir, { recursive: true, force: true }),
  };
}
