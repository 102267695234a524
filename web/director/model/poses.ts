// Joint controls, pose presets, body types and the body parts a camera can track.
import { DEG, quatFromEulerXYZ, quatMultiply, type Vec3 } from "./vec";

export type PoseControls = Record<string, number>;

export const POSE_PRESETS: readonly { id: string; label: string; controls: PoseControls }[] = [
  { id: "stand", label: "站立", controls: {} },
  {
    id: "t-pose",
    label: "T型",
    controls: {
      "leftShoulder.spread": -70,
      "rightShoulder.spread": 70,
      "leftShoulder.pitch": 15,
      "rightShoulder.pitch": 15,
      "leftElbow.bend": 10,
      "rightElbow.bend": 10,
    },
  },
  {
    id: "walk",
    label: "行走",
    controls: {
      "leftShoulder.pitch": 20,
      "rightShoulder.pitch": -20,
      "leftHip.pitch": -20,
      "rightHip.pitch": 20,
      "leftKnee.bend": 12,
      "rightKnee.bend": 4,
    },
  },
  {
    id: "run",
    label: "跑步",
    controls: {
      "leftShoulder.pitch": 42,
      "rightShoulder.pitch": -42,
      "leftHip.pitch": -35,
      "rightHip.pitch": 40,
      "leftKnee.bend": 28,
      "rightKnee.bend": 18,
    },
  },
  {
    id: "sit",
    label: "坐姿",
    controls: {
      "torso.pitch": -10,
      "leftHip.pitch": 80,
      "rightHip.pitch": 80,
      "leftKnee.bend": 90,
      "rightKnee.bend": 90,
    },
  },
  {
    id: "crouch",
    label: "蹲下",
    controls: {
      "body.offsetY": -0.43,
      "body.pitch": -26,
      "torso.pitch": -24,
      "head.pitch": 22,
      "leftHip.pitch": 92,
      "rightHip.pitch": 92,
      "leftKnee.bend": 112,
      "rightKnee.bend": 112,
      "leftShoulder.pitch": 52,
      "rightShoulder.pitch": 50,
      "leftShoulder.spread": -10,
      "rightShoulder.spread": 10,
      "leftElbow.bend": 80,
      "rightElbow.bend": 76,
    },
  },
  {
    id: "kneel-one",
    label: "单膝跪",
    controls: {
      "body.offsetY": -0.42,
      "body.pitch": -16,
      "torso.pitch": -10,
      "head.pitch": 12,
      "leftHip.pitch": 68,
      "leftKnee.bend": 86,
      "leftFoot.pitch": 20,
      "rightHip.pitch": -15,
      "rightKnee.bend": 80,
      "rightFoot.pitch": 60,
      "leftShoulder.pitch": 5,
      "leftShoulder.spread": 10,
      "leftShoulder.twist": -10,
      "leftElbow.bend": 30,
      "rightShoulder.pitch": -18,
      "rightShoulder.spread": 10,
      "rightElbow.bend": 18,
    },
  },
  {
    id: "kneel-two",
    label: "双膝跪",
    controls: {
      "body.offsetY": -0.4,
      "body.pitch": 2,
      "torso.pitch": 8,
      "head.pitch": -2,
      "leftShoulder.pitch": -10,
      "rightShoulder.pitch": -10,
      "leftShoulder.spread": -5,
      "rightShoulder.spread": 5,
      "leftElbow.bend": 8,
      "rightElbow.bend": 8,
      "leftHip.pitch": -8,
      "rightHip.pitch": -8,
      "leftKnee.bend": 126,
      "rightKnee.bend": 126,
      "leftFoot.pitch": -20,
      "rightFoot.pitch": -20,
    },
  },
  {
    id: "hands-on-hips",
    label: "叉腰",
    controls: {
      "leftShoulder.pitch": -36,
      "rightShoulder.pitch": -36,
      "leftShoulder.spread": 0,
      "rightShoulder.spread": 0,
      "leftShoulder.twist": 80,
      "rightShoulder.twist": -80,
      "leftElbow.bend": 86,
      "rightElbow.bend": 86,
      "leftHand.roll": -35,
      "rightHand.roll": 35,
    },
  },
  {
    id: "lean",
    label: "倚靠",
    controls: { "body.roll": -10, "leftHip.spread": -8, "rightHip.spread": 8, "head.roll": 6 },
  },
  {
    id: "bow",
    label: "鞠躬",
    controls: {
      "body.pitch": -46,
      "torso.pitch": -10,
      "head.pitch": 20,
      "leftHip.pitch": 49,
      "rightHip.pitch": 49,
      "leftShoulder.pitch": 5,
      "rightShoulder.pitch": 5,
      "leftShoulder.spread": 10,
      "rightShoulder.spread": -10,
      "leftElbow.bend": 12,
      "rightElbow.bend": 12,
    },
  },
  {
    id: "think",
    label: "思考",
    controls: {
      "rightShoulder.pitch": 8,
      "rightShoulder.spread": 0,
      "rightShoulder.twist": -40,
      "rightElbow.bend": 90,
      "rightHand.roll": -40,
      "rightHand.pitch": 15,
      "rightHand.twist": -10,
      "leftShoulder.pitch": 8,
      "leftShoulder.spread": 0,
      "leftShoulder.twist": 40,
      "leftElbow.bend": 90,
    },
  },
  {
    id: "fight",
    label: "格斗",
    controls: {
      "body.yaw": -10,
      "body.pitch": 5,
      "torso.yaw": 8,
      "head.yaw": 8,
      "leftShoulder.pitch": 48,
      "leftShoulder.spread": -16,
      "leftShoulder.twist": 22,
      "rightShoulder.pitch": 30,
      "rightShoulder.spread": 0,
      "rightShoulder.twist": -22,
      "leftElbow.bend": 86,
      "rightElbow.bend": 84,
      "leftHip.spread": -18,
      "rightHip.spread": 22,
      "leftHip.pitch": 4,
      "rightHip.pitch": -6,
      "leftKnee.bend": 12,
      "rightKnee.bend": 18,
    },
  },
  {
    id: "kick",
    label: "踢球",
    controls: {
      "leftHip.pitch": -8,
      "rightHip.pitch": 58,
      "rightKnee.bend": 35,
      "leftShoulder.pitch": 18,
      "rightShoulder.pitch": -24,
    },
  },
  {
    id: "throw",
    label: "投掷",
    controls: {
      "body.offsetY": -0.12,
      "body.pitch": 5,
      "body.yaw": 14,
      "torso.yaw": -10,
      "head.yaw": 8,
      "rightShoulder.pitch": 76,
      "rightShoulder.spread": -14,
      "rightShoulder.twist": 28,
      "rightElbow.bend": 86,
      "rightHand.roll": 18,
      "rightHand.pitch": -12,
      "leftShoulder.pitch": 34,
      "leftShoulder.spread": 10,
      "leftShoulder.twist": 8,
      "leftElbow.bend": 54,
      "leftHand.pitch": -10,
      "leftHip.spread": -12,
      "rightHip.spread": 18,
      "leftHip.pitch": 24,
      "rightHip.pitch": -10,
      "leftKnee.bend": 30,
      "rightKnee.bend": 14,
      "leftFoot.pitch": -8,
      "rightFoot.roll": 6,
    },
  },
  {
    id: "push",
    label: "推进",
    controls: {
      "body.offsetY": -0.16,
      "body.pitch": 5,
      "body.yaw": 38,
      "torso.pitch": -4,
      "head.pitch": 6,
      "leftShoulder.pitch": 92,
      "rightShoulder.pitch": 92,
      "leftShoulder.spread": -11,
      "rightShoulder.spread": 11,
      "leftShoulder.twist": 6,
      "rightShoulder.twist": -6,
      "leftElbow.bend": 6,
      "rightElbow.bend": 6,
      "leftHand.pitch": -14,
      "rightHand.pitch": -14,
      "leftHip.spread": -12,
      "rightHip.spread": 14,
      "leftHip.pitch": 38,
      "rightHip.pitch": -20,
      "leftKnee.bend": 42,
      "rightKnee.bend": 20,
      "leftFoot.pitch": -6,
      "rightFoot.roll": 8,
    },
  },
  {
    id: "wave",
    label: "招手",
    controls: {
      "rightShoulder.pitch": 60,
      "rightShoulder.spread": 0,
      "rightShoulder.twist": 30,
      "rightElbow.bend": 90,
      "rightHand.roll": -20,
      "rightHand.pitch": 12,
      "rightHand.twist": 10,
      "leftShoulder.pitch": -10,
      "leftShoulder.spread": 8,
      "leftElbow.bend": 18,
      "leftHand.pitch": -8,
    },
  },
  {
    id: "reach",
    label: "伸手",
    controls: { "rightShoulder.pitch": 50, "rightElbow.bend": 12, "body.pitch": 0 },
  },
  {
    id: "cross-arms",
    label: "抱臂",
    controls: {
      "leftShoulder.pitch": 50,
      "leftShoulder.spread": -55,
      "leftShoulder.twist": 75,
      "leftElbow.bend": 50,
      "leftHand.roll": 0,
      "leftHand.pitch": -10,
      "rightShoulder.pitch": 90,
      "rightShoulder.spread": 55,
      "rightShoulder.twist": -45,
      "rightElbow.bend": 50,
      "rightHand.roll": 18,
      "rightHand.pitch": -10,
    },
  },
  {
    id: "phone",
    label: "看手机",
    controls: {
      "head.pitch": 18,
      "rightShoulder.pitch": 20,
      "rightShoulder.spread": -4,
      "rightShoulder.twist": -30,
      "rightElbow.bend": 82,
      "rightHand.roll": -30,
      "rightHand.pitch": 14,
      "rightHand.twist": 60,
      "leftShoulder.pitch": -10,
      "leftShoulder.spread": 8,
      "leftElbow.bend": 16,
      "leftHand.pitch": -8,
    },
  },
];

