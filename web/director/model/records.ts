// The director's records, their defaults and the id, name and geometry rules shared by the
// whole director.
import { bodyTypeDefinition, type PoseControls } from "./poses";
import {
  add,
  isFiniteNumber,
  normalize,
  rotateEuler,
  round3,
  scale,
  sub,
  mul,
  type Vec3,
} from "./vec";

export type { Vec3 };

export interface Transform {
  position: Vec3;
  rotation: Vec3;
  scale: Vec3;
}
export const identityTransform = (): Transform => ({
  position: [0, 0, 0],
  rotation: [0, 0, 0],
  scale: [1, 1, 1],
});

export interface SceneSettings {
  scale: number;
  position: Vec3;
  rotation: Vec3;
  backgroundColor: string;
  backgroundBrightness: number;
  panoramaYaw: number;
  panoramaRadius: number;
  showLabels: boolean;
  snapToGrid: boolean;
  showGrid: boolean;
  showGround: boolean;
  groundMaterialPreset: "studio" | "concrete" | "asphalt" | "wood" | "grass";
  groundTextureScale: number;
  groundColor: string;
  groundBrightness: number;
  groundOpacity: number;
  groundHeight: number;
  pathCollisionEnabled: boolean;
}

/** The ground presets a scene can choose, in menu order, with their names. */
export const GROUND_MATERIAL_PRESETS: readonly {
  id: SceneSettings["groundMaterialPreset"];
  label: string;
}[] = [
  { id: "studio", label: "摄影棚" },
  { id: "concrete", label: "混凝土" },
  { id: "asphalt", label: "柏油" },
  { id: "wood", label: "木地板" },
  { id: "grass", label: "草地" },
];

/**
 * A new scene's ground tint. The ground texture carries the preset's own colour and the tint
 * multiplies it: the background's near-black would darken every preset, so the tint is a light
 * neutral the stage reads as "no tint".
 */
export const GROUND_COLOR_SENTINEL = "#303640";

export const defaultSceneSettings = (): SceneSettings => ({
  scale: 1,
  position: [0, 0, 0],
  rotation: [0, 0, 0],
  backgroundColor: "#1c1c20",
  backgroundBrightness: 1,
  panoramaYaw: 0,
  panoramaRadius: 60,
  showLabels: false,
  snapToGrid: false,
  showGrid: true,
  showGround: true,
  groundMaterialPreset: "studio",
  groundTextureScale: 1,
  groundColor: GROUND_COLOR_SENTINEL,
  groundBrightness: 1,
  groundOpacity: 0.6,
  groundHeight: 0,
  pathCollisionEnabled: false,
});

interface CharacterRig {
  rigType: "ue4-mannequin" | "mixamo";
  posePresetId: string;
  actionPresetId?: string | null;
  controls: PoseControls;
}

export interface ObjectMotionKeyframe {
  id: string;
  time: number;
  transform: Transform;
  actionPresetId: string | null;
  facingMode: "path" | "manual";
  pointBehavior: "hold" | "pass";
  holdSeconds: number;
  holdAction: "stand" | "custom" | "current";
  holdActionPresetId: string | null;
}
export type SpeedMode = "uniform" | "soft" | "custom";
type Interpolation = "linear" | "smooth";
export type Bezier = [number, number, number, number];

export interface ObjectMotionPath {
  interpolation: Interpolation;
  speedMode?: SpeedMode;
  customEasing?: Bezier;
  keyframes: ObjectMotionKeyframe[];
}

export interface SceneObject {
  id: string;
  name: string;
  kind: "character" | "prop" | "camera";
  visible: boolean;
  locked: boolean;
  transform: Transform;
  color: string;
  bodyType?: string;
  characterRig?: CharacterRig;
  crowdId?: string;
  crowdLabel?: string;
  assetRefId?: string;
  geometryType?: string;
  linkedCameraId?: string;
  motionPath?: ObjectMotionPath;
}

export interface CameraKeyframe {
  id: string;
  time: number;
  position: Vec3;
  target: Vec3;
  fov: number;
  targetMode: "object" | "manual";
  targetObjectId: string | null;
  targetBodyPart: string;
  targetFollowMode: "immediate" | "smooth";
  targetStabilizationEnabled: boolean;
  pointBehavior: "hold" | "pass";
  holdSeconds: number;
}

export interface CameraMotionPath {
  duration: number;
  loop: boolean;
  interpolation: Interpolation;
  easing: "linear" | "ease-in-out";
  speedMode?: SpeedMode;
  customEasing?: Bezier;
  keyframes: CameraKeyframe[];
}

/** A still capture: its picture lives in the file store, the record holds only its address. */
export interface CameraCapture {
  id: string;
  index: number;
  name: string;
  url: string;
  storageKey: string;
}

/** A capture as the viewport hands it over: already in the file store. */
export type StoredCapture = Pick<CameraCapture, "url" | "storageKey">;

