// @vitest-environment node
import { describe, expect, it } from "vitest";
import { prop } from "../../tests/director/scene";
import {
  assetUrl,
  cameraBodyFromView,
  CHARACTER_PALETTE,
  defaultEditorFields,
  EDITOR_FIELDS,
  identityTransform,
  isLocalModel,
  makeImportedActionId,
  nextNumberedId,
  nextPaletteColor,
  normalizeFovOverride,
  normalizePerformanceProfile,
  normalizeSensitivity,
  numberedName,
  objectFocusPoint,
  parseImportedActionId,
  primitiveLabel,
  sceneStorageKey,
  SCENE_STORAGE_KEY,
  storageKeyOfUrl,
  type SceneObject,
} from "./records";

const object = (over: Partial<SceneObject>): SceneObject =>
  prop("o", 1, { color: "#fff", ...over });

describe("identityTransform", () => {
  it("is a fresh transform at the origin each time", () => {
    expect(identityTransform()).toEqual({
      position: [0, 0, 0],
      rotation: [0, 0, 0],
      scale: [1, 1, 1],
    });
    expect(identityTransform().position).not.toBe(identityTransform().position);
  });
});

describe("defaultEditorFields", () => {
  it("has every editor field and nothing else", () => {
    expect(Object.keys(defaultEditorFields()).sort()).toEqual([...EDITOR_FIELDS].sort());
  });
});

describe("normalizeSensitivity", () => {
  it.each([
    [0.37, 0.35],
    [0.38, 0.4],
    [9, 1.5],
    [0, 0.1],
    ["0.5", 0.7],
    [NaN, 0.7],
  ])("%s is %s", (value, want) => {
    expect(normalizeSensitivity(value, 0.7)).toBe(want);
  });
});

describe("normalizePerformanceProfile", () => {
  it.each([
    ["fluid", "fluid"],
    ["quality", "quality"],
    ["auto", "auto"],
    ["fast", "auto"],
    [null, "auto"],
  ])("%s is %s", (value, want) => {
    expect(normalizePerformanceProfile(value)).toBe(want);
  });
});

describe("normalizeFovOverride", () => {
  it.each([
    [50, 50],
    [5, 10],
    [200, 120],
    [Infinity, null],
    ["50", null],
    [null, null],
  ])("%s is %s", (value, want) => {
    expect(normalizeFovOverride(value)).toBe(want);
  });
});

describe("nextPaletteColor", () => {
  const chars = (colors: string[]) =>
    colors.map((color, i) => object({ id: `c${i}`, kind: "character", color }));
  it.each([
    ["none used: the first", [], CHARACTER_PALETTE[0]],
    ["the first used: the second", [CHARACTER_PALETTE[0]], CHARACTER_PALETTE[1]],
    ["a gap is filled", [CHARACTER_PALETTE[0], CHARACTER_PALETTE[2]], CHARACTER_PALETTE[1]],
    ["all used: round again", [...CHARACTER_PALETTE, "#000"], CHARACTER_PALETTE[1]],
  ])("%s", (_, colors, want) => {
    expect(nextPaletteColor(chars(colors as string[]))).toBe(want);
  });
  it("props do not use colours up", () => {
    expect(nextPaletteColor([object({ color: CHARACTER_PALETTE[0] })])).toBe(CHARACTER_PALETTE[0]);
  });
});

describe("primitiveLabel", () => {
  it.each([
    ["box", "立方体"],
    ["pyramid", "棱锥"],
    ["blob", "几何模型"],
    [undefined, "几何模型"],
  ])("%s is %s", (type, want) => {
    expect(primitiveLabel(type)).toBe(want);
  });
});

describe("nextNumberedId", () => {
  it.each([
    ["nothing taken: the start", [], 3, "p_3"],
    ["after the largest", ["p_2", "p_9", "q_20"], 1, "p_10"],
    ["the start when it is past them", ["p_2"], 5, "p_5"],
    ["only whole numbers after the prefix count", ["p_7x", "xp_8"], 1, "p_1"],
  ])("%s", (_, ids, start, want) => {
    expect(nextNumberedId(ids, "p_", start)).toBe(want);
  });
  it("a prefix with pattern characters is taken as written", () => {
    expect(nextNumberedId(["a.b_4", "axb_9"], "a.b_", 1)).toBe("a.b_5");
  });
});

