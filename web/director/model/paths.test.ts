// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { DirectorCamera, ObjectMotionKeyframe, SceneObject } from "./records";
import { keyframe } from "../../tests/director/scene";
import {
  cameraPath,
  cameraPathTimeline,
  defaultCameraMotionPath,
  keyframeArrivalProgress,
  motionToPlay,
  nextCharacterRoutePoint,
  normalizeObjectMotionPath,
  objectActionAt,
  objectMotionStateAt,
  objectPath,
  objectRouteSpeed,
  objectTimeline,
  reachedKeyframeIndex,
  respace,
  sampleCameraPath,
  sampleObjectRoute,
  triple,
} from "./paths";
import { cubicBezierEase, curvePoint, LINEAR_CURVE } from "./motionTimeline";
import {
  CAMERA_MOTION_PRESETS,
  cameraMotionPreset,
  EASING_CURVES,
  matchingCameraMotionPreset,
  matchingEasingCurve,
} from "./pathPresets";

const identity = { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] } as const;
const key = (
  id: string,
  time: number,
  x: number,
  over: Partial<ObjectMotionKeyframe> = {},
): ObjectMotionKeyframe => ({
  id,
  time,
  transform: { position: [x, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
  actionPresetId: null,
  facingMode: "manual",
  pointBehavior: "pass",
  holdSeconds: 0,
  holdAction: "current",
  holdActionPresetId: null,
  ...over,
});
const walker = (
  keyframes: ObjectMotionKeyframe[],
  over: Partial<SceneObject> = {},
): SceneObject => ({
  id: "w",
  name: "w",
  kind: "character",
  visible: true,
  locked: false,
  transform: { position: [9, 0, 9], rotation: [0, 0, 0], scale: [1, 1, 1] },
  color: "#fff",
  characterRig: { rigType: "mixamo", posePresetId: "stand", actionPresetId: "rig", controls: {} },
  motionPath: { interpolation: "linear", keyframes },
  ...over,
});
const camera = (xs: number[], speedMode?: "uniform"): DirectorCamera => ({
  id: "c",
  name: "c",
  fov: 40,
  transform: { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
  targetMode: "manual",
  target: [0, 0, 0],
  targetObjectId: null,
  lastCaptureUrl: null,
  captures: [],
  motionPath: {
    ...defaultCameraMotionPath(),
    interpolation: "linear",
    easing: "linear",
    ...(speedMode ? { speedMode } : { speedMode: undefined }),
    keyframes: xs.map((x, i) =>
      keyframe(`k${i}`, xs.length > 1 ? i / (xs.length - 1) : 0, { position: [x, 0, 0], fov: 40 }),
    ),
  },
});

describe("what playback has to move", () => {
  const still = walker([], { characterRig: undefined, kind: "prop" });
  const acting = walker([], {
    characterRig: {
      rigType: "mixamo",
      posePresetId: "stand",
      actionPresetId: "wave",
      controls: {},
    },
  });
  it.each([
    ["nothing: no camera, a still prop", null, [still], null, [false, false]],
    ["a camera of one point and a still prop", camera([0]), [still], null, [false, false]],
    ["the camera's path", camera([0, 4]), [still], null, [true, false]],
    [
      "an object's route",
      camera([0]),
      [walker([key("a", 0, 0), key("b", 1, 4)])],
      null,
      [false, true],
    ],
    ["a figure's action alone", null, [acting], null, [false, true]],
    [
      "an action being previewed",
      camera([0]),
      [still],
      { objectId: "w", actionPresetId: "wave" },
      [false, true],
    ],
  ])("%s", (_, cam, objects, preview, [cameraMoves, objectMotion]) => {
    expect(motionToPlay(cam, objects, preview)).toEqual({
      cameraMoves,
      objectMotion,
      playable: cameraMoves || objectMotion,
    });
  });
});

describe("triple", () => {
  it.each([
    ["three finite numbers", [1, 2, 3], [1, 2, 3]],
    ["a non-finite entry takes its fallback", [1, NaN, Infinity], [1, 8, 9]],
    ["two entries take the whole fallback", [1, 2], [7, 8, 9]],
    ["not an array", "1,2,3", [7, 8, 9]],
    ["text entries", ["1", 2, 3], [7, 2, 3]],
  ])("%s", (_, value, want) => {
    expect(triple(value, [7, 8, 9])).toEqual(want);
  });
  it("never hands back the fallback itself", () => {
    const fallback = [1, 2, 3];
    expect(triple(null, fallback)).not.toBe(fallback);
  });
});

describe("defaultCameraMotionPath", () => {
  it("is a soft six seconds without keyframes, a new curve each time", () => {
    const a = defaultCameraMotionPath();
    expect(a).toMatchObject({ duration: 6, speedMode: "soft", keyframes: [], loop: false });
    expect(a.customEasing).toEqual(LINEAR_CURVE);
    expect(a.customEasing).not.toBe(defaultCameraMotionPath().customEasing);
  });
});

describe("normalizeObjectMotionPath", () => {
  it.each([
    ["nothing", null],
    ["a number", 3],
    ["a list", []],
  ])("%s is an empty uniform route", (_, value) => {
    expect(normalizeObjectMotionPath(value, identity as never)).toEqual({
      interpolation: "smooth",
      speedMode: "uniform",
      customEasing: [0, 0, 1, 1],
      keyframes: [],
    });
  });
  it("sorts keyframes by time, fills parts from the fallback and drops what is not a keyframe", () => {
    const path = normalizeObjectMotionPath(
      {
        interpolation: "linear",
        speedMode: "odd",
        customEasing: [2, -1, "x", 0.5],
        keyframes: [
          { id: "b", time: 0.8, transform: { position: [1, 2, 3] }, holdSeconds: -4 },
          "junk",
          { time: 0.2, pointBehavior: "hold", holdAction: "stand", facingMode: "path" },
        ],
      },
      { position: [5, 5, 5], rotation: [0, 1, 0], scale: [2, 2, 2] },
    );
    expect(path.interpolation).toBe("linear");
    expect(path.speedMode).toBeUndefined();
    expect(path.customEasing).toEqual([1, 0, 1, 0.5]);
    expect(path.keyframes.map((k) => k.id)).toEqual(["object_motion_2", "b"]);
    expect(path.keyframes[0]).toMatchObject({
      pointBehavior: "hold",
      holdAction: "stand",
      facingMode: "path",
      transform: { position: [5, 5, 5], rotation: [0, 1, 0], scale: [2, 2, 2] },
    });
    expect(path.keyframes[1]).toMatchObject({ holdSeconds: 0, transform: { position: [1, 2, 3] } });
  });
});

describe("respace", () => {
  it.each([
    ["none", [], []],
    ["one goes to 0", [0.7], [0]],
    ["two", [0.3, 0.4], [0, 1]],
    ["five", [0, 0, 0, 0, 0], [0, 0.25, 0.5, 0.75, 1]],
  ])("%s", (_, times, want) => {
    expect(respace(times.map((time) => ({ time }))).map((k) => k.time)).toEqual(want);
  });
  it("keeps a keyframe already at its time", () => {
    const a = { time: 0 };
    expect(respace([a, { time: 0.2 }])[0]).toBe(a);
  });
});

describe("curvePoint", () => {
  const pts = [
    [0, 0, 0],
    [2, 0, 0],
    [2, 2, 0],
  ];
  it.each([
    ["no points", [], "smooth", 0, 0.5, [0, 0, 0]],
    ["one point", [[1, 2, 3]], "smooth", 0, 0.5, [1, 2, 3]],
    ["linear halfway", pts, "linear", 1, 0.5, [2, 1, 0]],
    ["two points are straight even when smooth", pts.slice(0, 2), "smooth", 0, 0.25, [0.5, 0, 0]],
    ["a segment past the end is the last", pts, "linear", 9, 1, [2, 2, 0]],
    ["the parameter is clamped", pts, "linear", 0, 7, [2, 0, 0]],
  ])("%s", (_, points, interpolation, r, s, want) => {
    expect(
      curvePoint(points as number[][], interpolation as string, r as number, s as number),
    ).toEqual(want);
  });
  it("a smooth curve passes through its points", () => {
    expect(curvePoint(pts, "smooth", 0, 0)).toEqual([0, 0, 0]);
    expect(curvePoint(pts, "smooth", 1, 1)).toEqual([2, 2, 0]);
    expect(curvePoint(pts, "smooth", 0, 1)).toEqual([2, 0, 0]);
  });
});

describe("cubicBezierEase", () => {
  it.each(EASING_CURVES.map((e) => [e.id, e.curve] as const))("%s keeps its ends", (_, curve) => {
    expect(cubicBezierEase(curve, 0)).toBeCloseTo(0, 4);
    expect(cubicBezierEase(curve, 1)).toBeCloseTo(1, 4);
  });
  it.each([
    ["linear is the identity", [0, 0, 1, 1], 0.3, 0.3],
    ["slow start lags", [0.42, 0, 1, 1], 0.5, 0.3153],
    ["slow stop leads", [0, 0, 0.58, 1], 0.5, 0.6847],
    ["both is symmetric", [0.42, 0, 0.58, 1], 0.5, 0.5],
  ])("%s", (_, curve, s, want) => {
    expect(cubicBezierEase(curve, s)).toBeCloseTo(want, 3);
  });
});

describe("cameraPath", () => {
  it("answers the same normalised path for the same record and target", () => {
    const c = camera([0, 1]);
    expect(cameraPath(c)).toBe(cameraPath(c));
    expect(cameraPath(c)).toBe(cameraPath({ ...c }));
  });
  it("reads again when the target changes", () => {
    const c = camera([0, 1]);
    const moved = { ...c, target: [5, 5, 5] as [number, number, number] };
    expect(cameraPath(moved)).not.toBe(cameraPath(c));
  });
  it("a camera without a path has the default one", () => {
    expect(cameraPath({ ...camera([]), motionPath: undefined as never })).toEqual(
      defaultCameraMotionPath(),
    );
  });
});

describe("cameraPathTimeline", () => {
  it.each([
    ["no speed mode (times as stored)", camera([0, 4]), false],
    ["one keyframe", camera([0], "uniform"), false],
    ["a speed mode and two keyframes", camera([0, 4], "uniform"), true],
  ])("%s", (_, c, has) => {
    expect(cameraPathTimeline(cameraPath(c)) !== null).toBe(has);
  });
});

describe("keyframeArrivalProgress", () => {
  it.each([
    ["stored times without a speed mode", camera([0, 1, 5]), 1, 0.5],
    ["uniform speed arrives by distance", camera([0, 1, 5], "uniform"), 1, 0.2],
    ["an index before the path", camera([0, 1]), -1, 0],
    ["an index past the path", camera([0, 1]), 2, 0],
  ])("%s", (_, c, index, want) => {
    expect(keyframeArrivalProgress(c, index)).toBeCloseTo(want, 2);
  });
});

describe("reachedKeyframeIndex", () => {
  it.each([
    [0, 0],
    [0.49, 0],
    [0.5, 1],
    [1, 2],
  ])("at %s the last point reached is %s", (t, want) => {
    expect(reachedKeyframeIndex(camera([0, 1, 2]), t)).toBe(want);
  });
  it("a path without points has reached none", () => {
    expect(reachedKeyframeIndex(camera([]), 1)).toBe(-1);
  });
});

describe("sampleCameraPath", () => {
  it("runs from the first point to the last in the asked number of samples", () => {
    const samples = sampleCameraPath(camera([0, 4]), 5);
    expect(samples.map((p) => p[0])).toEqual([0, 1, 2, 3, 4].map((x) => expect.closeTo(x, 6)));
  });
  it("the eased legacy path starts and ends slowly", () => {
    const eased = {
      ...camera([0, 4]),
      motionPath: { ...camera([0, 4]).motionPath, easing: "ease-in-out" as const },
    };
    const [, early, mid] = sampleCameraPath(eased, 5);
    expect(early[0]).toBeLessThan(1);
    expect(mid[0]).toBeCloseTo(2, 6);
  });
  it("fewer than two samples is where the path starts", () => {
    expect(sampleCameraPath(camera([3, 4]), 1)).toEqual([[3, 0, 0]]);
  });
});

describe("objectPath", () => {
  it("is null for an object without a route", () => {
    expect(objectPath(walker([], { motionPath: undefined }))).toBeNull();
  });
  it("answers the same route while the object stands where it stood", () => {
    const o = walker([key("a", 0, 0), key("b", 1, 2)]);
    expect(objectPath(o)).toBe(objectPath({ ...o }));
    expect(objectPath({ ...o, transform: { ...o.transform } })).not.toBe(objectPath(o));
  });
});

describe("objectTimeline", () => {
  it.each([
    ["no route", undefined, false],
    [
      "no speed mode",
      { interpolation: "linear", keyframes: [key("a", 0, 0), key("b", 1, 1)] },
      false,
    ],
    [
      "a speed mode",
      {
        interpolation: "linear",
        speedMode: "uniform",
        keyframes: [key("a", 0, 0), key("b", 1, 1)],
      },
      true,
    ],
  ])("%s", (_, motionPath, has) => {
    expect(objectTimeline(walker([], { motionPath: motionPath as never })) !== null).toBe(has);
  });
});

describe("objectMotionStateAt", () => {
  const o = walker([key("a", 0, 0), key("b", 0.5, 1), key("c", 1, 2)]);
  it.each([
    [0, 0, 0],
    [0.25, 0, 0.5],
    [0.75, 1, 0.5],
    [1, 1, 1],
    [5, 1, 1],
  ])("at %s: segment %s, %s along it", (t, segment, local) => {
    expect(objectMotionStateAt(o, t)).toEqual({ segment, local, holdingPointIndex: null });
  });
  it("a route of fewer than two points has no state", () => {
    expect(objectMotionStateAt(walker([key("a", 0, 0)]), 0.5)).toBeNull();
  });
});

describe("sampleObjectRoute", () => {
  it.each([
    ["no route: where the object stands", [], 4, [[9, 0, 9]]],
    ["one point: that point", [key("a", 0, 3)], 4, [[3, 0, 0]]],
    [
      "from the first point to the last",
      [key("a", 0, 0), key("b", 1, 3)],
      4,
      [
        [0, 0, 0],
        [1, 0, 0],
        [2, 0, 0],
        [3, 0, 0],
      ],
    ],
  ])("%s", (_, keyframes, count, want) => {
    const got = sampleObjectRoute(walker(keyframes as ObjectMotionKeyframe[]), count);
    expect(got.map((p) => p.map((v) => Math.round(v * 1e6) / 1e6))).toEqual(want);
  });
});

describe("objectActionAt", () => {
  const holding = (holdAction: ObjectMotionKeyframe["holdAction"]) =>
    walker(
      [
        key("a", 0, 0, { actionPresetId: "walk" }),
        key("b", 0.5, 1, {
          pointBehavior: "hold",
          holdSeconds: 6,
          holdAction,
          holdActionPresetId: "wave",
          actionPresetId: "run",
        }),
        key("c", 1, 2, { actionPresetId: "jog" }),
      ],
      {
        motionPath: {
          interpolation: "linear",
          speedMode: "custom",
          keyframes: [],
        },
      },
    );
  const withKeys = (o: SceneObject, keyframes: ObjectMotionKeyframe[]) => ({
    ...o,
    motionPath: { ...o.motionPath!, keyframes },
  });
  it.each([
    ["no route plays the rig's action", [], 0.5, "rig"],
    ["one point plays its action", [key("a", 0, 0, { actionPresetId: "sit" })], 0.5, "sit"],
    [
      "a segment plays the action of the point it leaves",
      [key("a", 0, 0, { actionPresetId: "walk" }), key("b", 1, 1, { actionPresetId: "run" })],
      0.5,
      "walk",
    ],
  ])("%s", (_, keyframes, t, want) => {
    expect(objectActionAt(walker(keyframes as ObjectMotionKeyframe[]), t).actionPresetId).toBe(
      want,
    );
  });
  it.each([
    ["stand", null, 0],
    ["custom", "wave", "since the arrival"],
    ["current", "walk", "the timeline's"],
  ] as const)("a hold with %s plays %s", (holdAction, action, seconds) => {
    const base = holding(holdAction);
    const state = objectActionAt(
      withKeys(base, [
        key("a", 0, 0, { actionPresetId: "walk" }),
        key("b", 0.25, 1, {
          pointBehavior: "hold",
          holdSeconds: 3,
          holdAction,
          holdActionPresetId: "wave",
        }),
        key("c", 1, 2),
      ]),
      0.5,
    );
    if (state.holdingPointIndex === null) throw new Error("not holding at the middle");
    expect(state.holdingPointIndex).toBe(1);
    expect(state.actionPresetId).toBe(action);
    if (seconds === 0) expect(state.animationTimeSeconds).toBe(0);
    else if (seconds === "the timeline's") expect(state.animationTimeSeconds).toBe(3);
    else expect(state.animationTimeSeconds).toBeGreaterThan(0);
  });
});

describe("objectRouteSpeed", () => {
  it.each([
    ["standing still", [], 0],
    ["six units over six seconds, played as 0..1", [key("a", 0, 0), key("b", 1, 6)], 6],
  ])("%s", (_, keyframes, want) => {
    expect(objectRouteSpeed(walker(keyframes as ObjectMotionKeyframe[]), 0.5)).toBeCloseTo(want, 3);
  });
});

describe("nextCharacterRoutePoint", () => {
  it.each([
    ["no route: where it stands", [], [9, 0, 9]],
    [
      "one point: 1.5 ahead of where that point faces",
      [
        {
          ...key("a", 0, 1),
          transform: { position: [1, 0, 0], rotation: [0, Math.PI / 2, 0], scale: [1, 1, 1] },
        },
      ],
      [2.5, 0, 0],
    ],
    ["two points: 1.5 on along the last step", [key("a", 0, 0), key("b", 1, 2)], [3.5, 0, 0]],
    [
      "two points on one spot: 1.5 along nothing stays",
      [key("a", 0, 2), key("b", 1, 2)],
      [2, 0, 0],
    ],
  ])("%s", (_, keyframes, position) => {
    expect(nextCharacterRoutePoint(walker(keyframes as ObjectMotionKeyframe[])).position).toEqual(
      position,
    );
  });
});

describe("cameraMotionPreset", () => {
  it.each(CAMERA_MOTION_PRESETS.map((p) => p.id))("%s is found by its id", (id) => {
    expect(cameraMotionPreset(id)?.id).toBe(id);
  });
  it("an unknown id is none", () => {
    expect(cameraMotionPreset("nope")).toBeNull();
  });
});

describe("matchingCameraMotionPreset", () => {
  it.each([
    [{ duration: 8, interpolation: "smooth", easing: "ease-in-out" }, "cinematic-push"],
    [{ duration: 3, interpolation: "smooth", easing: "linear" }, "fast-follow"],
    [{ duration: 5, interpolation: "linear", easing: "ease-in-out" }, "steady-slide"],
    [{ duration: 7, interpolation: "smooth", easing: "linear" }, null],
  ] as const)("%o is %s", (path, want) => {
    expect(matchingCameraMotionPreset(path)?.id ?? null).toBe(want);
  });
  it("the first of two presets alike wins", () => {
    expect(CAMERA_MOTION_PRESETS.map((p) => p.id)).toContain("character-follow");
    expect(
      matchingCameraMotionPreset({ duration: 6, interpolation: "smooth", easing: "ease-in-out" })
        ?.id,
    ).toBe("character-follow");
  });
});

describe("matchingEasingCurve", () => {
  it.each([
    [undefined, "linear"],
    [[0.42, 0, 1, 1], "ease-in"],
    [[0, 0, 0.58, 1], "ease-out"],
    [[0.42, 0, 0.58, 1.0000001], "ease-in-out"],
    [[0.3, 0.3, 0.3, 0.3], "linear"],
  ] as const)("%o is %s", (curve, want) => {
    expect(matchingEasingCurve(curve as number[] | undefined)).toBe(want);
  });
});
