// The benchmarks that time front-end code in plain Node processes share this: their probe
// bundled into one ES module file in a folder of its own, removed when the benchmark ends.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const ROOT = resolve(import.meta.dirname, "..");

/** Bundles `input` and calls `run` with the bundled file's path; returns what `run` returns. */
export async function withNodeProbe(name, input, run) {
  const { build } = await import(
    pathToFileURL(join(ROOT, "web/node_modules/rolldown/dist/index.mjs"))
  );
  const work = mkdtempSync(join(tmpdir(), `kelbo-${name}-`));
  try {
    const probe = join(work, "probe.mjs");
    await build({
      input,
      platform: "node",
      logLevel: "warn",
      output: { file: probe, format: "esm", codeSplitting: false },
    });
    return await run(probe);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
