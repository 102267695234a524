import { readFile } from "node:fs/promises";
import { File as NodeFile } from "node:buffer";
import { beforeAll, describe, expect, it } from "vitest";
import { writeDirectorModels } from "../tests/fixtures/make-director-models.mjs";
import {
  ANIMATION_CHECK_TEXTS as T,
  animationReport,
  inspectAnimationFile,
} from "./animationCheck";

const File = NodeFile as unknown as typeof globalThis.File;
let paths: Record<string, string>;
beforeAll(async () => {
  paths = (await writeDirectorModels()).paths;
});
const check = async (name: string) =>
  inspectAnimationFile(new File([await readFile(paths[name])], name));

describe("animation files over the model fixtures", () => {
  it.each([
    ["ready.glb", "mixamo", 5, true, []],
    ["animation-only.glb", "mixamorig1", 1, true, []],
    ["short-clip.glb", "mixamo", 1, false, [T.onlyBindFrames]],
    ["manual-mapping.glb", "unknown", 0, false, [T.noClips, T.unknownProfile]],
    ["limbs.fbx", "mixamo", 1, true, []],
  ])("%s: %s, %i clips, motion %s", async (name, profile, count, motion, warnings) => {
    const r = await check(name);
    expect([r.rigProfile, r.clipCount, r.hasValidMotion, r.warnings]).toEqual([
      profile,
      count,
      motion,
      warnings,
    ]);
  });

  it("mixed conventions name the first and warn; an unnamed clip gets a placeholder", async () => {
    const { PropertyBinding } = await import("three");
    const tracks = ["Bip001_Pelvis.quaternion", "mixamorig1:Hips.position"].map((name) => ({
      name,
    }));
    const r = animationReport("glb", [{ name: " ", duration: 1, tracks: tracks as never }], (n) =>
      PropertyBinding.parseTrackName(n),
    );
    expect(r.rigProfile).toBe("mixamorig1");
    expect(r.clips[0].name).toBe("动作 1");
    expect(r.warnings).toEqual([T.mixedConventions, T.unnamedClip]);
  });

  it.each([
    ["walk.bvh", T.onlyFbxGlb],
    ["garbage.fbx", /^角色动画读取失败：/],
  ])("%s is refused", async (name, message) => {
    const bytes = paths[name] ? await readFile(paths[name]) : new Uint8Array([1]);
    await expect(inspectAnimationFile(new File([bytes], name))).rejects.toThrow(message);
  });

  it("names a generic humanoid by five of its seven groups, and counts odd clips", () => {
    const track = (name: string) => ({ name: `${name}.quaternion` });
    const generic = ["Hips", "Spine", "Head", "LeftArm", "RightArm"].map(track);
    const r = animationReport("fbx", [
      { name: "a", duration: 1, tracks: generic as never },
      { name: "b", duration: NaN, tracks: [] },
    ]);
    expect(r.rigProfile).toBe("generic");
    expect(r.clips[1]).toEqual({ name: "b", duration: 0, trackCount: 0 });
    expect(r.warnings).toEqual([T.emptyClip, T.badDuration]);
  });
});
