// bench/run-memory: the memory a run needs to send a 200 MB video reference to a ComfyUI
// instance (the fake, on 127.0.0.1), by the run's "blob:" path and by the data-URL path it
// replaced, each measured in a process of its own in the same run. Prints each path's peak
// resident memory above what the process held before the run, against the file's size, and the
// ratio of the two paths.
// Usage: node bench/run-memory/run.mjs [size in MB]
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { benchResults } from "../results.mjs";

const ROOT = resolve(import.meta.dirname, "../..");
const MB = Number(process.argv[2] ?? 200);
const SIZE = MB * 1024 * 1024;

const { build } = await import(
  pathToFileURL(join(ROOT, "web/node_modules/rolldown/dist/index.mjs"))
);
const work = mkdtempSync(join(tmpdir(), "kelbo-run-memory-"));
const bundle = async (input, file) => {
  await build({
    input,
    platform: "node",
    logLevel: "warn",
    output: { file, format: "esm", codeSplitting: false },
  });
  return file;
};
try {
  const probe = await bundle(
    join(import.meta.dirname, "probe.ts"),
    join(work, "probe.mjs"),
  );
  const fakeFile = await bundle(
    join(ROOT, "web/tests/fakes/comfyFake.ts"),
    join(work, "comfy.mjs"),
  );
  const { startComfyFake } = await import(pathToFileURL(fakeFile));
  // The fake takes the upload in this process, so its buffers never count against the probe.
  const comfy = await startComfyFake("bench");
  const results = {};
  try {
    for (const mode of ["blob", "data"]) {
      // not spawnSync: the fake in this process must answer while the probe runs
      const child = await new Promise((ok) => {
        const p = spawn(process.execPath, [
          "--expose-gc",
          probe,
          mode,
          comfy.base,
          String(SIZE),
        ]);
        let stdout = "";
        let stderr = "";
        p.stdout.on("data", (d) => (stdout += d));
        p.stderr.on("data", (d) => (stderr += d));
        p.on("close", (status) => ok({ status, stdout, stderr }));
      });
      if (child.status !== 0)
        throw new Error(`${mode} probe failed: ${child.stderr}`);
      const got = JSON.parse(child.stdout.trim().split("\n").pop());
      if (comfy.uploads.at(-1)?.size !== SIZE)
        throw new Error(`${mode}: the upload was not the whole file`);
      results[mode] = (got.peakKiB - got.baseKiB) / 1024;
      comfy.uploads.length = 0;
    }
  } finally {
    await comfy.close();
  }
  const f = (x) => x.toFixed(0).padStart(6);
  const out = benchResults("run-memory");
  out.add({ figure: "blob: path peak above start", value: results.blob, unit: "MB", reference: { name: "data URL", value: results.data }, fileMB: MB });
  out.add({ figure: "data URL peak above start", value: results.data, unit: "MB", reference: { name: "the file", value: MB } });
  out.write();
  console.log(`video reference: ${MB} MB`);
  console.log(
    `blob: path  peak above start ${f(results.blob)} MB  = ${(results.blob / MB).toFixed(2)} x the file`,
  );
  console.log(
    `data-URL    peak above start ${f(results.data)} MB  = ${(results.data / MB).toFixed(2)} x the file`,
  );
  console.log(
    `ratio blob/data-URL: ${(results.blob / results.data).toFixed(2)}`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
