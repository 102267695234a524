import { beforeEach, describe, expect, it, vi } from "vitest";
import { memoryDirectorFiles } from "../tests/support/memoryDirectorFiles";
import { setDirectorFileStore } from "./fileStore";
import { clipboardCopiesSettled } from "./storeFiles";
import { getPlaybackProgress } from "./playbackClock";
import {
  initialDirectorState,
  primaryObjectId,
  setSceneWriter,
  useDirectorStore,
  type DirectorState,
} from "./store";
import type { EditorSnapshot } from "./model/records";
import { storedSnapshot } from "./model/project";

const store = () => useDirectorStore.getState();
let writes: EditorSnapshot[] = [];

function deepFreeze<T>(value: T): T {
  if (value && typeof value === "object" && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) deepFreeze(v);
  }
  return value;
}
/** Every record the store holds is frozen: an operation that changed one in place would throw. */
const freeze = () => {
  const s = store();
  deepFreeze(s.project);
  deepFreeze(s.undoStack);
  deepFreeze(s.clipboard);
};

beforeEach(() => {
  localStorage.clear();
  useDirectorStore.setState(initialDirectorState());
  writes = [];
  setSceneWriter({
    changed: (s) => writes.push(s),
    openScopedScene: async () => {},
    saveLatestSnapshot: async () => {},
    restoreLatestSnapshot: async () => {},
  });
  freeze();
});

const objectIds = () => store().project.objects.map((o) => o.id);
const object = (id: string) => store().project.objects.find((o) => o.id === id)!;

describe("what each operation leaves: undo records and writes", () => {
  const cases: [string, (s: DirectorState) => void, number, number][] = [
    ["selecting the selected object", (s) => s.selectObject(null), 0, 0],
    ["a preference at its current value", (s) => s.setTransformMode("translate"), 0, 0],
    ["a preference", (s) => s.setTransformMode("rotate"), 0, 1],
    ["a selection", (s) => s.selectObject("char_default_a"), 0, 1],
    ["a tracked edit", (s) => s.addPresetCharacter(), 1, 1],
    [
      "an edit of an unknown object",
      (s) => s.updateObjectTransform("nope", { position: [1, 2, 3] }),
      0,
      0,
    ],
    [
      "a transform that is not finite",
      (s) => s.updateObjectTransform("char_default_a", { position: [NaN, 0, 0] }),
      0,
      0,
    ],
    ["the playback position", (s) => s.setCameraMotionProgress(0.5), 0, 0],
    ["copying", (s) => s.copySelectedObjects(), 0, 0],
    ["pasting an empty clipboard", (s) => s.pasteClipboardObjects(), 0, 0],
    ["undo with nothing to undo", (s) => s.undo(), 0, 0],
  ];
  it.each(cases)("%s: %s undo records, %s writes", (_name, op, undo, written) => {
    op(store());
    expect(store().undoStack).toHaveLength(undo);
    expect(writes).toHaveLength(written);
  });

  it("81 edits keep 80 records; the state before the first is gone", () => {
    for (let i = 1; i <= 81; i++) {
      store().updateObjectTransform("char_default_a", { position: [i, 0, 0] });
      freeze();
    }
    expect(store().undoStack).toHaveLength(80);
    const first = store().undoStack[0].changes.get("object:char_default_a")!.before as {
      transform: { position: number[] };
    };
    expect(first.transform.position).toEqual([1, 0, 0]);
    expect(writes).toHaveLength(81);
  });

  it("50 moves in one batch are one record; an empty batch none; undo in a batch returns to its start", () => {
    store().beginUndoBatch();
    for (let i = 1; i <= 50; i++)
      store().updateObjectTransform("char_default_a", { position: [i / 10, 0, 0] });
    store().endUndoBatch();
    expect(store().undoStack).toHaveLength(1);
    store().beginUndoBatch();
    store().endUndoBatch();
    expect(store().undoStack).toHaveLength(1);
    store().beginUndoBatch();
    store().beginUndoBatch();
    store().updateObjectTransform("char_default_a", { position: [9, 9, 9] });
    store().endUndoBatch();
    store().undo();
    expect(object("char_default_a").transform.position).toEqual([5, 0, 0]);
    expect(store().undoBatchDepth).toBe(0);
    expect(store().undoStack).toHaveLength(1);
  });

  it("redo brings back what undo took; a new edit empties the redo stack", () => {
    store().addPresetCharacter();
    store().addGeometryPrimitive("box");
    const after = store().project;
    store().undo();
    store().undo();
    expect(objectIds()).toEqual(["char_default_a", "cam_object_1"]);
    store().redo();
    store().redo();
    // The very records come back, not copies of them.
    const same = () => {
      expect(store().project).toEqual(after);
      store().project.objects.forEach((o, i) => expect(o).toBe(after.objects[i]));
    };
    same();
    store().redo();
    same();
    store().undo();
    const child = store().addPresetCharacter("child");
    expect(store().redoStack).toHaveLength(0);
    const now = store().project;
    store().redo();
    expect(store().project).toBe(now);
    expect(object(child).bodyType).toBe("child");
  });

  it("an edit replaces only what it changes; undo records share the rest", () => {
    store().addGeometryPrimitive("box");
    const before = store().project;
    store().updateObjectTransform("geo_box_1", { position: [3, 0, 0] });
    const after = store().project;
    expect(after.objects[0]).toBe(before.objects[0]);
    expect(after.cameras).toBe(before.cameras);
    expect(after.scene).toBe(before.scene);
    // The step holds the one record it changed, the very objects before and after.
    const step = store().undoStack.at(-1)!;
    expect([...step.changes.keys()]).toEqual(["object:geo_box_1"]);
    const box = (p: typeof before) => p.objects.find((o) => o.id === "geo_box_1");
    expect(step.changes.get("object:geo_box_1")!.before).toBe(box(before));
    expect(step.changes.get("object:geo_box_1")!.after).toBe(box(after));
  });
});

