// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  defaultEditorFields,
  defaultSceneSettings,
  primaryObjectId,
  type DirectorAsset,
} from "./records";
import {
  clampOr,
  createDefaultProject,
  defaultEditorSnapshot,
  isValidStoredProject,
  normalizeProject,
  normalizeSceneSettings,
  normalizeTransform,
  parseEditorSnapshot,
  patchSceneSettings,
  scaleComponent,
  scaleTriple,
  storedSnapshot,
} from "./project";

const local: DirectorAsset = {
  id: "local_asset_k",
  kind: "prop",
  sourceType: "model",
  fileName: "m.glb",
  name: "m",
  url: "director-asset://local/k",
  assetSource: "local",
};

describe("createDefaultProject", () => {
  it("is one character and one camera with its body, the camera active", () => {
    const p = createDefaultProject();
    expect(p.objects.map((o) => o.id)).toEqual(["char_default_a", "cam_object_1"]);
    expect(p.activeCameraId).toBe("cam_1");
    expect(p.objects[1].transform.position).toEqual(p.cameras[0].transform.position);
  });
  it.each([
    ["without the local models", {}, []],
    ["with them", { includeLocalModels: true, localModels: [local] }, ["local_asset_k"]],
  ])("%s", (_, options, assets) => {
    expect(createDefaultProject(options).assets.map((a) => a.id)).toEqual(assets);
  });
});

describe("defaultEditorSnapshot", () => {
  it("is the default editor fields around the project", () => {
    const p = createDefaultProject();
    expect(defaultEditorSnapshot(p)).toEqual({ ...defaultEditorFields(), project: p });
  });
});

describe("clampOr", () => {
  it.each([
    [5, 5],
    [-1, 0],
    [99, 10],
    [NaN, 7],
    ["5", 7],
  ])("%s in 0..10 is %s", (value, want) => {
    expect(clampOr(value, [0, 10], 7)).toBe(want);
  });
});

describe("scaleComponent", () => {
  it.each([
    [2, 2],
    [-2, -2],
    [0, 0.001],
    [-0.0001, -0.001],
    [Infinity, 4],
  ])("%s is %s", (value, want) => {
    expect(scaleComponent(value, 4)).toBe(want);
  });
});

describe("scaleTriple", () => {
  it.each([
    ["a sound scale", [1, 2, 3], [1, 1, 1], [1, 2, 3]],
    ["a zero entry is the smallest", [0, 2, 3], [1, 1, 1], [0.001, 2, 3]],
    ["a bad entry takes the fallback's", [NaN, 2, 3], [5, 1, 1], [5, 2, 3]],
    ["a zero fallback under a bad entry is the smallest", [NaN, 2, 3], [0, 1, 1], [0.001, 2, 3]],
    ["not a triple: the fallback", [1, 2], [4, 5, 6], [4, 5, 6]],
  ])("%s", (_, value, fallback, want) => {
    expect(scaleTriple(value, fallback)).toEqual(want);
  });
});

describe("normalizeTransform", () => {
  it.each([
    ["nothing: the identity", null, { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] }],
    [
      "bad parts take the identity's",
      { position: [1, "x", 3], rotation: "r", scale: [0, 1, 1] },
      { position: [1, 0, 3], rotation: [0, 0, 0], scale: [0.001, 1, 1] },
    ],
  ])("%s", (_, value, want) => {
    expect(normalizeTransform(value)).toEqual(want);
  });
});

describe("normalizeSceneSettings", () => {
  it("nothing stored is the default", () => {
    expect(normalizeSceneSettings(undefined)).toEqual(defaultSceneSettings());
  });
  it.each([
    ["scale", 99, 3],
    ["backgroundBrightness", -1, 0],
    ["panoramaRadius", 0, defaultSceneSettings().panoramaRadius],
    ["showGrid", "yes", defaultSceneSettings().showGrid],
    ["groundMaterialPreset", "lava", "studio"],
    ["groundMaterialPreset", "wood", "wood"],
    ["groundTextureScale", "x", 1],
    ["groundOpacity", 2, 1],
    ["groundHeight", -50, -5],
  ])("%s stored as %o is %o", (key, value, want) => {
    expect(normalizeSceneSettings({ [key]: value })[key as "scale"]).toEqual(want);
  });
});

describe("patchSceneSettings", () => {
  it.each([
    ["a scale is clamped", { scale: 10 }, "scale", 3],
    ["a scale that is not a number keeps the old", { scale: NaN }, "scale", 1],
    ["an opacity is clamped", { groundOpacity: -1 }, "groundOpacity", 0],
    ["other fields as given", { showGrid: false }, "showGrid", false],
  ])("%s", (_, patch, key, want) => {
    const scene = { ...defaultSceneSettings(), scale: 1 };
    expect(patchSceneSettings(scene, patch as never)[key as "scale"]).toBe(want);
  });
});

