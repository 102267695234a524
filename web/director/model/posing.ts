// Posing a figure from its joint controls: each joint's rotation within its body type's limit, and
// the built-in mannequin's bones set from their rest values, its body type's scale and the pose.
import { bodyTypeDefinition, normalizeBodyType, type PoseControls } from "./poses";
import { RAD_PER_DEG, quatFromEulerXYZ, quatMultiply, type Vec3 } from "./vec";

export function jointLimit(bodyType: unknown): number {
  const id = normalizeBodyType(bodyType);
  return id === "chibi" ? 58 : id === "child" ? 72 : 90;
}

const control = (controls: PoseControls | undefined, key: string) => {
  const v = controls?.[key];
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
};
const clampedRad = (controls: PoseControls | undefined, key: string, limit: number) =>
  Math.max(-limit, Math.min(limit, control(controls, key))) * RAD_PER_DEG;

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
  [B.LUpperArm]: [0, 25 * RAD_PER_DEG, 0],
  [B.RUpperArm]: [0, -25 * RAD_PER_DEG, 0],
  [B.LForearm]: [0, 0, 25 * RAD_PER_DEG],
  [B.RForearm]: [0, 0, 25 * RAD_PER_DEG],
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
