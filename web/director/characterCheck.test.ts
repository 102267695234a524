import { readFile } from "node:fs/promises";
import { File as NodeFile } from "node:buffer";
import {
  AnimationClip,
  Bone,
  Group,
  Object3D,
  Quaternion,
  QuaternionKeyframeTrack,
  VectorKeyframeTrack,
} from "three";
import { beforeAll, describe, expect, it } from "vitest";
import {
  BIP_BONES,
  characterGlb,
  mixamoBones,
  writeDirectorModels,
  type BoneSpec,
} from "../tests/fixtures/make-director-models.mjs";
import {
  actionsForImportedCharacter,
  bodyPartWorldPosition,
  captureRestPose,
  findBodyPartNode,
  inspectCharacterFile,
  retargetClip,
} from "./characterCheck";
import { aliasScore, bodyPartOfName, CHECK_TEXTS } from "./model/boneNames";
import { MAPPABLE_BODY_PARTS } from "./model/poses";

const File = NodeFile as unknown as typeof globalThis.File;
let paths: Record<string, string>;
beforeAll(async () => {
  paths = (await writeDirectorModels()).paths;
});
const check = async (name: string) =>
  inspectCharacterFile(new File([await readFile(paths[name])], name));
const checkBytes = (bytes: Uint8Array, name = "made.glb") =>
  inspectCharacterFile(new File([bytes as BlobPart], name));

describe("the character check over the fixtures", () => {
  it.each([
    ["ready.glb", "ready", "mixamo", []],
    ["native-only.glb", "native-only", "mixamo", [CHECK_TEXTS.partsMissing, CHECK_TEXTS.ownOnly]],
    [
      "manual-mapping.glb",
      "manual-mapping",
      "mixamo",
      [CHECK_TEXTS.partsMissing, CHECK_TEXTS.noClips],
    ],
    ["static-only.glb", "static-only", "unknown", [CHECK_TEXTS.noSkin, CHECK_TEXTS.noClips]],
    ["bip-mannequin.glb", "ready", "bip", [CHECK_TEXTS.noClips]],
    ["alt.glb", "ready", "mixamo-alt", [CHECK_TEXTS.noClips]],
    ["short-clip.glb", "ready", "mixamo", [CHECK_TEXTS.noPlayable]],
  ])("%s: %s, %s, with its warnings in order", async (name, readiness, profile, warnings) => {
    const report = await check(name);
    expect(report.readiness).toBe(readiness);
    expect(report.rigProfile).toBe(profile);
    expect(report.warnings).toEqual(warnings);
  });

  it("a ready figure: its bones by their sanitised names, 15 parts, clips and size", async () => {
    const r = await check("ready.glb");
    expect(r.format).toBe("glb");
    expect(r.skinnedMeshCount).toBe(1);
    expect(r.skeletonCount).toBe(1);
    expect(r.primaryBoneCount).toBe(20);
    expect(r.boneNames[0]).toBe("mixamorigHips");
    expect(r.boneMap.head).toBe("mixamorigHead");
    expect(r.boneMap.leftUpperArm).toBe("mixamorigLeftArm");
    expect(r.mappedBodyParts).toEqual(["center", ...MAPPABLE_BODY_PARTS]);
    expect(r.missingBodyParts).toEqual([]);
    expect(r.animationNames).toEqual(["walk", "run", "idle", "agree", "sneak_pose"]);
    expect(r.playableAnimationCount).toBe(5);
    expect(r.dimensions).toEqual({ width: 0.6, height: 1.8, depth: 0.3 });
    expect(r.footOffsetY).toBe(0);
    expect(r.uprightAxis).toBe("y");
    expect(r.recommendedScale).toBe(1);
    // hips, three spine bones, shoulder, arm, forearm, hand: the longest chain
    expect(r.skeletonDepth).toBe(8);
  });

  it("an ASCII FBX of three limb nodes with a take: its bones and clip, though nothing is skinned", async () => {
    const r = await check("limbs.fbx");
    expect(r).toMatchObject({
      format: "fbx",
      readiness: "static-only",
      rigProfile: "unknown",
      skinnedMeshCount: 0,
      boneNames: [],
      boneMap: { head: "mixamorigHead", waist: "mixamorigHips" },
      animations: [{ name: "Take 001", duration: 1, trackCount: 1 }],
      playableAnimationCount: 1,
      uprightAxis: "y",
      warnings: [CHECK_TEXTS.noSkin, CHECK_TEXTS.noSize, CHECK_TEXTS.ownOnly],
    });
  });

  it("a damaged FBX is a clear error", async () => {
    await expect(check("garbage.fbx")).rejects.toThrow(/^人物模型读取失败：.+/);
  });

  it("a figure missing its left foot lists it missing", async () => {
    const r = await check("native-only.glb");
    expect(r.missingBodyParts).toEqual(["leftFoot"]);
    expect(r.mappedBodyParts).not.toContain("leftFoot");
  });

  it("a figure lying along +z stands along z, with the turn that stands it up and the warning", async () => {
    const r = await check("lying.glb");
    expect(r.uprightAxis).toBe("z");
    expect(r.orientationCorrection).toEqual([-1.570796, 0, 0]);
    expect(r.warnings).toContain("模型当前沿 Z 轴站立，导入后需要自动转正");
  });

  it.each([
    ["1.2 units high", 2 / 3, 1.5],
    ["180 units high", 100, 0.01],
  ])("a figure %s is to be scaled by %d", async (_name, scale, want) => {
    const r = await checkBytes(await characterGlb({ scale }));
    expect(r.recommendedScale).toBe(want);
  });

  it.each([
    ["garbage.glb", "not a model", "人物模型读取失败："],
    ["garbage.fbx", "not a model", "人物模型读取失败："],
    ["model.obj", "v 0 0 0", "人物模型目前仅支持 FBX / GLB 文件"],
  ])("%s fails with a clear text", async (name, text, want) => {
    await expect(inspectCharacterFile(new File([text], name))).rejects.toThrow(want);
  });
});