describe("the selection and its primary object", () => {
  it("each step leaves the list and the primary read from it in step, also in what is written", () => {
    const a = store().addPresetCharacter();
    const b = store().addPresetCharacter();
    const c = "char_default_a";
    const steps: [string, () => void, string[], string | null][] = [
      ["select one", () => store().selectObject(a), [a], a],
      ["add one", () => store().toggleObjectSelection(b), [a, b], b],
      ["add another", () => store().toggleObjectSelection(c), [a, b, c], c],
      ["remove one before the primary", () => store().toggleObjectSelection(b), [a, c], c],
      ["remove the primary", () => store().toggleObjectSelection(c), [a], a],
      ["add it back", () => store().toggleObjectSelection(c), [a, c], c],
      ["delete the selected", () => store().deleteSelectedObject(), [], null],
      ["undo the delete", () => store().undo(), [a, c], c],
      ["redo it", () => store().redo(), [], null],
      ["undo again", () => store().undo(), [a, c], c],
      ["select none", () => store().selectObject(null), [], null],
      ["select another alone", () => store().selectObject(b), [b], b],
      [
        "copy and paste it",
        () => (store().copySelectedObjects(), store().pasteClipboardObjects()),
        ["?"],
        "?",
      ],
      ["undo the paste", () => store().undo(), [b], b],
    ];
    for (const [what, step, list, primary] of steps) {
      const before = new Set(objectIds());
      step();
      const made = objectIds().filter((id) => !before.has(id));
      const want = list.map((id) => (id === "?" ? made[0] : id));
      const wantPrimary = primary === "?" ? made[0] : primary;
      expect(store().selectedObjectIds, what).toEqual(want);
      expect(primaryObjectId(store()), what).toBe(wantPrimary);
      expect(storedSnapshot(writes[writes.length - 1]), what).toMatchObject({
        selectedObjectIds: want,
        selectedObjectId: wantPrimary,
      });
    }
  });
});

