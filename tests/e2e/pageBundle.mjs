// Front-end code built with the front end's own vite, for the end-to-end tests: as one script
// that a test hands to the real program's web view (`session.run`), or as a module that the
// test itself imports in node (the fakes written in TypeScript).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { pathToFileURL } from "node:url";

import { ROOT, join } from "./harness.mjs";

const WEB = join(ROOT, "web");

/** The front end's path of a module, for an entry's import lines: `web("canvas/model/records")`. */
export const web = (path) => join(WEB, path);

async function bundle(entrySource, buildOptions) {
  const { build } = await import(join(WEB, "node_modules/vite/dist/node/index.js"));
  const dir = mkdtempSync(join(tmpdir(), "kelbo-e2e-bundle-"));
  const entry = join(dir, "entry.ts");
  writeFileSync(entry, entrySource);
  try {
    const out = await build({
      configFile: false,
      root: WEB,
      logLevel: "warn",
      // built for tests: the bundle may take the maker's server address from local storage
      define: { "process.env.NODE_ENV": '"production"', __KELBO_TEST_BUILD__: "true" },
      build: { write: false, minify: false, ...buildOptions(entry) },
    });
    const outputs = (Array.isArray(out) ? out : [out]).flatMap((o) => o.output);
    return outputs.find((o) => o.type === "chunk").code;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * The entry (TypeScript source, importing front-end modules by absolute path) and all it imports
 * as one script that defines the global `name`; in the page:
 * `new Function(args[0] + "; return <name>;")()`.
 */
export function pageBundle(entrySource, name = "KelboPage") {
  return bundle(entrySource, (entry) => ({
    lib: { entry, name, formats: ["iife"], fileName: () => "page.js" },
  }));
}

/** The entry built for node (its `node:` imports left to node) and imported here. */
export async function nodeModule(entrySource) {
  const code = await bundle(entrySource, (entry) => ({
    ssr: entry,
    rollupOptions: { output: { format: "es" } },
  }));
  const dir = mkdtempSync(join(tmpdir(), "kelbo-e2e-module-"));
  const file = join(dir, "module.mjs");
  writeFileSync(file, code);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * For a page script: `until(test, what, ms)` waits for what the page comes to later, looking
 * every 100 ms, and fails naming `what` after `ms`.
 */
export const PAGE_UNTIL = `const until = async (test, what, ms = 120000) => {
    const end = Date.now() + ms;
    for (;;) {
      const got = await test();
      if (got) return got;
      if (Date.now() > end) throw new Error("waited in vain for " + what);
      await new Promise((r) => setTimeout(r, 100));
    }
  };`;
