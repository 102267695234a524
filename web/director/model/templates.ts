// The one-click camera moves: each turns into keyframes around a subject.
import type { CameraKeyframe, CameraMotionPath, CameraSnapshot } from "./records";
import {
  add,
  clamp,
  cross,
  RAD_PER_DEG,
  isFiniteNumber,
  lengthSq,
  normalize,
  rotateAbout,
  round3,
  scale,
  sub,
  type Vec3,
} from "./vec";

export interface TemplateContribution {
  contributorName: string;
  /** Shown only when given. */
  contact?: string;
  sourceUrl: string | null;
  license: string;
}

/** The community moves were proposed by users and built here; no contact is published. */
export const COMMUNITY_CONTRIBUTION: TemplateContribution = {
  contributorName: "Kelbo 社区",
  sourceUrl: null,
  license: "群友提供镜头预设构想，项目内置实现",
};

type Group = "official" | "community";
const t = (
  id: string,
  label: string,
  description: string,
  duration: number,
  group: Group,
  suitableFor: string,
) => ({
  id,
  label,
  description,
  duration,
  group,
  suitableFor,
  version: "1.0.0",
  ...(group === "community" ? { contribution: COMMUNITY_CONTRIBUTION } : {}),
});

export const CAMERA_PATH_TEMPLATES = [
  t("push-in", "推镜", "由远到近靠近主体", 5, "official", "人物介绍、情绪强调"),
  t("pull-out", "拉镜", "由近到远离开主体", 5, "official", "环境揭示、段落收尾"),
  t("pan-left", "左摇镜", "向主体左侧环摇", 5, "official", "空间关系、人物观察"),
  t("pan-right", "右摇镜", "向主体右侧环摇", 5, "official", "空间关系、人物观察"),
  t("tilt-up", "俯仰抬镜", "从低位抬升视角", 5, "official", "人物亮相、强调高度"),
  t("tilt-down", "俯拍压镜", "从高位压低视角", 5, "official", "环境交代、俯视主体"),
  t("truck-left", "左移镜", "横向移动制造视差", 5, "official", "场景层次、横向揭示"),
  t("truck-right", "右移镜", "横向移动制造视差", 5, "official", "场景层次、横向揭示"),
  t(
    "crane-orbit-up",
    "环绕摇臂升镜",
    "一边环绕一边升高",
    8,
    "community",
    "人物出场、场景揭示、高潮镜头",
  ),
  t("follow", "跟拍", "保持距离跟随运动主体", 6, "community", "走路、跑步、运动主体"),
  t("parallel-follow", "平行跟拍", "在主体侧面同步移动", 6, "community", "人物行进、车辆侧拍"),
  t("handheld", "手持晃镜", "轻微不规则手持运动", 6, "community", "纪实、紧张、主观现场感"),
  t(
    "over-shoulder-reveal",
    "过肩绕正面",
    "从人物侧后方绕到正面",
    7,
    "community",
    "对话、人物亮相、情绪转折",
  ),
  t("orbit-close", "近景半环绕", "保持近景距离做半环绕", 7, "community", "人物特写、产品细节"),
  t(
    "crane-orbit-down",
    "环绕摇臂降镜",
    "一边环绕一边降低机位",
    8,
    "community",
    "落到主体、从全景进入表演",
  ),
  t("low-angle-follow", "低机位追拍", "贴近地面跟随运动主体", 6, "community", "奔跑、车辆、力量感"),
  t(
    "overhead-follow",
    "俯视跟拍",
    "从主体上方同步跟随",
    6,
    "community",
    "路线交代、群像、运动场面",
  ),
  t(
    "foreground-reveal",
    "横移揭示",
    "横向越过前景逐步露出主体",
    6,
    "community",
    "悬念揭示、空间转场",
  ),
] as const;

const HANDHELD_TIMES = [0, 0.16, 0.33, 0.5, 0.67, 0.84, 1];
const QUARTER_TIMES = [0, 0.25, 0.5, 0.75, 1];
const HALF_TIMES = [0, 0.5, 1];
export const templateTimes = (id: string) =>
  id === "handheld"
    ? HANDHELD_TIMES
    : id === "over-shoulder-reveal" || id === "orbit-close"
      ? QUARTER_TIMES
      : HALF_TIMES;

const JITTER: Vec3[] = [
  [0, 0, 0],
  [0.08, 0.04, -0.03],
  [-0.05, -0.03, 0.04],
  [0.06, -0.02, 0],
  [-0.07, 0.03, -0.02],
  [0.04, -0.04, 0.03],
  [0, 0, 0],
];

export interface CameraPathTemplateInput {
  cameraId: string;
  focusAt: (t: number) => readonly number[];
  scale?: number;
  snapshot: CameraSnapshot;
  targetObjectId?: string | null;
  targetBodyPart?: string;
  targetFollowMode?: "immediate" | "smooth";
  templateId: string;
}

