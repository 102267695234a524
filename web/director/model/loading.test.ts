import { describe, expect, it } from "vitest";
import { createDefaultProject, normalizeProject } from "./project";
import type { DirectorProject, SceneObject } from "./records";
import { mergeScenes } from "./sceneMerge";
import { prop as sceneProp } from "../../tests/director/scene";

const prop = (id: string, x = 0): SceneObject => sceneProp(id, x, { geometryType: "box" });

describe("asset records of a stored scene", () => {
  it.each([
    [
      "no url, a storage key: the url is made from the key",
      { id: "a", kind: "prop", sourceType: "model", fileName: "Lamp.GLB", storageKey: "k1" },
      { url: "director-asset://local/k1", name: "Lamp", modelFormat: "glb", assetSource: "local" },
    ],
    [
      "a url but no key: the key is read off the url",
      { id: "a", kind: "character", fileName: "hero.fbx", url: "director-asset://local/k2" },
      { storageKey: "k2", sourceType: "model", modelFormat: "fbx" },
    ],
    [
      "a panorama without its projection",
      { id: "a", kind: "panorama", fileName: "sky.jpg", url: "director-asset://local/k3" },
      { sourceType: "image", projectionMode: "equirectangular" },
    ],
    [
      "an unknown kind of an image reads as a panorama",
      { id: "a", kind: "tree", sourceType: "image", name: "天空", url: "data:image/png;base64,AA" },
      { kind: "panorama", fileName: "天空", name: "天空" },
    ],
    [
      "a built-in model stays as it was",
      {
        id: "a",
        kind: "prop",
        sourceType: "model",
        assetSource: "library",
        fileName: "chair.glb",
        name: "椅子",
        url: "builtin://life/chair.glb",
      },
      { url: "builtin://life/chair.glb", assetSource: "library", name: "椅子" },
    ],
  ])("%s", (_name, raw, want) => {
    const p = normalizeProject({ ...createDefaultProject(), assets: [raw] });
    expect(p.assets).toHaveLength(1);
    expect(p.assets[0]).toMatchObject(want);
  });

  it("records that name no file are dropped, with the panorama and model links to them", () => {
    const p = normalizeProject({
      ...createDefaultProject(),
      assets: [
        { id: "a1", kind: "prop", fileName: "x.glb", url: 5 },
        { id: "a2", kind: "panorama", fileName: "sky.jpg" },
        "not a record",
      ],
      animationAssets: [
        { id: "m1", name: "走", clips: [{ id: "clip_1", duration: "long" }, { name: "x" }] },
        { id: "m2", name: "跑", storageKey: "k9", clips: [{ id: "clip_1", duration: 2 }] },
      ],
      objects: [{ ...prop("obj_1"), assetRefId: "a1" }],
      panoramaAssetId: "a2",
    });
    expect(p.assets).toEqual([]);
    expect(p.panoramaAssetId).toBeNull();
    expect(p.objects[0].assetRefId).toBeUndefined();
    expect(p.animationAssets).toEqual([
      {
        id: "m2",
        name: "跑",
        fileName: "跑",
        url: "director-asset://local/k9",
        storageKey: "k9",
        clips: [{ id: "clip_1", name: "clip_1", duration: 2, trackCount: 0 }],
      },
    ]);
  });
});

describe("ids given at loading", () => {
  it("records without ids, or sharing one, get ids of their family after the highest in use", () => {
    const p = normalizeProject({
      ...createDefaultProject(),
      objects: [
        prop("obj_7"),
        { ...prop(""), id: undefined },
        prop("obj_7"),
        prop("geo_box_2"),
        prop("geo_box_2"),
        prop("tree"),
        prop("tree"),
        prop("obj_007"),
      ],
    });
    expect(p.objects.map((o) => o.id)).toEqual([
      "obj_7",
      "obj_8",
      "obj_9",
      "geo_box_2",
      "geo_box_3",
      "tree",
      "tree_1",
      "obj_007",
    ]);
  });

  // Each new id used to scan every id: this scene took minutes to open.
  it("20,000 objects without ids and 20,000 sharing one all end unique", () => {
    const objects = [];
    for (let i = 0; i < 20000; i++) objects.push({ ...prop(""), id: undefined });
    for (let i = 0; i < 20000; i++) objects.push(prop("obj_1"));
    const p = normalizeProject({ ...createDefaultProject(), objects });
    const ids = new Set(p.objects.map((o) => o.id));
    expect(ids.size).toBe(40000);
    expect(p.objects[0].id).toBe("obj_2");
    expect(p.objects[40000 - 1].id).toBe("obj_40000");
  });
});

describe("merging two versions of a scene", () => {
  const scene = (objects: SceneObject[]): DirectorProject => ({
    ...createDefaultProject(),
    objects,
  });
  const xs = (p: DirectorProject) =>
    Object.fromEntries(p.objects.map((o) => [o.id, o.transform.position[0]]));

  it.each([
    ["each side moved its own object", [1, 0], [0, 2], { a: 1, b: 2 }, true],
    ["both moved one object alike", [3, 0], [3, 0], { a: 3, b: 0 }, true],
    [
      "both moved one object differently: ours stays, unclean",
      [3, 0],
      [4, 0],
      { a: 3, b: 0 },
      false,
    ],
  ] as const)("%s", (_name, [ma, mb], [ta, tb], want, clean) => {
    const base = scene([prop("a"), prop("b")]);
    const merged = mergeScenes(
      base,
      scene([prop("a", ma), prop("b", mb)]),
      scene([prop("a", ta), prop("b", tb)]),
    );
    expect(xs(merged.project)).toEqual(want);
    expect(merged.clean).toBe(clean);
  });

  it("objects added on either side land; removed on one side and untouched on the other, they go", () => {
    const base = scene([prop("a"), prop("b")]);
    const mine = scene([prop("a"), prop("b"), prop("mine")]);
    const theirs = scene([prop("a"), prop("theirs")]);
    const merged = mergeScenes(base, mine, theirs);
    expect(merged.project.objects.map((o) => o.id)).toEqual(["a", "mine", "theirs"]);
    expect(merged.clean).toBe(true);
  });

  it("an object removed here but moved there stays, and is a conflict", () => {
    const base = scene([prop("a"), prop("b")]);
    const merged = mergeScenes(base, scene([prop("a")]), scene([prop("a"), prop("b", 5)]));
    expect(merged.clean).toBe(false);
    expect(merged.project.objects.map((o) => o.id)).toEqual(["a", "b"]);
  });

  it("a scene setting changed on one side lands; without a common version any difference is a conflict", () => {
    const base = scene([prop("a")]);
    const theirs = { ...scene([prop("a")]), scene: { ...base.scene, backgroundColor: "#ff0000" } };
    expect(mergeScenes(base, scene([prop("a", 1)]), theirs).project.scene.backgroundColor).toBe(
      "#ff0000",
    );
    expect(mergeScenes(null, scene([prop("a", 1)]), theirs).clean).toBe(false);
  });
});
