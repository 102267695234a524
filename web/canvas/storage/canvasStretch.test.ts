import { describe, expect, it } from "vitest";
import { makeCanvas, makeNode, type Canvas } from "../model/records";
import { canvasFromStretch } from "./canvasStretch";
import { canvasText } from "./folderRecords";
import { canvasFileRecord } from "./projectFormat";
import type { Stored } from "./recordMerge";

// The stretch the shell sends: the longest start and end both texts share.
function stretchOf(held: string, now: string) {
  const most = Math.min(held.length, now.length);
  let head = 0;
  while (head < most && held[head] === now[head]) head++;
  let tail = 0;
  while (tail < most - head && held[held.length - 1 - tail] === now[now.length - 1 - tail]) tail++;
  return { head, tail, of: held.length };
}

function canvas(): Canvas {
  const nodes = Array.from({ length: 6 }, (_, i) => ({
    ...makeNode(i % 2 ? "image" : "text", { x: i * 10, y: 0 }),
    id: `n${i}`,
    title: `节点 ${i}`,
    prompt: `提示词 ${i}\n第二行 {"引号"}`,
  }));
  const edges = [{ id: "e1", source: "n0", sourceHandle: "out", target: "n1", targetHandle: "in" }];
  return { ...makeCanvas("画布"), id: "c1", nodes, edges } as Canvas;
}

type Edit = (r: Stored & { nodes: Stored[]; edges: Stored[] }) => void;
// With the number of the base's node records the result keeps (null: the whole file is parsed).
const cases: [string, Edit, number | null][] = [
  ["one field of one node", (r) => void (r.nodes[2].title = "那边改的"), 5],
  ["the first node", (r) => void (r.nodes[0].prompt = "新"), 5],
  ["the last node", (r) => void (r.nodes[5].position = { x: -1, y: -1 }), 5],
  ["two nodes apart", (r) => void ((r.nodes[1].title = "甲"), (r.nodes[4].title = "乙")), 2],
  ["a node added", (r) => void r.nodes.splice(3, 0, { ...r.nodes[3], id: "new" }), 5],
  ["a node added at the end", (r) => void r.nodes.push({ ...r.nodes[0], id: "end" }), 5],
  ["a node removed", (r) => void r.nodes.splice(2, 1), 4],
  ["a text that looks like a node's end", (r) => void (r.nodes[3].prompt = "\n    }\n  ],"), 5],
  ["the name", (r) => void (r.name = "别的名字"), null],
  ["an edge", (r) => void (r.edges[0].target = "n2"), null],
  ["a node and an edge", (r) => void ((r.nodes[5].title = "甲"), (r.edges[0].target = "n2")), null],
  ["every node removed", (r) => void r.nodes.splice(0), null],
];

describe("a canvas file read back from the stretch that changed", () => {
  it.each(cases)("%s", (_, edit, kept) => {
    const c = canvas();
    const held = canvasText(c);
    const base = canvasFileRecord(c);
    const record = JSON.parse(held);
    edit(record);
    const text = JSON.stringify(record, null, 2);
    const got = canvasFromStretch(held, base, text, stretchOf(held, text));
    if (kept === null) {
      expect(got).toBeNull();
      return;
    }
    expect(JSON.parse(JSON.stringify(got))).toEqual(record);
    // The nodes outside the stretch are the base's own records: the merge compares them at once.
    const same = (got!.nodes as Stored[]).filter((n) => (base.nodes as Stored[]).includes(n));
    expect(same.length).toBe(kept);
  });

  it("is refused when the held text is not the base's", () => {
    const c = canvas();
    const held = canvasText(c);
    const other = canvasFileRecord({ ...c, nodes: c.nodes.slice(1) });
    const record = JSON.parse(held);
    record.nodes[2].title = "那边改的";
    const text = JSON.stringify(record, null, 2);
    expect(canvasFromStretch(held, other, text, stretchOf(held, text))).toBeNull();
    expect(
      canvasFromStretch(held + " ", canvasFileRecord(c), text, stretchOf(held, text)),
    ).toBeNull();
  });
});
