// The default project, and the normalisation every stored scene goes through when it is read:
// a damaged field takes its default instead of reaching the stage as NaN or a singular matrix.
import {
  defaultCameraMotionPath,
  normalizeCameraMotionPath,
  normalizeObjectMotionPath,
  triple,
} from "./paths";
import { normalizeBodyType } from "./poses";
import {
  cameraBodyFromView,
  defaultEditorFields,
  defaultSceneSettings,
  identityTransform,
  assetUrl,
  isLocalModel,
  normalizeFovOverride,
  normalizePerformanceProfile,
  normalizeSensitivity,
  numberedName,
  primaryObjectId,
  storageKeyOfUrl,
  ROTATE_SENSITIVITY_DEFAULT,
  ZOOM_SENSITIVITY_DEFAULT,
  type AnimationAsset,
  type AnimationClipInfo,
  type CameraCapture,
  type DirectorAsset,
  type DirectorCamera,
  type DirectorProject,
  type EditorSnapshot,
  type SceneObject,
  type SceneSettings,
  type Transform,
} from "./records";
import { clamp, isFiniteNumber, type Vec3 } from "./vec";

type Raw = Record<string, unknown>;
const isObject = (v: unknown): v is Raw => !!v && typeof v === "object" && !Array.isArray(v);
const nonEmpty = (v: unknown): v is string => typeof v === "string" && v.length > 0;

export const DEFAULT_VIEWPOINT = {
  fov: 50,
  position: [0, 1.55, 5.4] as Vec3,
  target: [0, 1.05, 0] as Vec3,
};

export function createDefaultProject(
  options: { includeLocalModels?: boolean; localModels?: DirectorAsset[] } = {},
): DirectorProject {
  const body = cameraBodyFromView(DEFAULT_VIEWPOINT);
  const cameraTransform: Transform = { position: body, rotation: [0, 0, 0], scale: [1, 1, 1] };
  return {
    version: 1,
    scene: defaultSceneSettings(),
    assets: options.includeLocalModels ? [...(options.localModels ?? [])] : [],
    animationAssets: [],
    objects: [
      {
        id: "char_default_a",
        name: numberedName("角色", 1),
        kind: "character",
        visible: true,
        locked: false,
        transform: identityTransform(),
        color: "#60a5fa",
        bodyType: "mannequin",
        characterRig: { rigType: "ue4-mannequin", posePresetId: "stand", controls: {} },
      },
      {
        id: "cam_object_1",
        name: numberedName("机位", 1),
        kind: "camera",
        visible: true,
        locked: false,
        transform: cameraTransform,
        color: "#ffffff",
        linkedCameraId: "cam_1",
      },
    ],
    cameras: [
      {
        id: "cam_1",
        name: numberedName("机位", 1),
        fov: 50,
        transform: { position: [...body] as Vec3, rotation: [0, 0, 0], scale: [1, 1, 1] },
        targetMode: "manual",
        target: [0, 1.05, 0],
        targetObjectId: null,
        lastCaptureUrl: null,
        captures: [],
        motionPath: { ...defaultCameraMotionPath(), keyframes: [] },
      },
    ],
    activeCameraId: "cam_1",
    panoramaAssetId: null,
  };
}

export const defaultEditorSnapshot = (project: DirectorProject): EditorSnapshot => ({
  ...defaultEditorFields(),
  project,
});

// ---- clamps shared by the operations and loading ----

export const LIMITS = {
  fov: [10, 120],
  sceneScale: [0.1, 3],
  groundHeight: [-5, 5],
  groundTextureScale: [0.25, 8],
  opacity: [0, 1],
} as const;
const MIN_SCALE = 0.001;

/** A finite value within the range, or the fallback for anything else. */
export const clampOr = (value: unknown, [lo, hi]: readonly [number, number], fallback: number) =>
  isFiniteNumber(value) ? clamp(value, lo, hi) : fallback;

