// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, sceneWith } from "../../../tests/director/scene";
import {
  cameraKeyframes,
  cleared,
  primaryCameraKeyframeId,
  selectCrowd,
  selectionOf,
  selectOnly,
  toggle,
  withPrimary,
  without,
} from "./selection";

describe("selectionOf", () => {
  it.each([
    ["the list", ["a", "b"], "b", ["a", "b"]],
    ["a primary without a list", [], "a", ["a"]],
    ["nothing", [], null, []],
  ])("%s", (_, list, primary, want) => {
    expect(selectionOf({ selectedObjectIds: list, selectedObjectId: primary })).toEqual(want);
  });
});

describe("withPrimary", () => {
  it.each([
    ["the last of the list", { selectedObjectIds: ["a", "b"] }, "b"],
    ["an empty list has none", { selectedObjectIds: [], selectedObjectId: "x" }, null],
  ])("%s", (_, patch, want) => {
    expect(
      withPrimary(patch as { selectedObjectIds: string[]; selectedObjectId?: string | null })
        .selectedObjectId,
    ).toBe(want);
  });
  it("a patch without a list is left as it is", () => {
    const patch = { selectedCrowdId: null };
    expect(withPrimary(patch)).toBe(patch);
  });
});

describe("selectOnly", () => {
  it("is the whole selection in a fresh list, the inspector following it", () => {
    const list = ["a"];
    const out = selectOnly(list, "crowd_1");
    expect(out).toEqual({
      selectedObjectIds: ["a"],
      selectedCrowdId: "crowd_1",
      directorInspectorMode: "auto",
    });
    expect(out.selectedObjectIds).not.toBe(list);
  });
});

describe("cleared", () => {
  it("selects nothing", () => {
    expect(cleared()).toEqual({ selectedObjectIds: [], selectedCrowdId: null });
  });
});

describe("selectCrowd", () => {
  it("selects the members, the last as the primary", () => {
    const p = sceneWith(character("a", 0, { crowdId: "c" }), character("b", 1, { crowdId: "c" }));
    expect(withPrimary(selectCrowd(p, "c")!)).toMatchObject({
      selectedObjectIds: ["a", "b"],
      selectedObjectId: "b",
      selectedCrowdId: "c",
    });
    expect(selectCrowd(p, "none")).toBeNull();
  });
});

describe("toggle", () => {
  it.each([
    ["adds at the end", ["a"], "b", ["a", "b"]],
    ["takes out", ["a", "b"], "a", ["b"]],
    ["the last out", ["a"], "a", []],
  ])("%s", (_, list, id, want) => {
    expect(toggle(list, id).selectedObjectIds).toEqual(want);
  });
});

describe("without", () => {
  it("drops the objects gone and the crowd", () => {
    expect(without(["a", "b", "c"], new Set(["b"]))).toEqual({
      selectedObjectIds: ["a", "c"],
      selectedCrowdId: null,
    });
  });
});

describe("primaryCameraKeyframeId", () => {
  it.each([
    [[], null],
    [["k1"], "k1"],
    [["k1", "k3"], "k3"],
  ])("%o: %s", (list, want) => {
    expect(primaryCameraKeyframeId({ selectedCameraKeyframeIds: list })).toBe(want);
  });
});

describe("cameraKeyframes", () => {
  it.each([
    ["none", null, []],
    ["one", ["k"], ["k"]],
    ["nothing selected by null", [null], []],
    ["repeats and empties dropped", ["a", "", "b", "a", undefined], ["a", "b"]],
  ])("%s", (_, list, want) => {
    expect(cameraKeyframes(list).selectedCameraKeyframeIds).toEqual(want);
  });
});
