// Loading stored scenes of many objects, in a process of its own: the objects stored without
// ids (or all sharing one) against the same scenes stored with their ids, which need no new id.
// Prints one JSON line: the median load time of each, by scene size.
// Usage (built by run.mjs): node probe.mjs
import {
  createDefaultProject,
  defaultEditorSnapshot,
  parseEditorSnapshot,
} from "../../web/director/model/project";

const SIZES = [2000, 4000, 8000, 16000];

function stored(count: number, ids: "own" | "none" | "shared"): string {
  const s = defaultEditorSnapshot(createDefaultProject());
  for (let i = 0; i < count; i++)
    s.project.objects.push({
      id:
        ids === "own"
          ? `geo_box_${i + 1}`
          : ids === "shared"
            ? "geo_box_1"
            : "",
      name: `立方体${i + 1}`,
      kind: "prop",
      visible: true,
      locked: false,
      color: "#ffffff",
      geometryType: "box",
      transform: {
        position: [i % 100, 0, Math.floor(i / 100)],
        rotation: [0, 0, 0],
        scale: [1, 1, 1],
      },
    });
  return JSON.stringify(s);
}

function timeLoad(text: string): number {
  const runs: number[] = [];
  for (let r = 0; r < 3; r++) {
    const t0 = performance.now();
    const loaded = parseEditorSnapshot(JSON.parse(text));
    runs.push(performance.now() - t0);
    if (!loaded) throw new Error("the scene did not load");
  }
  return runs.sort((a, b) => a - b)[1];
}

const out: Record<string, { own: number; none: number; shared: number }> = {};
for (const n of SIZES)
  out[n] = {
    own: timeLoad(stored(n, "own")),
    none: timeLoad(stored(n, "none")),
    shared: timeLoad(stored(n, "shared")),
  };
console.log(JSON.stringify(out));
