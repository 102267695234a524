// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, objectOf, sceneWith } from "../../../tests/director/scene";
import {
  addCrowd,
  crowdMemberIds,
  crowdMembers,
  crowdTransform,
  setCrowdLabel,
  transformGroup,
} from "./crowds";

const crowdOf = (...xs: number[]) =>
  sceneWith(...xs.map((x, i) => character(`m${i}`, x, { crowdId: "crowd_1", crowdLabel: "群" })));

describe("crowdMembers", () => {
  it("are the characters of the crowd, in scene order", () => {
    const p = crowdOf(0, 2);
    expect(crowdMembers(p, "crowd_1").map((o) => o.id)).toEqual(["m0", "m1"]);
    expect(crowdMembers(p, "crowd_9")).toEqual([]);
  });
});

describe("crowdMemberIds", () => {
  it("are the members' ids", () => {
    expect(crowdMemberIds(crowdOf(0, 2, 4), "crowd_1")).toEqual(["m0", "m1", "m2"]);
  });
});

describe("crowdTransform", () => {
  it.each([
    ["no members", [], null],
    ["one member", [4], [4, 0, 0]],
    ["the centroid", [0, 2, 7], [3, 0, 0]],
  ])("%s", (_, xs, position) => {
    const t = crowdTransform(crowdMembers(crowdOf(...(xs as number[])), "crowd_1"));
    expect(t?.position ?? null).toEqual(position);
  });
});

describe("addCrowd", () => {
  it.each([
    ["2 × 3", { rows: 2, columns: 3, spacing: 1 }, 6, "群众（2x3）"],
    ["rows below one are one", { rows: 0, columns: 2, spacing: 1 }, 2, "群众（1x2）"],
    ["not numbers are one", { rows: NaN, columns: "x" as never, spacing: 1 }, 1, "群众（1x1）"],
    ["fractions round down", { rows: 2.9, columns: 1.2, spacing: 1 }, 2, "群众（2x1）"],
  ])("%s", (_, shape, count, label) => {
    const made = addCrowd(sceneWith(), shape);
    expect(made.ids).toHaveLength(count);
    expect(made.crowdId).toBe("crowd_1");
    for (const id of made.ids) expect(objectOf(made.project, id).crowdLabel).toBe(label);
  });
  it("stands behind the characters already there, centred, and takes the next crowd id", () => {
    const p = addCrowd(
      sceneWith(
        character("x", 0, {
          transform: { position: [0, 0, 1], rotation: [0, 0, 0], scale: [1, 1, 1] },
        }),
      ),
      {
        rows: 1,
        columns: 2,
        spacing: 2,
      },
    );
    expect(p.ids.map((id) => objectOf(p.project, id).transform.position)).toEqual([
      [-1, 0, 5],
      [1, 0, 5],
    ]);
    expect(addCrowd(p.project, { rows: 1, columns: 1, spacing: 1 }).crowdId).toBe("crowd_2");
  });
  it("a spacing below 0.1 is 0.1", () => {
    const p = addCrowd(sceneWith(), { rows: 1, columns: 2, spacing: 0 });
    const [a, b] = p.ids.map((id) => objectOf(p.project, id).transform.position[0]);
    expect(b - a).toBeCloseTo(0.1, 6);
  });
});

describe("transformGroup", () => {
  it("moves the group so its centroid lands on the new position", () => {
    const out = transformGroup(crowdOf(0, 2), ["m0", "m1"], { position: [5, 0, 0] });
    expect(["m0", "m1"].map((id) => objectOf(out, id).transform.position)).toEqual([
      [4, 0, 0],
      [6, 0, 0],
    ]);
  });
  it("scales the members' offsets and their own scale", () => {
    const out = transformGroup(crowdOf(0, 2), ["m0", "m1"], { scale: [2, 2, 2] });
    expect(objectOf(out, "m0").transform).toMatchObject({ position: [-1, 0, 0], scale: [2, 2, 2] });
  });
  it("turns the members about the centroid", () => {
    const out = transformGroup(crowdOf(0, 2), ["m0", "m1"], { rotation: [0, Math.PI, 0] });
    expect(
      objectOf(out, "m0").transform.position.map((v) => Math.round(v * 1000) / 1000 + 0),
    ).toEqual([2, 0, 0]);
    expect(objectOf(out, "m0").transform.rotation[1]).toBeCloseTo(Math.PI, 3);
  });
  it.each([
    ["no members", []],
    ["the centroid where it is", ["m0", "m1"]],
  ])("%s leaves the scene as it is", (_, which) => {
    const p = crowdOf(0, 2);
    expect(transformGroup(p, which, { position: [1, 0, 0] })).toBe(p);
  });
});

describe("setCrowdLabel", () => {
  it.each([
    ["a new label", "新群", "新群"],
    ["the same label", "群", "群"],
  ])("%s", (_, label, want) => {
    const p = crowdOf(0, 2);
    const out = setCrowdLabel(p, ["m0", "m1"], label);
    expect(objectOf(out, "m1").crowdLabel).toBe(want);
    if (label === "群") expect(out).toBe(p);
  });
});