export const posePreset = (id: string) => POSE_PRESETS.find((p) => p.id === id) ?? null;

const BASE_PROPORTIONS = {
  hipY: 0.74,
  pelvisRadius: 0.26,
  pelvisScale: [1.34, 0.58, 0.8],
  legSpread: 0.18,
  torsoLowerRadius: 0.18,
  torsoUpperRadius: 0.22,
  torsoLowerHeight: 0.26,
  torsoUpperHeight: 0.48,
  torsoLowerScale: [0.95, 0.96, 0.78],
  torsoUpperScale: [1.42, 1.08, 0.88],
  shoulderWidth: 0.42,
  shoulderRadius: 0.14,
  upperArmRadius: 0.085,
  upperArmLength: 0.34,
  forearmRadius: 0.074,
  forearmLength: 0.3,
  elbowRadius: 0.09,
  wristRadius: 0.074,
  handRadius: 0.095,
  handScale: [0.72, 1, 0.9],
  thighRadius: 0.11,
  thighLength: 0.42,
  calfRadius: 0.095,
  calfLength: 0.4,
  kneeRadius: 0.1,
  ankleRadius: 0.08,
  footRadius: 0.095,
  footLength: 0.22,
  footScale: [0.95, 0.55, 1.42],
  neckRadius: 0.1,
  neckHeight: 0.18,
  headRadius: 0.24,
  headScale: [0.78, 1, 0.72],
  faceOffsetZ: 0.18,
  eyeRadius: 0.022,
  noseScale: [0.42, 0.58, 0.32],
  mouthScale: [0.55, 0.1, 0.08],
  jointRadiusScale: 1,
} as const;
export type BodyProportions = {
  [K in keyof typeof BASE_PROPORTIONS]: (typeof BASE_PROPORTIONS)[K] extends number
    ? number
    : readonly number[];
};

