// @vitest-environment node
// The history kernel over the smallest host: a list of records by id, as both editors hold
// theirs. Each row is a sequence of edits, changes from elsewhere and undos/redos, and what the
// records, the number of steps and the lines told must be afterwards.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createRecordHistory,
  diffList,
  putList,
  type HistoryRecord,
  type RecordHistory,
} from "./recordHistory";
import { sameValue } from "./canvasChange";

interface Rec {
  id: string;
  v: string;
  /** Run state: history neither compares nor puts it back. */
  run?: string;
  /** A field of its own, as a card's place is beside its title. */
  at?: { x: number; y: number };
}
type View = readonly Rec[];

function rig(limit = 3) {
  let records: View = [
    { id: "a", v: "a0" },
    { id: "b", v: "b0" },
  ];
  let state: HistoryRecord<View> = { past: [], future: [], merge: null, held: null };
  const told: number[] = [];
  const same = (x: unknown, y: unknown) =>
    Array.isArray(x)
      ? sameValue(x, y)
      : sameValue({ ...(x as Rec), run: 0 }, { ...(y as Rec), run: 0 });
  const history = createRecordHistory<View>(
    {
      view: () => records,
      diff: (x, y) => {
        const out = new Map();
        diffList("r:", x, y, same, out);
        return out;
      },
      get: (v, id) => (id === "order:r:" ? v.map((r) => r.id) : v.find((r) => `r:${r.id}` === id)),
      same,
      put: (targets) => {
        records = putList<Rec>("r:", records, targets, (t, cur) => ({ ...t, run: cur?.run }));
      },
      read: () => state,
      write: (patch) => (state = { ...state, ...patch }),
      left: (n) => told.push(n),
    },
    { limit, mergeMs: 1500 },
  );
  const set = (id: string, v: string) => {
    const at = records.findIndex((r) => r.id === id);
    records =
      at < 0 ? [...records, { id, v }] : records.map((r) => (r.id === id ? { ...r, v } : r));
  };
  const remove = (id: string) => (records = records.filter((r) => r.id !== id));
  const move = (id: string, at: { x: number; y: number }) =>
    (records = records.map((r) => (r.id === id ? { ...r, at } : r)));
  return {
    history,
    set,
    remove,
    move,
    setRun: (id: string, run: string) =>
      (records = records.map((r) => (r.id === id ? { ...r, run } : r))),
    values: () =>
      records
        .map(
          (r) => `${r.id}=${r.v}${r.run ? `(${r.run})` : ""}${r.at ? `@${r.at.x},${r.at.y}` : ""}`,
        )
        .join(" "),
    steps: () => state.past.length,
    told,
  };
}

type Rig = ReturnType<typeof rig>;
const edit = (r: Rig, id: string, v: string, merge?: string) =>
  r.history.batch(() => r.set(id, v), merge ? { merge } : undefined);