describe("placement, crowds and transforms", () => {
  it("the fifth preset character and the fifth primitive", () => {
    const made = [1, 2, 3, 4, 5].map(() => store().addPresetCharacter());
    for (let i = 0; i < 5; i++) store().addGeometryPrimitive(i === 4 ? "box" : "sphere");
    expect(made[4]).toBe("char_preset_6");
    expect(made.map((id) => object(id).transform.position[0])).toEqual([
      -1.25, 1.25, -2.5, 2.5, -1.25,
    ]);
    expect(object(made[4]).transform.position).toEqual([-1.25, 0, 0.8]);
    expect(object("geo_box_5")).toMatchObject({
      name: "立方体",
      transform: { position: [-1.725, 0, 1.9] },
    });
    expect(object("geo_sphere_4").name).toBe("球体04");
  });

  it("a 2 × 3 crowd next to a character at z 1, then scaled from 1 to 2", () => {
    store().updateObjectTransform("char_default_a", { position: [0, 0, 1] });
    const made = store().addCrowdCharacters({ rows: 2, columns: 3, spacing: 1 });
    expect(made.map((id) => object(id).transform.position)).toEqual([
      [-1, 0, 2.5],
      [0, 0, 2.5],
      [1, 0, 2.5],
      [-1, 0, 3.5],
      [0, 0, 3.5],
      [1, 0, 3.5],
    ]);
    expect(new Set(made.map((id) => object(id).crowdLabel))).toEqual(new Set(["群众（2x3）"]));
    expect(store()).toMatchObject({
      selectedCrowdId: "crowd_1",
      selectedObjectIds: made,
    });
    expect(primaryObjectId(store())).toBe(made[5]);
    freeze();
    store().updateGroupUniformScale(made, 2);
    expect(made.map((id) => object(id).transform.position)).toEqual([
      [-2, 0, 2],
      [0, 0, 2],
      [2, 0, 2],
      [-2, 0, 4],
      [0, 0, 4],
      [2, 0, 4],
    ]);
    expect(object(made[0]).transform.scale).toEqual([2, 2, 2]);
    expect(object("char_default_a").transform.position).toEqual([0, 0, 1]);
  });

  it.each([
    [{ scale: [0, 0.0001, -0.0004] }, [0.001, 0.001, -0.001]],
    [{ scale: [NaN, 2, Infinity] }, [1, 2, 1]],
  ])("scale %j is kept away from zero: %j", (parts, want) => {
    store().updateObjectTransform("char_default_a", parts as never);
    expect(object("char_default_a").transform.scale).toEqual(want);
  });

  it("scene settings are clamped; a value that is not finite keeps the old one", () => {
    store().updateScene({
      scale: 9,
      groundHeight: -7,
      groundTextureScale: 0.1,
      groundOpacity: 2,
      backgroundBrightness: -1,
      groundBrightness: NaN,
    });
    expect(store().project.scene).toMatchObject({
      scale: 3,
      groundHeight: -5,
      groundTextureScale: 0.25,
      groundOpacity: 1,
      backgroundBrightness: 0,
      groundBrightness: 1,
    });
  });

  it("moving a tracked object moves its tracker's target; a camera object moves its camera", () => {
    store().updateCamera("cam_1", { targetMode: "object", targetObjectId: "char_default_a" });
    store().updateObjectTransform("char_default_a", { position: [2, 0, 0] });
    expect(store().project.cameras[0].target).toEqual([2, 1.02, 0]);
    store().updateObjectTransform("cam_object_1", { position: [5, 5, 5] });
    expect(store().project.cameras[0].transform.position).toEqual([5, 5, 5]);
    store().updateCamera("cam_1", { fov: 0 });
    expect(store().project.cameras[0].fov).toBe(10);
  });
});

describe("deleting and pasting", () => {
  it("deleting the active camera's object activates the first remaining camera", () => {
    store().addCameraShot();
    expect(store().project.activeCameraId).toBe("cam_2");
    store().selectObject("cam_object_2");
    store().deleteSelectedObject();
    expect(store().project.cameras.map((c) => c.id)).toEqual(["cam_1"]);
    expect(store().project.activeCameraId).toBe("cam_1");
  });

  it("a library model leaves with its last object; the user's own import stays", () => {
    const lib = store().addImportedAsset({
      kind: "prop",
      fileName: "tree.glb",
      name: "树",
      url: "builtin://life/tree.glb",
      assetSource: "library",
    })!;
    const mine = store().addImportedAsset({
      kind: "prop",
      fileName: "chair.fbx",
      name: "",
      url: "director-asset://local/k1",
      storageKey: "k1",
    })!;
    expect(object("obj_4").name).toBe("chair");
    for (const id of ["obj_3", "obj_4"]) {
      store().selectObject(id);
      store().deleteSelectedObject();
    }
    expect(store().project.assets.map((a) => a.id)).toEqual([mine]);
    expect(lib).toBe("asset_1");
  });

  it("pasting twice offsets the second copies by 1.2; a pasted camera tracks the pasted copy", () => {
    store().updateCamera("cam_1", { targetMode: "object", targetObjectId: "char_default_a" });
    store().toggleObjectSelection("char_default_a");
    store().toggleObjectSelection("cam_object_1");
    store().copySelectedObjects();
    freeze();
    store().pasteClipboardObjects();
    store().pasteClipboardObjects();
    const p = store().project;
    expect(p.objects.map((o) => o.id)).toEqual([
      "char_default_a",
      "cam_object_1",
      "char_paste_2",
      "cam_object_2",
      "char_paste_3",
      "cam_object_3",
    ]);
    expect(object("char_paste_3").transform.position).toEqual([1.2, 0, 1.2]);
    expect(p.cameras.find((c) => c.id === "cam_3")).toMatchObject({
      name: "机位03",
      targetObjectId: "char_paste_3",
      target: [1.2, 1.02, 1.2],
    });
    expect(p.activeCameraId).toBe("cam_3");
    expect(store().selectedObjectIds).toEqual(["char_paste_3", "cam_object_3"]);
  });
});