const PROPORTION_OVERRIDES: Record<string, Partial<BodyProportions>> = {
  mannequin: {},
  female: {
    pelvisScale: [1.42, 0.56, 0.78],
    torsoLowerRadius: 0.16,
    torsoUpperRadius: 0.2,
    torsoLowerScale: [0.86, 0.98, 0.72],
    torsoUpperScale: [1.2, 1.04, 0.8],
    shoulderWidth: 0.37,
    shoulderRadius: 0.12,
    upperArmRadius: 0.074,
    forearmRadius: 0.066,
    thighRadius: 0.1,
    calfRadius: 0.082,
    headScale: [0.76, 1, 0.7],
  },
  broad: {
    pelvisScale: [1.46, 0.62, 0.86],
    torsoLowerScale: [1.05, 0.98, 0.84],
    torsoUpperScale: [1.58, 1.08, 0.94],
    torsoUpperRadius: 0.27,
    torsoUpperHeight: 0.52,
    shoulderWidth: 0.52,
    shoulderRadius: 0.16,
    upperArmRadius: 0.105,
    forearmRadius: 0.09,
    thighRadius: 0.125,
    calfRadius: 0.108,
    headRadius: 0.25,
  },
  muscular: {
    pelvisScale: [1.25, 0.56, 0.78],
    torsoLowerRadius: 0.17,
    torsoUpperRadius: 0.28,
    torsoLowerScale: [0.95, 0.96, 0.78],
    torsoUpperScale: [1.62, 1.06, 0.9],
    shoulderWidth: 0.5,
    shoulderRadius: 0.17,
    upperArmRadius: 0.11,
    forearmRadius: 0.095,
    thighRadius: 0.13,
    calfRadius: 0.11,
  },
  slim: {
    pelvisScale: [1.08, 0.5, 0.7],
    torsoLowerRadius: 0.14,
    torsoUpperRadius: 0.17,
    torsoLowerScale: [0.78, 0.96, 0.68],
    torsoUpperScale: [1.04, 1.02, 0.72],
    shoulderWidth: 0.34,
    shoulderRadius: 0.105,
    upperArmRadius: 0.06,
    forearmRadius: 0.052,
    thighRadius: 0.082,
    calfRadius: 0.068,
    headRadius: 0.225,
  },
  teen: {
    hipY: 0.64,
    pelvisRadius: 0.22,
    pelvisScale: [1.18, 0.52, 0.74],
    legSpread: 0.15,
    torsoLowerRadius: 0.15,
    torsoLowerHeight: 0.22,
    torsoUpperRadius: 0.18,
    torsoUpperHeight: 0.4,
    torsoLowerScale: [0.82, 0.94, 0.7],
    torsoUpperScale: [1.1, 1.02, 0.76],
    shoulderWidth: 0.34,
    shoulderRadius: 0.105,
    upperArmRadius: 0.065,
    upperArmLength: 0.28,
    forearmRadius: 0.056,
    forearmLength: 0.25,
    thighRadius: 0.088,
    thighLength: 0.35,
    calfRadius: 0.076,
    calfLength: 0.33,
    headRadius: 0.23,
    headScale: [0.82, 1.05, 0.76],
  },
  child: {
    hipY: 0.5,
    pelvisRadius: 0.18,
    pelvisScale: [1.05, 0.48, 0.72],
    legSpread: 0.12,
    torsoLowerRadius: 0.13,
    torsoLowerHeight: 0.18,
    torsoUpperRadius: 0.15,
    torsoUpperHeight: 0.3,
    torsoLowerScale: [0.76, 0.9, 0.68],
    torsoUpperScale: [0.98, 0.98, 0.72],
    shoulderWidth: 0.28,
    shoulderRadius: 0.085,
    upperArmRadius: 0.052,
    upperArmLength: 0.2,
    forearmRadius: 0.046,
    forearmLength: 0.18,
    elbowRadius: 0.06,
    wristRadius: 0.05,
    handRadius: 0.07,
    thighRadius: 0.07,
    thighLength: 0.24,
    calfRadius: 0.062,
    calfLength: 0.22,
    kneeRadius: 0.065,
    ankleRadius: 0.054,
    footRadius: 0.07,
    footLength: 0.16,
    headRadius: 0.255,
    headScale: [0.9, 1.08, 0.82],
  },
  chibi: {
    hipY: 0.36,
    pelvisRadius: 0.16,
    pelvisScale: [1.05, 0.48, 0.78],
    legSpread: 0.1,
    torsoLowerRadius: 0.12,
    torsoLowerHeight: 0.12,
    torsoUpperRadius: 0.14,
    torsoUpperHeight: 0.22,
    torsoLowerScale: [0.86, 0.82, 0.74],
    torsoUpperScale: [0.96, 0.92, 0.78],
    shoulderWidth: 0.24,
    shoulderRadius: 0.07,
    upperArmRadius: 0.044,
    upperArmLength: 0.14,
    forearmRadius: 0.038,
    forearmLength: 0.12,
    elbowRadius: 0.048,
    wristRadius: 0.04,
    handRadius: 0.06,
    thighRadius: 0.056,
    thighLength: 0.15,
    calfRadius: 0.05,
    calfLength: 0.14,
    kneeRadius: 0.052,
    ankleRadius: 0.042,
    footRadius: 0.06,
    footLength: 0.12,
    footScale: [1.12, 0.62, 1.55],
    neckRadius: 0.065,
    neckHeight: 0.06,
    headRadius: 0.34,
    headScale: [0.96, 1.04, 0.88],
    faceOffsetZ: 0.25,
    eyeRadius: 0.026,
    noseScale: [0.34, 0.46, 0.28],
    mouthScale: [0.45, 0.1, 0.07],
    jointRadiusScale: 0.9,
  },
};

