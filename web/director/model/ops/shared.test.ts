// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, sceneWith } from "../../../tests/director/scene";
import {
  dropTrackers,
  idSet,
  mapIf,
  mapObjects,
  nextMotionKeyId,
  patchTransform,
  refreshTrackers,
  sameValue,
  sideOffset,
} from "./shared";

describe("idSet", () => {
  it.each([
    ["one id", "a", ["a"]],
    ["a list", ["a", "b", "a"], ["a", "b"]],
    ["an empty list", [], []],
  ])("%s", (_, which, want) => {
    expect([...idSet(which)]).toEqual(want);
  });
});

describe("sameValue", () => {
  it.each([
    ["equal numbers", 1, 1, true],
    ["NaN and NaN", NaN, NaN, true],
    ["nested equal records", { a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }, true],
    ["an undefined field counts as absent", { a: 1, b: undefined }, { a: 1 }, true],
    ["a list and a record", [1], { 0: 1 }, false],
    ["lists of other lengths", [1, 2], [1], false],
    ["null and a record", null, {}, false],
    ["0 and -0", 0, -0, true],
    ["a different leaf", { a: { b: 1 } }, { a: { b: 2 } }, false],
  ])("%s", (_, a, b, want) => {
    expect(sameValue(a, b)).toBe(want);
  });
});

describe("mapIf", () => {
  it("answers the list itself when nothing changed", () => {
    const list = [{ v: 1 }, { v: 2 }];
    expect(
      mapIf(
        list,
        () => true,
        (x) => x,
      ),
    ).toBe(list);
  });
  it("changes only what passes the test", () => {
    const list = [{ v: 1 }, { v: 2 }];
    const out = mapIf(
      list,
      (x) => x.v === 2,
      (x) => ({ v: x.v * 10 }),
    );
    expect(out).toEqual([{ v: 1 }, { v: 20 }]);
    expect(out[0]).toBe(list[0]);
  });
});

describe("mapObjects", () => {
  it.each([
    ["one id", "a", ["A", "b", "c"]],
    ["a list", ["a", "c"], ["A", "b", "C"]],
    ["an unknown id", ["zz"], ["a", "b", "c"]],
  ])("%s", (_, which, names) => {
    const p = sceneWith(character("a"), character("b"), character("c"));
    const out = mapObjects(p, which, (o) => ({ ...o, name: o.name.toUpperCase() }));
    expect(out.objects.slice(2).map((o) => o.name)).toEqual(names);
  });
  it("answers the scene itself when nothing changed", () => {
    const p = sceneWith(character("a"));
    expect(mapObjects(p, ["a"], (o) => o)).toBe(p);
  });
});

describe("refreshTrackers", () => {
  const tracking = (p: ReturnType<typeof sceneWith>, id: string) => ({
    ...p,
    cameras: p.cameras.map((c) => ({ ...c, targetMode: "object" as const, targetObjectId: id })),
  });
  it("a tracker of a moved object looks at its focus point", () => {
    const p = tracking(sceneWith(character("a", 4)), "a");
    const out = refreshTrackers(p, new Set(["a"]));
    expect(out.cameras[0].target[0]).toBe(4);
  });
  it.each([
    ["no objects named", new Set<string>()],
    ["another object", new Set(["b"])],
  ])("%s leaves the scene as it is", (_, which) => {
    const p = tracking(sceneWith(character("a", 4)), "a");
    expect(refreshTrackers(p, which)).toBe(p);
  });
  it("a tracker of an object that is gone is left alone", () => {
    const p = tracking(sceneWith(), "gone");
    expect(refreshTrackers(p, new Set(["gone"]))).toBe(p);
  });
});

describe("dropTrackers", () => {
  it("trackers of objects gone stop tracking and keep their target", () => {
    const p = sceneWith();
    const cams = p.cameras.map((c) => ({
      ...c,
      targetMode: "object" as const,
      targetObjectId: "x",
    }));
    const out = dropTrackers(cams, new Set(["x"]));
    expect(out[0]).toMatchObject({
      targetMode: "manual",
      targetObjectId: null,
      target: cams[0].target,
    });
    expect(dropTrackers(cams, new Set(["y"]))).toBe(cams);
  });
});

describe("sideOffset", () => {
  it.each([
    [1, -1.25],
    [2, 1.25],
    [3, -2.5],
    [4, 2.5],
  ])("place %s is %s", (k, want) => {
    expect(sideOffset(k)).toBe(want);
  });
});

describe("patchTransform", () => {
  const t = { position: [1, 2, 3], rotation: [0, 0, 0], scale: [1, 1, 1] } as never;
  it.each([
    ["nothing", {}, true],
    ["the same position", { position: [1, 2, 3] }, true],
    ["a new position", { position: [0, 0, 0] }, false],
  ])("%s: the old transform kept is %s", (_, parts, kept) => {
    expect(patchTransform(t, parts as never) === t).toBe(kept);
  });
  it("a part with bad entries keeps the old entries there", () => {
    expect(patchTransform(t, { position: [5, NaN, 5] } as never).position).toEqual([5, 2, 5]);
  });
});

describe("nextMotionKeyId", () => {
  it.each([
    [[], "cam_1_motion_key_1"],
    [[{ id: "cam_1_motion_key_1" }], "cam_1_motion_key_2"],
    [[{ id: "x" }, { id: "cam_1_motion_key_3" }], "cam_1_motion_key_4"],
  ])("after %o: %s", (keyframes, want) => {
    expect(nextMotionKeyId("cam_1", keyframes)).toBe(want);
  });
});
