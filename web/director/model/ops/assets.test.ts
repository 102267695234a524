// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, objectOf, prop, sceneWith } from "../../../tests/director/scene";
import { makeImportedActionId, type DirectorAsset } from "../records";
import {
  addAnimationAsset,
  animationAssetId,
  freePropSpot,
  importedAsset,
  objectFromAsset,
  placeAsset,
  removeAnimationAsset,
  removeModelAsset,
  removePanorama,
  setPanorama,
  updateScene,
  withAsset,
} from "./assets";

const model = (id: string, kind: "character" | "prop" = "prop"): DirectorAsset => ({
  id,
  kind,
  sourceType: "model",
  fileName: `${id}.fbx`,
  name: "",
  url: `u/${id}`,
  assetSource: "local",
});

describe("updateScene", () => {
  it("changes the scene's settings, and nothing for the same ones", () => {
    const p = sceneWith();
    expect(updateScene(p, { panoramaYaw: 30 }).scene.panoramaYaw).toBe(30);
    expect(updateScene(p, { panoramaYaw: p.scene.panoramaYaw })).toBe(p);
  });
});

describe("setPanorama", () => {
  it.each([
    ["a stored file names it", { storageKey: "k1" }, "local_panorama_k1"],
    ["without one it takes the fresh name", {}, "panorama_fresh"],
  ])("%s", (_, extra, id) => {
    const input = { fileName: "a.jpg", name: "a", url: "u", ...extra };
    const out = setPanorama(sceneWith(), input, "fresh");
    expect(out.panoramaAssetId).toBe(id);
    expect(out.scene.panoramaYaw).toBe(0);
  });
  it("replaces the panorama there was; a backdrop stays one and a size is kept only as a number", () => {
    const once = setPanorama(
      sceneWith(),
      { fileName: "a", name: "a", url: "a", byteLength: 5 },
      "1",
    );
    const twice = setPanorama(
      once,
      { fileName: "b", name: "b", url: "b", projectionMode: "backdrop", byteLength: NaN },
      "2",
    );
    const panoramas = twice.assets.filter((a) => a.kind === "panorama");
    expect(panoramas).toHaveLength(1);
    expect(panoramas[0]).toMatchObject({ projectionMode: "backdrop" });
    expect(panoramas[0].byteLength).toBeUndefined();
    expect(once.assets[0].byteLength).toBe(5);
  });
});

describe("removePanorama", () => {
  it("takes the panorama away; without one nothing changes", () => {
    const p = sceneWith();
    expect(removePanorama(p)).toBe(p);
    const out = removePanorama(setPanorama(p, { fileName: "a", name: "a", url: "u" }, "x"));
    expect(out.panoramaAssetId).toBeNull();
    expect(out.assets).toEqual([]);
  });
});

describe("importedAsset", () => {
  it.each([
    ["a stored file names it", { storageKey: "k" }, "local_asset_k"],
    ["else the next number", {}, "asset_1"],
  ])("%s", (_, extra, id) => {
    const a = importedAsset(sceneWith(), {
      kind: "prop",
      fileName: "f",
      name: "n",
      url: "u",
      ...extra,
    });
    expect(a.id).toBe(id);
  });
  it("anything but a character is a prop; only a library source is kept as such", () => {
    const a = importedAsset(sceneWith(), {
      kind: "panorama" as never,
      fileName: "f",
      name: "n",
      url: "u",
      assetSource: "odd" as never,
    });
    expect(a).toMatchObject({ kind: "prop", sourceType: "model", assetSource: "local" });
  });
  it("carries the rig's readings and leaves out what the import did not give", () => {
    const a = importedAsset(sceneWith(), {
      kind: "character",
      fileName: "f",
      name: "n",
      url: "u",
      characterRigProfile: "mixamo" as never,
      addToScene: false,
    });
    expect(a.characterRigProfile).toBe("mixamo");
    expect("modelFormat" in a).toBe(false);
    expect("addToScene" in a).toBe(false);
  });
});

describe("withAsset", () => {
  it("adds the asset, replacing one of its id", () => {
    const p = withAsset(withAsset(sceneWith(), model("m")), { ...model("m"), name: "new" });
    expect(p.assets.map((a) => a.name)).toEqual(["new"]);
  });
});

describe("freePropSpot", () => {
  it.each([
    ["an empty stage: the origin", [], [0, 0, 0]],
    ["the origin taken: in front of it", [prop("a", 0)], [0, 0, 1.2]],
    [
      "in front taken too: to its side",
      [
        prop("a", 0),
        prop("b", 0, {
          transform: { position: [0, 0, 1.2], rotation: [0, 0, 0], scale: [1, 1, 1] },
        }),
      ],
      [1.25, 0, 1.2],
    ],
  ])("%s", (_, objects, want) => {
    const p = { ...sceneWith(), objects: objects as never };
    expect(freePropSpot(p)).toEqual(want);
  });
  it("cameras do not take a spot", () => {
    const p = { ...sceneWith(), objects: sceneWith().objects.filter((o) => o.kind === "camera") };
    expect(freePropSpot(p)).toEqual([0, 0, 0]);
  });
});