export interface BodyTypeDefinition {
  bodyType: string;
  label: string;
  labelAnchorY: number;
  mannequinHeight: number;
  mannequinScale: number;
  defaultScale: Vec3;
  proportions: BodyProportions;
}

const bodyType = (
  id: string,
  label: string,
  labelAnchorY: number,
  mannequinHeight: number,
  mannequinScale: number,
): BodyTypeDefinition => ({
  bodyType: id,
  label,
  labelAnchorY,
  mannequinHeight,
  mannequinScale,
  defaultScale: [1, 1, 1],
  proportions: { ...BASE_PROPORTIONS, ...PROPORTION_OVERRIDES[id] } as BodyProportions,
});

export const BODY_TYPES: readonly BodyTypeDefinition[] = [
  bodyType("mannequin", "男性素体", 2.62, 2.04, 1),
  bodyType("female", "女性素体", 2.52, 1.98, 1),
  bodyType("broad", "宽厚素体", 2.76, 2.08, 1),
  bodyType("muscular", "健壮素体", 2.7, 2.08, 1),
  bodyType("slim", "纤细素体", 2.58, 1.98, 1),
  bodyType("teen", "少年素体", 2.28, 1.78, 0.88),
  bodyType("child", "儿童素体", 1.82, 1.46, 0.72),
  bodyType("chibi", "二头身", 1.38, 1.18, 0.56),
];
export const BODY_TYPE_MENU = BODY_TYPES.map(({ bodyType, label }) => ({ bodyType, label }));

