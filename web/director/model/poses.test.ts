// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  BODY_TYPES,
  bodyTypeDefinition,
  isCompleteBoneMap,
  MAPPABLE_BODY_PARTS,
  normalizeBodyPart,
  normalizeBodyType,
  normalizeBoneMap,
  normalizeFollowMode,
  POSE_PRESETS,
  posePreset,
} from "./poses";
import {
  applyMannequinPose,
  jointBend,
  jointLimit,
  jointRotation,
  MANNEQUIN_BONES,
  MANNEQUIN_UNIT,
  mannequinBoneRotations,
  mannequinBoneScales,
  mannequinPelvisOffset,
  recordRestPose,
  type PosableBone,
} from "./posing";
import { RAD_PER_DEG } from "./vec";

describe("posePreset", () => {
  it.each(POSE_PRESETS.map((p) => p.id))("%s is found by its id", (id) => {
    expect(posePreset(id)?.id).toBe(id);
  });
  it("an unknown id is none", () => {
    expect(posePreset("nope")).toBeNull();
  });
});

describe("normalizeBodyType", () => {
  const cases: [unknown, string][] = [
    ...BODY_TYPES.map((b): [unknown, string] => [b.bodyType, b.bodyType]),
    ["alien", "mannequin"],
    [7, "mannequin"],
  ];
  it.each(cases)("%s is %s", (id, want) => {
    expect(normalizeBodyType(id)).toBe(want);
  });
});

describe("bodyTypeDefinition", () => {
  it("an unknown body is the mannequin's", () => {
    expect(bodyTypeDefinition("alien")).toBe(bodyTypeDefinition("mannequin"));
  });
});

describe("jointLimit", () => {
  it.each([
    ["chibi", 58],
    ["child", 72],
    ["mannequin", 90],
    ["alien", 90],
  ])("%s bends %s° at most", (body, want) => {
    expect(jointLimit(body)).toBe(want);
  });
});

describe("jointRotation", () => {
  it.each([
    ["within the limit", { "neck.pitch": 30 }, [30 * RAD_PER_DEG, 0, 0]],
    ["past the limit", { "neck.yaw": 200 }, [0, 90 * RAD_PER_DEG, 0]],
    ["a bad value is none", { "neck.roll": NaN }, [0, 0, 0]],
    ["no controls", undefined, [0, 0, 0]],
  ])("%s", (_, controls, want) => {
    expect(jointRotation(controls, "neck", "mannequin")).toEqual(want);
  });
  it("the body's limit applies", () => {
    expect(jointRotation({ "neck.pitch": 80 }, "neck", "chibi")[0]).toBeCloseTo(
      58 * RAD_PER_DEG,
      9,
    );
  });
});

describe("jointBend", () => {
  it("bends about one axis within the limit", () => {
    expect(jointBend({ "leftKnee.bend": -120 }, "leftKnee.bend", "child")).toEqual([
      -72 * RAD_PER_DEG,
      0,
      0,
    ]);
  });
});

describe("mannequinBoneRotations", () => {
  it("no controls leave every bone at rest", () => {
    const r = mannequinBoneRotations(undefined, "mannequin");
    expect(Object.values(r).every((v) => v.every((x) => x === 0))).toBe(true);
  });
  it.each([
    [
      "a pitch turns the head about its own axis",
      { "head.pitch": 30 },
      "Head",
      [0, 0, 30 * RAD_PER_DEG],
    ],
    [
      "a body pitch turns the pelvis the other way",
      { "body.pitch": 30 },
      "Pelvis",
      [0, 0, -30 * RAD_PER_DEG],
    ],
    ["within the limit", { "head.yaw": 500 }, "Head", [90 * RAD_PER_DEG, 0, 0]],
  ])("%s", (_, controls, key, want) => {
    const r = mannequinBoneRotations(controls, "mannequin");
    const name = (MANNEQUIN_BONES as Record<string, string>)[key];
    expect(r[name].map((v) => v + 0)).toEqual(want);
  });
});

