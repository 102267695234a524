import { describe, expect, it } from "vitest";
import { CULL_MARGIN, FlowCulling, cullArea, nextCullArea, viewRect, type Rect } from "./culling";
import type { FlowEdge, FlowNode } from "./flowMapping";

const node = (id: string, x: number, y: number, extra: Partial<FlowNode> = {}): FlowNode =>
  ({
    id,
    type: "thumb",
    position: { x, y },
    data: {} as FlowNode["data"],
    measured: { width: 100, height: 100 },
    ...extra,
  }) as FlowNode;
const edge = (id: string, source: string, target: string, selected = false): FlowEdge => ({
  id,
  source,
  target,
  selected,
});

describe("the mounted area", () => {
  const view = viewRect([0, 0, 1], 1000, 500)!;
  const area = cullArea(view);
  it.each<{ what: string; transform: [number, number, number]; kept: boolean }>([
    { what: "the same view", transform: [0, 0, 1], kept: true },
    { what: "a pan inside the margin", transform: [-300, 150, 1], kept: true },
    { what: "a pan past the margin", transform: [-400, 0, 1], kept: false },
    { what: "a small zoom in", transform: [0, 0, 1.3], kept: true },
    { what: "a zoom far in", transform: [0, 0, 3], kept: false },
    { what: "a small zoom out", transform: [0, 0, 0.9], kept: true },
    { what: "a zoom out past the margin", transform: [0, 0, 0.7], kept: false },
  ])("$what keeps the area: $kept", ({ transform, kept }) => {
    const next = nextCullArea(area, viewRect(transform, 1000, 500));
    expect(next === area).toBe(kept);
    if (!kept) expect(next).toEqual(cullArea(viewRect(transform, 1000, 500)!));
  });

  it("is the view grown by the margin on every side, and waits for a pane with a size", () => {
    expect(area).toEqual({
      x: -1000 * CULL_MARGIN,
      y: -500 * CULL_MARGIN,
      width: 1000 * (1 + 2 * CULL_MARGIN),
      height: 500 * (1 + 2 * CULL_MARGIN),
    });
    expect(viewRect([10, 20, 2], 0, 500)).toBeNull();
    expect(nextCullArea(area, null)).toBe(area);
    expect(nextCullArea(null, view, 0)).toEqual(view);
  });
});

describe("the flow given for an area", () => {
  const area: Rect = { x: 0, y: 0, width: 500, height: 500 };
  const on = node("on", 100, 100);
  const linked = node("linked", 2000, 100); // off the area, an edge from `on` reaches it
  const alone = node("alone", 3000, 3000);
  const picked = node("picked", 4000, 4000, { selected: true });
  const unsized = node("unsized", 5000, 5000, { measured: undefined });
  const farA = node("farA", 6000, 0);
  const farB = node("farB", 7000, 0);
  const farC = node("farC", 8000, 0);
  const nodes = [on, linked, alone, picked, unsized, farA, farB, farC];
  const edges = [
    edge("on-linked", "on", "linked"),
    edge("far", "farA", "farB"),
    edge("far-picked", "farB", "farC", true),
  ];

  it("gives what touches the area, hides what it must keep, leaves out the rest", () => {
    const out = new FlowCulling().apply(nodes, edges, area);
    const given = Object.fromEntries(out.nodes.map((n) => [n.id, n.hidden ? "hidden" : "shown"]));
    expect(given).toEqual({
      on: "shown",
      linked: "hidden", // an end of a given edge
      picked: "hidden", // selected: a deletion or a drag of the selection reaches it
      unsized: "shown", // React Flow measures it
      farB: "hidden", // the ends of a selected edge
      farC: "hidden",
    });
    expect(out.nodes.find((n) => n.id === "on")).toBe(on);
    expect(out.edges.map((e) => e.id)).toEqual(["on-linked", "far-picked"]);
  });

  it("answers a drag of one card with the same hidden copies and the same edge list", () => {
    const culling = new FlowCulling();
    const first = culling.apply(nodes, edges, area);
    expect(culling.apply(nodes, edges, area)).toBe(first);
    const moved = nodes.map((n) => (n === on ? node("on", 120, 110) : n));
    const next = culling.apply(moved, edges, area);
    expect(next.edges).toBe(first.edges);
    expect(next.nodes).not.toBe(first.nodes);
    const linkedCopy = (list: FlowNode[]) => list.find((n) => n.id === "linked");
    expect(linkedCopy(next.nodes)).toBe(linkedCopy(first.nodes));
  });

  it("gives everything as it is without an area", () => {
    const out = new FlowCulling().apply(nodes, edges, null);
    expect(out.nodes).toBe(nodes);
    expect(out.edges).toBe(edges);
  });
});