export type CameraPathPatch = Pick<
  CameraMotionPath,
  "duration" | "loop" | "interpolation" | "easing"
> & {
  keyframes: Partial<CameraKeyframe>[];
};

const UP: Vec3 = [0, 1, 0];

export function buildCameraPathTemplate(input: CameraPathTemplateInput): CameraPathPatch {
  const template = CAMERA_PATH_TEMPLATES.find((x) => x.id === input.templateId);
  if (!template) throw new Error(`Unknown camera path template: ${input.templateId}`);
  const u = clamp(isFiniteNumber(input.scale) ? input.scale : 1, 0.25, 3);
  const community = template.group === "community";
  const a = community ? 1 : u;
  const F = input.focusAt(0.5);
  let p = sub(input.snapshot.position, F);
  if (lengthSq(p) < 0.25) p = [0, 1.4, 6];
  const flat: Vec3 = [p[0], 0, p[2]];
  const m = lengthSq(flat) < 0.0001 ? ([0, 0, 1] as Vec3) : normalize(flat);
  const x = normalize(cross(scale(m, -1), UP));
  const travelRaw = sub(input.focusAt(1), input.focusAt(0));
  const T: Vec3 = [travelRaw[0], 0, travelRaw[2]];
  const moving = lengthSq(T) > 0.0001;
  const E = moving ? normalize(cross(normalize(T), UP)) : x;
  const A = Math.max(2, Math.sqrt(lengthSq(p)));
  const id = template.id;
  const offsetAt = (P: number, I: number): Vec3 => {
    const k = P - 0.5;
    const z = id.endsWith("-left") || id === "push-in" || id === "tilt-up" ? -1 : 1;
    switch (id) {
      case "push-in":
      case "pull-out":
        return scale(p, 1 + z * k * 0.7 * a);
      case "pan-left":
      case "pan-right":
        return rotateAbout(p, UP, z * k * 55 * RAD_PER_DEG * a);
      case "tilt-up":
      case "tilt-down":
        return rotateAbout(p, x, z * k * 42 * RAD_PER_DEG * a);
      case "truck-left":
      case "truck-right":
        return add(p, scale(x, z * k * A * 0.75 * a));
      case "crane-orbit-up":
        return add(rotateAbout(p, UP, P * 65 * RAD_PER_DEG * a), scale(UP, P * A * 0.45 * a));
      case "parallel-follow":
        return moving
          ? add(scale(E, A), scale(UP, Math.max(0.8, p[1])))
          : add(p, scale(x, k * A * 0.9 * a));
      case "follow":
        return add(p, scale(m, k * A * 0.18 * a));
      case "over-shoulder-reveal":
        return scale(rotateAbout(p, UP, (-30 + P * 105) * RAD_PER_DEG * a), 1 - 0.28 * P);
      case "orbit-close":
        return rotateAbout(scale(p, 0.72), UP, k * 125 * RAD_PER_DEG * a);
      case "crane-orbit-down":
        return add(
          rotateAbout(p, UP, P * 65 * RAD_PER_DEG * a),
          scale(UP, -P * Math.max(0.8, p[1]) * 0.7 * a),
        );
      case "low-angle-follow":
        return add(add(scale(m, A * 0.82), scale(UP, 0.35)), scale(x, k * A * 0.25 * a));
      case "overhead-follow":
        return add(
          add(scale(m, A * 0.32), scale(UP, Math.max(3, A * 1.05))),
          scale(x, k * A * 0.2 * a),
        );
      case "foreground-reveal":
        return add(add(p, scale(x, k * A * 1.35 * a)), scale(m, -P * A * 0.18 * a));
      case "handheld": {
        const [j0, j1, j2] = JITTER[I] ?? [0, 0, 0];
        return add(add(add(p, scale(x, j0 * A * a)), scale(UP, j1 * A * a)), scale(m, j2 * A * a));
      }
      default:
        return p;
    }
  };
  const tracked = input.targetObjectId ?? null;
  const keyframes = templateTimes(id).map((P, I): Partial<CameraKeyframe> => {
    let offset = offsetAt(P, I);
    if (community) offset = scale(offset, u);
    const target = round3(input.focusAt(P));
    return {
      id: `${input.cameraId}_${id}_${I + 1}`,
      time: P,
      target,
      position: round3(add(target, offset)),
      fov: input.snapshot.fov,
      targetMode: tracked ? "object" : "manual",
      targetObjectId: tracked,
      targetBodyPart: input.targetBodyPart ?? "center",
      targetFollowMode: input.targetFollowMode ?? "immediate",
    };
  });
  const handheld = id === "handheld";
  return {
    duration: template.duration,
    loop: false,
    interpolation: handheld ? "linear" : "smooth",
    easing: handheld ? "linear" : "ease-in-out",
    keyframes,
  };
}
