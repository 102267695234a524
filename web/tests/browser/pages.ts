import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build, type AliasOptions } from "vite";
import react from "@vitejs/plugin-react";

export const WEB_ROOT = resolve(import.meta.dirname, "../..");

/** A test page of its own, in tests/browser/<name>/index.html. */
export type HarnessName =
  | "harness"
  | "accountHarness"
  | "settingsHarness"
  | "catalogueHarness"
  | "comfyHarness"
  | "cutEdgeHarness"
  | "splitHarness"
  | "lifecycleHarness"
  | "hostedHarness"
  | "mediaAssetsHarness"
  | "canvasMenusHarness"
  | "canvasViewHarness"
  | "groupLayerHarness"
  | "workbenchHarness"
  | "editorHarness"
  | "marketHarness";

/**
 * Builds the real page (as `npm run build` does) or a test page into a fresh folder. A test page
 * may replace modules with stand-ins of its own folder (`alias`).
 */
export async function buildPage(
  which: "app" | HarnessName,
  alias?: AliasOptions,
): Promise<{ dir: string; entry: string; cleanup: () => Promise<void> }> {
  const dir = await mkdtemp(join(tmpdir(), `kelbo-${which}-`));
  const entry = which === "app" ? "/index.html" : `/tests/browser/${which}/index.html`;
  const input = join(WEB_ROOT, entry);
  await build({
    root: WEB_ROOT,
    configFile: which === "app" ? join(WEB_ROOT, "vite.config.ts") : false,
    base: "./",
    logLevel: "warn",
    plugins: which === "app" ? [] : [react()],
    ...(alias ? { resolve: { alias } } : {}),
    build: { outDir: dir, emptyOutDir: true, rollupOptions: { input } },
  });
  return {
    dir,
    entry,
    cleanup: () => rm(dir, { recursive: true, force: true }),
  };
}
