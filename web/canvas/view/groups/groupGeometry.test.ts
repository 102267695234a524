// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CanvasGroup } from "../../model/records";
import {
  badgeOrder,
  badgeRect,
  coveredBy,
  coveringBoxes,
  emptyCells,
  groupBoxes,
  hitGroup,
  membershipChanges,
  multiSelectBarPos,
  storyboardDrop,
  toolbarAnchor,
  type GeoNode,
} from "./groupGeometry";

type Kind = "normal" | "storyboard";
const group = (
  id: string,
  kind: Kind = "normal",
  over: Partial<CanvasGroup> = {},
): CanvasGroup => ({
  id,
  name: id,
  kind,
  color: null,
  ...over,
});
/** A 100 x 100 card unless a size is given; `size` null leaves it unmeasured. */
const n = (
  id: string,
  x: number,
  y: number,
  groupId: string | null = null,
  type: GeoNode["type"] = "text",
  size: { width: number; height: number } | null = { width: 100, height: 100 },
): GeoNode => ({ id, type, position: { x, y }, groupId, ...(size ? { measured: size } : {}) });
const img = (id: string, x: number, y: number, groupId: string | null = "S") =>
  n(id, x, y, groupId, "image", null);

describe("group boxes", () => {
  it("a normal group's box is its members' box grown by 16; unmeasured cards count 202 x 280", () => {
    const [gb] = groupBoxes([n("a", 0, 0, "G"), n("b", 300, 50, "G", "text", null)], [group("G")]);
    expect(gb.box).toEqual({ x: -16, y: -16, w: 502 + 32, h: 330 + 32 });
  });

  it("a storyboard's box reaches its whole grid from the images' corner, with no margin", () => {
    const [gb] = groupBoxes([img("i", 10, 20)], [group("S", "storyboard")]);
    expect(gb.box).toEqual({ x: 10, y: 20, w: 606, h: 202 });
    expect(gb.origin).toEqual({ x: 10, y: 20 });
  });

  it("groups without members get no box", () => {
    expect(groupBoxes([n("a", 0, 0)], [group("G")])).toEqual([]);
  });

  it.each([
    ["in the box", { x: 50, y: 50 }, "B"],
    ["in the title band", { x: 50, y: -16 - 10 }, "B"],
    ["in the 6-unit gap under the band", { x: 50, y: -19 }, null],
    ["right of B, within A", { x: 117, y: 50 }, "A"],
    ["right of every box", { x: 517, y: 50 }, null],
    ["only in the first group", { x: 300, y: 300 }, "A"],
  ])("hit test %s", (_, p, want) => {
    // A reaches far; B, later in the list, sits inside it and wins where both are.
    const boxes = groupBoxes(
      [n("a1", 0, 0, "A"), n("a2", 400, 400, "A"), n("b", 0, 0, "B")],
      [group("A"), group("B")],
    );
    const i = hitGroup(boxes, p);
    expect(i < 0 ? null : boxes[i].group.id).toBe(want);
  });
});

describe("joining and leaving on drag stop", () => {
  // G's member M spans 0..100; its member box spans -16..116 on both axes.
  const groups = [group("G")];
  it.each([
    ["exactly half its area over the box joins", 66, "G"],
    ["49 % stays out", 67, undefined],
    ["wholly inside joins", 0, "G"],
  ])("%s", (_, x, want) => {
    const nodes = [n("M", 0, 0, "G"), n("D", x, -16)];
    expect(membershipChanges(nodes, groups, ["D"], null).get("D")).toBe(want);
  });

  it("over two nested groups the one with the smaller member box wins, whatever the order", () => {
    const nodes = [
      n("big1", -300, -300, "B"),
      n("big2", 300, 300, "B"),
      n("small", 0, 0, "A"),
      n("D", 0, 0),
    ];
    for (const order of [
      [group("A"), group("B")],
      [group("B"), group("A")],
    ])
      expect(membershipChanges(nodes, order, ["D"], null).get("D")).toBe("A");
  });

  it("equal member boxes: the earlier group in the list", () => {
    const nodes = [n("p", 0, 0, "P"), n("q", 0, 0, "Q"), n("D", 0, 0)];
    expect(membershipChanges(nodes, [group("Q"), group("P")], ["D"], null).get("D")).toBe("Q");
  });

  it("storyboards take no one in, and members dragged along form no box", () => {
    const sb = [img("i", 0, 0)];
    expect(
      membershipChanges([...sb, n("D", 0, 0)], [group("S", "storyboard")], ["D"], null).size,
    ).toBe(0);
    // M is dragged with D: G has no members left outside the drag, so nothing to join.
    expect(
      membershipChanges([n("M", 0, 0, "G"), n("D", 0, 0)], groups, ["M", "D"], null).size,
    ).toBe(0);
  });

  // The other member spans 0..100, its box -16..116: the lifted card's centre at 137 is 21
  // beyond that box, 37 beyond the member itself.
  it.each([
    ["21 units out after a long press leaves", 87, "L", null],
    ["20 units out stays", 86, "L", undefined],
    ["without a long press it never leaves", 400, null, undefined],
    ["a long press of another node keeps it", 400, "M", undefined],
  ])("%s", (_, x, lifted, want) => {
    const nodes = [n("M", 0, 0, "G"), n("L", x, 0, "G")];
    expect(membershipChanges(nodes, groups, ["L"], lifted).get("L")).toBe(want);
  });

  it("the last member, long-pressed, leaves wherever it is dropped", () => {
    expect(membershipChanges([n("L", 0, 0, "G")], groups, ["L"], "L").get("L")).toBe(null);
  });
});

