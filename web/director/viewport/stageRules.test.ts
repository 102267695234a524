import { Box3, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { BODY_TYPES, posePreset } from "../model/poses";
import { aspectFrameRect } from "./aspectFrame";
import { cameraBodyQuaternion } from "./cameraBody";
import { groundRepeat, groundSeed, groundTint, seededRandom } from "./ground";
import {
  automaticStartProfile,
  benchmarkStatistics,
  browserName,
  frameStats,
  Governor,
  readBenchmarkMode,
  resolvePerformanceProfile,
} from "./performance";
import { buildProceduralFigure } from "./proceduralFigure";

const boxOf = (figure: ReturnType<typeof buildProceduralFigure>) => {
  figure.root.updateMatrixWorld(true);
  return new Box3().setFromObject(figure.root);
};

describe("the procedural mannequin", () => {
  it.each(BODY_TYPES.map((b) => [b.bodyType, b.mannequinHeight, b.mannequinScale] as const))(
    "%s stands on the floor, as tall as its mannequin, and sinks by its offset",
    (bodyType, height, scale) => {
      const figure = buildProceduralFigure(bodyType);
      expect(figure.root.name).toBe(`procedural-${bodyType}`);
      const box = boxOf(figure);
      expect(Math.abs(box.min.y)).toBeLessThan(0.01);
      expect(box.max.y).toBeCloseTo(height - 0.18, 2);
      expect(figure.labelHeight({})).toBeCloseTo(height, 4);

      const fit = figure.root.getObjectByName("procedural-fit")!;
      const standing = fit.position.y;
      const crouch = posePreset("crouch")!.controls;
      figure.pose(crouch);
      expect(standing - fit.position.y).toBeCloseTo(0.43 * scale, 6);
      expect(figure.labelHeight(crouch)).toBeCloseTo(height - 0.43 * scale, 4);
    },
  );

  it("names the parts that body-part lookup finds and clamps joints to the body type's limit", () => {
    const figure = buildProceduralFigure("child", "#ff0000");
    for (const name of [
      "humanoid-head",
      "humanoid-left-hand",
      "humanoid-right-foot",
      "humanoid-chest",
    ])
      expect(figure.root.getObjectByName(name), name).toBeTruthy();
    figure.pose({ "leftShoulder.pitch": 120 });
    const shoulder = figure.root.getObjectByName("humanoid-left-shoulder")!;
    expect(shoulder.rotation.x).toBeCloseTo((72 * Math.PI) / 180, 6);
    // an unknown body type draws the standard mannequin
    expect(buildProceduralFigure("giant").root.name).toBe("procedural-mannequin");
  });
});

describe("the aspect frame", () => {
  it.each([
    ["16:9", 1000, 600, { width: 920, height: 517.5, left: 40, top: 41.25 }],
    ["9:16", 1000, 600, { width: 292.5, height: 520, left: 353.75, top: 40 }],
    ["1:1", 80, 80, { width: 0, height: 0, left: 40, top: 40 }],
  ] as const)("%s in %d × %d", (ratio, w, h, expected) => {
    const rect = aspectFrameRect(ratio, w, h)!;
    for (const [k, v] of Object.entries(expected))
      expect(rect[k as keyof typeof rect]).toBeCloseTo(v, 6);
  });

  it("has no frame for auto and keeps the insets and bottom padding out", () => {
    expect(aspectFrameRect("auto", 1000, 600)).toBeNull();
    const rect = aspectFrameRect("16:9", 1000, 600, 120, {
      left: 196,
      right: 276,
      top: 0,
      bottom: 0,
    })!;
    expect(rect.left).toBeGreaterThanOrEqual(236);
    expect(rect.left + rect.width).toBeLessThanOrEqual(1000 - 40 - 276 + 1e-9);
    expect(rect.top + rect.height).toBeLessThanOrEqual(600 - 120 + 1e-9);
  });
});

describe("the ground", () => {
  it("seeds each preset with 32-bit FNV-1a and draws the same sequence everywhere", () => {
    expect(groundSeed("grass")).toBe(2993663101);
    expect(groundSeed("studio")).toBe(3210726659);
    const random = seededRandom(groundSeed("grass"));
    const first = [random(), random(), random(), random()];
    expect(first).toEqual([
      0.31491926591843367, 0.48816967965103686, 0.02297465060837567, 0.8222737591713667,
    ]);
  });

  it.each([
    ["studio", 1, 25],
    ["studio", 0.1, 100],
    ["grass", 1, 200 / 3],
    ["grass", Number.NaN, 200 / 3],
    ["wood", 20, 200 / 40],
    ["unknown", 1, 25],
  ])("%s at texture scale %d repeats %d times", (preset, scale, repeat) => {
    expect(groundRepeat(preset, 200, scale)).toBeCloseTo(repeat, 9);
  });

  it.each([
    ["#303640", 1, "#ffffff"],
    ["#303640", 0, "#000000"],
    ["#ff0000", 0.5, "#bc0000"],
  ])("tint %s × %d is %s", (colour, brightness, expected) => {
    expect(`#${groundTint(colour, brightness).getHexString()}`).toBe(expected);
  });
});

describe("camera bodies", () => {
  it.each([
    ["straight down", [0, 5, 0], [0, 0, 0]],
    ["straight up", [0, 0, 0], [0, 5, 0]],
    ["level", [0, 1, 5], [0, 1, 0]],
  ] as const)("looking %s point +z at the target", (_, position, target) => {
    const q = cameraBodyQuaternion([...position], [...target]);
    expect([q.x, q.y, q.z, q.w].every(Number.isFinite)).toBe(true);
    const z = new Vector3(0, 0, 1).applyQuaternion(q);
    const want = new Vector3(...target).sub(new Vector3(...position)).normalize();
    expect(z.distanceTo(want)).toBeLessThan(1e-6);
  });
});

describe("frame statistics", () => {
  it.each([
    ["none", [], { averageFps: 0, p95FrameMs: 0, longFrameRatio: 0, estimatedRefreshFps: 60 }],
    [
      "steady 50 fps",
      Array(50).fill(20),
      { averageFps: 50, p95FrameMs: 20, longFrameRatio: 0, estimatedRefreshFps: 50 },
    ],
    [
      "one long of ten, a 200 Hz fast end capped at 60",
      [5, 10, 10, 10, 10, 10, 10, 10, 10, 40, 2000, Number.NaN, 0],
      { averageFps: 1000 / 12.5, p95FrameMs: 40, longFrameRatio: 0.1, estimatedRefreshFps: 60 },
    ],
  ])("%s", (_, times, expected) => {
    const s = frameStats(times);
    for (const [k, v] of Object.entries(expected)) expect(s[k as keyof typeof s]).toBeCloseTo(v, 6);
  });
});

/** Feeds windows of frame times on a canvas clock; returns the switches seen. */
function feed(g: Governor, windows: number[][], options = {}, clock = { now: 0, rate: 1 }) {
  const seen: string[] = [];
  for (const w of windows)
    for (const t of w) {
      clock.now += t * clock.rate;
      const before = g.profile;
      g.frame(t, clock.now, options);
      if (g.profile !== before) seen.push(g.profile);
    }
  return seen;
}
// Windows of exactly 3000 ms of frame time, from durations that add up exactly.
const frames = (...runs: [number, number][]) => runs.flatMap(([n, ms]) => Array(n).fill(ms));
const WARM = frames([12, 250]);
const BAD = frames([120, 25]); // 40 fps
const FAST = frames([200, 15]); // 67 fps
const P95_31 = frames([169, 15], [15, 31]); // 61 fps, p95 31 ms
const GOOD_58 = frames([130, 16], [42, 20], [2, 40]); // 58 fps, p95 20 ms, 1 % long
const AT_55 = frames([75, 16], [90, 20]); // 55 fps, fast end at 60 Hz

describe("the governor", () => {
  it.each([
    ["two bad windows step down", "balanced", [BAD, BAD], ["fluid"]],
    ["one bad window then a good one stay", "balanced", [BAD, FAST, BAD, FAST], []],
    ["two windows with p95 31 ms step down at 60 fps", "balanced", [P95_31, P95_31], ["fluid"]],
    ["two good windows at 58 fps are not enough", "fluid", [GOOD_58, GOOD_58], []],
    ["three good windows at 58 fps step up", "fluid", [GOOD_58, GOOD_58, GOOD_58], ["balanced"]],
    ["55 fps never steps up on a 60 Hz display", "fluid", Array(5).fill(AT_55), []],
    [
      "alternating windows never switch",
      "fluid",
      Array(8)
        .fill(0)
        .map((_, i) => (i % 2 ? BAD : GOOD_58)),
      [],
    ],
  ] as const)("%s", (_, initial, windows, switches) => {
    expect(feed(new Governor(initial), [WARM, ...windows])).toEqual(switches);
  });

  it("waits 9 s of canvas time between switches and warms up again after each", () => {
    const changes: string[] = [];
    const g = new Governor("balanced", (p) => changes.push(p));
    const clock = { now: 0, rate: 0.5 };
    expect(feed(g, [WARM, BAD, BAD], {}, clock)).toEqual(["fluid"]);
    const switched = clock.now;
    // three good windows after the warm-up, but under 9 s of canvas time: no switch yet
    expect(feed(g, [WARM, GOOD_58, GOOD_58, GOOD_58], {}, clock)).toEqual([]);
    expect(clock.now - switched).toBeLessThan(9000);
    // the votes were kept: the next good window, past the 9 s, switches
    clock.rate = 1;
    expect(feed(g, [GOOD_58, GOOD_58], {}, clock)).toEqual(["balanced"]);
    expect(changes).toEqual(["fluid", "balanced"]);
  });

  it.each([
    ["hidden", { hidden: true }],
    ["inactive", { active: false }],
  ])("ignores frames while %s", (_, options) => {
    expect(feed(new Governor("balanced"), [WARM, BAD, BAD, BAD], options)).toEqual([]);
  });

  it("throws a window away on a frame over 250 ms", () => {
    const half = frames([60, 25]);
    // every bad window is broken by a stall before it fills
    const broken = [WARM, ...Array(4).fill([...half, 251])];
    expect(feed(new Governor("balanced"), broken)).toEqual([]);
    expect(feed(new Governor("balanced"), [WARM, [...half, 250, ...half], BAD])).toEqual(["fluid"]);
  });
});

describe("profiles and the benchmark", () => {
  it.each([
    [8, 16, "fluid"],
    [12, null, "balanced"],
    [16, 4, "fluid"],
    [16, 8, "balanced"],
    [0, null, "fluid"],
  ] as const)("%d cores and %s GB start in %s", (cores, memory, profile) => {
    expect(automaticStartProfile({ hardwareConcurrency: cores, deviceMemory: memory })).toBe(
      profile,
    );
  });

  it("reads a stored setting and clamps the pixel ratio ranges", () => {
    const facts = { devicePixelRatio: 3, hardwareConcurrency: 12, deviceMemory: null };
    expect(resolvePerformanceProfile("quality", facts)).toMatchObject({
      mainDpr: 2,
      monitorDpr: 1.5,
      gizmoDpr: 2,
    });
    expect(resolvePerformanceProfile("balanced", facts).id).toBe("balanced");
    expect(resolvePerformanceProfile("auto", { ...facts, hardwareConcurrency: 4 }).id).toBe(
      "fluid",
    );
  });

  it.each([
    ["none", [], { frameCount: 0, averageFps: 0, onePercentLowFps: 0, p99FrameMs: 0 }],
    [
      "a hundred frames, one long",
      [...Array(99).fill(16), 50, -1, Number.NaN],
      {
        frameCount: 100,
        averageFps: 61.2,
        averageFrameMs: 16.34,
        longFrameRatio: 0.01,
        p50FrameMs: 16,
        p95FrameMs: 16,
        p99FrameMs: 16,
        onePercentLowFps: 62.5,
      },
    ],
    [
      "ten frames",
      [10, 20, 30, 40, 50, 60, 70, 80, 90, 100],
      {
        frameCount: 10,
        averageFps: 18.2,
        averageFrameMs: 55,
        longFrameRatio: 0.7,
        p50FrameMs: 50,
        p95FrameMs: 100,
        p99FrameMs: 100,
        onePercentLowFps: 10,
      },
    ],
  ])("statistics of %s", (_, intervals, expected) => {
    expect(benchmarkStatistics(intervals)).toMatchObject(expected);
  });

  it.each([
    ["Mozilla/5.0 AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.1", "Edge 120"],
    ["Mozilla/5.0 Chrome/119.0 Safari/537.36 OPR/105.0", "Opera 105"],
    ["Mozilla/5.0 (X11; Linux) AppleWebKit/537.36 Chrome/131.0.0.0 Safari/537.36", "Chrome 131"],
    ["Mozilla/5.0 Gecko/20100101 Firefox/128.0", "Firefox 128"],
    ["Mozilla/5.0 (X11) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15", "Safari 17"],
    ["curl/8", "未知浏览器"],
  ])("%s is %s", (ua, name) => expect(browserName(ua)).toBe(name));

  it.each([
    ["?benchmark=light", "light"],
    ["?benchmark=heavy&x=1", "heavy"],
    ["?benchmark=Light", null],
    ["?benchmark=balanced", null],
    ["", null],
  ])("%s reads %s", (search, mode) => expect(readBenchmarkMode(search)).toBe(mode));
});