describe("captures and camera keyframes", () => {
  const shot = (n: number) => ({ url: `director-asset://local/c${n}`, storageKey: `c${n}` });
  it("a capture after deleting a middle one takes the largest index + 1", () => {
    store().addCameraCaptures(null, [shot(1), shot(2), shot(3)]);
    const cam = store().project.cameras[0];
    store().updateCamera("cam_1", { captures: cam.captures.filter((c) => c.index !== 2) });
    store().addCameraCaptures("cam_1", [shot(4)]);
    const after = store().project.cameras[0];
    expect(after.captures.map((c) => c.id)).toEqual([
      "cam_1-capture-01",
      "cam_1-capture-03",
      "cam_1-capture-04",
    ]);
    expect(after.captures[2].name).toBe("机位01-截图04");
    expect(after.lastCaptureUrl).toBe("director-asset://local/c4");
  });
  it("a capture holding a data URL is refused", () => {
    store().addCameraCaptures(null, [{ url: "data:image/png;base64,AAAA", storageKey: "" }]);
    expect(store().project.cameras[0].captures).toEqual([]);
  });

  it("keyframes: appended and respaced, recorded at a time during playback, an unknown delete", () => {
    for (let i = 0; i < 3; i++) store().addCameraMotionKeyframe("cam_1");
    store().addCameraMotionKeyframe("cam_1");
    const times = () => store().project.cameras[0].motionPath.keyframes.map((k) => k.time);
    expect(times()).toEqual([0, 1 / 3, 2 / 3, 1]);
    store().setCameraMotionPlaying(true);
    store().recordCameraMotionSnapshot(
      "cam_1",
      { fov: 35, position: [1, 2, 3], target: [0, 1, 0] },
      null,
      0.4,
    );
    expect(times()).toEqual([0, 1 / 3, 0.4, 2 / 3, 1]);
    expect(store()).toMatchObject({ cameraMotionPlaying: true, cameraMotionProgress: 0.4 });
    expect(getPlaybackProgress()).toBe(0.4);
    const before = store().project;
    store().updateCameraMotionKeyframe("cam_1", "cam_1_motion_key_2", { time: 0.3 });
    expect(store().project.cameras[0].motionPath.speedMode).toBe("custom");
    const records = store().undoStack.length;
    store().deleteCameraMotionKeyframe("cam_1", "nope");
    expect(store().undoStack).toHaveLength(records);
    expect(before).not.toBe(store().project);
  });
});

