// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  canRemove,
  exportList,
  exportTotal,
  exportValid,
  formatTrimTime,
  glueChoice,
  initialTrimState,
  maxTime,
  mergeSegments,
  splitPoint,
  trimReducer,
  TRIM_UNDO_LIMIT,
  type Segment,
  type TrimAction,
  type TrimState,
} from "./trimReducer";
import { TRIM_TEXTS } from "./toolTexts";

const run = (s: TrimState, ...actions: TrimAction[]) => actions.reduce(trimReducer, s);
const opened = (duration: number) => run(initialTrimState(), { type: "duration", duration });
const ranges = (s: TrimState) =>
  s.segments.map((g) => [g.start, g.end, g.removed ? "removed" : "kept"]);
let ids = 1000;
const seg = (start: number, end: number, removed = false): Segment => ({
  id: ids++,
  start,
  end,
  removed,
});
const withSegments = (segments: Segment[], selectedId: number | null, duration = 20) => ({
  ...opened(duration),
  segments,
  selectedId,
});

describe("time limits and texts", () => {
  it.each([
    [12.345, 12.34],
    [10, 10],
    [0.1, 0.1],
    [0.05, 0.05],
    [0, 0],
    [Number.NaN, 0],
  ])("maxTime(%s) = %s", (d, want) => expect(maxTime(d)).toBe(want));

  it.each([
    [5.25, "0:05.25"],
    [62.5, "1:02.50"],
    [0, "0:00.00"],
    [-3, "0:00.00"],
    [undefined, "0:00.00"],
    [59.999, "1:00.00"],
  ])("formatTrimTime(%s) = %s", (t, want) => expect(formatTrimTime(t)).toBe(want));

  it("opens with one segment up to maxTime and the video range over it", () => {
    const s = opened(12.345);
    expect(ranges(s)).toEqual([[0, 12.34, "kept"]]);
    expect([s.rangeStart, s.rangeEnd]).toEqual([0, 12.34]);
    expect(s.selectedId).toBe(s.segments[0].id);
  });
});

describe("video range handles and fields", () => {
  it.each<[string, TrimAction[], [number, number]]>([
    ["start past the end stops 0.1 before it", [{ type: "rangeStart", value: 50 }], [9.9, 10]],
    ["end past maxTime stops there", [{ type: "rangeEnd", value: 999 }], [0, 10]],
    [
      "end before the start stops 0.1 after it",
      [
        { type: "rangeStart", value: 4 },
        { type: "rangeEnd", value: 1 },
      ],
      [4, 4.1],
    ],
    ["negative start is 0", [{ type: "rangeStart", value: -2 }], [0, 10]],
    ["values to hundredths", [{ type: "rangeStart", value: 1.23456 }], [1.23, 10]],
    ["not a number changes nothing", [{ type: "rangeEnd", value: Number.NaN }], [0, 10]],
  ])("%s", (_name, actions, want) => {
    const s = run(opened(10), ...actions);
    expect([s.rangeStart, s.rangeEnd]).toEqual(want);
  });

  it("exports the one range, valid only when longer than 0.1 s", () => {
    const s = run(opened(10), { type: "rangeStart", value: 2 }, { type: "rangeEnd", value: 5.5 });
    expect(exportList(s, "video")).toEqual([{ start: 2, end: 5.5 }]);
    expect(exportValid(exportList(s, "video"))).toBe(true);
    const short = run(opened(10), { type: "rangeStart", value: 4 }, { type: "rangeEnd", value: 1 });
    expect(exportValid(exportList(short, "video"))).toBe(false);
    expect(exportValid(exportList(initialTrimState(), "video"))).toBe(false);
  });
});

describe("split", () => {
  it.each([
    [4.5, 4.5],
    [4.567, 4.57],
    [0.1, null],
    [0.11, 0.11],
    [12.24, null],
    [12.23, 12.23],
  ])("at %s cuts at %s", (t, want) => expect(splitPoint(opened(12.345), t)).toBe(want));

  it("cuts the selected segment in two and selects the right part", () => {
    const s = run(opened(12.345), { type: "split", at: 4.5 });
    expect(ranges(s)).toEqual([
      [0, 4.5, "kept"],
      [4.5, 12.34, "kept"],
    ]);
    expect(s.selectedId).toBe(s.segments[1].id);
    expect(s.undo).toHaveLength(1);
    // Exported whole again: the halves touch.
    expect(exportList(s, "audio")).toEqual([{ start: 0, end: 12.34 }]);
  });

  it("refuses a split at the margins without recording a step", () => {
    const s = opened(12.345);
    expect(run(s, { type: "split", at: 0.05 })).toBe(s);
  });
});

describe("delete", () => {
  it("removes the selected segment, keeps it crossed out, and exports the rest", () => {
    let s = run(opened(12.345), { type: "split", at: 4.5 });
    s = run(s, { type: "select", id: s.segments[0].id }, { type: "remove" });
    expect(ranges(s)).toEqual([
      [0, 4.5, "removed"],
      [4.5, 12.34, "kept"],
    ]);
    expect(exportList(s, "audio")).toEqual([{ start: 4.5, end: 12.34 }]);
  });

  it("refuses to delete the last kept segment", () => {
    let s = run(opened(10), { type: "split", at: 5 }, { type: "remove" });
    expect(canRemove(s)).toBe(false);
    s = run(s, { type: "select", id: s.segments[0].id });
    expect(canRemove(s)).toBe(false);
    const before = s;
    expect(run(s, { type: "remove" })).toBe(before);
  });
});