export const normalizeBodyType = (id: unknown): string =>
  typeof id === "string" && BODY_TYPES.some((b) => b.bodyType === id) ? id : "mannequin";
export const bodyTypeDefinition = (id: unknown): BodyTypeDefinition =>
  BODY_TYPES.find((b) => b.bodyType === normalizeBodyType(id)) ?? BODY_TYPES[0];

export function jointLimit(bodyType: unknown): number {
  const id = normalizeBodyType(bodyType);
  return id === "chibi" ? 58 : id === "child" ? 72 : 90;
}

const control = (controls: PoseControls | undefined, key: string) => {
  const v = controls?.[key];
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
};
const clampedRad = (controls: PoseControls | undefined, key: string, limit: number) =>
  Math.max(-limit, Math.min(limit, control(controls, key))) * DEG;

export function jointRotation(
  controls: PoseControls | undefined,
  joint: string,
  bodyType: unknown,
): Vec3 {
  const limit = jointLimit(bodyType);
  return [
    clampedRad(controls, `${joint}.pitch`, limit),
    clampedRad(controls, `${joint}.yaw`, limit),
    clampedRad(controls, `${joint}.roll`, limit),
  ];
}
export function jointBend(
  controls: PoseControls | undefined,
  key: string,
  bodyType: unknown,
): Vec3 {
  return [clampedRad(controls, key, jointLimit(bodyType)), 0, 0];
}

