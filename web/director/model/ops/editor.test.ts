// @vitest-environment node
import { describe, expect, it } from "vitest";
import { sceneWith } from "../../../tests/director/scene";
import { ROTATE_SENSITIVITY_DEFAULT, ZOOM_SENSITIVITY_DEFAULT } from "../records";
import {
  lockedPoint,
  lockedTarget,
  pilotCleared,
  pilotStarted,
  preferences,
  viewMode,
} from "./editor";

describe("preferences", () => {
  it.each([
    ["transformMode", "rotate", { transformMode: "rotate" }],
    ["transformMode", "skew", { transformMode: "translate" }],
    ["aspectRatio", 16, { viewportAspectRatio: "16" }],
    ["characterRoutes", 0, { showCharacterRoutes: false }],
    ["finishedShotFov", 500, { finishedShotFov: 120 }],
    ["motionMonitorFov", "x", { motionMonitorFov: null }],
    ["ruleOfThirds", 1, { viewportRuleOfThirdsEnabled: true }],
    ["rotateSensitivity", "x", { viewportRotateSensitivity: ROTATE_SENSITIVITY_DEFAULT }],
    ["zoomSensitivity", "x", { viewportZoomSensitivity: ZOOM_SENSITIVITY_DEFAULT }],
    ["performanceProfile", "odd", { performanceProfile: "auto" }],
    ["panelsCollapsed", "", { viewportPanelsCollapsed: false }],
  ] as const)("%s(%o)", (name, value, want) => {
    expect((preferences[name] as (v: unknown) => unknown)(value)).toEqual(want);
  });
  it("defaultSensitivity", () => {
    expect(preferences.defaultSensitivity()).toEqual({
      viewportRotateSensitivity: ROTATE_SENSITIVITY_DEFAULT,
      viewportZoomSensitivity: ZOOM_SENSITIVITY_DEFAULT,
    });
  });
});

describe("pilotCleared", () => {
  it("leaves the pilot idle with nothing locked or hovered", () => {
    expect(pilotCleared()).toEqual({
      cameraPilotMode: "idle",
      cameraPilotEditKeyframeId: null,
      cameraPilotHoveredTargetId: null,
      cameraPilotLockedTargetId: null,
      cameraPilotLockedPoint: null,
    });
  });
});

describe("viewMode", () => {
  const noActive = { ...sceneWith(), activeCameraId: null };
  it.each([
    [
      "to the director view from the camera",
      "camera",
      "director",
      { viewMode: "director", cameraMotionPlaying: false },
    ],
    ["to the director view again", "director", "director", { viewMode: "director" }],
    ["anything else is the director view", "director", "odd", { viewMode: "director" }],
  ] as const)("%s", (_, from, to, want) => {
    expect(viewMode({ viewMode: from, project: sceneWith() }, to)).toEqual(want);
  });
  it("the camera view ends the pilot and looks through the first camera when none is active", () => {
    const out = viewMode({ viewMode: "director", project: noActive }, "camera");
    expect(out).toMatchObject({
      viewMode: "camera",
      cameraPilotMode: "idle",
      cameraPilotEditKeyframeId: null,
    });
    expect(out.project?.activeCameraId).toBe("cam_1");
    expect(
      viewMode({ viewMode: "director", project: sceneWith() }, "camera").project,
    ).toBeUndefined();
  });
});

describe("pilotStarted", () => {
  it("opens the workbench in the director view and stops playback", () => {
    expect(pilotStarted("pilot", "k")).toEqual({
      viewMode: "director",
      motionStudioOpen: true,
      cameraPilotMode: "pilot",
      cameraPilotEditKeyframeId: "k",
      cameraMotionPlaying: false,
    });
  });
});

describe("lockedTarget", () => {
  it("locks an object and lets go of a point", () => {
    expect(lockedTarget("a")).toEqual({
      cameraPilotLockedTargetId: "a",
      cameraPilotLockedPoint: null,
    });
  });
});

describe("lockedPoint", () => {
  it.each([
    [
      [1, 2, 3],
      [1, 2, 3],
    ],
    [
      [1, NaN, 3],
      [1, 0, 3],
    ],
    [[1], [0, 0, 0]],
    [null, null],
  ])("%o locks %o and lets go of an object", (point, want) => {
    expect(lockedPoint(point)).toEqual({
      cameraPilotLockedPoint: want,
      cameraPilotLockedTargetId: null,
    });
  });
});
