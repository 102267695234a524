// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  anglePresetLabel,
  angleSlots,
  angleToCameraPosition,
  DEFAULT_ANGLE_SETTINGS,
  distanceBand,
  matchAnglePreset,
  MULTI_ANGLE_QUICK_STEPS,
  normalizeAngleSettings,
  quickStepSelected,
  type AngleSettings,
} from "./angles";
import { buildMultiAnglePrompt, printCoordinate } from "./prompt";
import { findFreeSpotRight, stripRefParams } from "./newNode";
import { dragAngles, handleKeyPatch } from "./stageControls";

const at = (a: number, e = 0, extra: Partial<AngleSettings> = {}) => ({
  ...DEFAULT_ANGLE_SETTINGS,
  azimuth: a,
  elevation: e,
  ...extra,
});

describe("normalizeAngleSettings", () => {
  it.each<[string, Partial<AngleSettings>, Partial<AngleSettings>]>([
    ["nothing gives the defaults", {}, DEFAULT_ANGLE_SETTINGS],
    [
      "non-finite numbers take their defaults",
      { azimuth: NaN, elevation: Infinity, distance: NaN },
      { azimuth: 0, elevation: 0, distance: 4.8 },
    ],
    [
      "ranges are clamped",
      { azimuth: 400, elevation: -95, distance: 12 },
      { azimuth: 180, elevation: -80, distance: 10 },
    ],
    [
      "halves round upward",
      { azimuth: 44.5, elevation: -2.5, distance: 3.04 },
      { azimuth: 45, elevation: -2, distance: 3 },
    ],
    ["distance keeps one decimal", { distance: 2.06 }, { distance: 2.1 }],
    [
      "lens and view only take their one other value",
      { lens: "fisheye" as never, viewMode: "Camera" as never },
      { lens: "standard", viewMode: "orbit" },
    ],
    [
      "wide and camera are kept",
      { lens: "wide", viewMode: "camera" },
      { lens: "wide", viewMode: "camera" },
    ],
  ])("%s", (_n, input, want) => {
    expect(normalizeAngleSettings(input)).toMatchObject(want);
  });

  it("merges the patch into the current settings first", () => {
    const current = normalizeAngleSettings({ azimuth: 90, lens: "wide" });
    expect(normalizeAngleSettings(current, { elevation: 30.4 })).toEqual({
      ...current,
      elevation: 30,
    });
  });
});

describe("buildMultiAnglePrompt", () => {
  const lines = (s: AngleSettings, name?: string) => buildMultiAnglePrompt(s, name).split("\n");
  const REAR = "If the reference already shows the back, the reverse view may reveal the front.";

  it("writes five lines for the defaults, the camera at the source's place", () => {
    const l = lines(at(0));
    expect(l).toHaveLength(5);
    expect(l[0]).toBe(
      "Generate the same scene as the attached reference image from a different viewpoint.",
    );
    expect(l[2]).toBe(
      "Viewpoint change: Keep the original horizontal viewpoint: the viewer stays exactly where the reference was taken. Keep the original vertical viewing angle. The subject stays in its original world orientation; only the viewer's position changes.",
    );
    expect(l[3]).toBe(
      "Coordinate basis: +X = reference right, +Y = up, +Z = toward the original camera. Subject center = (0,0,0), original camera = (0,0,4.8), new camera = (0, 0, 4.8), looking at (0,0,0). Camera distance 4.8 units (reference 4.8), 50mm equivalent standard lens.",
    );
    expect(l[4]).toBe(
      "Hard rules: update occlusion and background perspective for the new viewpoint; do not mirror or swap left and right; do not add any camera, tripod or shooting equipment in the frame; do not add guides or text labels. Output one finished image.",
    );
  });

  it.each<[number, number, string, string, boolean]>([
    [
      45,
      0,
      "Orbit the viewpoint 45° to the right: the viewer now stands at the reference-image right side, looking toward the subject from that side. The subject itself does not move or turn.",
      "(3.394, 0, 3.394)",
      false,
    ],
    [90, 0, "Orbit the viewpoint 90° to the right:", "(4.8, 0, 0)", false],
    [
      -90,
      30,
      "Orbit the viewpoint 90° to the left: the viewer now stands at the reference-image left side,",
      "(-4.157, 2.4, 0)",
      false,
    ],
    [
      135,
      0,
      "Rear view: the viewer orbits 135° to the right of the subject, continuing past the side view into the rear hemisphere (45° short of the exact opposite side), looking back at the subject. Reveal the surfaces hidden from the reference instead of repeating its front or side view.",
      "(3.394, 0, -3.394)",
      true,
    ],
    [
      180,
      0,
      "Reverse view: the viewer moves to the exact opposite side of the subject, showing the surfaces that faced away from the reference.",
      "(0, 0, -4.8)",
      true,
    ],
    [-180, 0, "Reverse view: the viewer moves to the exact opposite side", "(0, 0, -4.8)", true],
    [0, -80, "Keep the original horizontal viewpoint", "(0, -4.727, 0.834)", false],
  ])("azimuth %d, elevation %d", (a, e, sentence, camera, rear) => {
    const l = lines(at(a, e));
    expect(l[2]).toContain(`Viewpoint change: ${sentence}`);
    expect(l[3]).toContain(`new camera = ${camera},`);
    expect(l[4].includes(REAR)).toBe(rear);
    if (rear)
      expect(l[4]).toContain(
        "text labels. When the reference shows a person from the front, a near-180° view shows the back of the head",
      );
  });

  it.each<[number, string]>([
    [0, "Keep the original vertical viewing angle."],
    [30, "The viewer moves 30° above the original height, looking down at the subject."],
    [-80, "The viewer moves 80° below the original height, looking up at the subject."],
  ])("elevation %d", (e, sentence) => {
    expect(lines(at(0, e))[2]).toContain(sentence);
  });

  it("names the 24 mm wide lens and prints the distance with one decimal", () => {
    const l = lines(at(0, 0, { lens: "wide", distance: 7 }));
    expect(l[3]).toContain(
      "Camera distance 7.0 units (reference 4.8), 24mm equivalent wide-angle lens without fisheye distortion.",
    );
    expect(l[3]).toContain("new camera = (0, 0, 7),");
  });

  it("names the reference as given", () => {
    expect(lines(at(0), "@1")[0]).toBe("Generate the same scene as @1 from a different viewpoint.");
  });
});