describe("numberedName", () => {
  it.each([
    [1, "角色01"],
    [12, "角色12"],
    [123, "角色123"],
  ])("%s is %s", (n, want) => {
    expect(numberedName("角色", n)).toBe(want);
  });
});

describe("objectFocusPoint", () => {
  it.each([
    ["a model asset: one up", { assetRefId: "m" }, [1, 1, 0]],
    ["a box: half up", { geometryType: "box" }, [1, 0.5, 0]],
    ["an unknown primitive: one up", { geometryType: "blob" }, [1, 1, 0]],
    [
      "scaled",
      {
        geometryType: "box",
        transform: { position: [1, 0, 0], rotation: [0, 0, 0], scale: [2, 2, 2] },
      },
      [1, 1, 0],
    ],
    [
      "turned over",
      {
        geometryType: "box",
        transform: { position: [1, 0, 0], rotation: [Math.PI, 0, 0], scale: [1, 1, 1] },
      },
      [1, -0.5, 0],
    ],
  ])("%s", (_, over, want) => {
    expect(objectFocusPoint(object(over as Partial<SceneObject>)).map((v) => v + 0)).toEqual(want);
  });
  it("a character looks at half its height", () => {
    const y = objectFocusPoint(object({ kind: "character", bodyType: "mannequin" }))[1];
    expect(y).toBeGreaterThan(0.5);
    expect(y).toBeLessThan(1.2);
  });
});

describe("cameraBodyFromView", () => {
  it.each([
    [
      "looking ahead: the body behind",
      { fov: 50, position: [0, 0, 0], target: [0, 0, -5] },
      [0, 0, 1.82],
    ],
    [
      "looking at itself: behind along -z",
      { fov: 50, position: [0, 0, 0], target: [0, 0, 0] },
      [0, 0, 1.82],
    ],
  ])("%s", (_, view, want) => {
    expect(cameraBodyFromView(view as never).map((v) => v + 0)).toEqual(want);
  });
});

describe("makeImportedActionId", () => {
  it("escapes the separator in its parts", () => {
    expect(makeImportedActionId("a:b", "c d")).toBe("imported-action:a%3Ab:c%20d");
  });
});

describe("parseImportedActionId", () => {
  it.each([
    ["its own id", makeImportedActionId("a:b", "c d"), { animationAssetId: "a:b", clipId: "c d" }],
    ["a preset", "walk", null],
    ["no clip", "imported-action:a:", null],
    ["no asset", "imported-action::c", null],
    ["bad escapes", "imported-action:%E0:c", null],
    ["not text", 3, null],
  ])("%s", (_, id, want) => {
    expect(parseImportedActionId(id)).toEqual(want);
  });
});

describe("sceneStorageKey", () => {
  it.each([
    [undefined, SCENE_STORAGE_KEY],
    ["  ", SCENE_STORAGE_KEY],
    [" p1 ", `${SCENE_STORAGE_KEY}:p1`],
  ])("%o", (scope, want) => {
    expect(sceneStorageKey(scope)).toBe(want);
  });
});

describe("assetUrl", () => {
  it("addresses a stored file by its key", () => {
    expect(assetUrl("k")).toBe("director-asset://local/k");
  });
});

describe("storageKeyOfUrl", () => {
  it.each([
    [assetUrl("k1"), "k1"],
    ["https://x/k1", null],
    [null, null],
  ])("%o is %o", (url, want) => {
    expect(storageKeyOfUrl(url)).toBe(want);
  });
});

describe("isLocalModel", () => {
  const m = {
    id: "m",
    fileName: "m.glb",
    url: "u",
    sourceType: "model",
    kind: "prop",
    assetSource: "local",
  };
  it.each([
    ["a model imported here", m, true],
    ["from the library", { ...m, assetSource: "library" }, false],
    ["a panorama", { ...m, kind: "panorama" }, false],
    ["without a file name", { ...m, fileName: 3 }, false],
    ["nothing", null, false],
  ])("%s: %s", (_, a, want) => {
    expect(isLocalModel(a)).toBe(want);
  });
});
