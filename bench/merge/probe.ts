// The merge alone, in a process of its own: a canvas of 10,000 nodes with one change on each
// side, and record lists of 5,000 and 20,000 with one change on each side. Prints one JSON line
// of times in milliseconds.
// Usage (built by run.mjs): node --expose-gc probe.mjs
import { makeCanvas, makeNode, type Canvas } from "../../web/canvas/model/records";
import { canvasFileRecord } from "../../web/canvas/storage/projectFormat";
import { mergeCanvasFile } from "../../web/canvas/storage/fileMerge";
import { canvasText } from "../../web/canvas/storage/folderRecords";
import { mergeList } from "../../web/canvas/storage/recordMerge";

// A collection before each round: the figure is the merge's, not a collection of what the
// round before left. The least of the rounds is taken: on a shared machine other processes only
// ever add time to a round.
const gc = (globalThis as { gc?: () => void }).gc;
if (!gc) throw new Error("run with --expose-gc");
function timed(rounds: number, run: () => void): number {
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    gc!();
    const t0 = performance.now();
    run();
    times.push(performance.now() - t0);
  }
  return Math.min(...times);
}

function canvasOf(n: number): Canvas {
  const nodes = Array.from({ length: n }, (_, i) => ({
    ...makeNode(i % 2 ? "image" : "text", { x: (i % 100) * 40, y: Math.floor(i / 100) * 40 }),
    id: `n${i}`,
    title: `节点 ${i}`,
    prompt: `一段提示词 ${i}`,
  }));
  const edges = nodes.slice(1).map((node, i) => ({
    id: `e${i}`,
    source: nodes[i].id,
    sourceHandle: null,
    target: node.id,
    targetHandle: null,
  }));
  return { ...makeCanvas("画布"), id: "c1", nodes, edges } as Canvas;
}

// Ours moved one node, theirs retitled another: the save's merge of a refused write.
function canvasMerge(n: number) {
  const base = canvasOf(n);
  const baseRecord = canvasFileRecord(base);
  const ours: Canvas = {
    ...base,
    nodes: base.nodes.map((x, i) => (i === 1 ? { ...x, position: { x: -1, y: -1 } } : x)),
  };
  const theirs = canvasFileRecord({
    ...base,
    nodes: base.nodes.map((x, i) => (i === n - 2 ? { ...x, title: "那边改的" } : x)),
  });
  const merge = timed(11, () => {
    const got = mergeCanvasFile(baseRecord, ours, theirs);
    if (got.conflicts !== 0 || got.canvas.nodes[n - 2].title !== "那边改的")
      throw new Error("the merge lost a change");
  });
  // What a save costs anyway: the canvas's file text written once.
  const text = timed(11, () => void canvasText({ ...ours }));
  return { merge, text };
}

function listMerge(n: number): number {
  const base = Array.from({ length: n }, (_, i) => ({ id: `r${i}`, name: `记录 ${i}`, x: i }));
  const ours = base.map((r, i) => (i === 3 ? { ...r, x: -1 } : r));
  const theirs = [...base.map((r, i) => (i === n - 3 ? { ...r, name: "那边改的" } : r)), { id: "new", name: "新", x: 0 }];
  return timed(11, () => {
    const got = mergeList(base, ours, theirs);
    if (got.value.length !== n + 1) throw new Error("the merge lost a record");
  });
}

// Warmed up first: the figures are of the merge, not of the first compile.
canvasMerge(2000);
listMerge(2000);
const c = canvasMerge(10000);
const l5 = listMerge(5000);
const l20 = listMerge(20000);
console.log(JSON.stringify({ canvas10kMs: c.merge, canvas10kTextMs: c.text, list5kMs: l5, list20kMs: l20 }));