export const MANNEQUIN_MODEL = "models/ue-mannequin-retopology.glb";
export const MANNEQUIN_BONES = {
  Head: "Bip001_Head_055",
  Neck: "Bip001_Neck_06",
  Pelvis: "Bip001_Pelvis_03",
  Spine: "Bip001_Spine_04",
  Spine1: "Bip001_Spine1_05",
  LClavicle: "Bip001_L_Clavicle_07",
  RClavicle: "Bip001_R_Clavicle_031",
  LUpperArm: "Bip001_L_UpperArm_08",
  RUpperArm: "Bip001_R_UpperArm_032",
  LForearm: "Bip001_L_Forearm_09",
  RForearm: "Bip001_R_Forearm_033",
  LHand: "Bip001_L_Hand_010",
  RHand: "Bip001_R_Hand_034",
  LThigh: "Bip001_L_Thigh_057",
  RThigh: "Bip001_R_Thigh_061",
  LCalf: "Bip001_L_Calf_058",
  RCalf: "Bip001_R_Calf_062",
  LFoot: "Bip001_L_Foot_059",
  RFoot: "Bip001_R_Foot_063",
} as const;
type BoneKey = keyof typeof MANNEQUIN_BONES;
const B = MANNEQUIN_BONES;

// [x, y, z] of each bone: a control key, "-" before it to negate, or "0".
const BONE_MAPPING: [BoneKey, string, string, string][] = [
  ["Pelvis", "body.yaw", "body.roll", "-body.pitch"],
  ["Spine1", "torso.yaw", "torso.roll", "-torso.pitch"],
  ["Head", "head.yaw", "head.roll", "head.pitch"],
  ["LUpperArm", "leftShoulder.twist", "leftShoulder.spread", "-leftShoulder.pitch"],
  ["RUpperArm", "rightShoulder.twist", "rightShoulder.spread", "-rightShoulder.pitch"],
  ["LForearm", "0", "0", "-leftElbow.bend"],
  ["RForearm", "0", "0", "-rightElbow.bend"],
  ["LHand", "leftHand.twist", "leftHand.roll", "leftHand.pitch"],
  ["RHand", "rightHand.twist", "rightHand.roll", "rightHand.pitch"],
  ["LThigh", "leftHip.twist", "-leftHip.spread", "leftHip.pitch"],
  ["RThigh", "rightHip.twist", "-rightHip.spread", "rightHip.pitch"],
  ["LCalf", "0", "0", "-leftKnee.bend"],
  ["RCalf", "0", "0", "-rightKnee.bend"],
  ["LFoot", "leftFoot.twist", "leftFoot.roll", "leftFoot.pitch"],
  ["RFoot", "rightFoot.twist", "rightFoot.roll", "rightFoot.pitch"],
];

export function mannequinBoneRotations(controls: PoseControls | undefined, bodyType: unknown) {
  const limit = jointLimit(bodyType);
  const value = (spec: string) => {
    if (spec === "0") return 0;
    const negative = spec.startsWith("-");
    const r = clampedRad(controls, negative ? spec.slice(1) : spec, limit);
    return negative ? -r : r;
  };
  const out: Record<string, Vec3> = {};
  for (const [bone, x, y, z] of BONE_MAPPING) out[B[bone]] = [value(x), value(y), value(z)];
  return out;
}

