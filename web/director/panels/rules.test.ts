import { describe, expect, it } from "vitest";
import {
  libraryItems,
  normaliseCrowd,
  placeBelow,
  placeBeside,
  readinessLine,
  sortedLifeModels,
} from "./toolbarRules";
import { dragSteps, steppedText } from "./fieldHold";
import {
  arrivalBounds,
  clampArrival,
  routeProgress,
  toggledSelection,
  trackSpans,
  trackStatus,
  trackingChoicePatch,
} from "./motionRules";
import { initialDirectorState, useDirectorStore } from "../store";
import { activeCameraOf } from "./shellClasses";
import { objectFocusPoint } from "../model/records";
import { rigsCompatible, storedRigProfile, usableAnimationAssets } from "./characterRules";
import {
  captureLabels,
  exportFrameCount,
  exportFrameProgress,
  exportSize,
  orbitViews,
  panoramaPlan,
} from "../captureMath";
import { referenceVideoFileName } from "../viewportServices";
import type { AnimationAsset, DirectorAsset, SceneObject } from "../model/records";

describe("crowd values", () => {
  it.each([
    [["0", "15", "abc"], { rows: 1, columns: 12, spacing: 1.2 }],
    [["2.6", "3", "0.05"], { rows: 3, columns: 3, spacing: 0.1 }],
    [["", "-4", "12.345"], { rows: 1, columns: 1, spacing: 10 }],
    [["3", "12", "1.234"], { rows: 3, columns: 12, spacing: 1.23 }],
  ])("%j", ([rows, columns, spacing], expected) => {
    expect(normaliseCrowd(rows, columns, spacing)).toEqual(expected);
  });
});

describe("the model library", () => {
  it("lists a category's built-in items by their Chinese names", () => {
    const outdoor = libraryItems("outdoor", []).map((i) => i.name);
    expect(outdoor).toHaveLength(10);
    expect(outdoor).toEqual([...outdoor].sort((a, b) => new Intl.Collator("zh-CN").compare(a, b)));
    expect(outdoor[0]).toBe("保温瓶");
    expect(sortedLifeModels().map((i) => i.categoryId)).toEqual([
      ...Array(2).fill("convenience"),
      ...Array(4).fill("home"),
      ...Array(10).fill("outdoor"),
      ...Array(2).fill("tools"),
    ]);
  });

  it("lists only local model assets on my-models, named without the model extension", () => {
    const asset = (over: Partial<DirectorAsset>): DirectorAsset => ({
      id: "a",
      kind: "prop",
      sourceType: "model",
      fileName: "chair.GLB",
      name: "",
      url: "director-asset://local/k",
      assetSource: "local",
      ...over,
    });
    const items = libraryItems("my-models", [
      asset({ id: "a" }),
      asset({ id: "b", kind: "character", name: "英雄" }),
      asset({ id: "c", assetSource: "library" }),
      asset({ id: "d", kind: "panorama", sourceType: "image" }),
    ]);
    expect(items.map((i) => [i.id, i.name, i.kind, readinessLine(undefined)])).toEqual([
      ["a", "chair", "prop", "未体检"],
      ["b", "英雄", "character", "未体检"],
    ]);
  });
});

describe("toolbar popover placement", () => {
  // A viewport column of 800 × 600 at (100, 50); the toolbar 40 px high, 8 px from its top.
  const container = { left: 100, top: 50, right: 900, bottom: 650 };
  const toolbar = { left: 300, top: 58, right: 700, bottom: 98 };
  it.each([
    ["centred under its trigger", 500, 132, undefined, { left: 334, top: 56, maxHeight: 536 }],
    ["the library 10 px below", 500, 500, 10, { left: 150, top: 58, maxHeight: 534 }],
    ["clamped 8 px inside on the left", 110, 132, undefined, { left: 8, top: 56, maxHeight: 536 }],
    ["clamped on the right", 890, 340, undefined, { left: 452, top: 56, maxHeight: 536 }],
    [
      "wider than the room: from the left margin",
      500,
      900,
      undefined,
      { left: 8, top: 56, maxHeight: 536 },
    ],
  ])("below: %s", (_, centreX, width, gap, placed) => {
    expect(placeBelow({ container, toolbar, centreX, width, gap })).toEqual(placed);
  });
  it("below a toolbar near the bottom keeps 80 px of height", () => {
    const short = { ...container, bottom: 150 };
    expect(placeBelow({ container: short, toolbar, centreX: 500, width: 132 }).maxHeight).toBe(80);
  });
  const entry = (top: number) => ({ left: 0, right: 0, top, bottom: top + 24 });
  it.each([
    ["fits on the right", { left: 434, right: 566 }, 260, 170, "right", 474, 120, 472],
    ["flips to the left", { left: 568, right: 700 }, 260, 170, "left", 200, 120, 472],
    [
      "fits neither side: clamped into the container",
      { left: 200, right: 800 },
      260,
      170,
      "left",
      8,
      120,
      472,
    ],
    [
      "an entry low in the column keeps 80 px",
      { left: 434, right: 566 },
      112,
      610,
      "right",
      474,
      560,
      80,
    ],
  ])("beside: %s", (_, menuX, width, entryTop, side, left, top, maxHeight) => {
    const menu = { ...menuX, top: 106, bottom: 300 };
    expect(placeBeside({ container, menu, entry: entry(entryTop), width })).toEqual({
      side,
      left,
      top,
      maxHeight,
    });
  });
});

