// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, objectOf, prop, sceneWith } from "../../../tests/director/scene";
import { makeImportedActionId, type DirectorAsset } from "../records";
import {
  actionIdsOf,
  copyEntries,
  entryStorageKeys,
  pasteEntries,
  withActionIds,
} from "./clipboard";

const act = (asset: string) => makeImportedActionId(asset, "clip");
const key = (actionPresetId: string | null, holdActionPresetId: string | null) =>
  ({
    id: "k",
    time: 0,
    transform: { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
    actionPresetId,
    facingMode: "manual",
    pointBehavior: "pass",
    holdSeconds: 0,
    holdAction: "custom",
    holdActionPresetId,
  }) as never;
const dancer = character("d", 0, {
  characterRig: {
    rigType: "mixamo",
    posePresetId: "stand",
    actionPresetId: act("a1"),
    controls: {},
  },
  motionPath: { interpolation: "linear", keyframes: [key("walk", act("a2"))] },
});
const model = (id: string, url = `u/${id}`): DirectorAsset => ({
  id,
  kind: "prop",
  sourceType: "model",
  fileName: `${id}.glb`,
  name: id,
  url,
  assetSource: "local",
  storageKey: `key_${id}`,
});

describe("actionIdsOf", () => {
  it("are the imported actions of the rig, the route's segments and holds", () => {
    expect(actionIdsOf(dancer)).toEqual([act("a1"), act("a2")]);
    expect(actionIdsOf(prop("p"))).toEqual([]);
  });
});

describe("withActionIds", () => {
  it("maps every action; an object whose actions stay is itself", () => {
    const out = withActionIds(dancer, (id) => (id === act("a1") ? act("b1") : id));
    expect(out.characterRig?.actionPresetId).toBe(act("b1"));
    expect(out.motionPath).toBe(dancer.motionPath);
    expect(withActionIds(dancer, (id) => id)).toBe(dancer);
  });
});

describe("copyEntries", () => {
  it("carries a camera body's camera, the model and the imported actions, in the asked order", () => {
    const p = {
      ...sceneWith(dancer, prop("p", 0, { assetRefId: "m" })),
      assets: [model("m")],
      animationAssets: [
        { id: "a1", fileName: "a1", name: "a1", url: "x", clips: [] },
        { id: "zz", fileName: "zz", name: "zz", url: "x", clips: [] },
      ] as never,
    };
    const entries = copyEntries(p, ["p", "nope", "cam_object_1", "d"]);
    expect(entries.map((e) => e.object.id)).toEqual(["p", "cam_object_1", "d"]);
    expect(entries[0].assets?.map((a) => a.id)).toEqual(["m"]);
    expect(entries[1].camera?.id).toBe("cam_1");
    expect(entries[2].animations?.map((a) => a.id)).toEqual(["a1"]);
    expect(entries[2].object).toBe(objectOf(p, "d"));
  });
});

describe("entryStorageKeys", () => {
  it("are the stored files of the entries' records", () => {
    expect(
      entryStorageKeys([{ object: prop("p"), assets: [model("m")] }, { object: prop("q") }]),
    ).toEqual(["key_m"]);
  });
});

describe("pasteEntries", () => {
  it("nothing to paste is null", () => {
    expect(pasteEntries(sceneWith(), [], 1)).toBeNull();
  });
  it.each([
    [1, 0.6],
    [2, 1.2],
  ])("paste %s shifts the copy by %s", (count, by) => {
    const out = pasteEntries(sceneWith(), [{ object: prop("p", 1) }], count)!;
    expect(objectOf(out.project, out.ids[0]).transform.position).toEqual([1 + by, 0, by]);
  });
  it.each([
    ["a character", character("c"), "char_paste_2", "角色02"],
    ["a primitive", prop("g", 0, { geometryType: "box" }), "geo_box_copy_3", "g"],
    ["a prop", prop("p"), "obj_3", "p"],
  ])("%s gets its own id and name", (_, object, id, name) => {
    const out = pasteEntries(sceneWith(), [{ object }], 1)!;
    expect(out.ids).toEqual([id]);
    expect(objectOf(out.project, id).name).toBe(name);
  });
  it("a camera comes with a new body, without captures, and becomes the active one", () => {
    const p = sceneWith();
    const out = pasteEntries(p, copyEntries(p, ["cam_object_1"]), 1)!;
    expect(out.ids).toEqual(["cam_object_2"]);
    expect(out.project.activeCameraId).toBe("cam_2");
    expect(out.project.cameras[1]).toMatchObject({
      captures: [],
      lastCaptureUrl: null,
      name: "机位02",
    });
  });
  it("a pasted tracker tracks the pasted copy, or stops when its object is not here", () => {
    const p0 = sceneWith();
    const p = {
      ...p0,
      cameras: [
        { ...p0.cameras[0], targetMode: "object" as const, targetObjectId: "char_default_a" },
      ],
    };
    const both = pasteEntries(p, copyEntries(p, ["char_default_a", "cam_object_1"]), 1)!;
    expect(both.project.cameras[1].targetObjectId).toBe(both.ids[0]);
    const alone = pasteEntries(
      { ...p, objects: p.objects.filter((o) => o.id !== "char_default_a") },
      copyEntries(p, ["cam_object_1"]),
      1,
    )!;
    expect(alone.project.cameras[1]).toMatchObject({ targetMode: "manual", targetObjectId: null });
  });
  it("a crowd's copies make a new crowd of their own", () => {
    const p = sceneWith(
      character("m1", 0, { crowdId: "crowd_1" }),
      character("m2", 1, { crowdId: "crowd_1" }),
    );
    const out = pasteEntries(p, copyEntries(p, ["m1", "m2"]), 1)!;
    expect(out.crowdId).toBe("crowd_2");
    expect(out.ids.map((id) => objectOf(out.project, id).crowdId)).toEqual(["crowd_2", "crowd_2"]);
  });
  it.each([
    ["a record not here comes along", [], "m", ["m"]],
    ["the same file here is used", [model("m")], "m", []],
    ["another file under its id gets a new id", [model("m", "other")], "m_2", ["m_2"]],
  ])("%s", (_, here, ref, carried) => {
    const p = { ...sceneWith(), assets: here };
    const out = pasteEntries(
      p,
      [{ object: prop("p", 0, { assetRefId: "m" }), assets: [model("m")] }],
      1,
    )!;
    expect(objectOf(out.project, out.ids[0]).assetRefId).toBe(ref);
    expect(out.carried.map((r) => r.id)).toEqual(carried);
  });
  it("an imported action renamed on the way is played under its new id", () => {
    const here = { id: "a1", fileName: "x", name: "x", url: "other", clips: [] };
    const p = { ...sceneWith(), animationAssets: [here] as never };
    const out = pasteEntries(
      p,
      [{ object: dancer, animations: [{ ...here, url: "mine" }] as never }],
      1,
    )!;
    expect(objectOf(out.project, out.ids[0]).characterRig?.actionPresetId).toBe(act("a1_2"));
  });
});
