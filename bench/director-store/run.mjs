// bench/director-store: one edit of the director's scene and the memory of its undo history, on
// a scene of 200 objects and a camera with 300 captures after 80 undo steps. The store that
// shares unchanged records between its undo records is measured against a store that compares
// whole JSON texts and keeps whole deep copies (what it replaced), each in a process of its own,
// in the same run; both figures are printed with their ratio.
// Usage: node bench/director-store/run.mjs
import { spawnSync } from "node:child_process";
import { join } from "node:path";

import { withNodeProbe } from "../nodeProbe.mjs";
import { benchResults } from "../results.mjs";

await withNodeProbe(
  "director-store",
  join(import.meta.dirname, "probe.ts"),
  (probe) => {
    const results = {};
    for (const mode of ["immutable", "json"]) {
      // the median of three runs: one process's heap and timing wobble on a busy machine
      const runs = [];
      for (let r = 0; r < 3; r++) {
        const child = spawnSync(
          process.execPath,
          ["--expose-gc", probe, mode],
          {
            encoding: "utf8",
          },
        );
        if (child.status !== 0)
          throw new Error(`${mode} probe failed: ${child.stderr}`);
        runs.push(JSON.parse(child.stdout.trim().split("\n").pop()));
      }
      const median = (key) => runs.map((x) => x[key]).sort((a, b) => a - b)[1];
      results[mode] = {
        editMs: median("editMs"),
        historyKiB: median("historyKiB"),
        sceneKiB: median("sceneKiB"),
      };
    }
    const { immutable: a, json: b } = results;
    const f = (x, d = 3) => x.toFixed(d).padStart(10);
    const out = benchResults("director-store");
    out.add({ figure: "edit, shared records", value: a.editMs, unit: "ms", reference: { name: "whole-JSON copy", value: b.editMs } });
    out.add({ figure: "history heap, shared records", value: a.historyKiB / 1024, unit: "MB", reference: { name: "whole-JSON copy", value: b.historyKiB / 1024 }, sceneMB: b.sceneKiB / 1024 });
    out.write();
    console.log(
      "scene: 200 objects, 300 captures; 80 undo steps, then 400 timed edits",
    );
    console.log(
      `shared records   edit ${f(a.editMs)} ms   history heap ${f(a.historyKiB / 1024, 2)} MB`,
    );
    console.log(
      `whole-JSON copy  edit ${f(b.editMs)} ms   history heap ${f(b.historyKiB / 1024, 2)} MB   (scene alone ${(b.sceneKiB / 1024).toFixed(2)} MB)`,
    );
    console.log(
      `ratio shared/whole-JSON: edit ${(a.editMs / b.editMs).toFixed(3)}   heap ${(a.historyKiB / b.historyKiB).toFixed(3)}`,
    );
  },
);