/** A scale component at least 0.001 in magnitude, keeping its sign. */
export function scaleComponent(value: unknown, fallback: number): number {
  if (!isFiniteNumber(value)) return fallback;
  if (Math.abs(value) >= MIN_SCALE) return value;
  return value < 0 ? -MIN_SCALE : MIN_SCALE;
}
export const scaleTriple = (value: unknown, fallback: readonly number[]): Vec3 => {
  const arr = Array.isArray(value) && value.length === 3 ? value : fallback;
  return [0, 1, 2].map((i) => scaleComponent(arr[i], scaleComponent(fallback[i], 1))) as Vec3;
};

export function normalizeTransform(
  value: unknown,
  fallback: Transform = identityTransform(),
): Transform {
  const t = isObject(value) ? value : {};
  return {
    position: triple(t.position, fallback.position),
    rotation: triple(t.rotation, fallback.rotation),
    scale: scaleTriple(t.scale, fallback.scale),
  };
}

const GROUND_PRESETS = ["concrete", "asphalt", "wood", "grass"];

/** Scene settings from stored data: defaults under the stored fields, each checked. */
export function normalizeSceneSettings(value: unknown): SceneSettings {
  const d = defaultSceneSettings();
  const v = isObject(value) ? value : {};
  const s = { ...d, ...v } as Raw;
  const bool = (key: keyof SceneSettings) =>
    typeof s[key] === "boolean" ? (s[key] as boolean) : (d[key] as boolean);
  return {
    ...(s as unknown as SceneSettings),
    scale: clampOr(s.scale, LIMITS.sceneScale, d.scale),
    position: triple(s.position, d.position),
    rotation: triple(s.rotation, d.rotation),
    backgroundColor: typeof s.backgroundColor === "string" ? s.backgroundColor : d.backgroundColor,
    backgroundBrightness: isFiniteNumber(s.backgroundBrightness)
      ? Math.max(0, s.backgroundBrightness)
      : d.backgroundBrightness,
    panoramaYaw: isFiniteNumber(s.panoramaYaw) ? s.panoramaYaw : d.panoramaYaw,
    panoramaRadius:
      isFiniteNumber(s.panoramaRadius) && s.panoramaRadius > 0
        ? s.panoramaRadius
        : d.panoramaRadius,
    showLabels: bool("showLabels"),
    snapToGrid: bool("snapToGrid"),
    showGrid: bool("showGrid"),
    showGround: bool("showGround"),
    groundMaterialPreset: GROUND_PRESETS.includes(s.groundMaterialPreset as string)
      ? (s.groundMaterialPreset as SceneSettings["groundMaterialPreset"])
      : "studio",
    groundTextureScale: clampOr(s.groundTextureScale, LIMITS.groundTextureScale, 1),
    groundColor: typeof s.groundColor === "string" ? s.groundColor : d.groundColor,
    groundBrightness: isFiniteNumber(s.groundBrightness)
      ? Math.max(0, s.groundBrightness)
      : d.groundBrightness,
    groundOpacity: clampOr(s.groundOpacity, LIMITS.opacity, d.groundOpacity),
    groundHeight: clampOr(s.groundHeight, LIMITS.groundHeight, d.groundHeight),
    pathCollisionEnabled: bool("pathCollisionEnabled"),
  };
}

/**
 * An edit of the scene settings: the numeric fields are clamped, and a value that is not a
 * finite number keeps the old one.
 */
export function patchSceneSettings(
  scene: SceneSettings,
  patch: Partial<SceneSettings>,
): SceneSettings {
  const next = { ...scene, ...patch };
  const num = (
    key: "scale" | "groundHeight" | "groundTextureScale" | "groundOpacity",
    range: readonly [number, number],
  ) => {
    if (key in patch) next[key] = clampOr(patch[key], range, scene[key]);
  };
  num("scale", LIMITS.sceneScale);
  num("groundHeight", LIMITS.groundHeight);
  num("groundTextureScale", LIMITS.groundTextureScale);
  num("groundOpacity", LIMITS.opacity);
  for (const key of ["backgroundBrightness", "groundBrightness"] as const)
    if (key in patch) next[key] = isFiniteNumber(patch[key]) ? Math.max(0, patch[key]) : scene[key];
  for (const key of ["position", "rotation"] as const)
    if (key in patch) next[key] = triple(patch[key], scene[key]);
  for (const key of ["panoramaYaw", "panoramaRadius"] as const)
    if (key in patch && !isFiniteNumber(patch[key])) next[key] = scene[key];
  return next;
}

