import type { Object3D } from "three";
import { beforeEach, describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../../tests/support/storageModes";
import { bodyTypeDefinition } from "../model/poses";
import { createDefaultProject } from "../model/project";
import { cameraViewAt } from "../model/tracking";
import { useDirectorStore } from "../store";
import { HIDE_FROM_CAPTURE, StageContent } from "./stage";

freshStorageEachTest();
const store = () => useDirectorStore.getState();

beforeEach(() => {
  store().replaceProject(createDefaultProject());
  store().setMotionStudioOpen(false);
});

/** Every node below `root` that no capture may show: those flagged or under a flagged node. */
const hiddenInCapture = (node: Object3D): boolean =>
  !!node.userData[HIDE_FROM_CAPTURE] || (!!node.parent && hiddenInCapture(node.parent));

async function stageOf(mode?: ConstructorParameters<typeof StageContent>[0]) {
  const stage = new StageContent(mode);
  stage.sync(store());
  await stage.ready();
  stage.sync(store());
  return stage;
}

describe("the stage's scene graph", () => {
  it("names each object's group and carries what trackers and the pilot read", async () => {
    const hero = store().addPresetCharacter("child");
    const box = store().addGeometryPrimitive("sphere");
    const stage = await stageOf();
    const group = stage.root.getObjectByName(`director-object-${hero}`)!;
    expect(group.userData).toMatchObject({
      directorObjectId: hero,
      directorCharacterBoneMap: null,
    });
    // the default mannequin has no file here: it falls back to the procedural figure
    expect(
      stage.root
        .getObjectByName("director-object-char_default_a")!
        .getObjectByName("procedural-mannequin"),
    ).toBeTruthy();
    expect(group.getObjectByName("procedural-child")).toBeTruthy();
    const h = bodyTypeDefinition("child").mannequinHeight;
    expect(group.userData.directorFocusOffset[1]).toBeCloseTo(Math.max(0.8, h * 0.58), 4);
    const prop = stage.root.getObjectByName(`director-object-${box}`)!;
    expect(prop.getObjectByName("geometry-sphere")!.position.y).toBeCloseTo(0.55);
    expect(prop.userData.directorFocusOffset).toEqual([0, 0.75, 0]);
    expect(stage.root.getObjectByName("director-ground")).toBeTruthy();
  });

  it("flags every editing aid so captures leave it out, and draws none in clean-camera mode", async () => {
    store().updateScene({ showLabels: true });
    const hero = store().addPresetCharacter();
    store().addObjectMotionKeyframe(hero, 0);
    store().updateObjectMotionKeyframe(
      hero,
      useDirectorStore.getState().project.objects.find((o) => o.id === hero)!.motionPath!
        .keyframes[0].id,
      { transform: { position: [2, 0, 0] } },
    );
    store().addCharacterRoutePoint(hero);
    store().selectObject("cam_object_1");
    store().addCameraMotionKeyframe("cam_1");
    store().addCameraMotionKeyframe("cam_1");
    store().setCameraPilotHoveredTarget(hero);
    const stage = await stageOf();
    const aids: string[] = [];
    stage.root.traverse((n) => {
      if (
        /^(stage-label|camera-body-|camera-motion-|character-route|pilot-target-ring)/.test(n.name)
      ) {
        aids.push(n.name);
        expect(hiddenInCapture(n), n.name).toBe(true);
      }
    });
    for (const kind of [
      "stage-label",
      "camera-body",
      "camera-motion-path",
      "camera-motion-point",
      "character-route",
      "pilot-target",
    ])
      expect(
        aids.some((a) => a.startsWith(kind)),
        kind,
      ).toBe(true);

    // the pilot's ring shows in every mode; nothing else does in a clean view
    store().setCameraPilotHoveredTarget(null);
    const clean = await stageOf("clean-camera");
    clean.root.traverse((n) =>
      expect(/^(stage-label|camera-|character-route)/.test(n.name), n.name).toBe(false),
    );
  });

  it("draws the camera's travelled part and playhead only once playback has begun", async () => {
    store().setMotionStudioOpen(true);
    store().addCameraMotionKeyframe("cam_1");
    const second = store().addCameraMotionKeyframe("cam_1")!;
    store().updateCameraMotionKeyframe("cam_1", second, { position: [3, 1.6, 5] });
    const stage = await stageOf();
    const playhead = stage.root.getObjectByName("camera-motion-playhead")!;
    const active = stage.root.getObjectByName("camera-motion-active-segment")!;
    expect([playhead.visible, active.visible]).toEqual([false, false]);
    stage.tick(0.5);
    expect([playhead.visible, active.visible]).toEqual([true, true]);
    const camera = store().project.cameras[0];
    const want = cameraViewAt(camera, store().project.objects, 0.5, store().project.scene).position;
    expect(playhead.children[0].position.toArray()).toEqual(want);
    stage.tick(0);
    expect(playhead.visible).toBe(false);
  });

  it("marks a walking character's place and travelled route while playback runs", async () => {
    const hero = store().addPresetCharacter();
    store().addObjectMotionKeyframe(hero, 0);
    store().addCharacterRoutePoint(hero);
    const stage = await stageOf();
    const marker = stage.root.getObjectByName(`character-route-marker-${hero}`)!;
    const walked = stage.root.getObjectByName(`character-route-walked-${hero}`)!;
    stage.tick(0.5);
    expect([marker.visible, walked.visible]).toEqual([false, false]);
    useDirectorStore.setState({ cameraMotionPlaying: true });
    stage.sync(store(), 0.5);
    expect([marker.visible, walked.visible]).toEqual([true, true]);
    const group = stage.root.getObjectByName(`director-object-${hero}`)!;
    expect(marker.position.distanceTo(group.position)).toBeLessThan(1e-6);
    expect((marker.children[0] as unknown as { element: HTMLElement }).element.textContent).toMatch(
      /^进行中：\d$/,
    );
    useDirectorStore.setState({ cameraMotionPlaying: false });
  });

  it("sets label heights from the body type until the figure reports its own", async () => {
    store().updateScene({ showLabels: true });
    const teen = store().addPresetCharacter("teen");
    store().applyPosePreset(teen, "crouch");
    const stage = await stageOf();
    const tag = stage.root
      .getObjectByName(`director-object-${teen}`)!
      .getObjectByName("stage-label")!;
    const def = bodyTypeDefinition("teen");
    // the procedural figure reports its top plus the lift, moved by the crouch's offset
    expect(tag.position.y).toBeCloseTo(def.mannequinHeight - 0.43 * def.mannequinScale, 4);
    const prop = store().addGeometryPrimitive("box");
    stage.sync(store());
    expect(
      stage.root.getObjectByName(`director-object-${prop}`)!.getObjectByName("stage-label"),
    ).toBeUndefined();
  });

  it.each([
    ["a free object", false, false, "object"],
    ["a locked object", true, false, null],
    ["a crowd", false, true, "crowd"],
    ["a crowd with a locked member", true, true, null],
  ] as const)("gives %s a gizmo: %s", async (_, locked, crowd, kind) => {
    if (crowd) {
      const members = store().addCrowdCharacters({ rows: 1, columns: 2, spacing: 1 });
      if (locked) store().toggleObjectLocked(members[1]);
      const crowdId = store().project.objects.find((o) => o.id === members[0])!.crowdId!;
      store().selectCrowd(crowdId);
    } else {
      const id = store().addGeometryPrimitive("box");
      if (locked) store().toggleObjectLocked(id);
      store().selectObject(id);
    }
    const stage = await stageOf();
    expect(stage.gizmoTarget()?.kind ?? null).toBe(kind);
  });

  it("gives a single selected path point its own gizmo, ahead of its owner's", async () => {
    store().selectObject("cam_object_1");
    const first = store().addCameraMotionKeyframe("cam_1")!;
    store().addCameraMotionKeyframe("cam_1");
    store().selectCameraMotionKeyframe(first);
    const stage = await stageOf();
    expect(stage.gizmoTarget()).toMatchObject({
      kind: "camera-point",
      id: "cam_1",
      keyframeId: first,
    });
    const hero = store().addPresetCharacter();
    const point = store().addObjectMotionKeyframe(hero, 0)!;
    store().selectObject(hero);
    store().selectObjectMotionKeyframe(point);
    stage.sync(store());
    expect(stage.gizmoTarget()).toMatchObject({ kind: "route-point", id: hero, keyframeId: point });
  });

  it("gives two or more selected path points one handle at their mean", async () => {
    store().selectObject("cam_object_1");
    const ids = [0, 1, 2].map(() => store().addCameraMotionKeyframe("cam_1")!);
    ids.forEach((id, i) =>
      store().updateCameraMotionKeyframe("cam_1", id, { position: [i * 3, 1, 4] }),
    );
    store().setCameraMotionKeyframeSelection(ids);
    const stage = await stageOf();
    const target = stage.gizmoTarget()!;
    expect(target.kind).toBe("camera-points");
    expect(target.node.position.toArray()).toEqual([3, 1, 4]);
    const tag = target.node.getObjectByName("stage-label") as unknown as { element: HTMLElement };
    expect(tag.element.textContent).toBe("已选 3 个轨迹点");
  });

  it("selects a crowd, never its member alone, from a click on the member's figure", async () => {
    const members = store().addCrowdCharacters({ rows: 1, columns: 3, spacing: 1 });
    const stage = await stageOf();
    const hand = stage.root
      .getObjectByName(`director-object-${members[1]}`)!
      .getObjectByName("humanoid-left-hand")!;
    const crowdId = store().project.objects.find((o) => o.id === members[1])!.crowdId;
    expect(stage.pick(hand)).toEqual({ objectId: members[1], crowdId });
    expect(stage.pick(stage.root.getObjectByName("director-ground")!)).toBeNull();
  });
});