describe("axis drag steps", () => {
  it.each([
    [0, 0],
    [4, 0],
    [5, 0],
    [6, 1],
    [15, 2],
    [25, 2],
    [26, 3],
    [-5, 0],
    [-15, -2],
    [-25, -2],
    [-26, -3],
  ])("%s px is %s steps", (dx, steps) => {
    expect(dragSteps(dx) + 0).toBe(steps);
  });
  it.each([
    ["2 steps of 0.1 from 0", 0, 2, 0.1, -Infinity, Infinity, "0.2"],
    ["no float noise", 1, 3, 0.1, -Infinity, Infinity, "1.3"],
    ["the start's decimals are kept", 0.25, 1, 0.1, -Infinity, Infinity, "0.35"],
    ["no trailing zeros", 0.5, 1, 0.5, -Infinity, Infinity, "1"],
    ["no step means 1", 2, -3, 0, -Infinity, Infinity, "-1"],
    ["clamped to the range", 9, 5, 1, 0, 10, "10"],
    ["at most six decimals", 0.1234567, 1, 0.01, -Infinity, Infinity, "0.133457"],
  ])("%s", (_, start, steps, step, min, max, text) => {
    expect(steppedText(start, steps, step, min, max)).toBe(text);
  });
});

describe("waypoint arrival bounds", () => {
  const points = [
    { time: 0 },
    { time: 0.1, pointBehavior: "hold", holdSeconds: 2 },
    { time: 0.3 },
    { time: 0.5 },
  ];
  it("between 1.0 s holding 2 s and 5.0 s runs from 3.1 s to 4.9 s", () => {
    expect(arrivalBounds(points, 2, 10)).toEqual({ min: 3.1, max: 4.9 });
  });
  it.each([
    ["10", 0.49],
    ["3", 0.31],
    ["4", 0.4],
    ["abc", null],
  ])("%s is stored as %s of the path", (text, time) => {
    const t = clampArrival(text, arrivalBounds(points, 2, 10)!, 10);
    if (time === null) expect(t).toBeNull();
    else expect(t).toBeCloseTo(time, 9);
  });
  it("ends have no bounds", () => {
    expect(arrivalBounds(points, 0, 10)).toBeNull();
    expect(arrivalBounds(points, 3, 10)).toBeNull();
  });
});

describe("transport status", () => {
  const late = trackSpans([0.2, 0.6]);
  const held = trackSpans([0, 0.5, 1], { arrivals: [0, 0.4, 1], departures: [0, 0.6, 1] });
  it.each([
    ["no route", trackSpans([]), 0.3, "无路线"],
    ["a route starting later, at 0", late, 0, "等待"],
    ["a route starting later, before it starts", late, 0.1, "已到点"],
    ["inside a move", late, 0.4, "移动中"],
    ["just after the last arrival", late, 0.6, "已结束"],
    ["inside a hold", held, 0.5, "停留中"],
    ["at a hold's end, moving again", held, 0.6, "移动中"],
  ])("%s", (_what, spans, t, status) => {
    expect(trackStatus(spans, t)).toBe(status);
  });
  it("holds only where the departure is later than the arrival", () => {
    expect(held.holds).toEqual([{ start: 0.4, end: 0.6, index: 1 }]);
    expect(held.moves).toEqual([
      { start: 0, end: 0.4, index: 0 },
      { start: 0.6, end: 1, index: 1 },
    ]);
  });
});

