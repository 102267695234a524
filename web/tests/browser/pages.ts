import { cp, mkdtemp, readdir, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build, type AliasOptions } from "vite";
import react from "@vitejs/plugin-react";
import { pdfjsAssets } from "../../pdfjsAssets";
import { inject } from "vitest";

export const WEB_ROOT = resolve(import.meta.dirname, "../..");

/**
 * Every test page of its own, in tests/browser/<name>/index.html. A folder missing here stops the
 * browser run (see `buildSharedPages`), so a test never needs a cast to name its page.
 */
export const HARNESS_NAMES = [
  "accountHarness",
  "buttonsHarness",
  "canvasMenusHarness",
  "cardBoxHarness",
  "canvasViewHarness",
  "catalogueHarness",
  "cloudHarness",
  "comfyHarness",
  "cutEdgeHarness",
  "directorExportHarness",
  "directorHarness",
  "editorHarness",
  "fakeShellHarness",
  "glyphHarness",
  "gridHarness",
  "groupLayerHarness",
  "harness",
  "hostedHarness",
  "lifecycleHarness",
  "marketHarness",
  "mediaAssetsHarness",
  "mediaToolsHarness",
  "multiAngleHarness",
  "popoverHarness",
  "promptEditorHarness",
  "providerProbe",
  "settingsHarness",
  "splitHarness",
  "studioGenHarness",
  "workbenchHarness",
] as const;
export type HarnessName = (typeof HARNESS_NAMES)[number];

/** The app and every test page, built once for a whole browser run (see globalSetup.ts). */
export interface SharedPages {
  app: string;
  harnesses: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    browserPages: SharedPages | null;
  }
}

function sharedPages(): SharedPages | null {
  try {
    return inject("browserPages") ?? null;
  } catch {
    // outside a vitest run (a benchmark building one page)
    return null;
  }
}

async function buildInto(
  dir: string,
  which: "app" | "harnesses",
  input: string | string[],
  alias?: AliasOptions,
) {
  const app = which === "app";
  await build({
    root: WEB_ROOT,
    configFile: app ? join(WEB_ROOT, "vite.config.ts") : false,
    // builds made for tests: the pages may be pointed at the fake maker's server from storage
    mode: "test",
    ...(app ? {} : { define: { __KELBO_TEST_BUILD__: "true" } }),
    base: "./",
    logLevel: "warn",
    plugins: app ? [] : [react(), pdfjsAssets()],
    ...(alias ? { resolve: { alias } } : {}),
    // Test pages are read by the tests, never shipped: minifying them only costs build time.
    build: {
      outDir: dir,
      emptyOutDir: true,
      rollupOptions: { input },
      ...(app ? {} : { minify: false }),
    },
  });
}

/** Every test page folder under tests/browser: one holding an index.html. */
async function harnessNames(): Promise<string[]> {
  const root = join(WEB_ROOT, "tests/browser");
  const names: string[] = [];
  for (const name of await readdir(root)) {
    if (await stat(join(root, name, "index.html")).catch(() => null)) names.push(name);
  }
  return names.sort();
}

/** Builds the app and all test pages once; the folders go when `cleanup` runs. */
export async function buildSharedPages(): Promise<{
  pages: SharedPages;
  cleanup: () => Promise<void>;
}> {
  const app = await mkdtemp(join(tmpdir(), "kelbo-app-"));
  const harnesses = await mkdtemp(join(tmpdir(), "kelbo-harnesses-"));
  await buildInto(app, "app", join(WEB_ROOT, "index.html"));
  const names = await harnessNames();
  const listed = new Set<string>(HARNESS_NAMES);
  const unlisted = names.filter((n) => !listed.has(n));
  const gone = HARNESS_NAMES.filter((n) => !names.includes(n));
  if (unlisted.length > 0 || gone.length > 0)
    throw new Error(
      `HARNESS_NAMES in tests/browser/pages.ts is out of date: add ${JSON.stringify(unlisted)}, remove ${JSON.stringify(gone)}`,
    );
  await buildInto(
    harnesses,
    "harnesses",
    names.map((n) => join(WEB_ROOT, `tests/browser/${n}/index.html`)),
  );
  return {
    pages: { app, harnesses },
    cleanup: async () => {
      await rm(app, { recursive: true, force: true });
      await rm(harnesses, { recursive: true, force: true });
    },
  };
}

/**
 * The real page (as `npm run build` makes it) or a test page, in a fresh folder of the caller's
 * own (tests may add files to it). Within a browser run it is copied from the pages built once;
 * a test page that replaces modules with stand-ins of its own folder (`alias`) is built apart.
 */
export async function buildPage(
  which: "app" | HarnessName,
  alias?: AliasOptions,
): Promise<{ dir: string; entry: string; cleanup: () => Promise<void> }> {
  const dir = await mkdtemp(join(tmpdir(), `kelbo-${which}-`));
  const entry = which === "app" ? "/index.html" : `/tests/browser/${which}/index.html`;
  const shared = alias ? null : sharedPages();
  if (shared) await cp(which === "app" ? shared.app : shared.harnesses, dir, { recursive: true });
  else await buildInto(dir, which === "app" ? "app" : "harnesses", join(WEB_ROOT, entry), alias);
  return {
    dir,
    entry,
    cleanup: () => rm(dir, { recursive: true, force: true }),
  };
}