/** The family of an id: its text before trailing digits (or the id and "_" when it has none). */
const idFamily = (id: string) => {
  const m = /^(.*?)(\d+)$/.exec(id);
  return m && m[1] ? m[1] : `${id}_`;
};

/**
 * Gives every record an id of its own. A new id continues its family from the highest number in
 * use, as `nextNumberedId` does, but from one index of the families built in a single pass, so
 * that a scene of thousands of records without ids loads in linear time. Family prefixes never
 * end in a digit, so an id's family and number are read off it alone.
 */
function uniqueIds<T extends { id: string }>(list: T[], fallbackPrefix: string): T[] {
  const highest = new Map<string, number>();
  const note = (id: string) => {
    const m = /^(.*?)(\d+)$/.exec(id);
    if (!m || !m[1]) return;
    const n = Number(m[2]);
    if (Number.isSafeInteger(n) && n > (highest.get(m[1]) ?? 0)) highest.set(m[1], n);
  };
  for (const item of list) if (nonEmpty(item.id)) note(item.id);
  const taken = new Set<string>();
  return list.map((item) => {
    let id = nonEmpty(item.id) ? item.id : "";
    if (!id || taken.has(id)) {
      const prefix = id ? idFamily(id) : fallbackPrefix;
      id = `${prefix}${(highest.get(prefix) ?? 0) + 1}`;
      note(id);
    }
    taken.add(id);
    return id === item.id ? item : { ...item, id };
  });
}

const ASSET_KINDS = ["prop", "character", "panorama"];
const MODEL_FORMATS = ["fbx", "obj", "glb"];
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

/**
 * An asset record from a stored scene: repaired where it still names its file (a missing url
 * is made again from its storage key), dropped when nothing tells where its file is.
 */
function normalizeAsset(raw: Raw): DirectorAsset | null {
  const storageKey = (nonEmpty(raw.storageKey) ? raw.storageKey : null) ?? storageKeyOfUrl(raw.url);
  const url = (nonEmpty(raw.url) ? raw.url : null) ?? (storageKey ? assetUrl(storageKey) : null);
  if (!url) return null;
  const kind = ASSET_KINDS.includes(raw.kind as string)
    ? (raw.kind as DirectorAsset["kind"])
    : raw.sourceType === "image"
      ? "panorama"
      : "prop";
  const fileName = text(raw.fileName) ?? text(raw.name) ?? "";
  const asset: DirectorAsset = {
    ...(raw as unknown as DirectorAsset),
    id: nonEmpty(raw.id) ? raw.id : "",
    kind,
    sourceType: kind === "panorama" ? "image" : "model",
    fileName,
    name: text(raw.name) ?? fileName.replace(/\.(fbx|obj|glb)$/i, ""),
    url,
    assetSource: raw.assetSource === "library" ? "library" : "local",
  };
  if (storageKey) asset.storageKey = storageKey;
  else delete asset.storageKey;
  const format = MODEL_FORMATS.includes(raw.modelFormat as string)
    ? raw.modelFormat
    : /\.(fbx|obj|glb)$/i.exec(fileName)?.[1].toLowerCase();
  if (kind !== "panorama" && format) asset.modelFormat = format as DirectorAsset["modelFormat"];
  else delete asset.modelFormat;
  if (!(isFiniteNumber(raw.byteLength) && raw.byteLength >= 0)) delete asset.byteLength;
  if (kind === "panorama")
    asset.projectionMode = raw.projectionMode === "backdrop" ? "backdrop" : "equirectangular";
  else delete asset.projectionMode;
  return asset;
}

