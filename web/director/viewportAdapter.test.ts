import { File as NodeFile } from "node:buffer";
import { readFile } from "node:fs/promises";
import { PerspectiveCamera, Scene, Vector3 } from "three";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { writeDirectorModels } from "../tests/fixtures/make-director-models.mjs";
import { memoryDirectorFiles } from "../tests/support/memoryDirectorFiles";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { setDirectorFileStore } from "./fileStore";
import { timelineDuration } from "./model/actions";
import { objectTransformAt } from "./model/paths";
import { bodyTypeDefinition } from "./model/poses";
import { createDefaultProject } from "./model/project";
import { primaryObjectId, useDirectorStore } from "./store";
import { adaptViewportHandle } from "./viewportAdapter";
import { exportFiles } from "./captureExport";
import { StageContent } from "./viewport/stage";
import { stageFrameInsets } from "./viewport/runtime";
import { aspectFrameRect, FRAME_BOTTOM_PADDING } from "./viewport/aspectFrame";

freshStorageEachTest();
const File = NodeFile as unknown as typeof globalThis.File;
const files = memoryDirectorFiles();
beforeAll(async () => {
  const fixtures = (await writeDirectorModels()).paths;
  setDirectorFileStore(files);
  files.files.set("ready_glb", new File([await readFile(fixtures["ready.glb"])], "ready.glb"));
});
const store = () => useDirectorStore.getState();
/** Adds the imported figure "ready.glb" to the scene; its object is the one selected. */
const addReadyFigure = () => {
  store().addImportedAsset({
    kind: "character",
    fileName: "ready.glb",
    name: "ready",
    url: "director-asset://local/ready_glb",
    storageKey: "ready_glb",
    modelFormat: "glb",
  });
  return primaryObjectId(store())!;
};
beforeEach(() => {
  store().replaceProject(createDefaultProject());
  store().updateScene({ showLabels: true });
});

/** A character scaled by 2 that walks a two-point route; returns it and its drawn label height. */
const setups = {
  "a crouching procedural figure": () => {
    const id = store().addPresetCharacter("teen");
    store().applyPosePreset(id, "crouch");
    const def = bodyTypeDefinition("teen");
    return { id, height: def.mannequinHeight - 0.43 * def.mannequinScale };
  },
  "an imported figure sunk by its offset": () => {
    const id = addReadyFigure();
    store().updatePoseControl(id, "body.offsetY", -0.43);
    return { id, height: 1.55 };
  },
};

describe("capture labels", () => {
  it.each(Object.keys(setups) as (keyof typeof setups)[])(
    "sit where the stage draws the name of %s, on its route and at its scale",
    async (which) => {
      const { id, height } = setups[which]();
      store().updateObjectTransform(id, { position: [1, 0, -1], scale: [2, 2, 2] });
      store().addObjectMotionKeyframe(id, 0);
      store().addCharacterRoutePoint(id);
      const scene = new Scene();
      const stage = new StageContent("interactive");
      scene.add(stage.root);
      stage.sync(store(), 0.5);
      await stage.ready();
      const group = stage.root.getObjectByName(`director-object-${id}`)!;
      // the figure reports its height on its first drawn frame
      await vi.waitFor(() => {
        stage.tick(0.5);
        expect(group.userData.labelHeight).toBeCloseTo(height, 3);
      });
      const handle = adaptViewportHandle({
        renderer: () => null,
        scene,
        camera: new PerspectiveCamera(),
        orbitTarget: () => null,
        pause: () => {},
        directorSnapshot: () => ({ fov: 50, position: [0, 1.55, 5.4], target: [0, 1.05, 0] }),
      });
      const anchor = handle
        .labelAnchors()
        .find((a) => a.name === group.userData.directorObjectName)!;
      // on the route half way, 2 × the reported height above the drawn feet
      const o = store().project.objects.find((x) => x.id === id)!;
      const placed = objectTransformAt(o, 0.5, timelineDuration(store().project)).position;
      expect(placed).not.toEqual(o.transform.position);
      const want = [placed[0], placed[1] + 2 * height, placed[2]];
      anchor.position.forEach((v, i) => expect(v).toBeCloseTo(want[i], 3));
      // and where the stage's own name tag is
      const tag = group.getObjectByName("stage-label")!;
      const drawn = tag.getWorldPosition(new Vector3()).toArray();
      anchor.position.forEach((v, i) => expect(v).toBeCloseTo(drawn[i], 5));
      stage.dispose();
    },
  );
});