export interface DirectorCamera {
  id: string;
  name: string;
  fov: number;
  transform: Transform;
  targetMode: "manual" | "object";
  target: Vec3;
  targetObjectId: string | null;
  lastCaptureUrl: string | null;
  captures: CameraCapture[];
  motionPath: CameraMotionPath;
  isVirtual?: boolean;
}

export interface DirectorAsset {
  id: string;
  kind: "prop" | "character" | "panorama";
  sourceType: "model" | "image";
  fileName: string;
  name: string;
  url: string;
  assetSource: "local" | "library";
  projectionMode?: "equirectangular" | "backdrop";
  modelFormat?: "fbx" | "obj" | "glb";
  storageKey?: string;
  byteLength?: number;
  characterRigProfile?: unknown;
  characterImportReadiness?: unknown;
  characterOrientationCorrection?: unknown;
  characterBoneMap?: unknown;
}

export interface AnimationClipInfo {
  id: string;
  name: string;
  duration: number;
  trackCount: number;
}
export interface AnimationAsset {
  id: string;
  name: string;
  fileName: string;
  url: string;
  modelFormat?: string;
  storageKey?: string;
  byteLength?: number;
  rigProfile?: unknown;
  sourceCharacterAssetId?: string;
  clips: AnimationClipInfo[];
}

export interface DirectorProject {
  version: 1;
  scene: SceneSettings;
  assets: DirectorAsset[];
  animationAssets: AnimationAsset[];
  objects: SceneObject[];
  cameras: DirectorCamera[];
  activeCameraId: string | null;
  panoramaAssetId: string | null;
}

export interface CameraSnapshot {
  fov: number;
  position: Vec3;
  target: Vec3;
}

export type ViewMode = "director" | "camera";
export type PerformanceProfile = "auto" | "fluid" | "quality";

export interface EditorFields {
  viewMode: ViewMode;
  /** The selected objects in selection order: the last is the primary one (see `primaryObjectId`). */
  selectedObjectIds: string[];
  selectedCrowdId: string | null;
  directorInspectorMode: "auto" | "scene";
  transformMode: "translate" | "rotate" | "scale";
  viewportAspectRatio: string;
  viewportRuleOfThirdsEnabled: boolean;
  viewportRotateSensitivity: number;
  viewportZoomSensitivity: number;
  viewportPanelsCollapsed: boolean;
  showCharacterRoutes: boolean;
  finishedShotFov: number | null;
  motionMonitorFov: number | null;
  motionStudioOpen: boolean;
  performanceProfile: PerformanceProfile;
}
export interface EditorSnapshot extends EditorFields {
  project: DirectorProject;
}

export const EDITOR_FIELDS = [
  "viewMode",
  "selectedObjectIds",
  "selectedCrowdId",
  "directorInspectorMode",
  "transformMode",
  "viewportAspectRatio",
  "viewportRuleOfThirdsEnabled",
  "viewportRotateSensitivity",
  "viewportZoomSensitivity",
  "viewportPanelsCollapsed",
  "showCharacterRoutes",
  "finishedShotFov",
  "motionMonitorFov",
  "motionStudioOpen",
  "performanceProfile",
] as const satisfies readonly (keyof EditorFields)[];

/** The primary selected object (what the inspector shows): the last one selected. */
export const primaryObjectId = (s: Pick<EditorFields, "selectedObjectIds">): string | null =>
  s.selectedObjectIds[s.selectedObjectIds.length - 1] ?? null;

export const ROTATE_SENSITIVITY_DEFAULT = 0.35;
export const ZOOM_SENSITIVITY_DEFAULT = 0.4;

export const defaultEditorFields = (): EditorFields => ({
  viewMode: "director",
  selectedObjectIds: [],
  selectedCrowdId: null,
  directorInspectorMode: "auto",
  transformMode: "translate",
  viewportAspectRatio: "auto",
  viewportRuleOfThirdsEnabled: false,
  viewportRotateSensitivity: ROTATE_SENSITIVITY_DEFAULT,
  viewportZoomSensitivity: ZOOM_SENSITIVITY_DEFAULT,
  viewportPanelsCollapsed: true,
  showCharacterRoutes: true,
  finishedShotFov: null,
  motionMonitorFov: null,
  motionStudioOpen: false,
  performanceProfile: "auto",
});

export function normalizeSensitivity(value: unknown, fallback: number): number {
  if (!isFiniteNumber(value)) return fallback;
  const clamped = Math.min(1.5, Math.max(0.1, value));
  return Number((Math.round(clamped / 0.05) * 0.05).toFixed(2));
}
export const normalizePerformanceProfile = (value: unknown): PerformanceProfile =>
  value === "fluid" || value === "quality" ? value : "auto";

/** A finite number clamped to 10..120, anything else null (the field-of-view overrides). */
export const normalizeFovOverride = (value: unknown): number | null =>
  isFiniteNumber(value) ? Math.min(120, Math.max(10, value)) : null;

export const CHARACTER_PALETTE = [
  "#4F8EF7",
  "#E0524D",
  "#E91E63",
  "#F2A900",
  "#9C4DCC",
  "#12B886",
  "#00B8D9",
  "#FF7A45",
] as const;

