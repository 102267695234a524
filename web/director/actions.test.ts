import { readFile } from "node:fs/promises";
import { File as NodeFile } from "node:buffer";
import { AnimationClip, Bone, Object3D, QuaternionKeyframeTrack, Quaternion } from "three";
import { beforeAll, describe, expect, it } from "vitest";
import { writeDirectorModels } from "../tests/fixtures/make-director-models.mjs";
import { captureRestPose } from "./characterCheck";
import { ClipPlayer, pickImportedClip, pickNativeClip } from "./clipPlayer";
import {
  ACTION_PRESETS,
  characterMoment,
  chooseCharacterClip,
  NATIVE_ACTION_CLIP_NAMES,
  sampleActionControls,
  timelineDuration,
  walkingGait,
} from "./model/actions";
import { createDefaultProject } from "./model/project";
import type { SceneObject } from "./model/records";
import { parseModelFile } from "./modelFiles";

describe("sampling an action", () => {
  it.each([
    [
      "walk-cycle at its quarter is that keyframe",
      "walk-cycle",
      0.275,
      {},
      { "leftShoulder.pitch": 0, "leftKnee.bend": 18, "rightKnee.bend": 10 },
    ],
    ["walk-cycle at 0.1375 s is halfway", "walk-cycle", 0.1375, {}, { "leftShoulder.pitch": 12 }],
    ["jump-cycle at 0.55 s", "jump-cycle", 0.55, {}, { "body.offsetY": 0.32 }],
    ["jump-cycle at −0.45 s wraps to 0.55 s", "jump-cycle", -0.45, {}, { "body.offsetY": 0.32 }],
    [
      "wave-cycle keeps a control it does not name",
      "wave-cycle",
      0.3,
      { "leftKnee.bend": 30 },
      { "leftKnee.bend": 30 },
    ],
    [
      "crouch-cycle past its last keyframe loops",
      "crouch-cycle",
      2.2 * 3,
      {},
      { "leftElbow.bend": 10 },
    ],
  ])("%s", (_name, id, seconds, base, want) => {
    const got = sampleActionControls(id, seconds, base);
    for (const [k, v] of Object.entries(want)) expect(got[k]).toBeCloseTo(v, 9);
  });

  it("an action not in the table leaves the controls as they were, on a copy", () => {
    const base = { "leftKnee.bend": 5 };
    const got = sampleActionControls("moonwalk", 1, base);
    expect(got).toEqual(base);
    expect(got).not.toBe(base);
  });

  it("the six actions, each looping back to its first keyframe", () => {
    expect(ACTION_PRESETS.map((a) => [a.id, a.label, a.duration, a.mixamoDuration])).toEqual([
      ["walk-cycle", "正常行走", 1.1, 1.03],
      ["run-cycle", "跑步", 0.72, 0.72],
      ["crouch-cycle", "蹲下起立", 2.2, 0.6],
      ["side-step-left", "左跨步", 1.4, 1.23],
      ["jump-cycle", "原地跳跃", 1, 1.9],
      ["wave-cycle", "挥手打招呼", 1.2, 4.73],
    ]);
    for (const a of ACTION_PRESETS)
      expect(a.keyframes.at(-1)!.controls).toEqual(a.keyframes[0].controls);
  });

  it("the walking gait steps from the timeline time", () => {
    const g = walkingGait({ "body.pitch": 1, "torso.pitch": 7 }, Math.PI / 2 / 7.2);
    expect(g["leftHip.pitch"]).toBeCloseTo(28, 9);
    expect(g["rightHip.pitch"]).toBeCloseTo(-28, 9);
    expect(g["leftShoulder.pitch"]).toBeCloseTo(-0.72 * 28, 9);
    expect(g["leftKnee.bend"]).toBeCloseTo(0, 9);
    expect(g["rightKnee.bend"]).toBeCloseTo(0, 9);
    expect(g["body.pitch"]).toBe(-2);
    expect(g["body.offsetY"]).toBeCloseTo(0, 9);
    expect(g["torso.pitch"]).toBe(7);
  });
});

