import {
  PerspectiveCamera,
  Scene,
  type Mesh,
  type MeshBasicMaterial,
  type Object3D,
  type RingGeometry,
} from "three";
import { CSS2DRenderer } from "three/examples/jsm/renderers/CSS2DRenderer.js";
import { beforeEach, describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../../tests/support/storageModes";
import { bodyTypeDefinition } from "../model/poses";
import { createDefaultProject } from "../model/project";
import { cameraViewAt } from "../model/tracking";
import { useDirectorStore } from "../store";
import { labelScale } from "./handles";
import { StageContent } from "./stage";
import { HIDE_FROM_CAPTURE } from "./stageDraw";
import type { StageLabel } from "./stageLabel";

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

  describe("point handles", () => {
    const colourOf = (n: Object3D) =>
      "#" + ((n as Mesh).material as MeshBasicMaterial).color.getHexString().toUpperCase();
    /** A camera path point's sphere: [radius, colour, shown], its halo shown, its label. */
    const cameraPoint = (stage: StageContent, id: string) => {
      const handle = stage.root.getObjectByName(`camera-motion-point-${id}`)!;
      const sphere = handle.getObjectByName("camera-motion-point-sphere")!;
      const tag = handle.getObjectByName("stage-label") as StageLabel;
      return {
        sphere: [Number(sphere.scale.x.toFixed(4)), colourOf(sphere), sphere.visible],
        halo: handle.getObjectByName("camera-motion-point-halo")!.visible,
        label: [tag.body.className, tag.body.textContent],
      };
    };
    const threePoints = () => {
      store().selectObject("cam_object_1");
      const ids = [0, 1, 2].map(() => store().addCameraMotionKeyframe("cam_1")!);
      ids.forEach((id, i) =>
        store().updateCameraMotionKeyframe("cam_1", id, { position: [i * 2, 1.6, 5] }),
      );
      return ids;
    };

    it("show each camera path point's playback state as playback moves", async () => {
      const [a, b, c] = threePoints();
      store().selectCameraMotionKeyframe(null);
      const stage = await stageOf();
      const idle = ["camera-motion-point-label is-idle"];
      expect(cameraPoint(stage, a)).toEqual({
        sphere: [0.13, "#F5A65B", true],
        halo: false,
        label: [...idle, "K1"],
      });
      stage.tick(0.3);
      expect([a, b, c].map((k) => cameraPoint(stage, k))).toEqual([
        {
          sphere: [0.17, "#FFD08A", true],
          halo: false,
          label: ["camera-motion-point-label is-reached", "K1"],
        },
        {
          sphere: [0.17, "#FFF1C7", true],
          halo: true,
          label: ["camera-motion-point-label is-approaching", "K2"],
        },
        { sphere: [0.13, "#F5A65B", true], halo: false, label: [...idle, "K3"] },
      ]);
      stage.tick(0.7);
      expect(cameraPoint(stage, b).label[0]).toBe("camera-motion-point-label is-reached");
      expect(cameraPoint(stage, c).halo).toBe(true);
      stage.tick(0);
      expect([a, b, c].map((k) => cameraPoint(stage, k).label[0])).toEqual([
        idle[0],
        idle[0],
        idle[0],
      ]);
      // with the workbench open the labels are plain numbers
      store().setMotionStudioOpen(true);
      stage.sync(store(), 0);
      expect(cameraPoint(stage, c).label[1]).toBe("3");
    });

    it("follow the point selection, hiding a lone selected point behind its gizmo", async () => {
      const [a, b, c] = threePoints();
      store().setCameraMotionKeyframeSelection([a, c]);
      const stage = await stageOf();
      expect([a, b, c].map((k) => cameraPoint(stage, k).sphere)).toEqual([
        [0.17, "#FFD09A", true],
        [0.13, "#F5A65B", true],
        [0.17, "#FFD09A", true],
      ]);
      // the same last point, another set: the handles follow
      store().setCameraMotionKeyframeSelection([b, c]);
      stage.sync(store());
      expect([a, b].map((k) => cameraPoint(stage, k).sphere[0])).toEqual([0.13, 0.17]);
      store().selectCameraMotionKeyframe(b);
      stage.sync(store());
      expect(cameraPoint(stage, b).sphere[2]).toBe(false);
      expect(cameraPoint(stage, c).sphere[2]).toBe(true);
    });

    it("give route points a flat ring and a glow over everything, lit on the current point", async () => {
      const hero = store().addPresetCharacter();
      const first = store().addObjectMotionKeyframe(hero, 0)!;
      const second = store().addCharacterRoutePoint(hero)!;
      store().addCharacterRoutePoint(hero);
      store().selectObjectMotionKeyframe(null);
      const stage = await stageOf();
      const rings = (k: string) => {
        const handle = stage.root.getObjectByName(`character-route-point-${hero}-${k}`)!;
        return ["character-route-point-ring", "character-route-point-glow"].map((name) => {
          const ring = handle.getObjectByName(name) as Mesh<RingGeometry, MeshBasicMaterial>;
          const m = ring.material;
          expect([m.depthTest, m.depthWrite]).toEqual([false, false]);
          const { innerRadius, outerRadius } = ring.geometry.parameters;
          return [
            innerRadius,
            outerRadius,
            colourOf(ring),
            m.opacity,
            ring.position.y,
            ring.renderOrder,
          ];
        });
      };
      expect(rings(first)).toEqual([
        [0.27, 0.37, "#F4FFF7", 1, 0.018, 20],
        [0.38, 0.44, "#FFFFFF", 0.95, 0.016, 19],
      ]);
      expect(rings(second)[0][2]).toBe("#4ADE80");
      // inside the second segment its first point is the current one
      const hero2 = store().project.objects.find((o) => o.id === hero)!;
      const later = (hero2.motionPath!.keyframes[1].time + 1) / 2;
      stage.tick(later);
      expect([rings(first)[0][2], rings(second)[1][2]]).toEqual(["#4ADE80", "#FFFFFF"]);
      store().selectObjectMotionKeyframe(first);
      stage.sync(store(), later);
      expect(rings(first)).toEqual([
        [0.3, 0.43, "#B9F7D0", 1, 0.018, 20],
        [0.44, 0.5, "#166534", 0.95, 0.016, 19],
      ]);
      const tag = stage.root
        .getObjectByName(`character-route-point-${hero}-${second}`)!
        .getObjectByName("stage-label") as StageLabel;
      expect([tag.position.y, tag.body.className, tag.body.textContent]).toEqual([
        0.38,
        "camera-motion-point-label",
        "2",
      ]);
    });
  });

  it("draws name tags smaller the farther they are", async () => {
    store().updateScene({ showLabels: true });
    const stage = await stageOf();
    const scene = new Scene().add(stage.root);
    const camera = new PerspectiveCamera(50, 16 / 9, 0.05, 100);
    const tag = stage.root
      .getObjectByName("director-object-char_default_a")!
      .getObjectByName("stage-label") as StageLabel;
    const labels = new CSS2DRenderer();
    labels.setSize(640, 360);
    const scaleAt = (z: number) => {
      camera.position.set(0, 1.6, z);
      camera.updateMatrixWorld();
      labels.render(scene, camera);
      return Number(/scale\(([\d.]+)\)/.exec(tag.body.style.transform)![1]);
    };
    expect(tag.body.className).toBe("role-label");
    const near = scaleAt(3);
    const far = scaleAt(6);
    expect(far).toBeLessThan(near);
    const at = tag.getWorldPosition(camera.position.clone());
    expect(far).toBeCloseTo(labelScale(at.distanceTo(camera.position), 50), 2);
  });
});
