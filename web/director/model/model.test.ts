import { describe, expect, it } from "vitest";
import {
  cameraPoseAt,
  cameraTimeline,
  normalizeCameraMotionPath,
  objectTransformAt,
} from "./paths";
import { buildMotionTimeline, motionPositionAt, motionStateAt } from "./motionTimeline";
import {
  bodyTypeDefinition,
  isCompleteBoneMap,
  MAPPABLE_BODY_PARTS,
  normalizeBodyPart,
  normalizeFollowMode,
} from "./poses";
import { jointLimit, mannequinBoneRotations, mannequinPelvisOffset } from "./posing";
import { createDefaultProject, parseEditorSnapshot } from "./project";
import {
  GROUND_COLOR_SENTINEL,
  nextNumberedId,
  normalizeSensitivity,
  sceneStorageKey,
  type DirectorCamera,
  type SceneObject,
} from "./records";
import { buildCameraPathTemplate, CAMERA_PATH_TEMPLATES } from "./templates";
import {
  collideCameraPoint,
  collideObjectTransform,
  createSmoothingState,
  smoothedCameraView,
  trackingTargetAt,
} from "./tracking";
import { RAD_PER_DEG } from "./vec";

const close = (got: readonly number[], want: readonly number[], digits = 5) =>
  want.forEach((w, i) => expect(got[i]).toBeCloseTo(w, digits));

const character = (
  id: string,
  position: [number, number, number],
  extra: Partial<SceneObject> = {},
): SceneObject => ({
  id,
  name: id,
  kind: "character",
  visible: true,
  locked: false,
  transform: { position, rotation: [0, 0, 0], scale: [1, 1, 1] },
  color: "#fff",
  bodyType: "mannequin",
  characterRig: { rigType: "ue4-mannequin", posePresetId: "stand", controls: {} },
  ...extra,
});
const box = (id: string, position: [number, number, number] = [0, 0, 0]): SceneObject => ({
  id,
  name: id,
  kind: "prop",
  visible: true,
  locked: false,
  transform: { position, rotation: [0, 0, 0], scale: [1, 1, 1] },
  color: "#d7e7ff",
  geometryType: "box",
});
function camera(path: unknown, extra: Partial<DirectorCamera> = {}): DirectorCamera {
  const base = createDefaultProject().cameras[0];
  const c = { ...base, ...extra };
  return { ...c, motionPath: normalizeCameraMotionPath(path, c.target, c) };
}