describe("skeleton compatibility", () => {
  it.each([
    ["mixamo", "mixamo-alt", false, true],
    ["mixamo-alt", "mixamo", false, true],
    ["cc-base", "bip", true, true],
    ["cc-base", "bip", false, false],
    ["unknown", "unknown", true, false],
    ["unknown", "unknown", false, false],
    ["bip", "bip", false, true],
    ["unknown", "bip", true, true],
    ["generic-humanoid", "mixamo", false, false],
  ])("character %s, animation %s, complete map %s: %s", (c, a, complete, ok) => {
    expect(rigsCompatible(c, a, complete)).toBe(ok);
  });

  it.each([
    ["mixamorig1", "mixamo-alt"],
    ["generic", "generic-humanoid"],
    ["bip", "bip"],
    ["something", "unknown"],
  ])("a checked %s file is stored as %s", (report, stored) => {
    expect(storedRigProfile(report)).toBe(stored);
  });

  it("the built-in mannequin plays no imported file, even a compatible one", () => {
    const mannequin = {
      id: "m",
      kind: "character",
      characterRig: { rigType: "ue4-mannequin", posePresetId: "", controls: {} },
    } as unknown as SceneObject;
    const bip = { id: "x", rigProfile: "bip", clips: [] } as unknown as AnimationAsset;
    expect(usableAnimationAssets(mannequin, undefined, [bip])).toEqual([]);
  });
});

describe("capture views", () => {
  const close = (got: number[][], want: number[][]) =>
    got.forEach((p, i) => p.forEach((v, k) => expect(v).toBeCloseTo(want[i][k], 6)));
  it("four views from 5 units at the look-at height go round in 90° steps", () => {
    close(orbitViews([0, 1.2, 5], [0, 1.2, 0], 4), [
      [0, 1.2, 5],
      [5, 1.2, 0],
      [0, 1.2, -5],
      [-5, 1.2, 0],
    ]);
    expect(captureLabels("four", "camera-panel")).toEqual([
      "四方位 1",
      "四方位 2",
      "四方位 3",
      "四方位 4",
    ]);
  });
  it("twelve views keep the distance", () => {
    const views = orbitViews([3, 2, 4], [0, 1, 0], 12);
    expect(views).toHaveLength(12);
    for (const v of views)
      expect(Math.hypot(v[0], v[1] - 1, v[2])).toBeCloseTo(Math.hypot(3, 1, 4), 6);
    expect(captureLabels("twelve").at(-1)).toBe("十二方位 12");
  });
  it("a camera at the look-at point looks from 6 along +Z; one straight above is lowered", () => {
    close(orbitViews([0, 1, 0], [0, 1, 0], 4).slice(0, 1), [[0, 1, 6]]);
    const [above] = orbitViews([0, 11, 0], [0, 1, 0], 4);
    expect(Math.acos((above[1] - 1) / 10)).toBeCloseTo(0.35, 6);
  });
  it.each([
    ["current", "camera-panel", ["当前机位"]],
    ["current", undefined, ["当前视角"]],
  ])("%s from %s", (preset, source, labels) => {
    expect(captureLabels(preset, source)).toEqual(labels);
  });
});

describe("reference-video sizes and names", () => {
  it.each([
    [16 / 9, "720p", 1280, 720],
    [21 / 9, "720p", 1280, 548],
    [9 / 16, "1080p", 608, 1080],
    [null, "1080p", 1920, 1080],
    [1, "720p", 1280, 1280],
    [4 / 3, "1080p", 1920, 1440],
    [2.39, "720p", 1280, 536],
  ])("ratio %s at %s is %i × %i", (ratio, quality, width, height) => {
    expect(exportSize(ratio, quality)).toEqual({ width, height });
  });
  it("frames and their positions for 1 s at 24 fps", () => {
    const n = exportFrameCount(1, 24);
    expect(n).toBe(25);
    expect(exportFrameProgress(0, 24, 1)).toBe(0);
    expect(exportFrameProgress(n - 1, 24, 1)).toBe(1);
    expect(exportFrameCount(4, 30)).toBe(121);
  });
  it.each([
    ["机位1-参考视频.mp4", "机位1-参考视频.mp4"],
    ["  ", "director-reference.mp4"],
    ["a.MOV", "a.mp4"],
    [undefined, "director-reference.mp4"],
  ])("%j is saved as %s", (name, file) => {
    expect(referenceVideoFileName(name)).toBe(file);
  });
});

describe("panorama sizes", () => {
  it.each([
    [4000, 2000, { mode: "equirectangular" }],
    [4030, 2000, { mode: "equirectangular" }],
    [4100, 2000, { mode: "backdrop", width: 4096, height: 2048 }],
    [1000, 1000, { mode: "backdrop", width: 2048, height: 1024 }],
    [3001, 1000, { mode: "backdrop", width: 3002, height: 1501 }],
    [2, 1, { mode: "equirectangular" }],
    [1, 1, { mode: "backdrop", width: 2048, height: 1024 }],
    [3, 1, { mode: "backdrop", width: 2048, height: 1024 }],
  ])("%i × %i", (w, h, plan) => {
    expect(panoramaPlan(w, h)).toEqual(plan);
  });
});

