// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  ACTION_PRESETS,
  characterMoment,
  chooseCharacterClip,
  findActionPreset,
  sampleActionControls,
  timelineDuration,
  walkingGait,
} from "./actions";
import { createDefaultProject } from "./project";
import { makeImportedActionId, type ObjectMotionKeyframe, type SceneObject } from "./records";

const walk = ACTION_PRESETS.find((a) => a.id === "walk-cycle")!;
const firstControl = Object.keys(walk.keyframes[0].controls)[0];
const at = (t: number) => walk.keyframes.find((k) => k.t === t)!.controls[firstControl];

describe("findActionPreset", () => {
  it.each([
    ["walk-cycle", "walk-cycle"],
    ["nope", undefined],
    [null, undefined],
  ])("%s", (id, want) => {
    expect(findActionPreset(id)?.id).toBe(want);
  });
});

describe("sampleActionControls", () => {
  it.each([
    ["the start", 0, at(0)],
    ["a keyframe's moment", walk.duration * 0.5, at(0.5)],
    ["halfway between two", walk.duration * 0.125, (at(0) + at(0.25)) / 2],
    ["a later cycle", walk.duration * 2.5, at(0.5)],
    ["before the start counts from the end", -walk.duration * 0.5, at(0.5)],
  ])("%s", (_, seconds, want) => {
    expect(sampleActionControls("walk-cycle", seconds)[firstControl]).toBeCloseTo(want, 6);
  });
  it.each([
    ["an unknown action", "nope", 1],
    ["a time that is not a number", "walk-cycle", NaN],
  ])("%s keeps the base controls", (_, id, seconds) => {
    const base = { k: 3 };
    const out = sampleActionControls(id, seconds, base);
    expect(out).toEqual(base);
    expect(out).not.toBe(base);
  });
});

describe("walkingGait", () => {
  it("swings the limbs in opposition and keeps other controls", () => {
    const g = walkingGait({ k: 1 }, 0.2);
    expect(g.k).toBe(1);
    expect(g["leftHip.pitch"]).toBeCloseTo(-g["rightHip.pitch"], 9);
    expect(g["leftShoulder.pitch"]).toBeCloseTo(-0.72 * g["leftHip.pitch"], 9);
    expect(g["body.pitch"]).toBe(-3);
  });
});

describe("timelineDuration", () => {
  const p = createDefaultProject();
  const timed = (d: number) => ({
    ...p.cameras[0],
    motionPath: { ...p.cameras[0].motionPath!, duration: d },
  });
  it.each([
    ["the active camera's", { cameras: [timed(12)], activeCameraId: "cam_1" }, 12],
    ["the first when none is active", { cameras: [timed(9)], activeCameraId: null }, 9],
    ["six without cameras", { cameras: [], activeCameraId: null }, 6],
  ])("%s", (_, project, want) => {
    expect(timelineDuration(project)).toBe(want);
  });
});

describe("characterMoment", () => {
  const character = (over: Partial<SceneObject> = {}): SceneObject => ({
    ...createDefaultProject().objects[0],
    ...over,
  });
  const key = (time: number, x: number): ObjectMotionKeyframe => ({
    id: `k${time}`,
    time,
    transform: { position: [x, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
    actionPresetId: null,
    facingMode: "path",
    pointBehavior: "pass",
    holdSeconds: 0,
    holdAction: "current",
    holdActionPresetId: null,
  });
  const walker = character({
    motionPath: { interpolation: "linear", keyframes: [key(0, 0), key(1, 6)] },
  });
  it.each([
    ["standing, no action", character(), true, null, false, null],
    ["walking its route while playing", walker, true, null, true, "walk-cycle"],
    ["its route while stopped", walker, false, null, false, null],
    [
      "a preview over the route",
      walker,
      true,
      { objectId: "char_default_a", actionPresetId: "wave-cycle" },
      true,
      "wave-cycle",
    ],
    [
      "another's preview",
      character(),
      true,
      { objectId: "x", actionPresetId: "wave-cycle" },
      false,
      null,
    ],
  ])("%s", (_, o, playing, preview, moving, imported) => {
    const m = characterMoment(o, 0.5, 6, { playing, preview });
    expect(m.moving).toBe(moving);
    expect(m.importedAction).toBe(imported);
  });
  it("a preview plays from the timeline's time", () => {
    const m = characterMoment(character(), 0.5, 6, {
      playing: false,
      preview: { objectId: "char_default_a", actionPresetId: "walk-cycle" },
    });
    expect(m).toMatchObject({ actionPresetId: "walk-cycle", actionSeconds: 3 });
  });
});

describe("chooseCharacterClip", () => {
  const imported = makeImportedActionId("a", "c");
  it.each([
    ["no action", null, "glb", ["Walk"], null],
    [
      "an imported action",
      imported,
      "fbx",
      [],
      { kind: "imported", animationAssetId: "a", clipId: "c" },
    ],
    [
      "a GLB's own clip, in any case",
      "walk-cycle",
      "glb",
      ["Idle", "WALK"],
      { kind: "native", clipName: "WALK" },
    ],
    ["a GLB without that clip", "walk-cycle", "glb", ["Idle"], null],
    ["an FBX's own clips are not reached by presets", "walk-cycle", "fbx", ["walk"], null],
    ["an action with no clip name", "nope", "glb", ["walk"], null],
  ])("%s", (_, action, format, clips, want) => {
    expect(chooseCharacterClip(action, format, clips)).toEqual(want);
  });
});
