// What the bones of a user's character mean: the names each body part goes by in the usual rigs
// and in the director's own figures, and the rules that sum up a checked model.
import { MAPPABLE_BODY_PARTS, type BodyPart } from "./poses";

/** Lower case, letters and digits only. */
export const normalizeBoneName = (name: string) => name.toLowerCase().replace(/[^a-z0-9]/g, "");

const RAW_ALIASES: Record<Exclude<BodyPart, "center">, string[]> = {
  head: [
    "directorbodyparthead",
    "humanoidhead",
    "mixamorighead",
    "mixamorig1head",
    "bip001head055",
    "ccbasehead",
    "head",
  ],
  chest: [
    "directorbodypartchest",
    "humanoidchest",
    "mixamorigspine2",
    "mixamorig1spine2",
    "bip001spine105",
    "ccbasespine02",
    "upperchest",
    "torso1",
    "torso",
    "chest",
    "spine2",
  ],
  waist: [
    "directorbodypartwaist",
    "humanoidpelvis",
    "mixamorighips",
    "mixamorig1hips",
    "bip001pelvis03",
    "ccbasehip",
    "abdomen",
    "pelvis",
    "hips",
  ],
  leftUpperArm: [
    "directorbodypartleftupperarm",
    "humanoidleftupperarm",
    "mixamorigleftarm",
    "mixamorig1leftarm",
    "bip001lupperarm08",
    "ccbase_l_upperarm",
    "upperarml",
    "leftupperarm",
    "leftarm",
  ],
  leftForearm: [
    "directorbodypartleftforearm",
    "humanoidleftforearm",
    "mixamorigleftforearm",
    "mixamorig1leftforearm",
    "bip001lforearm09",
    "ccbase_l_forearm",
    "lowerarml",
    "leftforearm",
    "leftlowerarm",
  ],
  leftHand: [
    "directorbodypartlefthand",
    "humanoidlefthand",
    "mixamoriglefthand",
    "mixamorig1lefthand",
    "bip001lhand010",
    "ccbase_l_hand",
    "palm1l",
    "lefthand",
  ],
  rightUpperArm: [
    "directorbodypartrightupperarm",
    "humanoidrightupperarm",
    "mixamorigrightarm",
    "mixamorig1rightarm",
    "bip001rupperarm032",
    "ccbase_r_upperarm",
    "upperarmr",
    "rightupperarm",
    "rightarm",
  ],
  rightForearm: [
    "directorbodypartrightforearm",
    "humanoidrightforearm",
    "mixamorigrightforearm",
    "mixamorig1rightforearm",
    "bip001rforearm033",
    "ccbase_r_forearm",
    "lowerarmr",
    "rightforearm",
    "rightlowerarm",
  ],
  rightHand: [
    "directorbodypartrighthand",
    "humanoidrighthand",
    "mixamorigrighthand",
    "mixamorig1righthand",
    "bip001rhand034",
    "ccbase_r_hand",
    "palm1r",
    "righthand",
  ],
  leftThigh: [
    "directorbodypartleftthigh",
    "humanoidleftthigh",
    "mixamorigleftupleg",
    "mixamorig1leftupleg",
    "bip001lthigh057",
    "ccbase_l_thigh",
    "upperlegl",
    "leftupleg",
    "leftthigh",
  ],
  leftCalf: [
    "directorbodypartleftcalf",
    "humanoidleftcalf",
    "mixamorigleftleg",
    "mixamorig1leftleg",
    "bip001lcalf058",
    "ccbase_l_calf",
    "lowerlegl",
    "leftlowerleg",
    "leftcalf",
    "leftleg",
  ],
  leftFoot: [
    "directorbodypartleftfoot",
    "humanoidleftfoot",
    "mixamorigleftfoot",
    "mixamorig1leftfoot",
    "bip001lfoot059",
    "ccbase_l_foot",
    "footl",
    "leftfoot",
  ],
  rightThigh: [
    "directorbodypartrightthigh",
    "humanoidrightthigh",
    "mixamorigrightupleg",
    "mixamorig1rightupleg",
    "bip001rthigh061",
    "ccbase_r_thigh",
    "upperlegr",
    "rightupleg",
    "rightthigh",
  ],
  rightCalf: [
    "directorbodypartrightcalf",
    "humanoidrightcalf",
    "mixamorigrightleg",
    "mixamorig1rightleg",
    "bip001rcalf062",
    "ccbase_r_calf",
    "lowerlegr",
    "rightlowerleg",
    "rightcalf",
    "rightleg",
  ],
  rightFoot: [
    "directorbodypartrightfoot",
    "humanoidrightfoot",
    "mixamorigrightfoot",
    "mixamorig1rightfoot",
    "bip001rfoot063",
    "ccbase_r_foot",
    "footr",
    "rightfoot",
  ],
};

const BODY_PART_ALIASES: Readonly<Record<string, readonly string[]>> = Object.fromEntries(
  Object.entries(RAW_ALIASES).map(([part, list]) => [part, list.map(normalizeBoneName)]),
);

/** 3 for a name that is an alias, 2 for one ending in an alias of 5 or more characters. */
export function aliasScore(name: string, part: string): number {
  const n = normalizeBoneName(name);
  if (!n) return 0;
  let best = 0;
  for (const alias of BODY_PART_ALIASES[part] ?? []) {
    if (n === alias) return 3;
    if (alias.length >= 5 && n.endsWith(alias)) best = 2;
  }
  return best;
}

