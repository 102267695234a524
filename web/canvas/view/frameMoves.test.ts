import { describe, expect, it } from "vitest";
import { FrameMoves, type ChangeList } from "./frameMoves";

type Change = ReturnType<ChangeList["toArray"]>[number];
const set = (...changes: Change[]): ChangeList & { name: string } => ({
  name: changes.map((c) => `${c.type}:${c.id}`).join(","),
  toArray: () => changes,
});
const move = (id: string, x: number, dragging = true): Change => ({
  type: "position",
  id,
  position: { x, y: 0 },
  dragging,
});

/** A FrameMoves with a frame that comes when the test says, and the sets applied in order. */
function rig(large = true) {
  const applied: ChangeList[] = [];
  let frame: (() => void) | null = null;
  let scheduled = 0;
  const moves = new FrameMoves(
    (c: ChangeList) => applied.push(c),
    () => large,
    (run) => {
      frame = run;
      return ++scheduled;
    },
    () => (frame = null),
  );
  const drawFrame = () => {
    const run = frame;
    frame = null;
    run?.();
  };
  return { moves, applied, drawFrame, pending: () => frame !== null, scheduled: () => scheduled };
}

describe("a drag's moves, once a frame", () => {
  it("applies only the last move of a frame, and nothing before the frame", () => {
    const r = rig();
    const moves = [1, 2, 3].map((x) => set(move("a", x)));
    for (const m of moves) r.moves.take(m);
    expect(r.applied).toEqual([]);
    expect(r.scheduled()).toBe(1);
    r.drawFrame();
    expect(r.applied).toEqual([moves[2]]);
    // The next frame has nothing to apply until another move comes.
    expect(r.pending()).toBe(false);
    const later = set(move("a", 4));
    r.moves.take(later);
    r.drawFrame();
    expect(r.applied).toEqual([moves[2], later]);
  });

  it.each<{ what: string; next: ChangeList }>([
    { what: "the drop (a place without dragging)", next: set(move("a", 9, false)) },
    { what: "a selection", next: set({ type: "select", id: "b" }) },
    { what: "a measurement", next: set({ type: "dimensions", id: "a" }) },
    { what: "a move mixed with a selection", next: set(move("a", 9), { type: "select", id: "a" }) },
    {
      what: "a place change without a place",
      next: set({ type: "position", id: "a", dragging: true }),
    },
  ])("applies $what at once, after the move held", ({ next }) => {
    const r = rig();
    const held = set(move("a", 1));
    r.moves.take(held);
    r.moves.take(next);
    expect(r.applied).toEqual([held, next]);
    // The frame scheduled for the held move finds nothing left.
    expect(r.pending()).toBe(false);
  });

  it("keeps a move of other nodes apart from the one held", () => {
    const r = rig();
    const a = set(move("a", 1));
    const ab = set(move("a", 2), move("b", 2));
    const ab2 = set(move("a", 3), move("b", 3));
    r.moves.take(a);
    r.moves.take(ab);
    expect(r.applied).toEqual([a]);
    r.moves.take(ab2);
    r.drawFrame();
    expect(r.applied).toEqual([a, ab2]);
  });

  it("applies every move at once on a small canvas", () => {
    const r = rig(false);
    const moves = [1, 2].map((x) => set(move("a", x)));
    for (const m of moves) r.moves.take(m);
    expect(r.applied).toEqual(moves);
    expect(r.scheduled()).toBe(0);
  });

  it("applies the move held when flushed (a snap, a drop, the view going), and only once", () => {
    const r = rig();
    const held = set(move("a", 1));
    r.moves.take(held);
    r.moves.flush();
    r.moves.flush();
    r.drawFrame();
    expect(r.applied).toEqual([held]);
  });
});