describe("printCoordinate", () => {
  it.each<[number, string]>([
    [-0, "0"],
    [-0.0001, "0"],
    [2.9e-16, "0"],
    [1.23456, "1.235"],
    [4.8, "4.8"],
    [2.5, "2.5"],
    [-3.39411, "-3.394"],
    [10, "10"],
  ])("%d prints as %s", (v, want) => {
    expect(printCoordinate(v)).toBe(want);
  });
});

describe("angleSlots", () => {
  it.each<[Partial<AngleSettings>, { angleH: number; angleV: number; zoom: number }]>([
    [DEFAULT_ANGLE_SETTINGS, { angleH: 0, angleV: 0, zoom: 5.2 }],
    [{ azimuth: -90 }, { angleH: 270, angleV: 0, zoom: 5.2 }],
    [{ azimuth: 180 }, { angleH: 180, angleV: 0, zoom: 5.2 }],
    [{ azimuth: -180 }, { angleH: 180, angleV: 0, zoom: 5.2 }],
    [{ elevation: -80 }, { angleH: 0, angleV: -30, zoom: 5.2 }],
    [{ elevation: 75 }, { angleH: 0, angleV: 60, zoom: 5.2 }],
    [{ distance: 2 }, { angleH: 0, angleV: 0, zoom: 8 }],
    [{ distance: 10 }, { angleH: 0, angleV: 0, zoom: 0 }],
    [{ distance: 6.3 }, { angleH: 0, angleV: 0, zoom: 3.7 }],
  ])("%o", (s, want) => {
    expect(angleSlots(s)).toEqual(want);
  });
});

describe("matchAnglePreset", () => {
  it.each<[number, number, string]>([
    [0, 0, "正面"],
    [180, 0, "背面"],
    [-180, 0, "背面"],
    [-45, 0, "左前"],
    [135, 0, "右后"],
    [0, 60, "俯拍"],
    [0, -30, "仰拍"],
    [180, 10, "自定义"],
    [30, 0, "自定义"],
  ])("azimuth %d elevation %d: %s", (a, e, label) => {
    expect(anglePresetLabel(at(a, e))).toBe(label);
  });

  it("answers the row, or null", () => {
    expect(matchAnglePreset(at(-180))?.id).toBe("back");
    expect(matchAnglePreset(at(1))).toBeNull();
  });
});

describe("quick steps", () => {
  const selected = (s: AngleSettings) =>
    MULTI_ANGLE_QUICK_STEPS.map((r) =>
      r.buttons.filter((b) => quickStepSelected(r.key, b.value, s)).map((b) => b.label),
    );

  it("has its three rows in order", () => {
    expect(MULTI_ANGLE_QUICK_STEPS.map((r) => [r.label, r.buttons.length])).toEqual([
      ["水平视角", 8],
      ["俯仰", 4],
      ["景别", 3],
    ]);
    expect(Object.isFrozen(MULTI_ANGLE_QUICK_STEPS[0].buttons)).toBe(true);
  });

  it.each<[AngleSettings, string[][]]>([
    [at(0), [["正面"], ["平视"], ["中景"]]],
    [at(-180, 60, { distance: 9 }), [["背面"], ["俯拍"], ["远景"]]],
    [at(180, -30, { distance: 2 }), [["背面"], ["仰拍"], ["特写"]]],
    [at(-90, 29, { distance: 4.9 }), [["左侧"], [], []]],
    [at(44, 0, { distance: 4.84 }), [[], ["平视"], ["中景"]]],
  ])("%o", (s, want) => {
    expect(selected(s)).toEqual(want);
  });
});