describe("normalizeProject", () => {
  it("shares nothing with what it read", () => {
    const stored = createDefaultProject();
    const p = normalizeProject(stored);
    expect(p.objects[0]).not.toBe(stored.objects[0]);
    expect(p.objects[0].transform).toEqual(stored.objects[0].transform);
  });
  it("links that name nothing are let go", () => {
    const stored = createDefaultProject();
    const p = normalizeProject({
      ...stored,
      objects: [
        ...stored.objects,
        { id: "x", kind: "prop", assetRefId: "gone", linkedCameraId: "gone" },
      ],
      cameras: [{ ...stored.cameras[0], targetMode: "object", targetObjectId: "gone" }],
      activeCameraId: "gone",
      panoramaAssetId: "gone",
    });
    const x = p.objects.find((o) => o.id === "x")!;
    expect("assetRefId" in x || "linkedCameraId" in x).toBe(false);
    expect(p.cameras[0]).toMatchObject({ targetMode: "manual", targetObjectId: null });
    expect(p.activeCameraId).toBe("cam_1");
    expect(p.panoramaAssetId).toBeNull();
  });
  it("nothing at all is an empty scene", () => {
    expect(normalizeProject(null)).toMatchObject({
      objects: [],
      cameras: [],
      activeCameraId: null,
      version: 1,
    });
  });
});

describe("isValidStoredProject", () => {
  const p = createDefaultProject();
  it.each([
    ["a project", p, true],
    ["another version", { ...p, version: 2 }, false],
    ["without cameras", { ...p, cameras: undefined }, false],
    ["a scene without a background colour", { ...p, scene: {} }, false],
    ["a list", [], false],
  ])("%s: %s", (_, value, want) => {
    expect(isValidStoredProject(value)).toBe(want);
  });
});

describe("parseEditorSnapshot", () => {
  const project = createDefaultProject();
  it.each([
    ["a bare project: default editor fields", project, "director"],
    [
      "a snapshot keeps its fields",
      { ...defaultEditorFields(), viewMode: "camera", project },
      "camera",
    ],
  ])("%s", (_, value, mode) => {
    expect(parseEditorSnapshot(value)?.viewMode).toBe(mode);
  });
  it.each([
    ["nothing", null],
    ["a snapshot of a damaged project", { project: { version: 1 } }],
  ])("%s is unusable", (_, value) => {
    expect(parseEditorSnapshot(value)).toBeNull();
  });
  it("a selection of objects that are gone is dropped, the workbench starts closed", () => {
    const s = parseEditorSnapshot({
      project,
      selectedObjectId: "gone",
      selectedObjectIds: ["char_default_a", "gone", 3],
      motionStudioOpen: true,
    })!;
    expect(s).toMatchObject({ selectedObjectIds: ["char_default_a"], motionStudioOpen: false });
    expect(primaryObjectId(s)).toBe("char_default_a");
    expect(s).not.toHaveProperty("selectedObjectId");
  });
  const body = project.objects.find((o) => o.kind === "camera")!.id;
  it.each([
    ["a list alone", { selectedObjectIds: ["char_default_a", body] }, ["char_default_a", body]],
    ["an older file's single id", { selectedObjectId: body }, [body]],
    ["an older file's single id that is gone", { selectedObjectId: "gone" }, []],
    [
      "both: the list holds",
      { selectedObjectIds: ["char_default_a"], selectedObjectId: body },
      ["char_default_a"],
    ],
    ["an empty list and a single id", { selectedObjectIds: [], selectedObjectId: body }, [body]],
    ["a single id that is no id", { selectedObjectId: 7 }, []],
    ["nothing", {}, []],
  ])("the selection stored as %s", (_, fields, want) => {
    expect(parseEditorSnapshot({ project, ...fields })!.selectedObjectIds).toEqual(want);
  });
  it("local models not in the scene are added; ones already there are not repeated", () => {
    const withOne = { ...project, assets: [local] };
    expect(parseEditorSnapshot(project, [local])!.project.assets.map((a) => a.id)).toEqual([
      local.id,
    ]);
    expect(parseEditorSnapshot(withOne, [local])!.project.assets).toHaveLength(1);
  });
});

describe("storedSnapshot", () => {
  it.each([
    ["the primary beside the list", ["a", "b"], "b"],
    ["no primary for no selection", [], null],
  ])("writes %s", (_, list, primary) => {
    const snapshot = { ...defaultEditorSnapshot(createDefaultProject()), selectedObjectIds: list };
    const stored = storedSnapshot(snapshot);
    expect(stored).toMatchObject({ selectedObjectIds: list, selectedObjectId: primary });
    expect(stored.project).toBe(snapshot.project);
  });
});