describe("finding a body part's bone", () => {
  it.each([
    ["Armature_LeftArm", "leftUpperArm", 2],
    ["mixamorigLeftArm", "leftUpperArm", 3],
    ["xhead", "head", 0],
    ["HEAD", "head", 3],
    ["he-ad", "head", 3],
    ["Bip001_Head_055", "head", 3],
  ])("%s scores %s as %d", (name, part, score) => {
    expect(aliasScore(name, part)).toBe(score);
  });

  it.each([
    ["mixamorigHips", "waist"],
    ["Armature_LeftArm", "leftUpperArm"],
    ["spine2", "chest"],
    ["xhead", null],
  ])("the track of %s moves %s", (name, part) => {
    expect(bodyPartOfName(name)).toBe(part);
  });

  it("a bone map's name wins over the aliases; the stage group's map resolves the world place", () => {
    const { root } = skeleton(mixamoBones(""));
    const stage = new Object3D();
    const group = new Group();
    group.name = "director-object-o1";
    group.position.set(5, 0, 0);
    group.add(root);
    stage.add(group);
    expect(findBodyPartNode(root, "head")?.name).toBe("Head");
    expect(findBodyPartNode(root, "head", { head: "Neck" })?.name).toBe("Neck");
    expect(bodyPartWorldPosition(stage, "o1", "head")).toEqual([5, 1.6, 0]);
    group.userData.directorCharacterBoneMap = { head: "Neck" };
    expect(bodyPartWorldPosition(stage, "o1", "head")).toEqual([5, 1.5, 0]);
    expect(bodyPartWorldPosition(stage, "o1", "center")).toBeNull();
    expect(bodyPartWorldPosition(stage, "o2", "head")).toBeNull();
  });
});

/** A skeleton of plain bones from [name, parent, world position], scaled. */
function skeleton(spec: BoneSpec[], scale = 1) {
  const root = new Object3D();
  root.name = "Armature";
  const world = new Map<string, number[]>();
  const bones = new Map<string, Bone>();
  for (const [name, parent, at] of spec) {
    const clean = name.replace(/:/g, "");
    const p = at.map((v) => v * scale);
    world.set(clean, p);
    const base = parent ? world.get(parent.replace(/:/g, ""))! : [0, 0, 0];
    const bone = new Bone();
    bone.name = clean;
    bone.position.set(p[0] - base[0], p[1] - base[1], p[2] - base[2]);
    (parent ? bones.get(parent.replace(/:/g, ""))! : root).add(bone);
    bones.set(clean, bone);
  }
  root.updateMatrixWorld(true);
  return { root, bones, rest: captureRestPose(root) };
}

const bipMap = () => {
  const { root } = skeleton(BIP_BONES);
  return Object.fromEntries(
    MAPPABLE_BODY_PARTS.map((part) => [part, findBodyPartNode(root, part)!.name]),
  );
};
const rounded = (values: ArrayLike<number>) => Array.from(values, (v) => Math.round(v * 1e6) / 1e6);