describe("objectFromAsset", () => {
  it("a character model stands beside the other characters with a mixamo rig", () => {
    const o = objectFromAsset(sceneWith(), model("hero", "character"));
    expect(o).toMatchObject({
      kind: "character",
      assetRefId: "hero",
      name: "hero",
      bodyType: "mannequin",
    });
    expect(o.transform.position).toEqual([-1.25, 0, 0]);
    expect(o.characterRig?.rigType).toBe("mixamo");
  });
  it("a prop is named after its file's stem and stands on a free spot", () => {
    const o = objectFromAsset(sceneWith(), { ...model("chair"), fileName: "Chair.OBJ" });
    expect(o).toMatchObject({ kind: "prop", name: "Chair" });
    expect(o.transform.position).toEqual([0, 0, 1.2]);
  });
});

describe("placeAsset", () => {
  it.each([
    ["an unknown asset", "nope"],
    ["a panorama", "pano"],
  ])("%s places nothing", (_, id) => {
    const p = {
      ...sceneWith(),
      assets: [{ ...model("pano"), kind: "panorama" as const, sourceType: "image" as const }],
    };
    expect(placeAsset(p, id)).toBeNull();
  });
  it("places an object drawing the model", () => {
    const made = placeAsset(withAsset(sceneWith(), model("m")), "m")!;
    expect(objectOf(made.project, made.id).assetRefId).toBe("m");
  });
});

describe("removeModelAsset", () => {
  it("takes the objects drawing it, and their trackers stop", () => {
    const p0 = withAsset(sceneWith(prop("a", 0, { assetRefId: "m" }), prop("b")), model("m"));
    const p = {
      ...p0,
      cameras: [{ ...p0.cameras[0], targetMode: "object" as const, targetObjectId: "a" }],
    };
    const out = removeModelAsset(p, "m")!;
    expect([...out.gone]).toEqual(["a"]);
    expect(out.project.objects.map((o) => o.id)).not.toContain("a");
    expect(out.project.cameras[0].targetMode).toBe("manual");
  });
  it("is null for what is not a model", () => {
    expect(removeModelAsset(sceneWith(), "nope")).toBeNull();
  });
});

describe("animationAssetId", () => {
  it.each([
    [{ storageKey: "k" }, "local_animation_k"],
    [{}, "local_animation_fresh"],
  ])("%o: %s", (input, want) => {
    expect(animationAssetId(input as never, "fresh")).toBe(want);
  });
});

describe("addAnimationAsset", () => {
  it("adds it under its id with its own list of clips, replacing one of that id", () => {
    const clips = [{ name: "c", duration: 1 }];
    const once = addAnimationAsset(sceneWith(), "a", {
      fileName: "f",
      name: "n",
      url: "u",
      clips,
    } as never);
    const twice = addAnimationAsset(once, "a", {
      fileName: "g",
      name: "n",
      url: "u",
      clips,
    } as never);
    expect(twice.animationAssets.map((a) => a.fileName)).toEqual(["g"]);
    expect(twice.animationAssets[0].clips).not.toBe(clips);
  });
});

describe("removeAnimationAsset", () => {
  it("objects, route segments and holds playing it play nothing; others keep theirs", () => {
    const gone = makeImportedActionId("anim", "c");
    const kept = makeImportedActionId("other", "c");
    const key = {
      id: "k",
      time: 0,
      transform: { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
      facingMode: "manual",
      pointBehavior: "hold",
      holdSeconds: 1,
      holdAction: "custom",
    } as const;
    const p = {
      ...sceneWith(
        character("a", 0, {
          characterRig: {
            rigType: "mixamo",
            posePresetId: "stand",
            actionPresetId: gone,
            controls: {},
          },
          motionPath: {
            interpolation: "linear",
            keyframes: [{ ...key, actionPresetId: kept, holdActionPresetId: gone }] as never,
          },
        }),
      ),
      animationAssets: [{ id: "anim", fileName: "f", name: "n", url: "u", clips: [] }] as never,
    };
    const out = removeAnimationAsset(p, "anim");
    const o = objectOf(out, "a");
    expect(o.characterRig?.actionPresetId).toBeNull();
    expect(o.motionPath?.keyframes[0]).toMatchObject({
      actionPresetId: kept,
      holdActionPresetId: null,
    });
    expect(out.animationAssets).toEqual([]);
  });
  it("an unknown id leaves the scene as it is", () => {
    const p = sceneWith();
    expect(removeAnimationAsset(p, "nope")).toBe(p);
  });
});
