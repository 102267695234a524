// The arithmetic of still captures, reference-video sizes and panorama sizes: no drawing here.
import type { Vec3 } from "./model/vec";

const CAPTURE_LABELS = {
  current: "当前视角",
  currentCamera: "当前机位",
  four: "四方位",
  twelve: "十二方位",
} as const;

const POLAR_MARGIN = 0.35;

/**
 * Camera positions around the look-at point for the "four" and "twelve" presets: the first at
 * the current azimuth, then evenly around it, all at the same distance and height. A camera at
 * the look-at point looks from 6 units along +Z; one straight above is lowered to the margin.
 */
export function orbitViews(position: Vec3, lookAt: Vec3, n: number): Vec3[] {
  let ox = position[0] - lookAt[0];
  let oy = position[1] - lookAt[1];
  let oz = position[2] - lookAt[2];
  if (ox === 0 && oy === 0 && oz === 0) [ox, oy, oz] = [0, 0, 6];
  const radius = Math.hypot(ox, oy, oz) || 6;
  const polar = Math.min(
    Math.PI - POLAR_MARGIN,
    Math.max(POLAR_MARGIN, Math.acos(Math.min(1, Math.max(-1, oy / radius)))),
  );
  const azimuth = Math.atan2(ox, oz);
  return Array.from({ length: n }, (_, i) => {
    const a = azimuth + (2 * Math.PI * i) / n;
    return [
      lookAt[0] + radius * Math.sin(polar) * Math.sin(a),
      lookAt[1] + radius * Math.cos(polar),
      lookAt[2] + radius * Math.sin(polar) * Math.cos(a),
    ] as Vec3;
  });
}

/** The labels of a preset's captures, in order. */
export function captureLabels(preset: string, source?: string): string[] {
  if (preset === "four" || preset === "twelve") {
    const n = preset === "four" ? 4 : 12;
    const prefix = preset === "four" ? CAPTURE_LABELS.four : CAPTURE_LABELS.twelve;
    return Array.from({ length: n }, (_, i) => `${prefix} ${i + 1}`);
  }
  return [source === "camera-panel" ? CAPTURE_LABELS.currentCamera : CAPTURE_LABELS.current];
}

const even = (raw: number) => 2 * Math.round(raw / 2);

/**
 * The reference video's size for a frame ratio (16:9 when unknown). Encoders take only even
 * sides, so each is rounded to the nearest even number.
 */
export function exportSize(
  ratio: number | null | undefined,
  quality: string,
): { width: number; height: number } {
  const r = ratio && Number.isFinite(ratio) && ratio > 0 ? ratio : 16 / 9;
  const [bw, bh] = quality === "1080p" ? [1920, 1080] : [1280, 720];
  return r >= 1
    ? { width: even(bw), height: even(bw / r) }
    : { width: even(bh * r), height: even(bh) };
}

/** Frames of an export: both ends shown, so ⌈duration × fps⌉ + 1. */
export function exportFrameCount(duration: number, fps: number): number {
  return Math.ceil(duration * fps) + 1;
}

/** The playback position of frame i. */
export const exportFrameProgress = (i: number, fps: number, duration: number) =>
  Math.min(1, i / (fps * duration));

export const PANORAMA_MAX_BYTES = 64 * 1024 * 1024;
export const PANORAMA_MAX_SIDE = 16384;

/** How a photo of that size becomes a 360° background. */
export function panoramaPlan(
  width: number,
  height: number,
): { mode: "equirectangular" } | { mode: "backdrop"; width: number; height: number } {
  if (height > 0 && Math.abs(width / height - 2) <= 0.02) return { mode: "equirectangular" };
  const raw = Math.min(4096, Math.max(2048, Math.max(width, 2 * height, 2048)));
  let w = Math.round(raw);
  if (w % 2 === 1) w += 1;
  return { mode: "backdrop", width: w, height: w / 2 };
}