describe("retargeting a clip", () => {
  it("rests that are equal give the clip's rotations unchanged", async () => {
    const source = skeleton(mixamoBones());
    const target = skeleton(mixamoBones());
    const q = new Quaternion().setFromAxisAngle({ x: 1, y: 0, z: 0 } as never, 0.4);
    const clip = new AnimationClip("wave", 1, [
      new QuaternionKeyframeTrack(
        "mixamorigLeftArm.quaternion",
        [0, 1],
        [0, 0, 0, 1, q.x, q.y, q.z, q.w],
      ),
    ]);
    const out = await retargetClip(clip, target.root, source.root, target.rest, source.rest);
    expect(rounded(out.tracks[0].values)).toEqual(rounded(clip.tracks[0].values));
    expect(out).not.toBe(clip);
  });

  it("a source bone's rest turn is taken off and the target's put on", async () => {
    const source = skeleton(mixamoBones());
    const target = skeleton(mixamoBones());
    const turn = new Quaternion().setFromAxisAngle({ x: 0, y: 0, z: 1 } as never, Math.PI / 2);
    source.bones.get("mixamorigLeftArm")!.quaternion.copy(turn);
    const rest = captureRestPose(source.root);
    const clip = new AnimationClip("hold", 1, [
      new QuaternionKeyframeTrack(
        "mixamorigLeftArm.quaternion",
        [0],
        [turn.x, turn.y, turn.z, turn.w],
      ),
    ]);
    const out = await retargetClip(clip, target.root, source.root, target.rest, rest);
    expect(rounded(out.tracks[0].values)).toEqual([0, 0, 0, 1]);
  });

  it("hips that walk 3 units forward play in place, keeping the up-and-down motion", async () => {
    const source = skeleton(mixamoBones());
    const target = skeleton(mixamoBones());
    const clip = new AnimationClip("walk", 1, [
      new VectorKeyframeTrack(
        "mixamorigHips.position",
        [0, 0.5, 1],
        [0, 1, 0, 0.2, 1.05, 1.5, 0, 1, 3],
      ),
    ]);
    const out = await retargetClip(clip, target.root, source.root, target.rest, source.rest);
    expect(rounded(out.tracks[0].values)).toEqual([0, 1, 0, 0, 1.05, 0, 0, 1, 0]);
  });

  it("a Bip001 target with a complete map keeps its hips at rest height plus the scaled vertical motion of a centimetre source", async () => {
    const source = skeleton(mixamoBones(), 100);
    const target = skeleton(BIP_BONES);
    const clip = new AnimationClip("jump", 1, [
      new VectorKeyframeTrack("mixamorigHips.position", [0, 1], [0, 100, 0, 20, 110, 300]),
      new QuaternionKeyframeTrack("mixamorigLeftUpLeg.quaternion", [0], [0, 0, 0, 1]),
    ]);
    const out = await retargetClip(
      clip,
      target.root,
      source.root,
      target.rest,
      source.rest,
      bipMap(),
    );
    expect(out.tracks.map((t) => t.name)).toEqual([
      "Bip001_Pelvis_03.position",
      "Bip001_L_Thigh_057.quaternion",
    ]);
    expect(rounded(out.tracks[0].values)).toEqual([0, 1, 0, 0, 1.1, 0]);
  });

  it("an animation file's mixamorig1 clip plays on a mixamorig character in place", async () => {
    const { parseModelFile } = await import("./modelFiles");
    const read = async (name: string) =>
      parseModelFile(new File([await readFile(paths[name])], name), "glb");
    const anim = await read("animation-only.glb");
    const character = await read("ready.glb");
    const out = await retargetClip(
      anim.animations[0],
      character.scene,
      anim.scene,
      captureRestPose(character.scene),
      captureRestPose(anim.scene),
    );
    const byName = Object.fromEntries(out.tracks.map((t) => [t.name, rounded(t.values)]));
    expect(Object.keys(byName).sort()).toEqual([
      "mixamorigHips.position",
      "mixamorigLeftArm.quaternion",
    ]);
    expect(byName["mixamorigHips.position"]).toEqual([0, 1, 0, 0, 1.2, 0]);
    // the same turn, normalised
    expect(byName["mixamorigLeftArm.quaternion"]).toEqual([0, 0, 0, 1, 0.258808, 0, 0, 0.965929]);
  });

  it("a track for a bone the target lacks stays as it was", async () => {
    const target = skeleton(mixamoBones());
    const clip = new AnimationClip("tail", 1, [
      new QuaternionKeyframeTrack("Tail.quaternion", [0], [0, 0, 0, 1]),
    ]);
    const out = await retargetClip(clip, target.root, null, target.rest, null);
    expect(out.tracks[0].name).toBe("Tail.quaternion");
  });
});

describe("preview actions of a new character", () => {
  const clips = [
    { id: "c0", name: "blink", duration: 0.05, trackCount: 1 },
    ...["a", "b", "c", "d", "e"].map((n) => ({ id: n, name: n, duration: 1, trackCount: 2 })),
  ];
  it.each([
    ["ready", ["walk-cycle", "run-cycle", "jump-cycle", "wave-cycle"]],
    ["manual-mapping", ["walk-cycle", "run-cycle", "jump-cycle", "wave-cycle"]],
    ["native-only", ["a", "b", "c", "d"].map((c) => `imported-action:anim1:${c}`)],
    ["static-only", []],
  ])("%s offers %j", (readiness, want) => {
    const got = actionsForImportedCharacter({ animationAssetId: "anim1", clips, readiness });
    expect(got.map((a) => a.actionPresetId)).toEqual(want);
  });
});
