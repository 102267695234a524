// The camera path's ready-made rhythms and the easing curves a path or a route point offers.
import type { CameraMotionPath } from "./records";

export const CAMERA_MOTION_PRESETS = [
  {
    id: "cinematic-push",
    label: "电影慢推",
    description: "8 秒，柔和起停，适合情绪和人物特写",
    duration: 8,
    interpolation: "smooth",
    easing: "ease-in-out",
  },
  {
    id: "character-follow",
    label: "平稳跟拍节奏",
    description: "6 秒，平滑稳定，适合边走边拍",
    duration: 6,
    interpolation: "smooth",
    easing: "ease-in-out",
  },
  {
    id: "fast-follow",
    label: "快速追拍",
    description: "3 秒，匀速响应，适合动作镜头",
    duration: 3,
    interpolation: "smooth",
    easing: "linear",
  },
  {
    id: "product-orbit",
    label: "产品环绕",
    description: "10 秒，匀速平滑，适合环绕展示",
    duration: 10,
    interpolation: "smooth",
    easing: "linear",
  },
  {
    id: "steady-slide",
    label: "平稳横移",
    description: "5 秒，直线柔和，适合横向展示空间",
    duration: 5,
    interpolation: "linear",
    easing: "ease-in-out",
  },
  {
    id: "ambient-long-take",
    label: "氛围长镜头",
    description: "15 秒，慢速平滑，适合环境建立镜头",
    duration: 15,
    interpolation: "smooth",
    easing: "ease-in-out",
  },
] as const;
export const cameraMotionPreset = (id: string) =>
  CAMERA_MOTION_PRESETS.find((p) => p.id === id) ?? null;
export const matchingCameraMotionPreset = (
  path: Pick<CameraMotionPath, "duration" | "interpolation" | "easing">,
) =>
  CAMERA_MOTION_PRESETS.find(
    (p) =>
      p.duration === path.duration &&
      p.interpolation === path.interpolation &&
      p.easing === path.easing,
  ) ?? null;

export const EASING_CURVES = [
  { id: "linear", label: "直线", curve: [0, 0, 1, 1] },
  { id: "ease-in", label: "慢起", curve: [0.42, 0, 1, 1] },
  { id: "ease-out", label: "慢停", curve: [0, 0, 0.58, 1] },
  { id: "ease-in-out", label: "两头柔和", curve: [0.42, 0, 0.58, 1] },
] as const;
export function matchingEasingCurve(
  curve: readonly number[] | undefined,
): (typeof EASING_CURVES)[number]["id"] {
  if (!curve) return "linear";
  return (
    EASING_CURVES.find((e) => e.curve.every((v, i) => Math.abs(v - curve[i]) <= 0.000001))?.id ??
    "linear"
  );
}