describe("storyboard drop", () => {
  // Two other images on a 3-column grid: with the dropped one, 3 images make 2 rows, so the
  // grid spans 0..606 by 0..404.
  const others = [img("a", 0, 0), img("b", 202, 0)];
  const start = { x: 404, y: 0 };
  it.each([
    ["within the grid goes back to its cell", { x: 300, y: 100 }, "back"],
    ["centre on the grid's far corner still counts as inside", { x: 505, y: 303 }, "back"],
    ["outside the grid leaves", { x: 700, y: 0 }, "detach"],
    ["below the grid's rows leaves", { x: 0, y: 400 }, "detach"],
    ["a move of 2 units is no drop", { x: 406, y: 2 }, "none"],
  ])("%s", (_, at, want) => {
    expect(storyboardDrop(img("x", at.x, at.y), start, {}, others)).toBe(want);
  });

  it("the only image leaves when moved at all", () => {
    expect(storyboardDrop(img("x", 410, 0), start, {}, [])).toBe("detach");
  });
});

describe("storyboard cells and badges", () => {
  const sb = group("S", "storyboard", { showIndex: true });
  const three = [img("i1", 0, 0), img("i2", 202, 0), img("i3", 404, 0)];

  it.each([
    [3, 3],
    [5, 1],
    [6, 3],
  ])("a 3-column storyboard with %i images shows %i empty cells", (count, cells) => {
    const images = Array.from({ length: count }, (_, i) =>
      img(`i${i}`, (i % 3) * 202, Math.floor(i / 3) * 202),
    );
    const [gb] = groupBoxes(images, [sb]);
    expect(emptyCells(gb).map((c) => c.id)).toEqual(
      Array.from({ length: cells }, (_, k) => `S-${count + k}`),
    );
  });

  it("empty cells sit on the grid after the images; one under a card is hidden", () => {
    const nodes = [...three, n("T", 250, 300)];
    const [gb] = groupBoxes(nodes, [sb]);
    const covers = coveringBoxes(nodes, [sb]);
    const cells = emptyCells(gb);
    expect(cells.map((c) => [c.x, c.y])).toEqual([
      [0, 202],
      [202, 202],
      [404, 202],
    ]);
    expect(cells.filter((c) => !coveredBy(c, covers)).map((c) => c.id)).toEqual(["S-3", "S-5"]);
  });

  it("a badge under a card is hidden; the storyboard's own images never hide one", () => {
    const nodes = [...three, n("T", 210, 0)];
    const covers = coveringBoxes(nodes, [sb]);
    expect(covers).toHaveLength(1);
    const shown = three.filter((i) => !coveredBy(badgeRect(i, 1), covers)).map((i) => i.id);
    expect(shown).toEqual(["i1", "i3"]);
    // At zoom 0.25 the badge spans 24..120 units from the corner: T now overlaps i1's too.
    expect(coveredBy(badgeRect(img("i0", 120, 0), 0.25), covers)).toBe(true);
  });

  it.each([
    [80, ["B", "A"]],
    [81, ["A", "B"]],
  ])("images whose tops differ by %i are numbered %j", (dy, order) => {
    expect(badgeOrder([img("A", 300, 0), img("B", 0, dy)]).map((i) => i.id)).toEqual(order);
  });

  it("rows are measured from the first image of the row", () => {
    const rows = badgeOrder([img("a", 500, 0), img("b", 0, 60), img("c", 250, 120)]);
    expect(rows.map((i) => i.id)).toEqual(["b", "a", "c"]);
  });
});

describe("floating positions", () => {
  const vp = { x: 10, y: 20, zoom: 2 };
  it("the toolbar is centred on the box with its bottom above the title strip", () => {
    expect(toolbarAnchor({ x: 100, y: 200, w: 400, h: 300 }, vp)).toEqual({
      centerX: 610,
      bottom: 420 - (26 * 2 + 8),
    });
  });

  it("the selection bar is centred on the selection's width, 8 px above its top", () => {
    const selected = [n("a", 0, 100), n("b", 300, 50, null, "text", null)];
    // From x 0 to 300 + 202 (unmeasured): centre 251, screen 512; top 50 -> screen 120.
    expect(multiSelectBarPos(selected, vp, { width: 84, height: 32 })).toEqual({
      x: 512 - 42,
      y: 120 - 8 - 32,
    });
    expect(multiSelectBarPos(selected, vp, { width: 200, height: 40 })).toEqual({
      x: 412,
      y: 72,
    });
  });
});