function normalizeAnimationAsset(raw: Raw): AnimationAsset | null {
  const storageKey = (nonEmpty(raw.storageKey) ? raw.storageKey : null) ?? storageKeyOfUrl(raw.url);
  const url = (nonEmpty(raw.url) ? raw.url : null) ?? (storageKey ? assetUrl(storageKey) : null);
  if (!url) return null;
  const fileName = text(raw.fileName) ?? text(raw.name) ?? "";
  const asset: AnimationAsset = {
    ...(raw as unknown as AnimationAsset),
    id: nonEmpty(raw.id) ? raw.id : "",
    name: text(raw.name) ?? fileName,
    fileName,
    url,
    clips: (Array.isArray(raw.clips) ? raw.clips : [])
      .filter((c): c is Raw => isObject(c) && nonEmpty(c.id))
      .map((c) => ({
        ...(c as unknown as AnimationClipInfo),
        name: text(c.name) ?? (c.id as string),
        duration: isFiniteNumber(c.duration) && c.duration >= 0 ? c.duration : 0,
        trackCount: isFiniteNumber(c.trackCount) && c.trackCount >= 0 ? c.trackCount : 0,
      })),
  };
  if (storageKey) asset.storageKey = storageKey;
  else delete asset.storageKey;
  if (!(isFiniteNumber(raw.byteLength) && raw.byteLength >= 0)) delete asset.byteLength;
  if (typeof raw.modelFormat !== "string") delete asset.modelFormat;
  if (!nonEmpty(raw.sourceCharacterAssetId)) delete asset.sourceCharacterAssetId;
  return asset;
}

function normalizeCapture(
  raw: unknown,
  camera: { id: string; name: string },
): CameraCapture | null {
  if (!isObject(raw)) return null;
  const index = isFiniteNumber(raw.index) && raw.index >= 1 ? Math.floor(raw.index) : 1;
  const two = String(index).padStart(2, "0");
  const url =
    typeof raw.url === "string" ? raw.url : typeof raw.dataUrl === "string" ? raw.dataUrl : null;
  if (!url) return null;
  return {
    id: nonEmpty(raw.id) ? raw.id : `${camera.id}-capture-${two}`,
    index,
    name: typeof raw.name === "string" ? raw.name : `${camera.name}-截图${two}`,
    url,
    storageKey: typeof raw.storageKey === "string" ? raw.storageKey : "",
  };
}

function normalizeCamera(raw: Raw, index: number): DirectorCamera {
  const id = nonEmpty(raw.id) ? raw.id : "";
  const name = typeof raw.name === "string" ? raw.name : numberedName("机位", index + 1);
  const transform = normalizeTransform(raw.transform);
  const target = triple(raw.target, [0, 1.05, 0]);
  const targetMode =
    raw.targetMode === "object" && nonEmpty(raw.targetObjectId) ? "object" : "manual";
  const camera: DirectorCamera = {
    id,
    name,
    fov: clampOr(raw.fov, LIMITS.fov, 50),
    transform,
    targetMode,
    target,
    targetObjectId: targetMode === "object" ? (raw.targetObjectId as string) : null,
    lastCaptureUrl: typeof raw.lastCaptureUrl === "string" ? raw.lastCaptureUrl : null,
    captures: [],
    // normalised once the objects are known (its keyframes may track them)
    motionPath: raw.motionPath as DirectorCamera["motionPath"],
  };
  if (raw.isVirtual === true) camera.isVirtual = true;
  camera.captures = (Array.isArray(raw.captures) ? raw.captures : [])
    .map((c) => normalizeCapture(c, camera))
    .filter((c): c is CameraCapture => c !== null);
  return camera;
}

const OBJECT_KINDS = ["character", "prop", "camera"];

