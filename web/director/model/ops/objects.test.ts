// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, objectOf, prop, sceneWith } from "../../../tests/director/scene";
import { posePreset } from "../poses";
import {
  addGeometryPrimitive,
  addPresetCharacter,
  applyAction,
  applyPose,
  deleteObjects,
  presetCharacter,
  renameObject,
  setBodyType,
  setObjectsColor,
  setPoseControl,
  toggleLocked,
  toggleVisible,
  transformObject,
} from "./objects";

describe("presetCharacter", () => {
  it("is numbered after the scene's characters and stands where it is asked", () => {
    const o = presetCharacter(sceneWith(character("x")), "nope", [1, 0, 2]);
    expect(o).toMatchObject({ id: "char_preset_3", name: "角色03", kind: "character" });
    expect(o.transform.position).toEqual([1, 0, 2]);
    expect(o.bodyType).toBe("mannequin");
  });
});

describe("addPresetCharacter", () => {
  it.each([
    [0, [-1.25, 0, 0]],
    [1, [1.25, 0, 0]],
    [3, [2.5, 0, 0]],
    [4, [-1.25, 0, 0.8]],
  ])("after %s presets the next stands at %o", (before, position) => {
    let p = sceneWith();
    for (let i = 0; i < before; i++) p = addPresetCharacter(p).project;
    const made = addPresetCharacter(p);
    expect(objectOf(made.project, made.id).transform.position).toEqual(position);
  });
});

describe("addGeometryPrimitive", () => {
  it("numbers the name within its type and places in rows of four", () => {
    let p = sceneWith();
    const ids: string[] = [];
    for (const type of ["box", "box", "sphere", "box", "box"]) {
      const made = addGeometryPrimitive(p, type);
      p = made.project;
      ids.push(made.id);
    }
    expect(ids).toEqual(["geo_box_1", "geo_box_2", "geo_sphere_3", "geo_box_4", "geo_box_5"]);
    expect(objectOf(p, "geo_box_2").name).toMatch(/02$/);
    expect(objectOf(p, "geo_box_1").transform.position).toEqual([-1.725, 0, 1.15]);
    expect(objectOf(p, "geo_box_5").transform.position).toEqual([-1.725, 0, 1.9]);
  });
});

describe("transformObject", () => {
  it("a camera body carries its camera along", () => {
    const out = transformObject(sceneWith(), "cam_object_1", { position: [1, 2, 3] });
    expect(out.cameras[0].transform.position).toEqual([1, 2, 3]);
  });
  it("a tracker of the object follows it", () => {
    const p = sceneWith();
    const tracked = {
      ...p,
      cameras: [
        { ...p.cameras[0], targetMode: "object" as const, targetObjectId: "char_default_a" },
      ],
    };
    const out = transformObject(tracked, "char_default_a", { position: [3, 0, 0] });
    expect(out.cameras[0].target[0]).toBe(3);
  });
  it.each([
    ["an unknown object", "nope", { position: [1, 1, 1] }],
    ["the same transform", "char_default_a", { position: [0, 0, 0] }],
  ])("%s leaves the scene as it is", (_, id, parts) => {
    const p = sceneWith();
    expect(transformObject(p, id, parts as never)).toBe(p);
  });
});

describe("renameObject", () => {
  it("names the object", () => {
    expect(
      objectOf(renameObject(sceneWith(), "char_default_a", "新名"), "char_default_a").name,
    ).toBe("新名");
  });
  it("the same name leaves the scene as it is", () => {
    const p = sceneWith(prop("p"));
    expect(renameObject(p, "p", "p")).toBe(p);
  });
});

describe("setObjectsColor", () => {
  it.each([
    ["one id", "a", ["#000000", "#ffffff"]],
    ["a list", ["a", "b"], ["#000000", "#000000"]],
  ])("%s", (_, which, colors) => {
    const out = setObjectsColor(sceneWith(character("a"), character("b")), which, "#000000");
    expect([objectOf(out, "a").color, objectOf(out, "b").color]).toEqual(colors);
  });
});

describe("toggleVisible", () => {
  it("flips one object's visibility each time", () => {
    const once = toggleVisible(sceneWith(prop("p")), "p");
    expect(objectOf(once, "p").visible).toBe(false);
    expect(objectOf(toggleVisible(once, "p"), "p").visible).toBe(true);
  });
});

describe("toggleLocked", () => {
  it("flips one object's lock each time", () => {
    const once = toggleLocked(sceneWith(prop("p")), "p");
    expect(objectOf(once, "p").locked).toBe(true);
    expect(objectOf(toggleLocked(once, "p"), "p").locked).toBe(false);
  });
});