describe("loading a stored scene", () => {
  const stored = () =>
    JSON.parse(JSON.stringify({ viewMode: "camera", project: createDefaultProject() }));
  const cases: [
    string,
    (v: ReturnType<typeof stored>) => unknown,
    (got: ReturnType<typeof parseEditorSnapshot>) => void,
  ][] = [
    [
      "version 2 is not a scene",
      (v) => ({ ...v, project: { ...v.project, version: 2 } }),
      (got) => expect(got).toBeNull(),
    ],
    [
      '"balanced" reads as auto',
      (v) => ({ ...v, performanceProfile: "balanced" }),
      (got) => expect(got!.performanceProfile).toBe("auto"),
    ],
    [
      'rig "bip" becomes the built-in mannequin, keeping pose and controls',
      (v) => {
        v.project.objects[0].characterRig = {
          rigType: "bip",
          posePresetId: "wave",
          controls: { "head.yaw": 12 },
        };
        return v;
      },
      (got) =>
        expect(got!.project.objects[0].characterRig).toEqual({
          rigType: "ue4-mannequin",
          posePresetId: "wave",
          controls: { "head.yaw": 12 },
        }),
    ],
    [
      "a bare project takes the default editor state",
      (v) => v.project,
      (got) => {
        expect(got!.viewMode).toBe("director");
        expect(got!.viewportRotateSensitivity).toBe(0.35);
      },
    ],
    [
      "fov 0 and scale 0 are clamped, not singular",
      (v) => {
        v.project.cameras[0].fov = 0;
        v.project.objects[0].transform.scale = [0, -0.0001, 2];
        return v;
      },
      (got) => {
        expect(got!.project.cameras[0].fov).toBe(10);
        expect(got!.project.objects[0].transform.scale).toEqual([0.001, -0.001, 2]);
      },
    ],
    [
      "NaN, stored as null, takes the default",
      (v) =>
        JSON.parse(
          JSON.stringify({
            ...v,
            project: {
              ...v.project,
              cameras: [{ ...v.project.cameras[0], fov: NaN, target: [NaN, 2, 3] }],
            },
          }),
        ),
      (got) => {
        expect(got!.project.cameras[0].fov).toBe(50);
        expect(got!.project.cameras[0].target).toEqual([0, 2, 3]);
      },
    ],
    [
      "dangling links are cut: tracked object, linked camera, active camera",
      (v) => {
        v.project.cameras[0].targetMode = "object";
        v.project.cameras[0].targetObjectId = "gone";
        v.project.objects[1].linkedCameraId = "cam_9";
        v.project.activeCameraId = "cam_9";
        return v;
      },
      (got) => {
        expect(got!.project.cameras[0]).toMatchObject({
          targetMode: "manual",
          targetObjectId: null,
        });
        expect(got!.project.objects[1].linkedCameraId).toBeUndefined();
        expect(got!.project.activeCameraId).toBe("cam_1");
      },
    ],
    [
      "a duplicate id takes the next id of its family",
      (v) => {
        v.project.objects.push({ ...v.project.objects[0] });
        v.project.objects.push({ ...v.project.objects[1], id: "cam_object_1" });
        return v;
      },
      (got) =>
        expect(got!.project.objects.map((o) => o.id)).toEqual([
          "char_default_a",
          "cam_object_1",
          "char_default_a_1",
          "cam_object_2",
        ]),
    ],
    [
      "scene limits: texture scale 20 → 8, an unknown ground preset → studio",
      (v) => {
        v.project.scene.groundTextureScale = 20;
        v.project.scene.groundMaterialPreset = "marble";
        v.project.scene.scale = 0;
        return v;
      },
      (got) =>
        expect(got!.project.scene).toMatchObject({
          groundTextureScale: 8,
          groundMaterialPreset: "studio",
          scale: 0.1,
        }),
    ],
  ];
  it.each(cases)("%s", (_name, change, check) => check(parseEditorSnapshot(change(stored()))));

  it("the default project: one character, one camera with its body, the ground sentinel", () => {
    const p = createDefaultProject();
    expect(p.objects.map((o) => [o.id, o.name])).toEqual([
      ["char_default_a", "角色01"],
      ["cam_object_1", "机位01"],
    ]);
    expect(p.cameras[0].transform.position).toEqual([0, 1.717801, 7.212248]);
    expect(p.scene.groundColor).toBe(GROUND_COLOR_SENTINEL);
  });
});

describe("ids, keys and sensitivity", () => {
  it.each([
    [["cam_1", "cam_5"], "cam_", 3, "cam_6"],
    [["cam_1", "cam_x2"], "cam_", 3, "cam_3"],
    [[], "crowd_", 1, "crowd_1"],
  ])("next id after %j", (list, prefix, start, want) =>
    expect(nextNumberedId(list, prefix, start)).toBe(want),
  );
  it.each([
    [0.37, 0.35],
    [2, 1.5],
    [0.01, 0.1],
    ["x", 0.4],
    [Infinity, 0.4],
  ])("sensitivity %s → %s", (value, want) => expect(normalizeSensitivity(value, 0.4)).toBe(want));
  it.each([
    ["a1", "corvane-3d-director-desk-demo:a1"],
    ["   ", "corvane-3d-director-desk-demo"],
    [null, "corvane-3d-director-desk-demo"],
  ])("storage key of scope %j", (scope, want) => expect(sceneStorageKey(scope)).toBe(want));
});

describe("joint limits and bone maps", () => {
  const crouch = { "leftKnee.bend": 112 };
  it.each([
    ["mannequin", 90],
    ["teen", 90],
    ["child", 72],
    ["chibi", 58],
    ["robot", 90],
  ])("crouch knees on %s reach the skeleton as %s°", (body, deg) => {
    expect(jointLimit(body)).toBe(deg);
    expect(mannequinBoneRotations(crouch, body).Bip001_L_Calf_058[2]).toBeCloseTo(
      -deg * RAD_PER_DEG,
      9,
    );
  });
  it("the pelvis offset and an unknown body type", () => {
    expect(mannequinPelvisOffset({ "body.offsetY": -0.43 }).Bip001_Pelvis_03[2]).toBeCloseTo(
      -16.929134,
      5,
    );
    expect(mannequinPelvisOffset({})).toEqual({});
    expect(bodyTypeDefinition("robot")).toMatchObject({
      bodyType: "mannequin",
      labelAnchorY: 2.62,
      mannequinHeight: 2.04,
      mannequinScale: 1,
    });
  });
  const full = Object.fromEntries(MAPPABLE_BODY_PARTS.map((p, i) => [p, `bone${i}`]));
  it.each([
    ["15 distinct bones", full, true],
    ["one bone twice", { ...full, head: "bone1" }, false],
    ["a blank name", { ...full, head: "  " }, false],
    ["a missing part", { ...full, head: undefined }, false],
    ["center is ignored", { ...full, center: "x" }, true],
  ])("%s", (_n, map, want) => expect(isCompleteBoneMap(map)).toBe(want));
  it("body parts and follow modes", () => {
    expect(normalizeBodyPart("neck")).toBe("center");
    expect(normalizeFollowMode("SMOOTH")).toBe("immediate");
  });
});