describe("distanceBand", () => {
  it.each<[number, string]>([
    [2, "特写"],
    [3.5, "特写"],
    [3.6, "中景"],
    [6.9, "中景"],
    [7, "远景"],
    [NaN, "中景"],
  ])("%d is %s", (d, band) => {
    expect(distanceBand(d)).toBe(band);
  });
});

describe("angleToCameraPosition", () => {
  it("puts the defaults at the source camera and 90° on the right", () => {
    expect(angleToCameraPosition()).toEqual({ x: 0, y: 0, z: 4.8 });
    const right = angleToCameraPosition({ azimuth: 90, distance: 2 });
    expect(right.x).toBeCloseTo(2);
    expect(right.z).toBeCloseTo(0);
    expect(angleToCameraPosition({ elevation: 90 }).y).toBeCloseTo(4.8);
  });
});

describe("findFreeSpotRight", () => {
  const node = (id: string, x: number, y: number, width?: number) => ({
    id,
    position: { x, y },
    ...(width ? { measured: { width, height: 300 } } : {}),
  });
  const SRC = node("src", 100, 50, 300);

  it.each<[string, ReturnType<typeof node>[], { x: number; y: number }]>([
    ["free room: source width + 48", [], { x: 448, y: 50 }],
    [
      "a node 250 below that overlaps moves it to that node's right edge + 48",
      [node("a", 500, 300, 250)],
      { x: 798, y: 50 },
    ],
    ["a node 280 below does not", [node("a", 500, 330, 250)], { x: 448, y: 50 }],
    ["an unmeasured node counts 202 wide", [node("a", 400, 0)], { x: 650, y: 50 }],
  ])("%s", (_n, others, want) => {
    expect(findFreeSpotRight(SRC, [SRC, ...others])).toEqual(want);
  });

  it("takes an unmeasured source as 202 wide and a missing coordinate as 0", () => {
    const src = { id: "s", position: { y: 10 } as { x: number; y: number } };
    expect(findFreeSpotRight(src, [src])).toEqual({ x: 250, y: 10 });
  });

  it("stops after 50 passes", () => {
    const wall = Array.from({ length: 60 }, (_, i) => node(`w${i}`, 448 + i * 250, 50));
    expect(findFreeSpotRight(SRC, [SRC, ...wall])).toEqual({ x: 448 + 50 * 250, y: 50 });
  });
});

describe("stripRefParams", () => {
  it("drops every reference key and keeps the rest", () => {
    const params = {
      model: "m",
      size: "1024x1024",
      n: 2,
      refImage: "a.png",
      refImages: ["a.png"],
      refVideo: "v",
      refVideos: [],
      refAudio: "x",
      refAudios: [],
      refText: "t",
      refTexts: [],
      ref_image: "b.png",
      ref_video: "v",
      ref_audio: "a",
      ref_text: "t",
      ref_image_strength: 0.5,
    };
    expect(stripRefParams(params)).toEqual({
      model: "m",
      size: "1024x1024",
      n: 2,
      ref_image_strength: 0.5,
    });
    expect(params.refImages).toEqual(["a.png"]);
    expect(stripRefParams(undefined)).toEqual({});
  });
});

describe("the camera handle", () => {
  it.each<[number, number, number, number, { azimuth: number; elevation: number }]>([
    [0, 0, 100, 0, { azimuth: 80, elevation: 0 }],
    [0, 0, 0, 50, { azimuth: 0, elevation: -30 }],
    [170, 0, 20, 0, { azimuth: -174, elevation: 0 }],
    [-170, 0, -25, 0, { azimuth: 170, elevation: 0 }],
    [0, 70, 0, -100, { azimuth: 0, elevation: 80 }],
    [10, 0, 1, 1, { azimuth: 11, elevation: -1 }],
  ])("a drag from %d/%d by %d,%d", (a, e, dx, dy, want) => {
    expect(dragAngles({ azimuth: a, elevation: e }, dx, dy)).toEqual(want);
  });

  const S = { azimuth: 178, elevation: 78, distance: 2.2 };
  it.each<[string, boolean, Partial<AngleSettings> | null]>([
    ["ArrowRight", false, { azimuth: -177 }],
    ["ArrowRight", true, { azimuth: 179 }],
    ["ArrowLeft", false, { azimuth: 173 }],
    ["ArrowUp", false, { elevation: 80 }],
    ["ArrowDown", true, { elevation: 77 }],
    ["+", false, { distance: 2 }],
    ["=", true, { distance: 2.1 }],
    ["PageUp", false, { distance: 2 }],
    ["-", false, { distance: 2.7 }],
    ["PageDown", true, { distance: 2.3 }],
    ["a", false, null],
  ])("%s (Shift %s)", (key, shift, want) => {
    expect(handleKeyPatch(key, shift, S)).toEqual(want);
  });
});
