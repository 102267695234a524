// bench/model-parts: the structure read that bounds a model's parts before its parser runs, on
// an OBJ and a GLB of 250,000 parts and a binary FBX of 50,000. A file of 250,000 parts once
// left the page unanswering for over 5 minutes in the parse; now it is refused after this read.
// Usage: node bench/model-parts/run.mjs
import { spawnSync } from "node:child_process";
import { join } from "node:path";

import { withNodeProbe } from "../nodeProbe.mjs";
import { benchResults } from "../results.mjs";

await withNodeProbe(
  "model-parts",
  join(import.meta.dirname, "probe.ts"),
  (probe) => {
    const child = spawnSync(process.execPath, ["--max-old-space-size=4096", probe], { encoding: "utf8" });
    if (child.status !== 0) throw new Error(`probe failed: ${child.stderr}`);
    const result = JSON.parse(child.stdout.trim().split("\n").pop());
    const out = benchResults("model-parts");
    const reference = { name: "parse of an OBJ at the part limit", value: result.parseAtLimit };
    console.log(`OBJ parse at the part limit: ${result.parseAtLimit.toFixed(1)} ms`);
    console.log("format   size (MB)      parts   structure read (ms)");
    for (const [format, r] of Object.entries(result.files)) {
      out.add({ figure: `${format}, ${r.parts} parts, ${r.mb.toFixed(1)} MB`, value: r.ms, unit: "ms", reference });
      console.log(`${format.padEnd(6)} ${r.mb.toFixed(1).padStart(9)} ${String(r.parts).padStart(10)} ${r.ms.toFixed(1).padStart(12)}`);
    }
    out.write();
  },
);