export function nextPaletteColor(objects: readonly SceneObject[]): string {
  const characters = objects.filter((o) => o.kind === "character");
  const used = new Set(characters.map((o) => o.color));
  return CHARACTER_PALETTE.find((c) => !used.has(c)) ?? CHARACTER_PALETTE[characters.length % 8];
}

export const GEOMETRY_PRIMITIVES = [
  { type: "box", label: "立方体" },
  { type: "sphere", label: "球体" },
  { type: "cylinder", label: "圆柱体" },
  { type: "torus", label: "环状体" },
  { type: "cone", label: "圆锥" },
  { type: "pyramid", label: "棱锥" },
] as const;
export const primitiveLabel = (type: unknown) =>
  GEOMETRY_PRIMITIVES.find((p) => p.type === type)?.label ?? "几何模型";

const PRIMITIVE_FOCUS: Record<string, number> = {
  box: 0.5,
  sphere: 0.55,
  cylinder: 0.6,
  torus: 0.14,
  cone: 0.55,
  pyramid: 0.55,
};

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function nextNumberedId(ids: Iterable<string>, prefix: string, start: number): string {
  const pattern = new RegExp(`^${escapeRegExp(prefix)}(\\d+)$`);
  let m = start - 1;
  for (const id of ids) {
    const hit = pattern.exec(id);
    if (hit) m = Math.max(m, Number(hit[1]));
  }
  return `${prefix}${m + 1}`;
}
export const numberedName = (prefix: string, n: number) => `${prefix}${String(n).padStart(2, "0")}`;

export function objectFocusPoint(object: SceneObject): Vec3 {
  let h = 1;
  if (object.assetRefId) h = 1;
  else if (object.kind === "character") {
    const body = bodyTypeDefinition(object.bodyType);
    h =
      object.characterRig?.rigType === "ue4-mannequin" || !object.characterRig
        ? body.mannequinHeight / 2
        : body.labelAnchorY / 2;
  } else if (object.geometryType && object.geometryType in PRIMITIVE_FOCUS) {
    h = PRIMITIVE_FOCUS[object.geometryType];
  }
  const t = object.transform;
  return round3(add(t.position, rotateEuler(mul([0, h, 0], t.scale), t.rotation)));
}

/** The camera body stands this far behind its viewpoint (5.2 × 0.35). */
const CAMERA_BODY_OFFSET = 1.82;
const viewDirection = (from: readonly number[], to: readonly number[]) =>
  normalize(sub(to, from), [0, 0, -1]);

export function cameraBodyFromView(snapshot: CameraSnapshot): Vec3 {
  return round3(
    sub(
      snapshot.position,
      scale(viewDirection(snapshot.position, snapshot.target), CAMERA_BODY_OFFSET),
    ),
  );
}

const IMPORTED_ACTION_PREFIX = "imported-action:";
export const makeImportedActionId = (animationAssetId: string, clipId: string) =>
  `${IMPORTED_ACTION_PREFIX}${encodeURIComponent(animationAssetId)}:${encodeURIComponent(clipId)}`;
export function parseImportedActionId(
  id: unknown,
): { animationAssetId: string; clipId: string } | null {
  if (typeof id !== "string" || !id.startsWith(IMPORTED_ACTION_PREFIX)) return null;
  const rest = id.slice(IMPORTED_ACTION_PREFIX.length);
  const at = rest.indexOf(":");
  if (at <= 0 || at === rest.length - 1) return null;
  try {
    return {
      animationAssetId: decodeURIComponent(rest.slice(0, at)),
      clipId: decodeURIComponent(rest.slice(at + 1)),
    };
  } catch {
    return null;
  }
}

export const SCENE_STORAGE_KEY = "corvane-3d-director-desk-demo";
export const LOCAL_MODEL_LIBRARY_KEY = "corvane-3d-director-local-model-library";
export function sceneStorageKey(scope?: string | null): string {
  const s = typeof scope === "string" ? scope.trim() : "";
  return s ? `${SCENE_STORAGE_KEY}:${s}` : SCENE_STORAGE_KEY;
}

/** Stored files are addressed by key, never fetched over the network. */
const ASSET_URL_PREFIX = "director-asset://local/";
export const assetUrl = (key: string) => `${ASSET_URL_PREFIX}${key}`;
export const storageKeyOfUrl = (url: unknown): string | null =>
  typeof url === "string" && url.startsWith(ASSET_URL_PREFIX)
    ? url.slice(ASSET_URL_PREFIX.length)
    : null;

export const isLocalModel = (a: unknown): a is DirectorAsset => {
  const r = a as DirectorAsset | null;
  return (
    !!r &&
    typeof r === "object" &&
    typeof r.id === "string" &&
    typeof r.fileName === "string" &&
    typeof r.url === "string" &&
    r.sourceType === "model" &&
    r.kind !== "panorama" &&
    r.assetSource === "local"
  );
};