/** The body part a track's node name means; the earlier part wins a tie. */
export function bodyPartOfName(name: string): string | null {
  let found: string | null = null;
  let best = 0;
  for (const part of MAPPABLE_BODY_PARTS) {
    const score = aliasScore(name, part);
    if (score > best) {
      best = score;
      found = part;
    }
  }
  return found;
}

/** Names that differ only by ":" or by the "mixamorig1" prefix are the same bone. */
export const canonicalBoneName = (name: string) =>
  name.replace(/:/g, "").replace(/^mixamorig1/i, "mixamorig");

export type RigProfile =
  "mixamo" | "mixamo-alt" | "bip" | "cc-base" | "generic-humanoid" | "unknown";

export function detectRigProfile(boneNames: string[], mappedParts: number): RigProfile {
  const names = boneNames.map(normalizeBoneName);
  if (names.some((n) => n.includes("mixamorig1") && n.endsWith("hips"))) return "mixamo-alt";
  if (names.some((n) => n.includes("mixamorig") && n.endsWith("hips"))) return "mixamo";
  if (names.some((n) => n.startsWith("bip001") || n.startsWith("bip01"))) return "bip";
  if (names.some((n) => n.startsWith("ccbase"))) return "cc-base";
  return mappedParts >= 9 ? "generic-humanoid" : "unknown";
}

export type Readiness = "static-only" | "ready" | "native-only" | "manual-mapping";

export function rateReadiness(skinned: number, mapped: number, playable: number): Readiness {
  if (skinned === 0) return "static-only";
  if (mapped === MAPPABLE_BODY_PARTS.length) return "ready";
  return playable > 0 ? "native-only" : "manual-mapping";
}

const PLAYABLE_CLIP_SECONDS = 0.05;
export const isPlayableClip = (duration: number, tracks: number) =>
  duration > PLAYABLE_CLIP_SECONDS && tracks > 0;

export type UprightAxis = "x" | "y" | "z" | "unknown";
type Vec = [number, number, number];

/** The axis a model stands along and the turn that stands it along +y. */
export function detectUprightAxis(
  waistToHead: Vec | null,
  dimensions: Vec,
): { axis: UprightAxis; correction: Vec } {
  const half = Math.PI / 2;
  const largest = (v: Vec) => {
    let at = 0;
    for (let i = 1; i < 3; i++) if (Math.abs(v[i]) > Math.abs(v[at])) at = i;
    return at;
  };
  if (waistToHead) {
    const at = largest(waistToHead);
    const value = waistToHead[at];
    if (Math.abs(value) > 0.0001) {
      const up = value > 0;
      if (at === 0) return { axis: "x", correction: [0, 0, up ? half : -half] };
      if (at === 2) return { axis: "z", correction: [up ? -half : half, 0, 0] };
      return { axis: "y", correction: [0, 0, up ? 0 : Math.PI] };
    }
  }
  const at = largest(dimensions);
  if (!(Math.abs(dimensions[at]) > 0.0001)) return { axis: "unknown", correction: [0, 0, 0] };
  if (at === 0) return { axis: "x", correction: [0, 0, half] };
  if (at === 2) return { axis: "z", correction: [-half, 0, 0] };
  return { axis: "y", correction: [0, 0, 0] };
}

export const CHECK_TEXTS = {
  onlyFbxGlb: "人物模型目前仅支持 FBX / GLB 文件",
  unreadable: (reason: string) => `人物模型读取失败：${reason || "文件内容无法解析"}`,
  noSkin: "没有检测到蒙皮骨架，只能作为静态模型使用",
  missingTextures: (names: readonly string[]) =>
    `${names.length} 张贴图不在模型文件里（${names.join("、")}），已去掉，模型按自身颜色显示；需要贴图请导出时嵌入贴图`,
  noSize: "无法计算模型尺寸，文件可能缺少有效几何数据",
  partsMissing: "身体部位识别不完整，跟拍和外部动作可能受限",
  lying: (axis: string) => `模型当前沿 ${axis.toUpperCase()} 轴站立，导入后需要自动转正`,
  noClips: "模型没有自带动作",
  noPlayable: "检测到动画轨道，但没有可播放时长",
  ownOnly: "当前仅保证播放模型自带动作，补全骨架映射后才能使用外部动作",
} as const;

export function checkWarnings(facts: {
  skinned: number;
  emptyBox: boolean;
  mapped: number;
  axis: UprightAxis;
  clips: number;
  playable: number;
}): string[] {
  const all = MAPPABLE_BODY_PARTS.length;
  const out: string[] = [];
  if (facts.skinned === 0) out.push(CHECK_TEXTS.noSkin);
  if (facts.emptyBox) out.push(CHECK_TEXTS.noSize);
  if (facts.skinned > 0 && facts.mapped < all) out.push(CHECK_TEXTS.partsMissing);
  if (facts.axis === "x" || facts.axis === "z") out.push(CHECK_TEXTS.lying(facts.axis));
  if (facts.clips === 0) out.push(CHECK_TEXTS.noClips);
  if (facts.clips > 0 && facts.playable === 0) out.push(CHECK_TEXTS.noPlayable);
  if (facts.mapped < all && facts.clips > 0) out.push(CHECK_TEXTS.ownOnly);
  return out;
}

export const round = (value: number, digits: number) => {
  const f = 10 ** digits;
  const r = Math.round(value * f) / f;
  return r === 0 ? 0 : r;
};

/** The scale that makes a model of this height 1.8 units tall. */
export const recommendedScale = (height: number) => (height > 0.0001 ? round(1.8 / height, 6) : 1);