describe("the timeline", () => {
  const points = (hold = 2) => [
    { time: 0, position: [0, 0, 0] },
    { time: 0.5, position: [10, 0, 0], pointBehavior: "hold", holdSeconds: hold },
    { time: 1, position: [40, 0, 0] },
  ];
  it("uniform with a hold: arrival 1/6, departure 0.5; held at 0.3; x 25 at 0.75", () => {
    const tl = buildMotionTimeline({
      points: points(),
      duration: 6,
      interpolation: "linear",
      speedMode: "uniform",
    });
    expect(tl.arrivals[1]).toBeCloseTo(1 / 6, 5);
    expect(tl.departures[1]).toBeCloseTo(0.5, 5);
    expect(motionStateAt(tl, 0.3).holdingPointIndex).toBe(1);
    close(motionPositionAt(tl, 0.3), [10, 0, 0]);
    close(motionPositionAt(tl, 0.75), [25, 0, 0], 4);
  });
  it("soft: the middle point arrives at ≈ 0.2176", () => {
    const tl = buildMotionTimeline({
      points: points(),
      duration: 6,
      interpolation: "linear",
      speedMode: "soft",
    });
    expect(tl.arrivals[1]).toBeCloseTo(0.2176, 3);
  });
  it("holds over the duration are scaled to fill it, leaving no moving time", () => {
    const tl = buildMotionTimeline({
      points: [
        points()[0],
        { ...points(5)[1], time: 0.3 },
        { time: 0.6, position: [20, 0, 0], pointBehavior: "hold", holdSeconds: 5 },
        points()[2],
      ],
      duration: 6,
      interpolation: "linear",
      speedMode: "uniform",
    });
    expect(tl.movingSeconds).toBe(0);
    expect(tl.effectiveHoldSeconds.reduce((a, b) => a + b, 0)).toBeCloseTo(6, 9);
  });
  it("a legacy path is timed by its keyframe times with smoothstep", () => {
    const c = camera({
      interpolation: "linear",
      keyframes: [
        { time: 0, position: [0, 0, 0], target: [0, 0, -1] },
        { time: 0.5, position: [8, 0, 0], target: [0, 0, -1] },
        { time: 1, position: [8, 0, 8], target: [0, 0, -1] },
      ],
    });
    expect(cameraTimeline(c)).toBeNull();
    close(cameraPoseAt(c, 0.125).position, [8 * 0.15625, 0, 0]);
  });
  it("custom [0.42, 0, 1, 1] starts slowly; two smooth keyframes move the eye straight", () => {
    const c = camera({
      speedMode: "custom",
      customEasing: [0.42, 0, 1, 1],
      keyframes: [
        { time: 0, position: [0, 0, 0], target: [0, 0, 0] },
        { time: 1, position: [10, 0, 0], target: [0, 5, 0] },
      ],
    });
    const mid = cameraPoseAt(c, 0.5).position;
    expect(mid[0]).toBeLessThan(5);
    close(mid.slice(1), [0, 0]);
  });
  it("a character facing its route turns to atan2(dx, dz); a prop keeps its rotation", () => {
    const path = {
      interpolation: "linear",
      speedMode: "uniform",
      keyframes: [
        { time: 0, transform: { position: [0, 0, 0], rotation: [0, 0, 0] }, facingMode: "path" },
        { time: 1, transform: { position: [4, 0, 4], rotation: [0, 0, 0] }, facingMode: "path" },
      ],
    };
    const walker = character("c", [0, 0, 0], { motionPath: path as never });
    expect(objectTransformAt(walker, 0.5).rotation[1]).toBeCloseTo(Math.PI / 4, 6);
    expect(objectTransformAt({ ...box("b"), motionPath: path as never }, 0.5).rotation[1]).toBe(0);
  });
});