function normalizeObject(raw: Raw, index: number): SceneObject {
  const kind = OBJECT_KINDS.includes(raw.kind as string)
    ? (raw.kind as SceneObject["kind"])
    : "prop";
  const object: SceneObject = {
    ...(raw as unknown as SceneObject),
    id: nonEmpty(raw.id) ? raw.id : "",
    name: typeof raw.name === "string" ? raw.name : `对象${String(index + 1).padStart(2, "0")}`,
    kind,
    visible: raw.visible !== false,
    locked: raw.locked === true,
    transform: normalizeTransform(raw.transform),
    color: typeof raw.color === "string" ? raw.color : "#ffffff",
  };
  if (kind === "character") {
    object.bodyType = normalizeBodyType(raw.bodyType);
    const rig = isObject(raw.characterRig) ? raw.characterRig : {};
    const controls: Record<string, number> = {};
    if (isObject(rig.controls))
      for (const [k, v] of Object.entries(rig.controls)) if (isFiniteNumber(v)) controls[k] = v;
    const known = rig.rigType === "ue4-mannequin" || rig.rigType === "mixamo";
    object.characterRig = {
      rigType: known ? (rig.rigType as "ue4-mannequin" | "mixamo") : "ue4-mannequin",
      posePresetId: typeof rig.posePresetId === "string" ? rig.posePresetId : "stand",
      controls,
    };
    if (known && (typeof rig.actionPresetId === "string" || rig.actionPresetId === null))
      object.characterRig.actionPresetId = rig.actionPresetId as string | null;
  }
  if (raw.motionPath !== undefined && raw.motionPath !== null)
    object.motionPath = normalizeObjectMotionPath(raw.motionPath, object.transform);
  else delete object.motionPath;
  return object;
}

/** The stored project checked field by field (a deep copy: nothing of the input is shared). */
export function normalizeProject(value: unknown): DirectorProject {
  const raw = (isObject(value) ? structuredCloneJson(value) : {}) as Raw;
  const assets = uniqueIds(
    (Array.isArray(raw.assets) ? raw.assets : [])
      .filter(isObject)
      .map(normalizeAsset)
      .filter((a): a is DirectorAsset => a !== null),
    "asset_",
  );
  const animationAssets = uniqueIds(
    (Array.isArray(raw.animationAssets) ? raw.animationAssets : [])
      .filter(isObject)
      .map(normalizeAnimationAsset)
      .filter((a): a is AnimationAsset => a !== null),
    "local_animation_",
  );
  let cameras = uniqueIds(
    (Array.isArray(raw.cameras) ? raw.cameras : [])
      .filter(isObject)
      .map((c, i) => normalizeCamera(c, i)),
    "cam_",
  );
  let objects = uniqueIds(
    (Array.isArray(raw.objects) ? raw.objects : [])
      .filter(isObject)
      .map((o, i) => normalizeObject(o, i)),
    "obj_",
  );
  const objectIds = new Set(objects.map((o) => o.id));
  const cameraIds = new Set(cameras.map((c) => c.id));
  const assetIds = new Set(assets.map((a) => a.id));
  // Links that name nothing: a camera tracking a lost object looks at its last target; a camera
  // object without its camera is only a body; an object of a lost asset shows nothing of it.
  objects = objects.map((o) => {
    let next = o;
    if (
      o.linkedCameraId !== undefined &&
      !(typeof o.linkedCameraId === "string" && cameraIds.has(o.linkedCameraId))
    ) {
      next = { ...next };
      delete next.linkedCameraId;
    }
    if (
      o.assetRefId !== undefined &&
      !(typeof o.assetRefId === "string" && assetIds.has(o.assetRefId))
    ) {
      next = { ...next };
      delete next.assetRefId;
    }
    return next;
  });
  cameras = cameras.map((c) => {
    const tracked =
      c.targetMode === "object" && !!c.targetObjectId && objectIds.has(c.targetObjectId);
    const camera: DirectorCamera = tracked
      ? { ...c }
      : { ...c, targetMode: "manual", targetObjectId: null };
    camera.motionPath = normalizeCameraMotionPath(c.motionPath, camera.target, camera);
    camera.motionPath.keyframes = camera.motionPath.keyframes.map((k) =>
      k.targetMode === "object" && (!k.targetObjectId || !objectIds.has(k.targetObjectId))
        ? { ...k, targetMode: "manual", targetObjectId: null }
        : k,
    );
    return camera;
  });
  const active =
    typeof raw.activeCameraId === "string" && cameraIds.has(raw.activeCameraId)
      ? raw.activeCameraId
      : (cameras[0]?.id ?? null);
  const panorama =
    typeof raw.panoramaAssetId === "string" && assetIds.has(raw.panoramaAssetId)
      ? raw.panoramaAssetId
      : null;
  return {
    version: 1,
    scene: normalizeSceneSettings(raw.scene),
    assets,
    animationAssets,
    objects,
    cameras,
    activeCameraId: active,
    panoramaAssetId: panorama,
  };
}