describe("the action of a character at a moment", () => {
  const character = (opts: {
    route?: boolean;
    rigAction?: string | null;
    routeAction?: string | null;
  }) => {
    const base = createDefaultProject().objects.find((o) => o.kind === "character")!;
    const object: SceneObject = {
      ...base,
      characterRig: {
        ...base.characterRig!,
        actionPresetId: opts.rigAction ?? null,
        controls: { "torso.pitch": 4 },
      },
    };
    if (opts.route) {
      const key = (time: number, x: number) => ({
        id: `k${time}`,
        time,
        transform: { position: [x, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
        actionPresetId: opts.routeAction ?? null,
      });
      object.motionPath = {
        keyframes: [key(0, 0), key(1, 10)],
      } as unknown as SceneObject["motionPath"];
    }
    return object;
  };

  it.each([
    ["no route, no action, stopped", {}, false, null, null, false],
    ["the rig's own action", { rigAction: "wave-cycle" }, false, null, "wave-cycle", false],
    ["a route while stopped stands", { route: true }, false, null, null, false],
    ["a route while playing walks", { route: true }, true, null, "walk-cycle", true],
    [
      "a route's own action wins over walking",
      { route: true, routeAction: "run-cycle" },
      true,
      null,
      "run-cycle",
      true,
    ],
    [
      "a preview wins over the route",
      { route: true, routeAction: "run-cycle" },
      true,
      "jump-cycle",
      "jump-cycle",
      true,
    ],
  ] as const)("%s", (_name, opts, playing, preview, importedAction, moving) => {
    const object = character(opts);
    const m = characterMoment(object, 0.5, 6, {
      playing,
      preview: preview ? { objectId: object.id, actionPresetId: preview } : null,
    });
    expect(m.importedAction).toBe(importedAction);
    expect(m.moving).toBe(moving);
    if (m.actionPresetId)
      expect(m.controls).toEqual(sampleActionControls(m.actionPresetId, 3, { "torso.pitch": 4 }));
    else if (moving) expect(m.controls).toEqual(walkingGait({ "torso.pitch": 4 }, 3));
    else expect(m.controls).toEqual({ "torso.pitch": 4 });
  });

  it("the timeline lasts as long as the active camera's path, else the first camera's, else 6 s", () => {
    const p = createDefaultProject();
    const cam = p.cameras[0];
    const long = { ...cam, id: "long", motionPath: { ...cam.motionPath, duration: 9 } };
    expect(timelineDuration({ cameras: [cam, long], activeCameraId: "long" })).toBe(9);
    expect(timelineDuration({ cameras: [long, cam], activeCameraId: "gone" })).toBe(9);
    expect(timelineDuration({ cameras: [], activeCameraId: null })).toBe(6);
  });
});

describe("choosing a clip", () => {
  const own = ["Walk", "idle", "agree"];
  it.each([
    ["walk-cycle", "glb", { kind: "native", clipName: "Walk" }],
    ["side-step-left", "glb", { kind: "native", clipName: "Walk" }],
    ["jump-cycle", "glb", { kind: "native", clipName: "idle" }],
    ["run-cycle", "glb", null],
    ["walk-cycle", "fbx", null],
    [
      "imported-action:anim%3A1:clip2",
      "fbx",
      { kind: "imported", animationAssetId: "anim:1", clipId: "clip2" },
    ],
    [null, "glb", null],
  ] as const)("%s on a %s character", (action, format, want) => {
    expect(chooseCharacterClip(action, format, own)).toEqual(want);
  });

  it("native names as given", () => {
    expect(NATIVE_ACTION_CLIP_NAMES).toEqual({
      "walk-cycle": "walk",
      "run-cycle": "run",
      "crouch-cycle": "sneak_pose",
      "jump-cycle": "idle",
      "side-step-left": "walk",
      "wave-cycle": "agree",
    });
  });

  it("an imported action's clip by its recorded name, else the first; a native clip is a copy", () => {
    const a = new AnimationClip("a", 1, []);
    const b = new AnimationClip("Walk", 1, []);
    expect(pickImportedClip([a, b], "Walk")).toBe(b);
    expect(pickImportedClip([a, b], "gone")).toBe(a);
    const copy = pickNativeClip([a, b], "walk");
    expect(copy?.name).toBe("Walk");
    expect(copy).not.toBe(b);
  });
});

describe("the clip player", () => {
  const File = NodeFile as unknown as typeof globalThis.File;
  let ready: File;
  beforeAll(async () => {
    const { paths } = await writeDirectorModels();
    ready = new File([await readFile(paths["ready.glb"])], "ready.glb");
  });

  /** A bone that turns from rest to 90° about x over 2 s. */
  function rig() {
    const root = new Object3D();
    const bone = new Bone();
    bone.name = "Arm";
    root.add(bone);
    const end = new Quaternion().setFromAxisAngle({ x: 1, y: 0, z: 0 } as never, Math.PI / 2);
    const clip = new AnimationClip("turn", 2, [
      new QuaternionKeyframeTrack(
        "Arm.quaternion",
        [0, 2],
        [0, 0, 0, 1, end.x, end.y, end.z, end.w],
      ),
    ]);
    return { root, bone, clip, rest: captureRestPose(root) };
  }
  const angle = (q: Quaternion) => 2 * Math.acos(Math.min(1, Math.abs(q.w)));

  it("a 2 s clip at timeline time 5 s shows its 1 s pose; scrubbing back gives identical bones", async () => {
    const { root, bone, clip, rest } = rig();
    const player = await ClipPlayer.create(root, rest);
    player.setClip(clip);
    player.show(5);
    expect(angle(bone.quaternion)).toBeCloseTo(Math.PI / 4, 6);
    const at5 = bone.quaternion.toArray();
    player.show(0.4);
    player.show(5);
    expect(bone.quaternion.toArray()).toEqual(at5);
    player.show(1);
    expect(bone.quaternion.toArray()).toEqual(at5);
    player.dispose();
    expect(bone.quaternion.toArray()).toEqual([0, 0, 0, 1]);
  });

  it("a clip of no length shows nothing new; a new clip starts from the rest pose", async () => {
    const { root, bone, clip, rest } = rig();
    const player = await ClipPlayer.create(root, rest);
    player.setClip(new AnimationClip("empty", 0, []));
    player.show(3);
    expect(bone.quaternion.toArray()).toEqual([0, 0, 0, 1]);
    player.setClip(clip);
    player.show(2.5);
    expect(angle(bone.quaternion)).toBeCloseTo(Math.PI / 8, 6);
    player.setClip(null);
    expect(bone.quaternion.toArray()).toEqual([0, 0, 0, 1]);
  });

  it("plays an ASCII FBX's take at the timeline's time", async () => {
    const { paths } = await writeDirectorModels();
    const fbx = new File([await readFile(paths["limbs.fbx"])], "limbs.fbx");
    const { scene, animations } = await parseModelFile(fbx, "fbx");
    const spine = scene.getObjectByName("mixamorigSpine")!;
    const player = await ClipPlayer.create(scene, captureRestPose(scene));
    player.setClip(pickImportedClip(animations, "Take 001"));
    player.show(2.5);
    expect(angle(spine.quaternion)).toBeCloseTo(Math.PI / 8, 4);
    player.dispose();
  });

  it("plays a fixture's own walk clip on its skeleton", async () => {
    const { scene, animations } = await parseModelFile(ready, "glb");
    const rest = captureRestPose(scene);
    const leg = scene.getObjectByName("mixamorigLeftUpLeg")!;
    const player = await ClipPlayer.create(scene, rest);
    player.setClip(pickNativeClip(animations, NATIVE_ACTION_CLIP_NAMES["walk-cycle"]));
    player.show(0.5);
    expect(angle(leg.quaternion)).toBeGreaterThan(0.1);
    player.dispose();
    expect(leg.quaternion.toArray()).toEqual(rest.get(leg)!.quaternion.toArray());
  });
});