describe("the one-click moves", () => {
  // A still subject whose focus is (0, 1, 0), the eye 6 units in front; scale 1. Worked out
  // from the rules: m = (0, 0, 1), right x = (1, 0, 0), A = 6.
  const want: [string, number[][]][] = [
    [
      "push-in",
      [
        [0, 1, 8.1],
        [0, 1, 6],
        [0, 1, 3.9],
      ],
    ],
    [
      "pull-out",
      [
        [0, 1, 3.9],
        [0, 1, 6],
        [0, 1, 8.1],
      ],
    ],
    [
      "pan-left",
      [
        [2.770492, 1, 5.322065],
        [0, 1, 6],
        [-2.770492, 1, 5.322065],
      ],
    ],
    [
      "pan-right",
      [
        [-2.770492, 1, 5.322065],
        [0, 1, 6],
        [2.770492, 1, 5.322065],
      ],
    ],
    [
      "tilt-up",
      [
        [0, -1.150208, 5.601483],
        [0, 1, 6],
        [0, 3.150208, 5.601483],
      ],
    ],
    [
      "tilt-down",
      [
        [0, 3.150208, 5.601483],
        [0, 1, 6],
        [0, -1.150208, 5.601483],
      ],
    ],
    [
      "truck-left",
      [
        [2.25, 1, 6],
        [0, 1, 6],
        [-2.25, 1, 6],
      ],
    ],
    [
      "truck-right",
      [
        [-2.25, 1, 6],
        [0, 1, 6],
        [2.25, 1, 6],
      ],
    ],
    [
      "crane-orbit-up",
      [
        [0, 1, 6],
        [3.223798, 2.35, 5.060349],
        [5.437847, 3.7, 2.53571],
      ],
    ],
    [
      "follow",
      [
        [0, 1, 5.46],
        [0, 1, 6],
        [0, 1, 6.54],
      ],
    ],
    [
      "parallel-follow",
      [
        [-2.7, 1, 6],
        [0, 1, 6],
        [2.7, 1, 6],
      ],
    ],
    [
      "handheld",
      [
        [0, 1, 6],
        [0.48, 1.24, 5.82],
        [-0.3, 0.82, 6.24],
        [0.36, 0.88, 6],
        [-0.42, 1.18, 5.88],
        [0.24, 0.76, 6.18],
        [0, 1, 6],
      ],
    ],
    [
      "over-shoulder-reveal",
      [
        [-3, 1, 5.196152],
        [-0.364949, 1, 5.568053],
        [1.974647, 1, 4.767218],
        [3.563721, 1, 3.125299],
        [4.1728, 1, 1.118098],
      ],
    ],
    [
      "orbit-close",
      [
        [-3.831887, 1, 1.994754],
        [-2.2411, 1, 3.693219],
        [0, 1, 4.32],
        [2.2411, 1, 3.693219],
        [3.831887, 1, 1.994754],
      ],
    ],
    [
      "crane-orbit-down",
      [
        [0, 1, 6],
        [3.223798, 0.72, 5.060349],
        [5.437847, 0.44, 2.53571],
      ],
    ],
    [
      "low-angle-follow",
      [
        [-0.75, 1.35, 4.92],
        [0, 1.35, 4.92],
        [0.75, 1.35, 4.92],
      ],
    ],
    [
      "overhead-follow",
      [
        [-0.6, 7.3, 1.92],
        [0, 7.3, 1.92],
        [0.6, 7.3, 1.92],
      ],
    ],
    [
      "foreground-reveal",
      [
        [-4.05, 1, 6],
        [0, 1, 5.46],
        [4.05, 1, 4.92],
      ],
    ],
  ];
  const build = (templateId: string, scale = 1) =>
    buildCameraPathTemplate({
      cameraId: "cam_1",
      templateId,
      scale,
      focusAt: () => [0, 1, 0],
      snapshot: { fov: 40, position: [0, 1, 6], target: [0, 1, 0] },
    });
  it("covers every template", () =>
    expect(want.map(([id]) => id)).toEqual(CAMERA_PATH_TEMPLATES.map((t) => t.id)));
  it.each(want)("%s", (id, eyes) => {
    const patch = build(id);
    expect(patch.keyframes.map((k) => k.position)).toEqual(eyes);
    expect(patch.keyframes.every((k) => k.fov === 40 && k.targetMode === "manual")).toBe(true);
    expect(patch.interpolation).toBe(id === "handheld" ? "linear" : "smooth");
  });
  it("the scale moves official templates inside the move, and multiplies a community offset", () => {
    expect(build("push-in", 2).keyframes.map((k) => k.position![2])).toEqual([10.2, 6, 1.8]);
    expect(build("follow", 2).keyframes.map((k) => k.position![2])).toEqual([10.92, 12, 13.08]);
  });
  it("an unknown id throws", () =>
    expect(() => build("dolly-zoom")).toThrow("Unknown camera path template: dolly-zoom"));
});

