// The viewpoint the user sets around an image node's picture, and the rules that name it, place
// its camera and turn it into a tool workflow's numeric slots.

export type Lens = "standard" | "wide";
type StageViewMode = "orbit" | "camera";

export interface AngleSettings {
  /** Horizontal orbit in degrees: 0 the source's viewpoint, positive toward its right. */
  azimuth: number;
  /** Vertical orbit in degrees: positive above the source height, looking down. */
  elevation: number;
  /** Distance of the new camera from the subject centre; 4.8 is the source camera's. */
  distance: number;
  lens: Lens;
  viewMode: StageViewMode;
}

export const DEFAULT_ANGLE_SETTINGS: Readonly<AngleSettings> = Object.freeze({
  azimuth: 0,
  elevation: 0,
  distance: 4.8,
  lens: "standard",
  viewMode: "orbit",
});

export const LENS_FOCAL_LENGTHS: Readonly<Record<Lens, number>> = Object.freeze({
  standard: 50,
  wide: 24,
});

export const AZIMUTH_RANGE = [-180, 180] as const;
export const ELEVATION_RANGE = [-80, 80] as const;
export const DISTANCE_RANGE = [2, 10] as const;

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
export const roundTenth = (v: number) => Math.round(v * 10) / 10;
const finiteOr = (v: unknown, fallback: number) =>
  typeof v === "number" && Number.isFinite(v) ? v : fallback;

/** An angle in degrees mapped into -180..179, so that 180 and -180 are the same direction. */
export const wrapDegrees = (a: number) => ((((a + 180) % 360) + 360) % 360) - 180;

/** The settings with the patch merged in, every value made valid. */
export function normalizeAngleSettings(
  settings?: Partial<AngleSettings> | null,
  patch?: Partial<AngleSettings> | null,
): AngleSettings {
  const s = { ...(settings ?? {}), ...(patch ?? {}) };
  const d = DEFAULT_ANGLE_SETTINGS;
  return {
    azimuth: Math.round(clamp(finiteOr(s.azimuth, d.azimuth), ...AZIMUTH_RANGE)),
    elevation: Math.round(clamp(finiteOr(s.elevation, d.elevation), ...ELEVATION_RANGE)),
    distance: roundTenth(clamp(finiteOr(s.distance, d.distance), ...DISTANCE_RANGE)),
    lens: s.lens === "wide" ? "wide" : "standard",
    viewMode: s.viewMode === "camera" ? "camera" : "orbit",
  };
}

export interface AnglePreset {
  id: string;
  label: string;
  azimuth: number;
  elevation: number;
}

const preset = (id: string, label: string, azimuth: number, elevation: number) =>
  Object.freeze({ id, label, azimuth, elevation });

const MULTI_ANGLE_PRESETS: readonly AnglePreset[] = Object.freeze([
  preset("front", "正面", 0, 0),
  preset("back", "背面", 180, 0),
  preset("leftFront", "左前", -45, 0),
  preset("rightFront", "右前", 45, 0),
  preset("left", "左侧", -90, 0),
  preset("right", "右侧", 90, 0),
  preset("leftBack", "左后", -135, 0),
  preset("rightBack", "右后", 135, 0),
  preset("high", "俯拍", 0, 60),
  preset("low", "仰拍", 0, -30),
]);

const CUSTOM_VIEW_LABEL = "自定义";

/** The first named viewpoint the settings stand on, or null. */
export function matchAnglePreset(settings: Partial<AngleSettings>): AnglePreset | null {
  const s = normalizeAngleSettings(settings);
  const a = wrapDegrees(s.azimuth);
  return (
    MULTI_ANGLE_PRESETS.find((p) => wrapDegrees(p.azimuth) === a && p.elevation === s.elevation) ??
    null
  );
}

export const anglePresetLabel = (settings: Partial<AngleSettings>): string =>
  matchAnglePreset(settings)?.label ?? CUSTOM_VIEW_LABEL;

export type QuickStepKey = "azimuth" | "elevation" | "distance";

export interface QuickStepRow {
  key: QuickStepKey;
  label: string;
  buttons: readonly { label: string; value: number }[];
}

const row = (key: QuickStepKey, label: string, buttons: [string, number][]): QuickStepRow =>
  Object.freeze({
    key,
    label,
    buttons: Object.freeze(buttons.map(([l, value]) => Object.freeze({ label: l, value }))),
  });

export const MULTI_ANGLE_QUICK_STEPS: readonly QuickStepRow[] = Object.freeze([
  row("azimuth", "水平视角", [
    ["正面", 0],
    ["右前", 45],
    ["右侧", 90],
    ["右后", 135],
    ["背面", 180],
    ["左后", -135],
    ["左侧", -90],
    ["左前", -45],
  ]),
  row("elevation", "俯仰", [
    ["仰拍", -30],
    ["平视", 0],
    ["高角度", 30],
    ["俯拍", 60],
  ]),
  row("distance", "景别", [
    ["远景", 9],
    ["中景", 4.8],
    ["特写", 2],
  ]),
]);

/** Whether a quick-step button stands for the current value of its row. */
export function quickStepSelected(
  key: QuickStepKey,
  value: number,
  settings: Pick<AngleSettings, QuickStepKey>,
): boolean {
  if (key === "azimuth") {
    const diff = (((value - settings.azimuth) % 360) + 360) % 360;
    return Math.min(diff, 360 - diff) < 0.5;
  }
  if (key === "elevation") return value === settings.elevation;
  return Math.abs(value - settings.distance) < 0.05;
}

/** The shot size of a distance. */
export function distanceBand(distance: number): "特写" | "中景" | "远景" {
  const d = finiteOr(distance, DEFAULT_ANGLE_SETTINGS.distance);
  if (d <= 3.5) return "特写";
  if (d >= 7) return "远景";
  return "中景";
}

export interface AngleSlots {
  angleH: number;
  angleV: number;
  zoom: number;
}

/** The numbers a multi-angle tool workflow takes; its vertical slot carries only -30..60. */
export function angleSlots(settings: Partial<AngleSettings>): AngleSlots {
  const s = normalizeAngleSettings(settings);
  return {
    angleH: Math.round(((s.azimuth % 360) + 360) % 360),
    angleV: Math.round(clamp(s.elevation, -30, 60)),
    zoom: roundTenth(clamp(10 - s.distance, 0, 10)),
  };
}

/**
 * The new camera's position: +X the picture's right, +Y up, +Z toward the source camera, the
 * subject centre at the origin.
 */
export function angleToCameraPosition({
  azimuth = 0,
  elevation = 0,
  distance = 4.8,
}: Partial<Pick<AngleSettings, "azimuth" | "elevation" | "distance">> = {}): {
  x: number;
  y: number;
  z: number;
} {
  const a = (azimuth * Math.PI) / 180;
  const e = (elevation * Math.PI) / 180;
  return {
    x: distance * Math.cos(e) * Math.sin(a),
    y: distance * Math.sin(e),
    z: distance * Math.cos(e) * Math.cos(a),
  };
}
