// bench/director-load: opening a stored scene whose objects carry no ids, or all one id, against
// the same scene with its own ids (no new id needed), in the same run, from 2,000 to 16,000
// objects. Each new id once scanned every id, so the ratio grew with the scene (8,000 objects
// took 8 s); new ids now come from one index, so the ratio stays near 1 at every size.
// Usage: node bench/director-load/run.mjs
import { spawnSync } from "node:child_process";
import { join } from "node:path";

import { withNodeProbe } from "../nodeProbe.mjs";
import { benchResults } from "../results.mjs";

await withNodeProbe(
  "director-load",
  join(import.meta.dirname, "probe.ts"),
  (probe) => {
    const child = spawnSync(process.execPath, [probe], { encoding: "utf8" });
    if (child.status !== 0) throw new Error(`probe failed: ${child.stderr}`);
    const result = JSON.parse(child.stdout.trim().split("\n").pop());
    const f = (x) => x.toFixed(1).padStart(9);
    const out = benchResults("director-load");
    for (const [n, r] of Object.entries(result)) {
      out.add({ figure: `${n} objects, no ids`, value: r.none, unit: "ms", reference: { name: "with ids", value: r.own } });
      out.add({ figure: `${n} objects, one id`, value: r.shared, unit: "ms", reference: { name: "with ids", value: r.own } });
    }
    out.write();
    console.log(
      "objects   with ids (ms)   no ids (ms)   one id (ms)   ratio no ids   ratio one id",
    );
    for (const [n, r] of Object.entries(result))
      console.log(
        `${String(n).padStart(7)} ${f(r.own)}       ${f(r.none)}     ${f(r.shared)}     ${(r.none / r.own).toFixed(2).padStart(8)}       ${(r.shared / r.own).toFixed(2).padStart(8)}`,
      );
  },
);
