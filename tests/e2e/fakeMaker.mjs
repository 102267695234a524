// The fake maker's API server of the web tests (TypeScript), bundled once for Node with the web's
// own bundler, then started on 127.0.0.1 like in the browser tests.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { ROOT } from "./harness.mjs";

const SOURCE = join(ROOT, "web/tests/fakes/fakeServer.ts");

export async function startFakeMaker() {
  const { build } = await import(
    pathToFileURL(join(ROOT, "web/node_modules/rolldown/dist/index.mjs"))
  );
  const dir = mkdtempSync(join(tmpdir(), "kelbo-fake-maker-"));
  const file = join(dir, "fakeServer.mjs");
  await build({
    input: SOURCE,
    platform: "node",
    logLevel: "warn",
    output: { file, format: "esm" },
  });
  const { startFakeMakerServer } = await import(pathToFileURL(file));
  rmSync(dir, { recursive: true, force: true });
  return startFakeMakerServer();
}

/**
 * A config bundle for the fake maker's "config.bundle" (what the page loads its catalogue from):
 * the registry's providers and models, with empty help, announcement and template lists. The page
 * takes a bundle only with at least one provider and one pricing rule.
 */
export function configBundle({ version = "e2e", providers = [], models = [], pricingRules = [] }) {
  return {
    version,
    registry: {
      version: `${version}-1`,
      updatedAt: "2026-12-01T08:00:00+08:00",
      providers,
      models,
      fallbacks: { image: [], video: [], audio: [] },
      pricingRules,
      descRules: [],
    },
    helps: { version: "1", items: [] },
    announcements: { items: [] },
    templates: { version: "1", items: [] },
    app: { version: "1" },
  };
}