describe("glue", () => {
  it.each<[string, [number, number, boolean][], number, string, [number, number][] | null]>([
    [
      "a removed neighbour is passed over",
      [
        [0, 3, false],
        [3, 6, true],
        [6, 10, false],
      ],
      0,
      TRIM_TEXTS.glueRight,
      [[0, 10]],
    ],
    [
      "both sides take the nearer one",
      [
        [0, 2, false],
        [2.5, 4, false],
        [4.1, 6, false],
      ],
      1,
      TRIM_TEXTS.glueBoth,
      [
        [0, 2],
        [2.5, 6],
      ],
    ],
    [
      "a tie takes the left",
      [
        [0, 2, false],
        [3, 4, false],
        [5, 6, false],
      ],
      1,
      TRIM_TEXTS.glueBoth,
      [
        [0, 4],
        [5, 6],
      ],
    ],
    [
      "left only",
      [
        [0, 2, false],
        [3, 4, false],
      ],
      1,
      TRIM_TEXTS.glueLeft,
      [[0, 4]],
    ],
    ["nothing to glue", [[0, 10, false]], 0, TRIM_TEXTS.glueNothing, null],
  ])("%s", (_name, list, selected, title, want) => {
    const segments = list.map(([a, b, r]) => seg(a, b, r));
    const s = withSegments(segments, segments[selected].id);
    const choice = glueChoice(s);
    expect(choice.title).toBe(title);
    const after = run(s, { type: "glue" });
    if (want === null) {
      expect(after).toBe(s);
      return;
    }
    expect(mergeSegments(after.segments).map((r) => [r.start, r.end])).toEqual(want);
  });

  it("needs a selection", () => {
    expect(glueChoice(withSegments([seg(0, 5)], null))).toMatchObject({
      title: TRIM_TEXTS.glueNone,
      enabled: false,
    });
  });
});

describe("undo and redo", () => {
  it("keeps the last 30 snapshots of 31 edits and redoes after undo", () => {
    let s = opened(100);
    for (let i = 1; i <= 31; i++) s = run(s, { type: "split", at: i * 3 });
    expect(s.undo).toHaveLength(TRIM_UNDO_LIMIT);
    // The first snapshot (the single segment) is gone: the oldest holds two segments.
    expect(s.undo[0]).toHaveLength(2);
    const latest = s.segments;
    s = run(s, { type: "undo" });
    expect(s.segments).toHaveLength(31);
    expect(s.redo).toHaveLength(1);
    s = run(s, { type: "redo" });
    expect(s.segments).toBe(latest);
    expect(s.undo).toHaveLength(TRIM_UNDO_LIMIT);
    expect(s.redo).toHaveLength(0);
  });

  it("caps the redo stack at 30 and leaves the selection empty when its id is gone", () => {
    let s = opened(100);
    for (let i = 1; i <= 31; i++) s = run(s, { type: "split", at: i * 3 });
    for (let i = 0; i < 40; i++) s = run(s, { type: "undo" });
    expect(s.undo).toHaveLength(0);
    expect(s.redo).toHaveLength(TRIM_UNDO_LIMIT);
    expect(s.selectedId).toBeNull();
  });

  it("an edit after an undo empties redo; undo with nothing to undo changes nothing", () => {
    let s = run(opened(10), { type: "split", at: 5 }, { type: "undo" });
    expect(s.redo).toHaveLength(1);
    s = run(s, { type: "select", id: s.segments[0].id }, { type: "split", at: 3 });
    expect(s.redo).toHaveLength(0);
    const empty = opened(10);
    expect(run(empty, { type: "undo" })).toBe(empty);
    expect(run(empty, { type: "redo" })).toBe(empty);
  });
});

describe("export list", () => {
  it.each<[string, [number, number, boolean][], [number, number][], boolean]>([
    [
      "joined within 0.05 s, sorted",
      [
        [5, 8, false],
        [0, 2, false],
        [2.04, 4, false],
      ],
      [
        [0, 4],
        [5, 8],
      ],
      true,
    ],
    [
      "a gap of 0.05 s starts anew",
      [
        [0, 2, false],
        [2.05, 4, false],
      ],
      [
        [0, 2],
        [2.05, 4],
      ],
      true,
    ],
    ["0.1 s is too short", [[1, 1.1, false]], [[1, 1.1]], false],
    ["nothing kept", [[0, 5, true]], [], false],
  ])("%s", (_name, list, want, valid) => {
    const out = mergeSegments(list.map(([a, b, r]) => seg(a, b, r)));
    expect(out.map((r) => [r.start, r.end])).toEqual(want);
    expect(exportValid(out)).toBe(valid);
  });

  it("totals the lengths", () => {
    expect(
      exportTotal([
        { start: 0, end: 1.5 },
        { start: 3, end: 4.25 },
      ]).toFixed(2),
    ).toBe("2.75");
  });
});