type ScaleTable = Partial<Record<string, Vec3>>;
const both = (side: string, v: Vec3): ScaleTable => ({ [`L${side}`]: v, [`R${side}`]: v });
const BONE_SCALES: Record<string, ScaleTable> = {
  mannequin: { Pelvis: [1, 1.02, 1.02], Spine1: [1, 1.02, 1.02] },
  female: {
    Pelvis: [1, 1.04, 1.04],
    Spine: [0.98, 0.9, 0.94],
    Spine1: [0.98, 1, 1],
    ...both("Clavicle", [0.92, 1, 1]),
    ...both("UpperArm", [0.9, 0.9, 0.9]),
    ...both("Forearm", [1, 0.88, 0.9]),
    ...both("Thigh", [1, 0.96, 0.96]),
  },
  broad: {
    Pelvis: [1.02, 1.12, 1.08],
    Spine1: [1.02, 1.22, 1.1],
    ...both("Clavicle", [1.12, 1, 1]),
    ...both("UpperArm", [1, 1.12, 1.12]),
    ...both("Forearm", [1, 1.08, 1.08]),
    ...both("Thigh", [1.02, 1.1, 1.08]),
  },
  muscular: {
    Pelvis: [1, 1.04, 1.04],
    Spine: [1.02, 1.1, 1.06],
    Spine1: [1.02, 1.26, 1.1],
    ...both("Clavicle", [1.16, 1, 1]),
    ...both("UpperArm", [1, 1.18, 1.18]),
    ...both("Forearm", [1, 1.12, 1.12]),
    ...both("Thigh", [1, 1.12, 1.12]),
  },
  slim: {
    Pelvis: [0.98, 0.75, 0.9],
    Spine: [0.98, 1, 1],
    Spine1: [0.98, 1, 1],
    ...both("Clavicle", [0.9, 1, 0.9]),
    ...both("UpperArm", [0.96, 0.96, 0.96]),
    ...both("Forearm", [1, 1, 0.78]),
    ...both("Thigh", [1, 0.84, 0.84]),
  },
  teen: {
    Head: [1.12, 1.12, 1.12],
    Pelvis: [0.96, 0.94, 0.94],
    Spine1: [0.96, 0.94, 0.94],
    ...both("UpperArm", [0.96, 0.9, 0.9]),
    ...both("Thigh", [0.96, 0.9, 0.9]),
  },
  child: {
    Head: [1.34, 1.34, 1.34],
    Pelvis: [0.88, 0.9, 0.9],
    Spine: [1.2, 1.2, 1.2],
    Spine1: [0.84, 0.86, 0.86],
    ...both("UpperArm", [0.84, 1.1, 1.1]),
    ...both("Forearm", [1, 0.8, 0.8]),
    ...both("Thigh", [0.7, 0.9, 0.9]),
    ...both("Calf", [0.82, 0.9, 0.9]),
  },
  chibi: {
    Head: [4, 4, 4],
    Neck: [0.72, 0.76, 0.76],
    Pelvis: [0.92, 1.22, 1.22],
    Spine: [0.68, 1, 1],
    Spine1: [1, 0.9, 0.9],
    ...both("Clavicle", [1.24, 0.9, 0.9]),
    ...both("UpperArm", [1.2, 1.3, 1.3]),
    ...both("Forearm", [0.7, 1, 1]),
    ...both("Hand", [1.45, 1, 1]),
    ...both("Thigh", [0.62, 0.8, 0.8]),
    ...both("Calf", [0.7, 0.9, 0.9]),
    ...both("Foot", [1.06, 0.82, 1.16]),
  },
};

export function mannequinBoneScales(bodyType: unknown): Record<string, Vec3> {
  const table = BONE_SCALES[normalizeBodyType(bodyType)];
  const out: Record<string, Vec3> = {};
  for (const key of Object.keys(B) as BoneKey[])
    out[B[key]] = [...(table[key] ?? [1, 1, 1])] as Vec3;
  return out;
}

/** The model's bone space measures 0.0254 m per unit. */
export const MANNEQUIN_UNIT = 0.0254;
export function mannequinPelvisOffset(controls: PoseControls | undefined): Record<string, Vec3> {
  const y = control(controls, "body.offsetY");
  return y === 0 ? {} : { [B.Pelvis]: [0, 0, y / MANNEQUIN_UNIT] };
}

const REST_CORRECTION: Record<string, Vec3> = {
  [B.LUpperArm]: [0, 25 * DEG, 0],
  [B.RUpperArm]: [0, -25 * DEG, 0],
  [B.LForearm]: [0, 0, 25 * DEG],
  [B.RForearm]: [0, 0, 25 * DEG],
};

/** What posing needs of a loaded bone: the 3D library's bones answer to this shape. */
export interface PosableBone {
  name: string;
  position: { x: number; y: number; z: number; set(x: number, y: number, z: number): unknown };
  quaternion: {
    x: number;
    y: number;
    z: number;
    w: number;
    set(x: number, y: number, z: number, w: number): unknown;
  };
  scale: { x: number; y: number; z: number; set(x: number, y: number, z: number): unknown };
}
export interface PosableModel {
  traverse(visit: (node: unknown) => void): void;
  scale: { setScalar(s: number): unknown };
}
export interface RestPose {
  bones: Map<
    string,
    { bone: PosableBone; position: Vec3; quaternion: [number, number, number, number]; scale: Vec3 }
  >;
}

