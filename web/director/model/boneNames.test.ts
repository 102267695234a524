// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  aliasScore,
  bodyPartOfName,
  canonicalBoneName,
  CHECK_TEXTS,
  checkWarnings,
  detectRigProfile,
  detectUprightAxis,
  isPlayableClip,
  normalizeBoneName,
  rateReadiness,
  recommendedScale,
  round,
} from "./boneNames";
import { MAPPABLE_BODY_PARTS } from "./poses";

const half = Math.PI / 2;
const all = MAPPABLE_BODY_PARTS.length;

describe("normalizeBoneName", () => {
  it.each([
    ["mixamorig:Head", "mixamorighead"],
    ["Bip001 L Forearm_022", "bip001lforearm022"],
    ["头", ""],
  ])("%s is %s", (name, want) => {
    expect(normalizeBoneName(name)).toBe(want);
  });
});

describe("aliasScore", () => {
  it.each([
    ["an alias", "mixamorig:Head", "head", 3],
    ["ending in a long alias", "Armature_mixamorig:Head", "head", 2],
    ["another part", "mixamorig:Head", "chest", 0],
    ["no letters at all", "--", "head", 0],
    ["an unknown part", "Head", "tail", 0],
  ])("%s: %s", (_, name, part, want) => {
    expect(aliasScore(name, part)).toBe(want);
  });
});

describe("bodyPartOfName", () => {
  it.each([
    ["mixamorig:Head", "head"],
    ["mixamorig:LeftHand", "leftHand"],
    ["Bip001 R Calf_062", "rightCalf"],
    ["Camera", null],
  ])("%s is %s", (name, want) => {
    expect(bodyPartOfName(name)).toBe(want);
  });
});

describe("canonicalBoneName", () => {
  it.each([
    ["mixamorig:Hips", "mixamorigHips"],
    ["mixamorig1:Hips", "mixamorigHips"],
    ["Mixamorig1Spine", "mixamorigSpine"],
    ["Bip001", "Bip001"],
  ])("%s is %s", (name, want) => {
    expect(canonicalBoneName(name)).toBe(want);
  });
});

describe("detectRigProfile", () => {
  it.each([
    [["mixamorig1:Hips"], 0, "mixamo-alt"],
    [["mixamorig:Hips"], 0, "mixamo"],
    [["Bip01 Pelvis"], 0, "bip"],
    [["CC_Base_Hip"], 0, "cc-base"],
    [["hips"], 9, "generic-humanoid"],
    [["hips"], 8, "unknown"],
  ])("%o with %s parts is %s", (names, mapped, want) => {
    expect(detectRigProfile(names, mapped)).toBe(want);
  });
});

describe("rateReadiness", () => {
  it.each([
    [0, all, 1, "static-only"],
    [1, all, 0, "ready"],
    [1, 3, 1, "native-only"],
    [1, 3, 0, "manual-mapping"],
  ])("skinned %s, mapped %s, playable %s: %s", (skinned, mapped, playable, want) => {
    expect(rateReadiness(skinned, mapped, playable)).toBe(want);
  });
});

describe("isPlayableClip", () => {
  it.each([
    [1, 3, true],
    [0.05, 3, false],
    [1, 0, false],
  ])("%s s with %s tracks: %s", (duration, tracks, want) => {
    expect(isPlayableClip(duration, tracks)).toBe(want);
  });
});

describe("detectUprightAxis", () => {
  it.each([
    ["head above the waist", [0, 1, 0], [1, 1, 1], "y", [0, 0, 0]],
    ["head below: turned over", [0, -1, 0], [1, 1, 1], "y", [0, 0, Math.PI]],
    ["head along +x", [2, 0.1, 0], [1, 1, 1], "x", [0, 0, half]],
    ["head along -z", [0, 0, -2], [1, 1, 1], "z", [half, 0, 0]],
    ["no skeleton: the longest side", null, [1, 1, 3], "z", [-half, 0, 0]],
    ["no skeleton, no size", null, [0, 0, 0], "unknown", [0, 0, 0]],
    ["a skeleton without length: the longest side", [0, 0, 0], [4, 1, 1], "x", [0, 0, half]],
  ])("%s", (_, waistToHead, dimensions, axis, correction) => {
    expect(detectUprightAxis(waistToHead as never, dimensions as never)).toEqual({
      axis,
      correction,
    });
  });
});

describe("checkWarnings", () => {
  const sound = {
    skinned: 1,
    emptyBox: false,
    mapped: all,
    axis: "y" as const,
    clips: 1,
    playable: 1,
  };
  it.each([
    ["a sound model", {}, []],
    ["no skin", { skinned: 0 }, [CHECK_TEXTS.noSkin]],
    ["no size", { emptyBox: true }, [CHECK_TEXTS.noSize]],
    ["parts missing with clips", { mapped: 2 }, [CHECK_TEXTS.partsMissing, CHECK_TEXTS.ownOnly]],
    ["lying along x", { axis: "x" }, [CHECK_TEXTS.lying("x")]],
    ["no clips", { clips: 0, playable: 0 }, [CHECK_TEXTS.noClips]],
    ["clips without length", { playable: 0 }, [CHECK_TEXTS.noPlayable]],
  ])("%s", (_, over, want) => {
    expect(checkWarnings({ ...sound, ...(over as Partial<typeof sound>) })).toEqual(want);
  });
  it("the lying text names the axis in capitals", () => {
    expect(CHECK_TEXTS.lying("z")).toContain("Z 轴");
  });
});

describe("round", () => {
  it.each([
    [1.23456, 2, 1.23],
    [-0.0001, 2, 0],
    [2.5, 0, 3],
  ])("%s to %s digits is %s", (value, digits, want) => {
    expect(Object.is(round(value, digits), want)).toBe(true);
  });
});

describe("recommendedScale", () => {
  it.each([
    [1.8, 1],
    [180, 0.01],
    [0, 1],
    [-2, 1],
  ])("a height of %s scales by %s", (height, want) => {
    expect(recommendedScale(height)).toBe(want);
  });
});