describe("mannequinBoneScales", () => {
  it("scales every bone, each a fresh triple", () => {
    const a = mannequinBoneScales("mannequin");
    const names = Object.keys(a);
    expect(names.length).toBeGreaterThan(0);
    expect(a[names[0]]).not.toBe(mannequinBoneScales("mannequin")[names[0]]);
    expect(Object.keys(mannequinBoneScales("alien"))).toEqual(names);
  });
});

describe("mannequinPelvisOffset", () => {
  it.each([
    ["no offset: nothing", { "body.offsetY": 0 }, 0],
    ["up in metres, in the model's units", { "body.offsetY": 0.0254 }, 1],
  ])("%s", (_, controls, units) => {
    const out = mannequinPelvisOffset(controls);
    const values = Object.values(out);
    if (units === 0) expect(values).toEqual([]);
    else expect(values[0][2]).toBeCloseTo(units, 9);
  });
  it("the unit is an inch", () => {
    expect(MANNEQUIN_UNIT).toBe(0.0254);
  });
});

const vec = (x = 0, y = 0, z = 0) => ({
  x,
  y,
  z,
  set(a: number, b: number, c: number) {
    this.x = a;
    this.y = b;
    this.z = c;
  },
});
const bone = (name: string): PosableBone & { isBone: true } => ({
  name,
  isBone: true,
  position: vec(1, 2, 3),
  scale: vec(1, 1, 1),
  quaternion: {
    x: 0,
    y: 0,
    z: 0,
    w: 1,
    set(a: number, b: number, c: number, d: number) {
      Object.assign(this, { x: a, y: b, z: c, w: d });
    },
  },
});
const modelOf = (bones: unknown[]) => {
  let scalar = 0;
  return {
    traverse: (visit: (n: unknown) => void) => bones.forEach(visit),
    scale: { setScalar: (s: number) => (scalar = s) },
    scalar: () => scalar,
  };
};

describe("recordRestPose", () => {
  it("records each bone once, and only bones", () => {
    const a = bone("a");
    const rest = recordRestPose(modelOf([a, { name: "mesh" }, bone("a")]));
    expect([...rest.bones.keys()]).toEqual(["a"]);
    expect(rest.bones.get("a")).toMatchObject({
      bone: a,
      position: [1, 2, 3],
      quaternion: [0, 0, 0, 1],
    });
  });
});

describe("applyMannequinPose", () => {
  it("starts from the rest pose each time, so posing twice is posing once", () => {
    const name = Object.values(MANNEQUIN_BONES)[0] as string;
    const b = bone(name);
    const model = modelOf([b]);
    const rest = applyMannequinPose(model, { controls: { "body.offsetY": 0.0254 } });
    const once = { ...b.position };
    applyMannequinPose(model, { controls: { "body.offsetY": 0.0254 }, restPose: rest });
    expect({ ...b.position }).toEqual(once);
    expect(model.scalar()).toBe(bodyTypeDefinition("mannequin").mannequinScale);
  });
});

describe("normalizeBodyPart", () => {
  it.each([
    ["head", "head"],
    ["tail", "center"],
    [undefined, "center"],
  ])("%s is %s", (value, want) => {
    expect(normalizeBodyPart(value)).toBe(want);
  });
});

describe("normalizeFollowMode", () => {
  it.each([
    ["smooth", "smooth"],
    ["slow", "immediate"],
  ])("%s is %s", (value, want) => {
    expect(normalizeFollowMode(value)).toBe(want);
  });
});

describe("normalizeBoneMap", () => {
  it.each([
    ["not a record", ["head"], {}],
    [
      "names trimmed, blanks and unknown parts dropped",
      { head: " Head ", chest: "  ", tail: "T", waist: 3 },
      { head: "Head" },
    ],
  ])("%s", (_, value, want) => {
    expect(normalizeBoneMap(value)).toEqual(want);
  });
});

describe("isCompleteBoneMap", () => {
  const full = Object.fromEntries(MAPPABLE_BODY_PARTS.map((p) => [p, `bone_${p}`]));
  it.each([
    ["every part on its own bone", full, true],
    ["a part missing", { ...full, head: "" }, false],
    ["two parts on one bone", { ...full, head: "bone_chest" }, false],
    ["nothing", null, false],
  ])("%s: %s", (_, value, want) => {
    expect(isCompleteBoneMap(value)).toBe(want);
  });
});
