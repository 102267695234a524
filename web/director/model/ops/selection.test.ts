// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, sceneWith } from "../../../tests/director/scene";
import {
  cameraKeyframes,
  cleared,
  primaryCameraKeyframeId,
  selectCrowd,
  selectOnly,
  toggle,
  without,
} from "./selection";
import { primaryObjectId } from "../records";

describe("primaryObjectId", () => {
  it.each([
    ["the last of the list", ["a", "b"], "b"],
    ["one alone", ["a"], "a"],
    ["none for an empty list", [], null],
  ])("%s", (_, list, want) => {
    expect(primaryObjectId({ selectedObjectIds: list })).toBe(want);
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
    const crowd = selectCrowd(p, "c")!;
    expect(crowd).toMatchObject({ selectedObjectIds: ["a", "b"], selectedCrowdId: "c" });
    expect(primaryObjectId({ selectedObjectIds: crowd.selectedObjectIds! })).toBe("b");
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