const theirs = (r: Rig, id: string, v: string) => r.history.applyUnrecorded(() => r.set(id, v));
/** A keyed burst of edits of one record with the other side's change of it coming in between. */
function burstAcrossTheirs(r: Rig) {
  edit(r, "a", "a1", "u:a");
  theirs(r, "a", "a1+theirs");
  edit(r, "a", "a1+theirs+a2", "u:a");
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe("the history kernel", () => {
  it.each<[string, (r: Rig) => void, string, number, number[]]>([
    [
      "undo puts back its own records only",
      (r) => {
        edit(r, "a", "a1");
        r.set("b", "b-unrecorded");
        r.history.undo();
      },
      "a=a0 b=b-unrecorded",
      0,
      [],
    ],
    [
      "a record the other side changed since is left, and a line says so",
      (r) => {
        r.history.batch(() => {
          r.set("a", "a1");
          r.set("b", "b1");
        });
        theirs(r, "a", "a-theirs");
        r.history.undo();
      },
      "a=a-theirs b=b0",
      0,
      [1],
    ],
    [
      "redo leaves it too",
      (r) => {
        edit(r, "a", "a1");
        r.history.undo();
        theirs(r, "a", "a-theirs");
        r.history.redo();
      },
      "a=a-theirs b=b0",
      1,
      [1],
    ],
    [
      "a change from elsewhere records no step",
      (r) => theirs(r, "a", "a-theirs"),
      "a=a-theirs b=b0",
      0,
      [],
    ],
    [
      "a run result is not the other side's change and survives undo",
      (r) => {
        edit(r, "a", "a1");
        r.history.applyUnrecorded(() => r.setRun("a", "done"));
        r.history.undo();
      },
      "a=a0(done) b=b0",
      0,
      [],
    ],
    [
      "an empty step is never recorded",
      (r) => {
        r.history.batch(() => {});
        r.history.batch(() => r.set("a", "a0"));
        r.history.hold();
        r.history.settle(true);
      },
      "a=a0 b=b0",
      0,
      [],
    ],
    [
      "a burst of keyed edits within 1500 ms of each other is one step",
      (r) => {
        for (const v of ["a1", "a2", "a3"]) {
          edit(r, "a", v, "u:a");
          vi.advanceTimersByTime(1400);
        }
        r.history.undo();
      },
      "a=a0 b=b0",
      0,
      [],
    ],
    [
      "a burst across a change from elsewhere to its record is two steps, and undo keeps theirs",
      (r) => {
        burstAcrossTheirs(r);
        r.history.undo();
      },
      "a=a1+theirs b=b0",
      1,
      [],
    ],
    [
      "the step before such a change leaves their record when undone, and says so",
      (r) => {
        burstAcrossTheirs(r);
        r.history.undo();
        r.history.undo();
      },
      "a=a1+theirs b=b0",
      0,
      [1],
    ],
    [
      "a burst goes on squashing across a change from elsewhere to another record",
      (r) => {
        edit(r, "a", "a1", "u:a");
        theirs(r, "b", "b-theirs");
        edit(r, "a", "a2", "u:a");
        r.history.undo();
      },
      "a=a0 b=b-theirs",
      0,
      [],
    ],
    [
      "keyed edits further apart are steps of their own",
      (r) => {
        edit(r, "a", "a1", "u:a");
        vi.advanceTimersByTime(1500);
        edit(r, "a", "a2", "u:a");
        r.history.undo();
      },
      "a=a1 b=b0",
      1,
      [],
    ],
    [
      "a burst that comes back to where it began leaves no step",
      (r) => {
        edit(r, "a", "a1", "u:a");
        edit(r, "a", "a0", "u:a");
      },
      "a=a0 b=b0",
      0,
      [],
    ],
    [
      "a drag is one step, without what the other side changed during it",
      (r) => {
        r.history.hold();
        r.set("a", "a1");
        theirs(r, "b", "b-theirs");
        r.set("a", "a2");
        r.history.settle(true);
        r.history.undo();
      },
      "a=a0 b=b-theirs",
      0,
      [],
    ],
    [
      "a drag dropped at its end records nothing",
      (r) => {
        r.history.hold();
        r.set("a", "a1");
        r.history.settle(false);
      },
      "a=a1 b=b0",
      0,
      [],
    ],
    [
      "the limit drops the oldest steps",
      (r) => {
        for (const v of ["a1", "a2", "a3", "a4"]) edit(r, "a", v);
        for (let i = 0; i < 5; i++) r.history.undo();
      },
      "a=a1 b=b0",
      0,
      [],
    ],
    [
      "a removed record comes back in its place",
      (r) => {
        r.history.batch(() => r.remove("a"));
        r.history.undo();
      },
      "a=a0 b=b0",
      0,
      [],
    ],
    [
      "a record made by the step goes again, beside one the other side made",
      (r) => {
        edit(r, "c", "c1");
        theirs(r, "d", "d-theirs");
        r.history.undo();
      },
      "a=a0 b=b0 d=d-theirs",
      0,
      [],
    ],
  ])("%s", (_label, run, values, steps, told) => {
    const r = rig();
    run(r);
    expect([r.values(), r.steps(), r.told]).toEqual([values, steps, told]);
  });

  it("a step's records take a result that lands for a record no longer there", () => {
    const r = rig();
    r.history.batch(() => r.remove("a"));
    r.history.patch("r:a", (x) => ({ ...(x as Rec), v: "a-result" }));
    r.history.undo();
    expect(r.values()).toBe("a=a-result b=b0");
  });

  it("batches nest into one step and answer what their function answers", () => {
    const r = rig();
    const answer = r.history.batch(() => {
      r.set("a", "a1");
      r.history.batch(() => r.set("b", "b1"));
      return 7;
    });
    expect([answer, r.steps()]).toEqual([7, 1]);
    (r.history as RecordHistory).undo();
    expect(r.values()).toBe("a=a0 b=b0");
  });

  // One step retitles and moves a; then the other side retitles it too.
  const retitledAndMovedBothSides = (r: Rig) => {
    r.history.batch(() => {
      r.set("a", "a1");
      r.move("a", { x: 5, y: 5 });
    });
    theirs(r, "a", "a-theirs");
  };

  // The other side's change of a record a step holds: the step's own fields go back, theirs stay.
  it.each<[string, (r: Rig) => void, string, number[]]>([
    [
      "undo of a move keeps the title the other side gave meanwhile",
      (r) => {
        r.history.batch(() => r.move("a", { x: 5, y: 5 }));
        theirs(r, "a", "a-theirs");
        r.history.undo();
      },
      "a=a-theirs b=b0",
      [],
    ],
    [
      "redo of it too",
      (r) => {
        r.history.batch(() => r.move("a", { x: 5, y: 5 }));
        r.history.undo();
        theirs(r, "a", "a-theirs");
        r.history.redo();
      },
      "a=a-theirs@5,5 b=b0",
      [],
    ],
    [
      "within a field that is a record, each of its own fields counts apart",
      (r) => {
        r.move("a", { x: 0, y: 0 });
        r.history.batch(() => r.move("a", { x: 5, y: 0 }));
        theirs(r, "a", "a1");
        r.history.applyUnrecorded(() => r.move("a", { x: 5, y: 9 }));
        r.history.undo();
      },
      "a=a1@0,9 b=b0",
      [],
    ],
    [
      "the same field changed on both sides is left, and said; the step's other fields go back",
      (r) => {
        retitledAndMovedBothSides(r);
        r.history.undo();
      },
      "a=a-theirs b=b0",
      [1],
    ],
    [
      "and so does its redo: the move again, their title kept",
      (r) => {
        retitledAndMovedBothSides(r);
        r.history.undo();
        r.history.redo();
      },
      "a=a-theirs@5,5 b=b0",
      [1, 1],
    ],
    [
      "both sides making a field the same leaves nothing to refuse",
      (r) => {
        edit(r, "a", "a1");
        r.history.applyUnrecorded(() => {
          r.set("a", "a1");
          r.move("a", { x: 1, y: 1 });
        });
        r.history.undo();
      },
      "a=a0@1,1 b=b0",
      [],
    ],
    [
      "a record the step made and the other side edited since stays",
      (r) => {
        edit(r, "c", "c1");
        theirs(r, "c", "c-theirs");
        r.history.undo();
      },
      "a=a0 b=b0 c=c-theirs",
      [1],
    ],
  ])("%s", (_label, run, values, told) => {
    const r = rig();
    run(r);
    expect([r.values(), r.told]).toEqual([values, told]);
  });
});