describe("setBodyType", () => {
  it.each([
    ["a known body", "character", "female", "female"],
    ["an unknown body is the mannequin", "character", "alien", "mannequin"],
  ])("%s", (_, _kind, body, want) => {
    const out = setBodyType(sceneWith(character("a", 0, { bodyType: "male" })), "a", body);
    expect(objectOf(out, "a").bodyType).toBe(want);
  });
  it("a prop has no body", () => {
    const p = sceneWith(prop("p"));
    expect(setBodyType(p, "p", "female")).toBe(p);
  });
});

describe("applyPose", () => {
  it("poses every given character, stops its action and leaves props alone", () => {
    const p = sceneWith(
      character("a", 0, {
        characterRig: {
          rigType: "mixamo",
          posePresetId: "stand",
          actionPresetId: "walk",
          controls: {},
        },
      }),
      character("b"),
      prop("p"),
    );
    const preset = posePreset("sit") ?? posePreset("stand")!;
    const out = applyPose(p, ["a", "b", "p"], preset.id);
    for (const id of ["a", "b"])
      expect(objectOf(out, id).characterRig).toMatchObject({
        posePresetId: preset.id,
        actionPresetId: null,
        controls: preset.controls,
      });
    expect(objectOf(out, "p")).toBe(objectOf(p, "p"));
  });
  it("an unknown preset keeps the controls", () => {
    const p = sceneWith(
      character("a", 0, {
        characterRig: { rigType: "mixamo", posePresetId: "stand", controls: { k: 3 } },
      }),
    );
    expect(objectOf(applyPose(p, "a", "nope"), "a").characterRig?.controls).toEqual({ k: 3 });
  });
});

describe("applyAction", () => {
  it.each([
    ["one character", "a", ["run", null]],
    ["a crowd as its list", ["a", "b"], ["run", "run"]],
  ])("%s", (_, which, want) => {
    const out = applyAction(sceneWith(character("a"), character("b")), which, "run");
    expect(["a", "b"].map((id) => objectOf(out, id).characterRig?.actionPresetId ?? null)).toEqual(
      want,
    );
  });
  it("the same action leaves the scene as it is", () => {
    const p = applyAction(sceneWith(character("a")), "a", "run");
    expect(applyAction(p, "a", "run")).toBe(p);
  });
});

describe("setPoseControl", () => {
  it.each([
    ["degrees", 30, 30],
    ["not a number", NaN, undefined],
    ["infinite", Infinity, undefined],
  ])("%s", (_, degrees, want) => {
    const out = setPoseControl(
      sceneWith(character("a"), character("b")),
      ["a", "b"],
      "neck",
      degrees,
    );
    for (const id of ["a", "b"]) expect(objectOf(out, id).characterRig?.controls.neck).toBe(want);
  });
});

describe("deleteObjects", () => {
  it("a camera body takes its camera; the active camera falls back to the first left", () => {
    const out = deleteObjects(sceneWith(), ["cam_object_1"]);
    expect(out.cameras).toEqual([]);
    expect(out.activeCameraId).toBeNull();
  });
  it("trackers of what is gone stop tracking", () => {
    const p = sceneWith(character("a"));
    const tracked = {
      ...p,
      cameras: [{ ...p.cameras[0], targetMode: "object" as const, targetObjectId: "a" }],
    };
    expect(deleteObjects(tracked, "a").cameras[0]).toMatchObject({
      targetMode: "manual",
      targetObjectId: null,
    });
  });
  it.each([
    ["a library model no one uses goes", "library", ["b"], []],
    ["a model imported here stays", "local", ["b"], ["m"]],
    ["a model still used stays", "library", [], ["m"]],
  ] as const)("%s", (_, assetSource, alsoKept, assets) => {
    const p = {
      ...sceneWith(prop("a", 0, { assetRefId: "m" }), prop("b", 1, { assetRefId: "m" })),
      assets: [
        {
          id: "m",
          kind: "prop",
          sourceType: "model",
          fileName: "m.glb",
          name: "m",
          url: "u",
          assetSource,
        },
      ],
    } as never;
    const gone = alsoKept.length ? ["a", "b"] : ["a"];
    expect(deleteObjects(p, gone).assets.map((a) => a.id)).toEqual(assets);
  });
  it("unknown ids leave the scene as it is", () => {
    const p = sceneWith();
    expect(deleteObjects(p, ["nope"])).toBe(p);
  });
});