describe("the capture viewer's zoom", () => {
  it.each([
    [[0.25, 0.25, ...Array(8).fill(-0.25)], 0.25],
    [Array(20).fill(0.25), 5],
    [[0.25, -0.25, 0.25], 1.25],
  ])("steps %j end at %s", async (steps, end) => {
    const { zoomStep } = await import("./CameraInspector");
    expect(steps.reduce((z: number, d: number) => zoomStep(z, d), 1)).toBe(end);
  });
});

describe("the workbench's route strip", () => {
  const store = () => useDirectorStore.getState();
  const view = { fov: 50, target: [0, 1, 0] as [number, number, number] };
  // Three points 2 units apart in a straight line on a 6 s path.
  function threePoints(speed: "soft" | null, holdMiddle: number) {
    useDirectorStore.setState(initialDirectorState());
    const id = store().addCameraShot({ ...view, position: [0, 1.6, 6] });
    for (const x of [0, 2, 4])
      store().recordCameraMotionSnapshot(id, { ...view, position: [x, 1.6, 6] });
    const camera = activeCameraOf(store())!;
    const keys = camera.motionPath.keyframes.map((k, i) => ({
      ...k,
      time: i / 2,
      pointBehavior: i === 1 && holdMiddle ? ("hold" as const) : ("pass" as const),
      holdSeconds: i === 1 ? holdMiddle : 0,
    }));
    return {
      ...camera,
      motionPath: { ...camera.motionPath, speedMode: speed ?? undefined, keyframes: keys },
    };
  }

  it.each([
    ["at rest at the start shows nothing", "soft", 0, false, -1, null],
    ["playing from the start approaches point 2", "soft", 0, true, 0, 1],
    ["on the way to the held point", "soft", 0.2, false, 0, 1],
    ["while the middle point holds", "soft", 0.5, false, 1, 2],
    ["after leaving the held point", "soft", 0.8, false, 1, 2],
    ["at the end every point is reached", "soft", 1, false, 2, null],
    ["a legacy path counts the passed times", null, 0.6, false, 1, 2],
    ["a legacy path at its end", null, 1, false, 2, null],
  ] as const)("%s", (_what, speed, t, playing, reached, approaching) => {
    // Held 2 s of 6: the middle point is reached at 2 s and left at 4 s.
    const camera = threePoints(speed, speed ? 2 : 0);
    expect(routeProgress(camera, t, playing)).toEqual({ reached, approaching });
  });

  it.each([
    [[], "a", ["a"]],
    [["a", "c"], "b", ["a", "c", "b"]],
    [["a", "c"], "a", ["c"]],
  ])("toggling %j with %s gives %j", (ids, id, expected) => {
    expect(toggledSelection(ids, id)).toEqual(expected);
  });

  it("a point's tracking is taken at the moment the camera is there, and let go of there", () => {
    const camera = threePoints("soft", 0);
    const made = store().addPresetCharacter();
    const character = store().project.objects.find((o) => o.id === made)!;
    expect(trackingChoicePatch(camera, [character], 1, made)).toEqual({
      targetMode: "object",
      targetObjectId: made,
      targetBodyPart: "chest",
      targetFollowMode: "immediate",
      targetStabilizationEnabled: false,
      target: objectFocusPoint(character),
    });
    const tracking = {
      ...camera,
      motionPath: {
        ...camera.motionPath,
        keyframes: camera.motionPath.keyframes.map((k, i) =>
          i === 1
            ? {
                ...k,
                targetMode: "object" as const,
                targetObjectId: made,
                targetFollowMode: "smooth" as const,
                targetStabilizationEnabled: true,
                target: [9, 9, 9] as [number, number, number],
              }
            : k,
        ),
      },
    };
    const moved = {
      ...character,
      transform: { ...character.transform, position: [3, 0, -2] as [number, number, number] },
    };
    const released = trackingChoicePatch(tracking, [moved], 1, "")!;
    expect(released).toMatchObject({
      targetMode: "manual",
      targetObjectId: null,
      targetBodyPart: "center",
      targetFollowMode: "immediate",
      targetStabilizationEnabled: false,
    });
    objectFocusPoint(moved).forEach((v, i) => expect(released.target![i]).toBeCloseTo(v, 4));
    // A subject that is gone leaves the point looking where it stored.
    expect(trackingChoicePatch(tracking, [], 1, "")!.target).toEqual([9, 9, 9]);
    expect(trackingChoicePatch(tracking, [moved], 7, "")).toBeNull();
  });
});