/** Records every bone's rest values once the model is loaded. */
export function recordRestPose(model: PosableModel): RestPose {
  const bones: RestPose["bones"] = new Map();
  model.traverse((node) => {
    const b = node as PosableBone & { isBone?: boolean };
    if (!b?.isBone || bones.has(b.name)) return;
    bones.set(b.name, {
      bone: b,
      position: [b.position.x, b.position.y, b.position.z],
      quaternion: [b.quaternion.x, b.quaternion.y, b.quaternion.z, b.quaternion.w],
      scale: [b.scale.x, b.scale.y, b.scale.z],
    });
  });
  return { bones };
}

/** Poses the built-in mannequin: rest values, then offset, body-type scale, rest correction and pose. */
export function applyMannequinPose(
  model: PosableModel,
  options: { bodyType?: string; controls?: PoseControls; restPose?: RestPose },
): RestPose {
  const rest = options.restPose ?? recordRestPose(model);
  const bodyType = options.bodyType ?? "mannequin";
  const rotations = mannequinBoneRotations(options.controls, bodyType);
  const scales = mannequinBoneScales(bodyType);
  const offsets = mannequinPelvisOffset(options.controls);
  for (const [name, r] of rest.bones) {
    const offset = offsets[name] ?? [0, 0, 0];
    r.bone.position.set(
      r.position[0] + offset[0],
      r.position[1] + offset[1],
      r.position[2] + offset[2],
    );
    const s = scales[name] ?? [1, 1, 1];
    r.bone.scale.set(r.scale[0] * s[0], r.scale[1] * s[1], r.scale[2] * s[2]);
    let q: number[] = r.quaternion;
    if (REST_CORRECTION[name]) q = quatMultiply(q, quatFromEulerXYZ(REST_CORRECTION[name]));
    if (rotations[name]) q = quatMultiply(q, quatFromEulerXYZ(rotations[name]));
    r.bone.quaternion.set(q[0], q[1], q[2], q[3]);
  }
  model.scale.setScalar(bodyTypeDefinition(bodyType).mannequinScale);
  return rest;
}

export const BODY_PARTS = [
  { value: "center", label: "整体中心" },
  { value: "head", label: "头部" },
  { value: "chest", label: "胸口" },
  { value: "waist", label: "腰部" },
  { value: "leftUpperArm", label: "左上臂" },
  { value: "leftForearm", label: "左前臂" },
  { value: "leftHand", label: "左手" },
  { value: "rightUpperArm", label: "右上臂" },
  { value: "rightForearm", label: "右前臂" },
  { value: "rightHand", label: "右手" },
  { value: "leftThigh", label: "左大腿" },
  { value: "leftCalf", label: "左小腿" },
  { value: "leftFoot", label: "左脚" },
  { value: "rightThigh", label: "右大腿" },
  { value: "rightCalf", label: "右小腿" },
  { value: "rightFoot", label: "右脚" },
] as const;
export type BodyPart = (typeof BODY_PARTS)[number]["value"];
export const MAPPABLE_BODY_PARTS = BODY_PARTS.slice(1).map((p) => p.value);

export const normalizeBodyPart = (value: unknown): BodyPart =>
  (BODY_PARTS.find((p) => p.value === value)?.value ?? "center") as BodyPart;
export const normalizeFollowMode = (value: unknown): "smooth" | "immediate" =>
  value === "smooth" ? "smooth" : "immediate";

export function normalizeBoneMap(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!value || typeof value !== "object" || Array.isArray(value)) return out;
  for (const part of MAPPABLE_BODY_PARTS) {
    const v = (value as Record<string, unknown>)[part];
    if (typeof v === "string" && v.trim()) out[part] = v.trim();
  }
  return out;
}
export function isCompleteBoneMap(value: unknown): boolean {
  const map = normalizeBoneMap(value);
  const bones = MAPPABLE_BODY_PARTS.map((p) => map[p]);
  return bones.every(Boolean) && new Set(bones).size === bones.length;
}