describe("tracking and smoothing", () => {
  const chest = (o: SceneObject, part: string) =>
    part === "chest"
      ? ([o.transform.position[0], o.transform.position[1] + 1.4, o.transform.position[2]] as [
          number,
          number,
          number,
        ])
      : null;
  it("blends from a tracked chest to a fixed point; before the first keyframe it looks at the chest", () => {
    const c = camera({
      keyframes: [
        {
          time: 0.2,
          position: [0, 2, 8],
          targetMode: "object",
          targetObjectId: "c",
          targetBodyPart: "chest",
        },
        { time: 0.8, position: [0, 2, 8], targetMode: "manual", target: [4, 1, 0] },
      ],
    });
    const objects = [character("c", [0, 0, 0])];
    close(trackingTargetAt(c, objects, 0.1, chest)!, [0, 1.4, 0]);
    close(trackingTargetAt(c, objects, 0.5, chest)!, [2, 1.2, 0]);
    expect(trackingTargetAt(c, objects, 0.9, chest)).toBeNull();
  });

  const follower = (duration: number, stabilizationEnabled = false) =>
    camera({
      duration,
      speedMode: "uniform",
      keyframes: [0, 1].map((time) => ({
        time,
        position: [0, 2, 8],
        targetMode: "object",
        targetObjectId: "c",
        targetFollowMode: "smooth",
        targetStabilizationEnabled: stabilizationEnabled,
      })),
    });
  /** The share of a 1-unit jump of the subject the look-at point covers in one step of dp. */
  function share(duration: number, dp: number, stabilization = false) {
    const c = follower(duration, stabilization);
    const state = createSmoothingState();
    const before = smoothedCameraView({
      camera: c,
      objects: [character("c", [0, 0, 0])],
      progress: 0.1,
      smoothingState: state,
    });
    const after = smoothedCameraView({
      camera: c,
      objects: [character("c", [1, 0, 0])],
      progress: 0.1 + dp,
      smoothingState: state,
    });
    return after.target[0] - before.target[0];
  }
  it.each([
    ["smooth, 0.1 s", 6, 0.1 / 6, false, 1 - Math.exp(-0.6)],
    ["stabilised, 0.1 s", 6, 0.1 / 6, true, 1 - Math.exp(-0.24)],
    ["a 1 s path stepped at 7.5 fps still trails", 1, 1 / 7.5, false, 1 - Math.exp(-6 / 7.5)],
    ["a 2 s seek snaps", 6, 2 / 6, false, 1],
    ["a step back snaps", 6, -0.05, false, 1],
  ])("%s", (_name, duration, dp, stab, want) =>
    expect(share(duration, dp, stab)).toBeCloseTo(want, 4),
  );
});

describe("collision", () => {
  const on = { pathCollisionEnabled: true, groundHeight: 0 };
  it("a route point inside a unit box goes to x 0.87; off, nothing moves", () => {
    const walker = character("c", [0, 0, 0]);
    const t = {
      position: [0.2, 0.5, 0.1] as [number, number, number],
      rotation: [0, 0, 0] as [number, number, number],
      scale: [1, 1, 1] as [number, number, number],
    };
    close(collideObjectTransform(walker, t, on, [box("b"), walker]).position, [0.87, 0, 0.1]);
    expect(
      collideObjectTransform(walker, t, { ...on, pathCollisionEnabled: false }, [box("b")]),
    ).toBe(t);
  });
  it("a camera eye 0.1 above the ground is lifted to the floor and never pushed through it", () => {
    close(collideCameraPoint([0, 0.1, 0], on, [box("b")]), [-0.73, 0.18, 0]);
    close(collideCameraPoint([3, -1, 3], on, [box("b")]), [3, 0.18, 3]);
  });
});
