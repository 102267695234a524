// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createDefaultProject } from "./project";
import type { CameraKeyframe, DirectorCamera, SceneObject } from "./records";
import { keyframe, prop } from "../../tests/director/scene";
import {
  cameraViewAt,
  collideCameraPoint,
  collideObjectTransform,
  createSmoothingState,
  smoothedCameraView,
  trackingInfoAt,
  trackingTargetAt,
} from "./tracking";

const box = (id: string, x: number, over: Partial<SceneObject> = {}): SceneObject =>
  prop(id, x, { color: "#fff", geometryType: "box", ...over });
const walker = (x: number): SceneObject => ({
  ...box("w", x),
  kind: "character",
  geometryType: undefined,
  assetRefId: "m",
});
const key = (time: number, over: Partial<CameraKeyframe> = {}): CameraKeyframe =>
  keyframe(`k${time}`, time, { position: [0, 1, 5], ...over });
const base = createDefaultProject().cameras[0];
const camera = (
  keyframes: CameraKeyframe[],
  over: Partial<DirectorCamera> = {},
): DirectorCamera => ({
  ...base,
  motionPath: { ...base.motionPath!, easing: "linear", speedMode: undefined, keyframes },
  ...over,
});
const on = { pathCollisionEnabled: true, groundHeight: 0 };

describe("trackingInfoAt", () => {
  it.each([
    ["no path, not tracking", camera([]), null],
    [
      "no path, tracking an object",
      camera([], { targetMode: "object", targetObjectId: "w" }),
      [2, 1, 0],
    ],
    [
      "no path, tracking one that is gone",
      camera([], { targetMode: "object", targetObjectId: "gone" }),
      null,
    ],
    ["manual keyframes", camera([key(0), key(1)]), null],
  ])("%s", (_, c, target) => {
    expect(trackingInfoAt(c, [walker(2)], 0.5)?.target ?? null).toEqual(target);
  });
  it("between a tracked keyframe and a manual one, the target runs from one to the other", () => {
    const c = camera([
      key(0, { targetMode: "object", targetObjectId: "w", targetFollowMode: "smooth" }),
      key(1, { target: [0, 1, 0] }),
    ]);
    expect(trackingInfoAt(c, [walker(2)], 0.5)).toEqual({
      target: [1, 1, 0],
      followMode: "smooth",
      stabilizationEnabled: false,
    });
  });
  it("a body part the caller resolves is looked at", () => {
    const c = camera([], { targetMode: "object", targetObjectId: "w" });
    expect(trackingInfoAt(c, [walker(2)], 0, () => [9, 9, 9])?.target).toEqual([9, 9, 9]);
  });
});

describe("trackingTargetAt", () => {
  it("is the tracked target, or null", () => {
    expect(
      trackingTargetAt(camera([], { targetMode: "object", targetObjectId: "w" }), [walker(3)], 0),
    ).toEqual([3, 1, 0]);
    expect(trackingTargetAt(camera([]), [walker(3)], 0)).toBeNull();
  });
});

describe("collideObjectTransform", () => {
  const t = (x: number, y = 2) => ({
    position: [x, y, 0] as [number, number, number],
    rotation: [0, 0, 0] as [number, number, number],
    scale: [1, 1, 1] as [number, number, number],
  });
  it.each([
    ["collision off: as it is", null, [box("b", 0)], [0.2, 2, 0]],
    ["clear of every box: on the ground", on, [box("b", 5)], [0.2, 0, 0]],
    ["inside a box: out by the nearest face", on, [box("b", 0)], [0.87, 0, 0]],
    ["a hidden box is not in the way", on, [box("b", 0, { visible: false })], [0.2, 0, 0]],
  ])("%s", (_, settings, objects, want) => {
    const out = collideObjectTransform(walker(0.2), t(0.2), settings, objects);
    expect(out.position.map((v) => Math.round(v * 1000) / 1000)).toEqual(want);
  });
});

describe("collideCameraPoint", () => {
  it.each([
    ["collision off: as it is", null, [0, -3, 0], [0, -3, 0]],
    ["below the floor: just above it", on, [5, -3, 0], [5, 0.18, 0]],
    ["inside a box: out by the nearest face", on, [0, 1, 0.6], [0, 1, 0.73]],
  ])("%s", (_, settings, point, want) => {
    expect(
      collideCameraPoint(point, settings, [box("b", 0)]).map((v) => Math.round(v * 1000) / 1000),
    ).toEqual(want);
  });
});

describe("cameraViewAt", () => {
  it("without a path: from in front of the body towards its target", () => {
    const c = camera([], {
      transform: { position: [0, 0, 5], rotation: [0, 0, 0], scale: [1, 1, 1] },
      target: [0, 0, 0],
    });
    expect(cameraViewAt(c, [], 0)).toEqual({
      fov: c.fov,
      position: [0, 0, 5 - 1.82],
      target: [0, 0, 0],
    });
  });
  it("with a path: its pose, looking at what it tracks", () => {
    const c = camera([
      key(0, { targetMode: "object", targetObjectId: "w" }),
      key(1, { targetMode: "object", targetObjectId: "w" }),
    ]);
    expect(cameraViewAt(c, [walker(2)], 0.5)).toMatchObject({
      position: [0, 1, 5],
      target: [2, 1, 0],
    });
  });
});

describe("createSmoothingState", () => {
  it("starts uninitialised, each state its own", () => {
    const a = createSmoothingState();
    expect(a).toEqual({ cameraId: null, initialized: false, lastProgress: 0, target: [0, 0, 0] });
    expect(createSmoothingState().target).not.toBe(a.target);
  });
});

describe("smoothedCameraView", () => {
  const follow = (x: number) => [walker(x)];
  const c = camera([
    key(0, { targetMode: "object", targetObjectId: "w", targetFollowMode: "smooth" }),
    key(1, { targetMode: "object", targetObjectId: "w", targetFollowMode: "smooth" }),
  ]);
  it("eases towards a moving target, and snaps on a jump back", () => {
    const state = createSmoothingState();
    smoothedCameraView({ camera: c, objects: follow(0), progress: 0, smoothingState: state });
    const eased = smoothedCameraView({
      camera: c,
      objects: follow(4),
      progress: 0.01,
      smoothingState: state,
    });
    expect(eased.target[0]).toBeGreaterThan(0);
    expect(eased.target[0]).toBeLessThan(4);
    const snapped = smoothedCameraView({
      camera: c,
      objects: follow(4),
      progress: 0,
      smoothingState: state,
    });
    expect(snapped.target[0]).toBe(4);
  });
  it("an immediate follow is not smoothed", () => {
    const plain = camera([
      key(0, { targetMode: "object", targetObjectId: "w" }),
      key(1, { targetMode: "object", targetObjectId: "w" }),
    ]);
    const state = createSmoothingState();
    smoothedCameraView({ camera: plain, objects: follow(0), progress: 0, smoothingState: state });
    expect(
      smoothedCameraView({
        camera: plain,
        objects: follow(4),
        progress: 0.01,
        smoothingState: state,
      }).target[0],
    ).toBe(4);
  });
});
