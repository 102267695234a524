// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, sceneWith } from "../../../tests/director/scene";
import { addCameraShot } from "./cameras";
import {
  afterPathEdit,
  cameraKeyframes,
  chooseCamera,
  chooseObject,
  cleared,
  primaryCameraKeyframeId,
  selectCrowd,
  selectOnly,
  toggle,
  toggleChosen,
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

describe("choosing a camera", () => {
  // two cameras, the first active: "cam_object_2" is the body of the inactive "cam_2"
  const shot = addCameraShot(sceneWith(character("a", 2)));
  const p = { ...shot.project, activeCameraId: "cam_1" };
  const atStart = { selectedCameraKeyframeIds: [], cameraMotionProgress: 0 };

  it.each([
    ["a camera body activates its camera at its path's start", shot.bodyId, ["cam_2"], atStart],
    ["another object leaves the cameras and the path", "a", ["cam_1"], {}],
    ["nothing selects nothing", null, ["cam_1"], {}],
  ])("%s", (_, id, [active], path) => {
    const out = chooseObject(p, id)!;
    expect(out).toMatchObject({
      selectedObjectIds: id ? [id] : [],
      selectedObjectMotionKeyframeId: null,
      cameraMotionPlaying: false,
      ...path,
    });
    expect(out.project ?? p).toMatchObject({ activeCameraId: active });
    if (active === "cam_1") expect(out).not.toHaveProperty("cameraMotionProgress");
  });

  it("a camera body added to the selection activates its camera and keeps the path", () => {
    const out = toggleChosen(p, ["a"], shot.bodyId)!;
    expect(out.selectedObjectIds).toEqual(["a", shot.bodyId]);
    expect(out.project?.activeCameraId).toBe("cam_2");
    expect(out).not.toHaveProperty("cameraMotionProgress");
    expect(toggleChosen(p, ["a"], "a")).not.toHaveProperty("project");
  });

  it("a camera chosen by id selects its body", () => {
    expect(chooseCamera(p, "cam_2")).toMatchObject({
      project: { activeCameraId: "cam_2" },
      selectedObjectIds: [shot.bodyId],
      cameraMotionPlaying: false,
      ...atStart,
    });
  });

  it.each([
    ["an object the scene does not hold", () => chooseObject(p, "gone")],
    ["toggling one", () => toggleChosen(p, [], "gone")],
    ["a camera it does not hold", () => chooseCamera(p, "cam_9")],
  ])("changes nothing for %s", (_, choose) => {
    expect(choose()).toBeNull();
  });
});

describe("afterPathEdit", () => {
  const p = sceneWith();
  it.each([
    ["keeps the selection when the edit chose none", {}, "camera", {}],
    ["selects the camera point", { select: "k2" }, "camera", { selectedCameraKeyframeIds: ["k2"] }],
    ["selects no camera point", { select: null }, "camera", { selectedCameraKeyframeIds: [] }],
    [
      "selects the route point",
      { select: "k1" },
      "object",
      { selectedObjectMotionKeyframeId: "k1" },
    ],
    ["moves playback", { progress: 0.5 }, "camera", { cameraMotionProgress: 0.5 }],
    ["stops playback", { stop: true }, "object", { cameraMotionPlaying: false }],
  ] as const)("%s", (_, outcome, owner, want) => {
    expect(afterPathEdit({ project: p, ...outcome }, owner)).toEqual({ project: p, ...want });
  });
});