describe("the frame a still is cropped to", () => {
  const handle = () =>
    adaptViewportHandle({
      renderer: () => null,
      scene: new Scene(),
      camera: new PerspectiveCamera(),
      orbitTarget: () => null,
      pause: () => {},
      directorSnapshot: () => ({ fov: 50, position: [0, 1.55, 5.4], target: [0, 1.05, 0] }),
    });
  it.each([
    ["the side panels open beside the stage", { viewportPanelsCollapsed: false }, 0],
    ["the panels collapsed", { viewportPanelsCollapsed: true }, 0],
    [
      "the workbench open over the stage's right",
      { viewportPanelsCollapsed: false, motionStudioOpen: true },
      380,
    ],
  ])("is the frame the overlay draws with %s", (_, state, right) => {
    useDirectorStore.setState({ motionStudioOpen: false, ...state });
    const { insets, bottomPadding } = handle().frameInsets();
    const s = store();
    expect(insets).toEqual(stageFrameInsets(s));
    expect(insets).toEqual({ left: 0, right, top: 0, bottom: 0 });
    expect(bottomPadding).toBe(FRAME_BOTTOM_PADDING);
    // a 16:9 frame on a 1200 × 700 stage is the rectangle the overlay lays out
    expect(aspectFrameRect("16:9", 1200, 700, bottomPadding, insets)).toEqual(
      aspectFrameRect("16:9", 1200, 700, FRAME_BOTTOM_PADDING, {
        left: 0,
        right,
        top: 0,
        bottom: 0,
      }),
    );
  });
});

describe("what the video's frames wait for", () => {
  const hop = (animationId: string) => `imported-action:${encodeURIComponent(animationId)}:hop`;
  async function characterPlaying() {
    files.files.set(
      "anim_glb",
      new File(
        [await readFile((await writeDirectorModels()).paths["animation-only.glb"])],
        "a.glb",
      ),
    );
    const id = addReadyFigure();
    const anim = store().addImportedAnimationAsset({
      name: "hop",
      fileName: "a.glb",
      url: "director-asset://local/anim_glb",
      storageKey: "anim_glb",
      modelFormat: "glb",
      clips: [{ id: "hop", name: "hop", duration: 1 }],
    } as never);
    return { id, anim };
  }

  it("a frame drawn after the stage settles shows the imported clip, not the static pose", async () => {
    const { id, anim } = await characterPlaying();
    store().applyCharacterActionPreset(id, hop(anim));
    const stage = new StageContent("clean-camera");
    // 0.75 s into the one-second hop of the six-second timeline: the hips are raised by 0.15
    stage.sync(store(), 0.125);
    await stage.ready();
    stage.tick(0.125);
    await stage.settled();
    stage.tick(0.125);
    const hips = stage.root.getObjectByName("mixamorigHips")!;
    expect(hips.position.y).toBeCloseTo(1.15, 3);
    stage.dispose();
  });

  it("every clip a visible character plays is a file the export loads first", async () => {
    const { id, anim } = await characterPlaying();
    store().addObjectMotionKeyframe(id, 0);
    const second = store().addCharacterRoutePoint(id)!;
    const first = store()
      .project.objects.find((o) => o.id === id)!
      .motionPath!.keyframes.find((k) => k.id !== second)!;
    store().updateObjectMotionKeyframe(id, first.id, { actionPresetId: hop(anim) });
    expect(exportFiles(store().project)).toEqual({
      files: [
        { key: "ready_glb", fileName: "ready.glb", name: "ready" },
        { key: "anim_glb", fileName: "a.glb", name: "hop" },
      ],
      missing: [],
    });
    // a hold's own action too, and a clip whose record is gone is named, not skipped
    store().updateObjectMotionKeyframe(id, first.id, { actionPresetId: null });
    store().updateObjectMotionKeyframe(id, second, {
      pointBehavior: "hold",
      holdAction: "custom",
      holdActionPresetId: hop("gone"),
    });
    expect(exportFiles(store().project).missing).toEqual(["gone"]);
  });
});