function structuredCloneJson(value: unknown): unknown {
  // Stored data is JSON: a JSON copy drops what JSON would (functions, undefined) and shares nothing.
  return JSON.parse(JSON.stringify(value));
}

export function isValidStoredProject(value: unknown): boolean {
  if (!isObject(value)) return false;
  return (
    value.version === 1 &&
    Array.isArray(value.assets) &&
    Array.isArray(value.objects) &&
    Array.isArray(value.cameras) &&
    isObject(value.scene) &&
    typeof value.scene.backgroundColor === "string"
  );
}

/** A stored snapshot (or a bare stored project) as the editor state, or null when unusable. */
export function parseEditorSnapshot(
  value: unknown,
  localModels: DirectorAsset[] = [],
): EditorSnapshot | null {
  let fields = defaultEditorFields();
  let project: unknown;
  if (isValidStoredProject(value)) project = value;
  else {
    if (!isObject(value) || !isValidStoredProject(value.project)) return null;
    project = value.project;
    const v = value;
    fields = {
      viewMode: v.viewMode === "camera" ? "camera" : "director",
      selectedObjectIds: storedSelection(v),
      selectedCrowdId: typeof v.selectedCrowdId === "string" ? v.selectedCrowdId : null,
      directorInspectorMode: v.directorInspectorMode === "scene" ? "scene" : "auto",
      transformMode:
        v.transformMode === "rotate" || v.transformMode === "scale" ? v.transformMode : "translate",
      viewportAspectRatio:
        typeof v.viewportAspectRatio === "string" ? v.viewportAspectRatio : "auto",
      viewportRuleOfThirdsEnabled: v.viewportRuleOfThirdsEnabled === true,
      viewportRotateSensitivity: normalizeSensitivity(
        v.viewportRotateSensitivity,
        ROTATE_SENSITIVITY_DEFAULT,
      ),
      viewportZoomSensitivity: normalizeSensitivity(
        v.viewportZoomSensitivity,
        ZOOM_SENSITIVITY_DEFAULT,
      ),
      viewportPanelsCollapsed:
        v.viewportPanelsCollapsed === undefined ? true : v.viewportPanelsCollapsed === true,
      showCharacterRoutes: v.showCharacterRoutes !== false,
      finishedShotFov: normalizeFovOverride(v.finishedShotFov),
      motionMonitorFov: normalizeFovOverride(v.motionMonitorFov),
      motionStudioOpen: false,
      performanceProfile: normalizePerformanceProfile(v.performanceProfile),
    };
  }
  const normalized = normalizeProject(project);
  const known = new Set(normalized.assets.map((a) => a.id));
  const extra = localModels.filter((a) => isLocalModel(a) && !known.has(a.id));
  if (extra.length > 0) normalized.assets = [...normalized.assets, ...extra];
  // A selection naming objects that are gone would leave the inspector on nothing.
  const ids = new Set(normalized.objects.map((o) => o.id));
  fields.selectedObjectIds = fields.selectedObjectIds.filter((id) => ids.has(id));
  return { ...fields, project: normalized };
}

/**
 * The selection a stored snapshot names: its list, or for a file written before there was one
 * (or by a writer that kept only the single id), that id selected alone.
 */
function storedSelection(v: Raw): string[] {
  const list = Array.isArray(v.selectedObjectIds)
    ? v.selectedObjectIds.filter((x): x is string => typeof x === "string")
    : [];
  if (list.length > 0) return list;
  return typeof v.selectedObjectId === "string" && v.selectedObjectId ? [v.selectedObjectId] : [];
}

/**
 * The snapshot as it is stored: with the primary object's id beside the list, which older
 * readers take as the whole selection.
 */
export const storedSnapshot = (snapshot: EditorSnapshot) => ({
  ...snapshot,
  selectedObjectId: primaryObjectId(snapshot),
});