describe("a paste into another scene", () => {
  const clipFrom = (animationId: string, clip: string) =>
    `imported-action:${encodeURIComponent(animationId)}:${clip}`;
  /** An imported character playing one clip, walking a route whose segment plays another. */
  function characterWithItsFiles() {
    const character = store().addImportedAsset({
      kind: "character",
      fileName: "hero.glb",
      name: "hero",
      url: "director-asset://local/hero_glb",
      storageKey: "hero_glb",
      modelFormat: "glb",
    });
    expect(character).toBeTruthy();
    const id = primaryObjectId(store())!;
    const idle = store().addImportedAnimationAsset({
      name: "idle",
      fileName: "idle.glb",
      url: "director-asset://local/idle_glb",
      storageKey: "idle_glb",
      clips: [{ id: "c1", name: "idle", duration: 1 }],
    } as never);
    const walk = store().addImportedAnimationAsset({
      name: "walk",
      fileName: "walk.glb",
      url: "director-asset://local/walk_glb",
      storageKey: "walk_glb",
      clips: [{ id: "c1", name: "walk", duration: 1 }],
    } as never);
    store().applyCharacterActionPreset(id, clipFrom(idle, "c1"));
    store().addObjectMotionKeyframe(id, 0);
    const second = store().addCharacterRoutePoint(id)!;
    const first = object(id).motionPath!.keyframes.find((k) => k.id !== second)!;
    store().updateObjectMotionKeyframe(id, first.id, { actionPresetId: clipFrom(walk, "c1") });
    return { id, idle, walk };
  }

  it("brings the model's record and the imported actions it plays along", () => {
    const { id, idle, walk } = characterWithItsFiles();
    store().selectObject(id);
    store().copySelectedObjects();
    store().applyLoadedSnapshot(initialDirectorState());
    freeze();
    store().pasteClipboardObjects();
    const p = store().project;
    const copy = p.objects.find((o) => o.id === primaryObjectId(store()))!;
    expect(p.assets.find((a) => a.id === copy.assetRefId)?.storageKey).toBe("hero_glb");
    expect(p.animationAssets.map((a) => a.id).sort()).toEqual([idle, walk].sort());
    expect(copy.characterRig?.actionPresetId).toBe(clipFrom(idle, "c1"));
    expect(copy.motionPath!.keyframes.map((k) => k.actionPresetId)).toContain(clipFrom(walk, "c1"));
  });

  it("gives a carried record a new id where that id names another file", () => {
    const { id, idle } = characterWithItsFiles();
    store().selectObject(id);
    store().copySelectedObjects();
    const stranger = { ...store().project.animationAssets.find((a) => a.id === idle)! };
    const scene = initialDirectorState();
    scene.project = {
      ...scene.project,
      animationAssets: [
        { ...stranger, storageKey: "other_glb", url: "director-asset://local/other_glb" },
      ],
    };
    store().applyLoadedSnapshot(scene);
    store().pasteClipboardObjects();
    const p = store().project;
    const copy = p.objects.find((o) => o.id === primaryObjectId(store()))!;
    const played = p.animationAssets.find(
      (a) => copy.characterRig!.actionPresetId === clipFrom(a.id, "c1"),
    )!;
    expect(played.storageKey).toBe("idle_glb");
    expect(p.animationAssets.find((a) => a.id === idle)!.storageKey).toBe("other_glb");
  });

  it("puts the carried files into the other scene's store", async () => {
    const from = memoryDirectorFiles();
    for (const key of ["hero_glb", "idle_glb", "walk_glb"])
      from.files.set(key, new File([key], `${key}.glb`));
    setDirectorFileStore(from);
    const { id } = characterWithItsFiles();
    store().selectObject(id);
    store().copySelectedObjects();
    const to = memoryDirectorFiles();
    setDirectorFileStore(to);
    store().applyLoadedSnapshot(initialDirectorState());
    store().pasteClipboardObjects();
    await vi.waitFor(async () => {
      await clipboardCopiesSettled();
      expect([...to.files.keys()].sort()).toEqual(["hero_glb", "idle_glb", "walk_glb"]);
    });
    expect(await to.files.get("idle_glb")!.text()).toBe("idle_glb");
    setDirectorFileStore(null);
  });
});

describe("where a new model prop stands", () => {
  const prop = (n: number) =>
    store().addImportedAsset({
      kind: "prop",
      fileName: `p${n}.glb`,
      name: `p${n}`,
      url: `director-asset://local/p${n}`,
      storageKey: `p${n}`,
      modelFormat: "glb",
    });
  it("keeps clear of the default character at the origin and of the props placed before", () => {
    prop(1);
    prop(2);
    const placed = store().project.objects.filter((o) => o.kind !== "camera");
    for (const a of placed)
      for (const b of placed)
        if (a !== b)
          expect(
            Math.hypot(
              a.transform.position[0] - b.transform.position[0],
              a.transform.position[2] - b.transform.position[2],
            ),
          ).toBeGreaterThanOrEqual(0.9);
  });
  it("stands at the origin on an empty stage", () => {
    store().applyLoadedSnapshot({
      ...initialDirectorState(),
      project: { ...store().project, objects: [] },
    });
    prop(1);
    expect(store().project.objects.at(-1)!.transform.position).toEqual([0, 0, 0]);
  });
});

describe("choosing a camera", () => {
  it("shows the camera's inspector, also after a click on empty stage opened the scene's", async () => {
    const { chooseInspector } = await import("./panels/chooseInspector");
    store().openSceneInspector();
    expect(chooseInspector(store())).toBe("scene");
    store().setActiveCamera("cam_1");
    expect(chooseInspector(store())).toBe("camera");
  });
});
