// How long the page reads a model file's structure before it refuses one of too many parts:
// the whole time the page is busy with a file of 250,000 parts, which a parse would have spent
// minutes on. Prints one JSON line: per file, its size in MB, its parts and the median time.
// Usage (built by run.mjs): node probe.mjs
import { OBJLoader } from "../../web/node_modules/three/examples/jsm/loaders/OBJLoader.js";
import { MODEL_PART_LIMIT, modelStructure } from "../../web/director/modelStructure";
import { boxesFbx, manyNodesGlb, manyObjectsObj } from "../../web/tests/fixtures/model-bytes.mjs";

const PARTS = 250_000;
const files = {
  obj: new TextEncoder().encode(manyObjectsObj(PARTS)),
  glb: manyNodesGlb(PARTS),
  // A binary FBX of that many boxes is 200 MB; 50,000 boxes show the same walk.
  fbx: boxesFbx(50_000),
} as const;

const out: Record<string, { mb: number; parts: number | null; ms: number }> = {};
for (const [format, bytes] of Object.entries(files)) {
  const runs: number[] = [];
  let parts: number | null = null;
  for (let r = 0; r < 3; r++) {
    const t0 = performance.now();
    parts = modelStructure(bytes, format as keyof typeof files).parts;
    runs.push(performance.now() - t0);
  }
  out[format] = { mb: bytes.length / 1e6, parts, ms: runs.sort((a, b) => a - b)[1] };
}
// The reference: the parse of an OBJ at the limit, the most a page is now asked to build.
const atLimit = manyObjectsObj(MODEL_PART_LIMIT);
const parses: number[] = [];
for (let r = 0; r < 3; r++) {
  const t0 = performance.now();
  new OBJLoader().parse(atLimit);
  parses.push(performance.now() - t0);
}
console.log(JSON.stringify({ files: out, parseAtLimit: parses.sort((a, b) => a - b)[1] }));
