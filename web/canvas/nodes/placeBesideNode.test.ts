// @vitest-environment node
import { describe, expect, it } from "vitest";
import { placeBesideNode, withLive, type Placed } from "./placeBesideNode";

const at = (id: string, x: number, y: number, width?: number): Placed => ({
  id,
  position: { x, y },
  ...(width ? { measured: { width, height: 100 } } : {}),
});
const SRC = at("src", 0, 0);

describe("placeBesideNode", () => {
  it.each<[string, Placed[], { x: number; y: number }]>([
    ["free room: width + 40 to the right", [], { x: 242, y: 0 }],
    ["a measured source uses its width", [], { x: 242, y: 0 }],
    ["a node in the band pushes past it", [at("a", 300, 100)], { x: 542, y: 0 }],
    ["a node 280 below is outside the band", [at("a", 242, 280)], { x: 242, y: 0 }],
    ["a node 279 above is inside", [at("a", 242, -279)], { x: 484, y: 0 }],
    ["touching edges do not overlap", [at("a", 444, 0)], { x: 242, y: 0 }],
    [
      "a chain is walked node by node",
      [at("a", 242, 0), at("b", 484, 0, 300), at("c", 824, 10)],
      { x: 1066, y: 0 },
    ],
  ])("%s", (_name, others, want) => {
    expect(placeBesideNode(SRC, [SRC, ...others])).toEqual(want);
  });

  it("measured widths count for the source and the others", () => {
    const src = at("src", 0, 0, 400);
    expect(placeBesideNode(src, [src, at("a", 500, 0, 100)])).toEqual({ x: 640, y: 0 });
  });

  it("gives up after 50 passes", () => {
    const wall = Array.from({ length: 60 }, (_, i) => at(`n${i}`, 242 + i * 242, 0));
    expect(placeBesideNode(SRC, [SRC, ...wall])).toEqual({ x: 242 + 50 * 242, y: 0 });
  });

  it("prefers the graph view's live positions", () => {
    const stored = [SRC, at("a", 5000, 0)];
    const live = [at("a", 242, 0, 202)];
    expect(placeBesideNode(SRC, withLive(stored, live))).toEqual({ x: 484, y: 0 });
  });
});
