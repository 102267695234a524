// The director's own store: the scene and the editor state around it, undo and redo, the
// clipboard, the playback position and the camera pilot. Records are never changed in place:
// an operation replaces only what it changes, so undo records share everything else.
import { create } from "zustand";
import {
  addLocalModelLibraryEntry,
  readLocalModelLibrary,
  removeLocalModelLibraryEntry,
} from "./localLibrary";
import {
  cameraPath,
  cameraPoseAt,
  nextCharacterRoutePoint,
  normalizeCameraMotionPath,
  normalizeObjectMotionPath,
  objectPath,
  objectTransformAt,
  respace,
  triple,
} from "./model/paths";
import { normalizeBodyType, posePreset } from "./model/poses";
import {
  clampOr,
  createDefaultProject,
  LIMITS,
  normalizeProject,
  patchSceneSettings,
  scaleTriple,
} from "./model/project";
import {
  assetUrl,
  cameraBodyFromView,
  defaultEditorFields,
  EDITOR_FIELDS,
  identityTransform,
  nextNumberedId,
  nextPaletteColor,
  normalizeFovOverride,
  normalizePerformanceProfile,
  normalizeSensitivity,
  makeImportedActionId,
  numberedName,
  objectFocusPoint,
  parseImportedActionId,
  primitiveLabel,
  ROTATE_SENSITIVITY_DEFAULT,
  ZOOM_SENSITIVITY_DEFAULT,
  type AnimationAsset,
  type CameraKeyframe,
  type CameraMotionPath,
  type CameraSnapshot,
  type DirectorAsset,
  type DirectorCamera,
  type DirectorProject,
  type EditorFields,
  type EditorSnapshot,
  type ObjectMotionKeyframe,
  type ObjectMotionPath,
  type SceneObject,
  type SceneSettings,
  type Transform,
  type ViewMode,
} from "./model/records";
import { clamp, isFiniteNumber, rotateAbout, round, round3, type Vec3 } from "./model/vec";
import { setPlaybackProgress, getPlaybackProgress } from "./playbackClock";
import { directorFileStore } from "./fileStore";
import type { StoredCapture } from "./viewportServices";

export const UNDO_LIMIT = 80;

export interface ClipboardEntry {
  object: SceneObject;
  camera?: DirectorCamera;
  /** The model and the imported actions the object draws with, for a paste into another scene. */
  assets?: DirectorAsset[];
  animations?: AnimationAsset[];
}

export interface RuntimeState {
  clipboard: ClipboardEntry[];
  clipboardPasteCount: number;
  undoStack: EditorSnapshot[];
  redoStack: EditorSnapshot[];
  undoBatchDepth: number;
  undoBatchSnapshot: EditorSnapshot | null;
  undoBatchHasTrackedChanges: boolean;
  selectedCameraKeyframeId: string | null;
  selectedCameraKeyframeIds: string[];
  selectedObjectMotionKeyframeId: string | null;
  cameraMotionProgress: number;
  cameraMotionPlaying: boolean;
  cameraMotionPlaybackRevision: number;
  characterActionPreview: { objectId: string; actionPresetId: string } | null;
  cameraPilotMode: "idle" | "pilot";
  cameraPilotEditKeyframeId: string | null;
  cameraPilotHoveredTargetId: string | null;
  cameraPilotLockedTargetId: string | null;
  cameraPilotLockedPoint: Vec3 | null;
  cameraPilotFollowTarget: boolean;
  /** The last failed write of the scene, for the desk to show; cleared by the next good write. */
  persistenceError: string | null;
  /** What the scene's files told the user: kept until dismissed, through scene changes. */
  sceneNotices: SceneNotice[];
}

const initialRuntime = (): Omit<
  RuntimeState,
  "clipboard" | "clipboardPasteCount" | "persistenceError" | "sceneNotices"
> => ({
  undoStack: [],
  redoStack: [],
  undoBatchDepth: 0,
  undoBatchSnapshot: null,
  undoBatchHasTrackedChanges: false,
  selectedCameraKeyframeId: null,
  selectedCameraKeyframeIds: [],
  selectedObjectMotionKeyframeId: null,
  cameraMotionProgress: 0,
  cameraMotionPlaying: false,
  cameraMotionPlaybackRevision: 0,
  characterActionPreview: null,
  cameraPilotMode: "idle",
  cameraPilotEditKeyframeId: null,
  cameraPilotHoveredTargetId: null,
  cameraPilotLockedTargetId: null,
  cameraPilotLockedPoint: null,
  cameraPilotFollowTarget: false,
});

// ---- where the snapshot goes ----

/** What the store needs of persistence; the scene's file and cache plug in here. */
export interface SceneWriter {
  /** The snapshot changed by a tracked or preference edit (or was applied). */
  changed(snapshot: EditorSnapshot): void;
  openScopedScene(
    instanceId: string | null | undefined,
    project?: SceneProjectRef | null,
  ): Promise<void>;
  saveLatestSnapshot(): Promise<void>;
  restoreLatestSnapshot(): Promise<void>;
}
/**
 * A scene file kept beside "director/scene.json": one that could not be read, or the other
 * side's version of a scene changed on both sides (that one can be loaded into the desk).
 */
export interface SceneNotice {
  id: string;
  kind: "unreadable" | "sideCopy";
  /** The project folder the copy is in. */
  dir: string;
  /** The copy, relative to the folder. */
  file: string;
  text: string;
}
export interface SceneProjectRef {
  id: string;
  /** The project folder, or null for a project without one. */
  dir: string | null;
}

let writer: SceneWriter | null = null;
export const setSceneWriter = (w: SceneWriter | null) => {
  writer = w;
};

// ---- helpers ----

export const snapshotOf = (s: EditorSnapshot): EditorSnapshot => {
  const out = { project: s.project } as Record<string, unknown>;
  for (const key of EDITOR_FIELDS) out[key] = s[key];
  return out as unknown as EditorSnapshot;
};

/** Deep equality that trusts identity: unchanged parts are shared, so only changed ones are walked. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) {
    return typeof a === "number" && typeof b === "number" && Number.isNaN(a) && Number.isNaN(b);
  }
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = Object.keys(a).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const kb = Object.keys(b).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  if (ka.length !== kb.length) return false;
  for (const k of ka)
    if (!sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]))
      return false;
  return true;
}

function sameSnapshot(a: EditorSnapshot, b: EditorSnapshot): boolean {
  for (const key of EDITOR_FIELDS) if (!sameValue(a[key], b[key])) return false;
  return sameValue(a.project, b.project);
}

const pushLimited = (stack: EditorSnapshot[], entry: EditorSnapshot) => {
  const next = [...stack, entry];
  return next.length > UNDO_LIMIT ? next.slice(next.length - UNDO_LIMIT) : next;
};

const mapIf = <T>(list: T[], test: (x: T) => boolean, fn: (x: T) => T): T[] => {
  let changed = false;
  const out = list.map((x) => {
    if (!test(x)) return x;
    const y = fn(x);
    if (y !== x) changed = true;
    return y;
  });
  return changed ? out : list;
};

const withObjects = (p: DirectorProject, objects: SceneObject[]) =>
  objects === p.objects ? p : { ...p, objects };
const withCameras = (p: DirectorProject, cameras: DirectorCamera[]) =>
  cameras === p.cameras ? p : { ...p, cameras };

/** Trackers of the given objects look at their focus point again. */
function refreshTrackers(p: DirectorProject, ids: Set<string>): DirectorProject {
  if (ids.size === 0) return p;
  const byId = new Map(p.objects.map((o) => [o.id, o]));
  return withCameras(
    p,
    mapIf(
      p.cameras,
      (c) =>
        c.targetMode === "object" &&
        !!c.targetObjectId &&
        ids.has(c.targetObjectId) &&
        byId.has(c.targetObjectId),
      (c) => {
        const target = objectFocusPoint(byId.get(c.targetObjectId!)!);
        return sameValue(target, c.target) ? c : { ...c, target };
      },
    ),
  );
}

/** Trackers of objects that are gone keep their last target and stop tracking. */
function dropTrackers(cameras: DirectorCamera[], gone: Set<string>): DirectorCamera[] {
  return mapIf(
    cameras,
    (c) => c.targetMode === "object" && !!c.targetObjectId && gone.has(c.targetObjectId),
    (c) => ({ ...c, targetMode: "manual", targetObjectId: null }),
  );
}

const sideOffset = (k: number) =>
  k % 2 === 1 ? -1.25 * Math.ceil(k / 2) : 1.25 * Math.ceil(k / 2);
const characters = (p: DirectorProject) => p.objects.filter((o) => o.kind === "character");
const ids = (list: { id: string }[]) => list.map((x) => x.id);

function patchTransform(old: Transform, parts: Partial<Transform>): Transform {
  const next: Transform = { ...old };
  if (parts.position !== undefined) next.position = triple(parts.position, old.position);
  if (parts.rotation !== undefined) next.rotation = triple(parts.rotation, old.rotation);
  if (parts.scale !== undefined) next.scale = scaleTriple(parts.scale, old.scale);
  return sameValue(next, old) ? old : next;
}

function makePresetCharacter(p: DirectorProject, bodyType: string, position: Vec3): SceneObject {
  const chars = characters(p);
  return {
    id: nextNumberedId(ids(p.objects), "char_preset_", chars.length + 1),
    name: numberedName("角色", chars.length + 1),
    kind: "character",
    visible: true,
    locked: false,
    transform: { position, rotation: [0, 0, 0], scale: [1, 1, 1] },
    color: nextPaletteColor(p.objects),
    bodyType: normalizeBodyType(bodyType),
    characterRig: { rigType: "ue4-mannequin", posePresetId: "stand", controls: {} },
  };
}

const fileStem = (name: string) => name.replace(/\.(fbx|obj|jpg|jpeg|png|webp)$/i, "");

/**
 * Where a new model prop stands: the origin when nothing stands there, else the first spot of
 * the row in front of the stage that keeps clear of every object (the default character stands
 * at the origin, and a prop there would be drawn inside it).
 */
function freePropSpot(p: DirectorProject): Vec3 {
  const taken = p.objects.filter((o) => o.kind !== "camera").map((o) => o.transform.position);
  const clear = (x: number, z: number) => taken.every((q) => Math.hypot(q[0] - x, q[2] - z) >= 0.9);
  if (clear(0, 0)) return [0, 0, 0];
  for (let row = 1; row <= 4; row++)
    for (const x of [0, 1.25, -1.25, 2.5, -2.5]) if (clear(x, row * 1.2)) return [x, 0, row * 1.2];
  return [0, 0, 0];
}

function objectFromAsset(p: DirectorProject, asset: DirectorAsset): SceneObject {
  const isCharacter = asset.kind === "character";
  const others = characters(p).length;
  const object: SceneObject = {
    id: nextNumberedId(ids(p.objects), "obj_", p.objects.length + 1),
    name: asset.name || fileStem(asset.fileName),
    kind: isCharacter ? "character" : "prop",
    visible: true,
    locked: false,
    transform: {
      ...identityTransform(),
      position: isCharacter ? [others > 0 ? sideOffset(others) : 0, 0, 0] : freePropSpot(p),
    },
    color: "#ffffff",
    assetRefId: asset.id,
  };
  if (isCharacter) {
    object.bodyType = "mannequin";
    object.characterRig = {
      rigType: "mixamo",
      posePresetId: "stand",
      actionPresetId: null,
      controls: {},
    };
  }
  return object;
}

const defaultKeyframe = (
  id: string,
  time: number,
  camera: DirectorCamera,
  view?: CameraSnapshot,
): CameraKeyframe => ({
  id,
  time,
  position: round3(view?.position ?? camera.transform.position),
  target: round3(view?.target ?? camera.target),
  fov: clampOr(view?.fov ?? camera.fov, LIMITS.fov, 50),
  targetMode: camera.targetMode === "object" ? "object" : "manual",
  targetObjectId: camera.targetMode === "object" ? camera.targetObjectId : null,
  targetBodyPart: "center",
  targetFollowMode: "immediate",
  targetStabilizationEnabled: false,
  pointBehavior: "pass",
  holdSeconds: 0,
});

const activeDuration = (p: DirectorProject) => {
  const cam = p.cameras.find((c) => c.id === p.activeCameraId);
  return cam ? cameraPath(cam).duration : 6;
};

/** The crowd as one: the centroid of its members, the first member's rotation and scale. */
export function crowdTransform(members: SceneObject[]): Transform | null {
  if (members.length === 0) return null;
  const sum = [0, 0, 0];
  for (const m of members) for (let i = 0; i < 3; i++) sum[i] += m.transform.position[i];
  return {
    position: round3(sum.map((v) => v / members.length)),
    rotation: [...members[0].transform.rotation] as Vec3,
    scale: [...members[0].transform.scale] as Vec3,
  };
}

const crowdMembers = (p: DirectorProject, crowdId: string) =>
  p.objects.filter((o) => o.kind === "character" && o.crowdId === crowdId);

const stopPlayback = { cameraMotionPlaying: false } as const;

// A camera's or an object's path numbers its keyframes under the owner's id.
const nextMotionKeyId = (ownerId: string, keyframes: { id: string }[]) =>
  nextNumberedId(ids(keyframes), `${ownerId}_motion_key_`, keyframes.length + 1);

// A new or picked object becomes the whole selection, outside any crowd, with the inspector
// following it.
const selectedAlone = (id: string) => ({
  selectedObjectId: id,
  selectedObjectIds: [id],
  selectedCrowdId: null,
  directorInspectorMode: "auto" as const,
});

// ---- state ----

export interface DirectorOperations {
  beginUndoBatch(): void;
  endUndoBatch(): void;
  /**
   * Runs `fn`, whose edits join the last undo step when the history still ends at `mark` (the
   * undo stack as it was right after that step); otherwise they are a step of their own.
   */
  extendUndoStep(mark: readonly EditorSnapshot[], fn: () => void): void;
  /** Takes the last undo step back when the history still ends at `mark`; false otherwise. */
  revertUndoStep(mark: readonly EditorSnapshot[]): boolean;
  undo(): void;
  redo(): void;

  setTransformMode(mode: EditorFields["transformMode"]): void;
  setViewportAspectRatio(id: string): void;
  setShowCharacterRoutes(flag: boolean): void;
  setFinishedShotFov(value: unknown): void;
  setMotionMonitorFov(value: unknown): void;
  setViewportRuleOfThirdsEnabled(flag: boolean): void;
  setViewportRotateSensitivity(value: unknown): void;
  setViewportZoomSensitivity(value: unknown): void;
  resetViewportSensitivity(): void;
  setPerformanceProfile(id: unknown): void;
  toggleViewportPanelsCollapsed(): void;
  setViewportPanelsCollapsed(flag: boolean): void;
  setViewMode(mode: ViewMode): void;

  selectObject(id: string | null): void;
  selectCrowd(crowdId: string | null): void;
  toggleObjectSelection(id: string): void;
  openSceneInspector(): void;
  setActiveCamera(cameraId: string): void;

  updateScene(patch: Partial<SceneSettings>): void;
  setPanoramaAsset(input: {
    storageKey?: string;
    fileName: string;
    name: string;
    url: string;
    projectionMode?: "equirectangular" | "backdrop";
    byteLength?: number;
  }): void;
  removePanoramaAsset(): void;
  addImportedAsset(input: ImportedAssetInput): string | null;
  removeImportedAsset(assetId: string): void;
  addImportedAnimationAsset(input: Omit<AnimationAsset, "id">): string;
  removeImportedAnimationAsset(id: string): void;
  addObjectFromAsset(assetId: string): string | null;

  addPresetCharacter(bodyType?: string): string;
  addCrowdCharacters(input: {
    bodyType?: string;
    rows: number;
    columns: number;
    spacing: number;
  }): string[];
  addGeometryPrimitive(type: string): string;
  addCameraShot(snapshot?: CameraSnapshot): string;
  ensureMotionCamera(snapshot?: CameraSnapshot): string;

  updateObjectTransform(id: string, parts: Partial<Transform>): void;
  updateUniformScale(id: string, s: number): void;
  updateObjectName(id: string, name: string): void;
  updateObjectColor(id: string, color: string): void;
  toggleObjectVisible(id: string): void;
  toggleObjectLocked(id: string): void;
  updateCharacterBodyType(id: string, bodyType: string): void;
  deleteSelectedObject(): void;
  updateCrowdTransform(crowdId: string, parts: Partial<Transform>): void;
  updateCrowdUniformScale(crowdId: string, s: number): void;
  updateCrowdLabel(crowdId: string, label: string): void;
  updateCrowdColor(crowdId: string, color: string): void;

  applyPosePreset(id: string, presetId: string): void;
  applyCrowdPosePreset(crowdId: string, presetId: string): void;
  applyCharacterActionPreset(id: string, actionId: string | null): void;
  applyCrowdActionPreset(crowdId: string, actionId: string | null): void;
  updatePoseControl(id: string, key: string, degrees: number): void;
  updateCrowdPoseControl(crowdId: string, key: string, degrees: number): void;

  addCameraCaptures(cameraId: string | null, captures: StoredCapture[]): void;
  updateCamera(cameraId: string, patch: Partial<DirectorCamera>): void;

  selectCameraMotionKeyframe(keyframeId: string | null): void;
  setCameraMotionKeyframeSelection(ids: string[]): void;
  addCameraMotionKeyframe(cameraId: string): string | null;
  insertCameraMotionKeyframeAfter(cameraId: string, keyframeId: string): string | null;
  recordCameraMotionSnapshot(
    cameraId: string,
    snapshot: CameraSnapshot,
    editKeyframeId?: string | null,
    time?: number | null,
  ): string | null;
  updateCameraMotionKeyframe(
    cameraId: string,
    keyframeId: string,
    patch: Partial<CameraKeyframe>,
  ): void;
  deleteCameraMotionKeyframe(cameraId: string, keyframeId: string): void;
  moveCameraMotionKeyframe(cameraId: string, keyframeId: string, step: number): void;
  translateSelectedCameraMotionKeyframes(cameraId: string, delta: readonly number[]): void;
  replaceCameraMotionKeyframes(
    cameraId: string,
    keyframes: Partial<CameraKeyframe>[],
    duration?: number,
  ): void;
  updateCameraMotionPath(
    cameraId: string,
    patch: Partial<CameraMotionPath> | { keyframes?: Partial<CameraKeyframe>[] },
  ): void;
  addObjectMotionKeyframe(objectId: string, t: number): string | null;
  addCharacterRoutePoint(objectId: string): string | null;
  insertObjectMotionKeyframeAfter(objectId: string, keyframeId: string): string | null;
  selectObjectMotionKeyframe(keyframeId: string | null): void;
  updateObjectMotionKeyframe(
    objectId: string,
    keyframeId: string,
    patch: ObjectKeyframePatch,
  ): void;
  updateObjectMotionPath(objectId: string, patch: Partial<ObjectMotionPath>): void;
  deleteObjectMotionKeyframe(objectId: string, keyframeId: string): void;
  setCameraMotionProgress(value: number): void;
  setCameraMotionPlaying(playing: boolean): void;
  restartCameraMotionPlayback(): void;
  setCharacterActionPreview(value: RuntimeState["characterActionPreview"]): void;

  setMotionStudioOpen(open: boolean): void;
  startCameraPilot(mode?: "pilot", editKeyframeId?: string | null): void;
  stopCameraPilot(): void;
  setCameraPilotHoveredTarget(id: string | null): void;
  setCameraPilotLockedTarget(id: string | null): void;
  setCameraPilotLockedPoint(point: readonly number[] | null): void;
  setCameraPilotFollowTarget(flag: boolean): void;

  copySelectedObjects(): void;
  pasteClipboardObjects(): void;
  replaceProject(project: unknown): void;
  openScopedScene(instanceId?: string | null, project?: SceneProjectRef | null): Promise<void>;
  saveLatestSnapshot(): Promise<void>;
  restoreLatestSnapshot(): Promise<void>;

  /** Persistence only: puts a loaded snapshot in place with an empty history (clipboard kept). */
  applyLoadedSnapshot(snapshot: EditorSnapshot): void;
  setPersistenceError(text: string | null): void;
  addSceneNotice(notice: SceneNotice): void;
  dismissSceneNotice(id: string): void;
}

/** An imported file's asset as the importer knows it: the store gives it its id and source type. */
export interface ImportedAssetInput extends Omit<
  DirectorAsset,
  "id" | "sourceType" | "assetSource"
> {
  assetSource?: DirectorAsset["assetSource"];
  addToScene?: boolean;
}

export interface ObjectKeyframePatch {
  actionPresetId?: string | null;
  facingMode?: "path" | "manual" | null;
  pointBehavior?: "hold" | "pass" | null;
  holdSeconds?: number;
  holdAction?: "stand" | "custom" | "current" | null;
  holdActionPresetId?: string | null;
  time?: number;
  transform?: Partial<Transform>;
}

export type DirectorState = EditorSnapshot & RuntimeState & DirectorOperations;
type Patch = Partial<EditorSnapshot & RuntimeState>;
type Kind = "tracked" | "preference";

const randomId = () =>
  globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(36).slice(2)}`;

export function initialDirectorState(): EditorSnapshot & RuntimeState {
  return {
    ...defaultEditorFields(),
    project: createDefaultProject({
      includeLocalModels: true,
      localModels: readLocalModelLibrary(),
    }),
    ...initialRuntime(),
    clipboard: [],
    clipboardPasteCount: 0,
    persistenceError: null,
    sceneNotices: [],
  };
}

// A library model placed in a scene kept in a folder has its file copied there, so that the
// folder holds everything its scene names. The copy runs after the placement (the store stays
// synchronous); `libraryCopiesSettled` lets the scene's writer and tests wait for it.
const libraryCopies = new Set<Promise<void>>();
function copyLibraryFile(asset: DirectorAsset) {
  if (!asset.storageKey) return;
  // The scene placed into now: another project's scene may be on the stage by the time it runs.
  const target = directorFileStore();
  const copy = import("./sceneFiles")
    .then((m) => m.placeLibraryModel(asset, undefined, target))
    .then(
      () => {},
      (error: unknown) => console.warn("[director] 模型文件复制失败", error),
    )
    .finally(() => libraryCopies.delete(copy));
  libraryCopies.add(copy);
}
export const libraryCopiesSettled = () => Promise.all([...libraryCopies]).then(() => {});

/** Every imported action an object plays: its own, and those of its route's segments and holds. */
function actionIdsOf(o: SceneObject): string[] {
  const out = [o.characterRig?.actionPresetId ?? null];
  for (const k of o.motionPath?.keyframes ?? []) out.push(k.actionPresetId, k.holdActionPresetId);
  return out.filter((id): id is string => !!parseImportedActionId(id));
}
function withActionIds(o: SceneObject, map: (id: string | null) => string | null): SceneObject {
  let out = o;
  if (o.characterRig?.actionPresetId !== undefined) {
    const next = map(o.characterRig.actionPresetId ?? null);
    if (next !== (o.characterRig.actionPresetId ?? null))
      out = { ...out, characterRig: { ...o.characterRig, actionPresetId: next } };
  }
  if (o.motionPath) {
    const keyframes = o.motionPath.keyframes.map((k) => {
      const a = map(k.actionPresetId);
      const h = map(k.holdActionPresetId);
      return a === k.actionPresetId && h === k.holdActionPresetId
        ? k
        : { ...k, actionPresetId: a, holdActionPresetId: h };
    });
    if (keyframes.some((k, i) => k !== o.motionPath!.keyframes[i]))
      out = { ...out, motionPath: { ...o.motionPath, keyframes } };
  }
  return out;
}
const sameFile = (
  a: { storageKey?: string; url: string },
  b: { storageKey?: string; url: string },
) => (a.storageKey ?? "") === (b.storageKey ?? "") && a.url === b.url;

// The copied objects' files as the scene they were copied from holds them: a paste into a scene
// kept elsewhere (another project's folder) puts them into that scene's store.
let clipboardFiles = new Map<string, Promise<Blob | null>>();
function holdClipboardFiles(keys: string[]) {
  clipboardFiles = new Map();
  const from = directorFileStore();
  if (!from) return;
  for (const key of new Set(keys))
    clipboardFiles.set(
      key,
      from.get(key).catch(() => null),
    );
}
const clipboardCopies = new Set<Promise<void>>();
function placeClipboardFiles(records: { storageKey?: string; fileName: string }[]) {
  const store = directorFileStore();
  if (!store) return;
  for (const r of records) {
    const key = r.storageKey;
    const held = key ? clipboardFiles.get(key) : undefined;
    if (!key || !held) continue;
    const copy = (async () => {
      if (await store.get(key).catch(() => null)) return;
      const blob = await held;
      if (!blob) return;
      const named = (blob as File).name
        ? blob
        : new File([blob], r.fileName || `${key}.bin`, { type: blob.type });
      await store.put(key, named);
    })()
      .catch((error: unknown) => console.warn("[director] 粘贴的模型文件复制失败", error))
      .finally(() => clipboardCopies.delete(copy));
    clipboardCopies.add(copy);
  }
}
export const clipboardCopiesSettled = () => Promise.all([...clipboardCopies]).then(() => {});

export const useDirectorStore = create<DirectorState>()((set, get) => {
  /** One tracked or preference edit: compared by identity and then over the changed parts only. */
  function edit(kind: Kind, produce: (s: DirectorState) => Patch | null): void {
    const s = get();
    const patch = produce(s);
    if (!patch) return;
    const before = snapshotOf(s);
    const after = snapshotOf({ ...s, ...patch } as DirectorState);
    if (sameSnapshot(before, after)) {
      // Run-time fields may have changed; the snapshot keeps its objects (and their sharing).
      const runtime = { ...patch } as Record<string, unknown>;
      delete runtime.project;
      for (const key of EDITOR_FIELDS) delete runtime[key];
      if (Object.keys(runtime).length > 0) set(runtime as Patch);
      return;
    }
    const undo: Patch = {};
    if (kind === "tracked") {
      undo.redoStack = [];
      if (s.undoBatchDepth === 0) undo.undoStack = pushLimited(s.undoStack, before);
      else {
        undo.undoBatchHasTrackedChanges = true;
        if (!s.undoBatchSnapshot) undo.undoBatchSnapshot = before;
      }
    }
    set({ ...patch, ...undo });
    writer?.changed(after);
  }
  const tracked = (produce: (s: DirectorState) => Patch | null) => edit("tracked", produce);
  const preference = (produce: (s: DirectorState) => Patch | null) => edit("preference", produce);
  /** A tracked edit of the project alone. */
  const project = (produce: (p: DirectorProject, s: DirectorState) => DirectorProject | null) =>
    tracked((s) => {
      const p = produce(s.project, s);
      return p && p !== s.project ? { project: p } : null;
    });

  function applySnapshot(snapshot: EditorSnapshot, keep: Partial<RuntimeState>): void {
    const s = get();
    set({
      ...snapshot,
      motionStudioOpen: false,
      ...initialRuntime(),
      clipboard: s.clipboard,
      clipboardPasteCount: s.clipboardPasteCount,
      ...keep,
    });
    writer?.changed(snapshotOf(get()));
  }

  const objectById = (s: DirectorState, id: string) => s.project.objects.find((o) => o.id === id);
  const cameraById = (s: DirectorState, id: string) => s.project.cameras.find((c) => c.id === id);

  const updateObject = (id: string, fn: (o: SceneObject, p: DirectorProject) => SceneObject) =>
    project((p) =>
      withObjects(
        p,
        mapIf(
          p.objects,
          (o) => o.id === id,
          (o) => fn(o, p),
        ),
      ),
    );

  const updateCrowd = (crowdId: string, fn: (o: SceneObject) => SceneObject) =>
    project((p) =>
      withObjects(
        p,
        mapIf(p.objects, (o) => o.kind === "character" && o.crowdId === crowdId, fn),
      ),
    );

  /** A camera's path edit: the path normalised, the camera replaced only when it changed. */
  function editCameraPath(
    cameraId: string,
    fn: (
      path: CameraMotionPath,
      camera: DirectorCamera,
      s: DirectorState,
    ) => { path: CameraMotionPath; runtime?: Patch } | null,
  ): void {
    tracked((s) => {
      const camera = cameraById(s, cameraId);
      if (!camera) return null;
      const result = fn(cameraPath(camera), camera, s);
      if (!result) return null;
      const path = normalizeCameraMotionPath(result.path, camera.target, camera);
      const nextCamera = sameValue(path, camera.motionPath)
        ? camera
        : { ...camera, motionPath: path };
      const p = withCameras(
        s.project,
        mapIf(
          s.project.cameras,
          (c) => c.id === cameraId,
          () => nextCamera,
        ),
      );
      return { project: p, ...result.runtime };
    });
  }

  function editObjectPath(
    objectId: string,
    fn: (
      path: ObjectMotionPath,
      object: SceneObject,
      s: DirectorState,
    ) => { path: ObjectMotionPath; runtime?: Patch } | null,
  ): void {
    tracked((s) => {
      const object = objectById(s, objectId);
      if (!object || (object.kind !== "character" && object.kind !== "prop")) return null;
      const current = objectPath(object) ?? normalizeObjectMotionPath(null, object.transform);
      const result = fn(current, object, s);
      if (!result) return null;
      const path = normalizeObjectMotionPath(result.path, object.transform);
      const next = sameValue(path, object.motionPath) ? object : { ...object, motionPath: path };
      return {
        project: withObjects(
          s.project,
          mapIf(
            s.project.objects,
            (o) => o.id === objectId,
            () => next,
          ),
        ),
        ...result.runtime,
      };
    });
  }

  const selectCameraKeyframe = (id: string | null): Patch => ({
    selectedCameraKeyframeId: id,
    selectedCameraKeyframeIds: id ? [id] : [],
  });

  // A keyframe added at the end of a camera path with no time of its own: the path's keyframes
  // are spread evenly again, and the new one is selected at its place with playback stopped.
  const cameraKeyframeAtEnd = (path: CameraMotionPath, keyframe: CameraKeyframe) => {
    const keyframes = respace([...path.keyframes, keyframe]);
    return {
      path: { ...path, keyframes },
      runtime: {
        ...selectCameraKeyframe(keyframe.id),
        cameraMotionProgress: keyframes[keyframes.length - 1].time,
        ...stopPlayback,
      },
    };
  };

  const pilotCleared: Patch = {
    cameraPilotMode: "idle",
    cameraPilotEditKeyframeId: null,
    cameraPilotHoveredTargetId: null,
    cameraPilotLockedTargetId: null,
    cameraPilotLockedPoint: null,
  };

  const speedModeSwitch = (path: { speedMode?: string }, patch: Record<string, unknown>) =>
    "time" in patch || (!path.speedMode && ("pointBehavior" in patch || "holdSeconds" in patch));

  return {
    ...initialDirectorState(),

    // ---- undo ----

    beginUndoBatch: () => {
      const s = get();
      if (s.undoBatchDepth === 0)
        set({
          undoBatchDepth: 1,
          undoBatchSnapshot: snapshotOf(s),
          undoBatchHasTrackedChanges: false,
        });
      else set({ undoBatchDepth: s.undoBatchDepth + 1 });
    },
    endUndoBatch: () => {
      const s = get();
      if (s.undoBatchDepth === 0) return;
      if (s.undoBatchDepth > 1) {
        set({ undoBatchDepth: s.undoBatchDepth - 1 });
        return;
      }
      const record =
        s.undoBatchHasTrackedChanges &&
        s.undoBatchSnapshot &&
        !sameSnapshot(s.undoBatchSnapshot, snapshotOf(s));
      set({
        undoBatchDepth: 0,
        undoBatchSnapshot: null,
        undoBatchHasTrackedChanges: false,
        ...(record
          ? { undoStack: pushLimited(s.undoStack, s.undoBatchSnapshot!), redoStack: [] }
          : {}),
      });
    },
    extendUndoStep: (mark, fn) => {
      const s = get();
      const joins = s.undoStack === mark && s.undoBatchDepth === 0 && mark.length > 0;
      fn();
      if (joins && get().undoStack !== mark) set({ undoStack: mark as EditorSnapshot[] });
    },
    revertUndoStep: (mark) => {
      const s = get();
      if (s.undoStack !== mark || s.undoBatchDepth > 0 || mark.length === 0) return false;
      applySnapshot(mark[mark.length - 1], {
        undoStack: mark.slice(0, -1),
        redoStack: s.redoStack,
      });
      return true;
    },
    undo: () => {
      const s = get();
      const now = snapshotOf(s);
      if (s.undoBatchDepth > 0 && s.undoBatchSnapshot) {
        const redo = sameSnapshot(now, s.undoBatchSnapshot)
          ? s.redoStack
          : pushLimited(s.redoStack, now);
        applySnapshot(s.undoBatchSnapshot, { undoStack: s.undoStack, redoStack: redo });
        return;
      }
      const previous = s.undoStack[s.undoStack.length - 1];
      if (!previous) return;
      applySnapshot(previous, {
        undoStack: s.undoStack.slice(0, -1),
        redoStack: pushLimited(s.redoStack, now),
      });
    },
    redo: () => {
      const s = get();
      // A drag in progress owns the history until it ends.
      if (s.undoBatchDepth > 0) return;
      const next = s.redoStack[s.redoStack.length - 1];
      if (!next) return;
      applySnapshot(next, {
        undoStack: pushLimited(s.undoStack, snapshotOf(s)),
        redoStack: s.redoStack.slice(0, -1),
      });
    },

    // ---- editor preferences ----

    setTransformMode: (mode) =>
      preference(() => ({
        transformMode: mode === "rotate" || mode === "scale" ? mode : "translate",
      })),
    setViewportAspectRatio: (id) => preference(() => ({ viewportAspectRatio: String(id) })),
    setShowCharacterRoutes: (flag) => preference(() => ({ showCharacterRoutes: !!flag })),
    setFinishedShotFov: (value) =>
      preference(() => ({ finishedShotFov: normalizeFovOverride(value) })),
    setMotionMonitorFov: (value) =>
      preference(() => ({ motionMonitorFov: normalizeFovOverride(value) })),
    setViewportRuleOfThirdsEnabled: (flag) =>
      preference(() => ({ viewportRuleOfThirdsEnabled: !!flag })),
    setViewportRotateSensitivity: (value) =>
      preference(() => ({
        viewportRotateSensitivity: normalizeSensitivity(value, ROTATE_SENSITIVITY_DEFAULT),
      })),
    setViewportZoomSensitivity: (value) =>
      preference(() => ({
        viewportZoomSensitivity: normalizeSensitivity(value, ZOOM_SENSITIVITY_DEFAULT),
      })),
    resetViewportSensitivity: () =>
      preference(() => ({
        viewportRotateSensitivity: ROTATE_SENSITIVITY_DEFAULT,
        viewportZoomSensitivity: ZOOM_SENSITIVITY_DEFAULT,
      })),
    setPerformanceProfile: (id) =>
      preference(() => ({ performanceProfile: normalizePerformanceProfile(id) })),
    toggleViewportPanelsCollapsed: () =>
      preference((s) => ({ viewportPanelsCollapsed: !s.viewportPanelsCollapsed })),
    setViewportPanelsCollapsed: (flag) => preference(() => ({ viewportPanelsCollapsed: !!flag })),
    setViewMode: (mode) =>
      preference((s) => {
        const viewMode: ViewMode = mode === "camera" ? "camera" : "director";
        const patch: Patch = { viewMode };
        if (viewMode === "director" && s.viewMode !== "director")
          Object.assign(patch, stopPlayback);
        if (viewMode === "camera") {
          patch.cameraPilotMode = "idle";
          patch.cameraPilotEditKeyframeId = null;
          if (!s.project.activeCameraId && s.project.cameras[0])
            patch.project = { ...s.project, activeCameraId: s.project.cameras[0].id };
        }
        return patch;
      }),

    // ---- selection ----

    selectObject: (id) =>
      preference((s) => {
        const object = id === null ? null : objectById(s, id);
        if (id !== null && !object) return null;
        const patch: Patch = {
          selectedObjectId: id,
          selectedObjectIds: id ? [id] : [],
          selectedCrowdId: null,
          directorInspectorMode: "auto",
          selectedObjectMotionKeyframeId: null,
          ...stopPlayback,
        };
        if (
          object?.kind === "camera" &&
          object.linkedCameraId &&
          cameraById(s, object.linkedCameraId)
        ) {
          if (s.project.activeCameraId !== object.linkedCameraId)
            patch.project = { ...s.project, activeCameraId: object.linkedCameraId };
          Object.assign(patch, selectCameraKeyframe(null), { cameraMotionProgress: 0 });
        }
        return patch;
      }),
    selectCrowd: (crowdId) =>
      preference((s) => {
        if (crowdId === null)
          return { selectedCrowdId: null, selectedObjectId: null, selectedObjectIds: [] };
        const members = crowdMembers(s.project, crowdId);
        if (members.length === 0) return null;
        return {
          selectedCrowdId: crowdId,
          selectedObjectIds: ids(members),
          selectedObjectId: members[members.length - 1].id,
          directorInspectorMode: "auto",
        };
      }),
    toggleObjectSelection: (id) =>
      preference((s) => {
        const object = objectById(s, id);
        if (!object) return null;
        const has = s.selectedObjectIds.includes(id);
        const list = has
          ? s.selectedObjectIds.filter((x) => x !== id)
          : [...s.selectedObjectIds, id];
        const patch: Patch = {
          selectedObjectIds: list,
          selectedObjectId: has ? (list[list.length - 1] ?? null) : id,
          selectedCrowdId: null,
          directorInspectorMode: "auto",
        };
        if (
          object.kind === "camera" &&
          object.linkedCameraId &&
          cameraById(s, object.linkedCameraId)
        )
          patch.project = { ...s.project, activeCameraId: object.linkedCameraId };
        return patch;
      }),
    openSceneInspector: () =>
      preference(() => ({
        directorInspectorMode: "scene",
        selectedObjectId: null,
        selectedObjectIds: [],
        selectedCrowdId: null,
      })),
    setActiveCamera: (cameraId) =>
      preference((s) => {
        const camera = cameraById(s, cameraId);
        if (!camera) return null;
        const body = s.project.objects.find(
          (o) => o.kind === "camera" && o.linkedCameraId === cameraId,
        );
        return {
          project:
            s.project.activeCameraId === cameraId
              ? s.project
              : { ...s.project, activeCameraId: cameraId },
          selectedObjectId: body?.id ?? null,
          selectedObjectIds: body ? [body.id] : [],
          selectedCrowdId: null,
          // the chosen camera is what the inspector shows, also after the scene's was opened
          directorInspectorMode: "auto",
          ...selectCameraKeyframe(null),
          cameraMotionProgress: 0,
          ...stopPlayback,
        };
      }),

    // ---- scene, panorama and assets ----

    updateScene: (patch) =>
      project((p) => {
        const scene = patchSceneSettings(p.scene, patch);
        return sameValue(scene, p.scene) ? p : { ...p, scene };
      }),
    setPanoramaAsset: (input) =>
      tracked((s) => {
        const id = input.storageKey
          ? `local_panorama_${input.storageKey}`
          : `panorama_${randomId()}`;
        const asset: DirectorAsset = {
          id,
          kind: "panorama",
          sourceType: "image",
          fileName: input.fileName,
          name: input.name,
          url: input.url,
          assetSource: "local",
          projectionMode: input.projectionMode === "backdrop" ? "backdrop" : "equirectangular",
          ...(input.storageKey ? { storageKey: input.storageKey } : {}),
          ...(isFiniteNumber(input.byteLength) ? { byteLength: input.byteLength } : {}),
        };
        const p = s.project;
        return {
          project: {
            ...p,
            assets: [...p.assets.filter((a) => a.kind !== "panorama"), asset],
            panoramaAssetId: id,
            scene: { ...p.scene, panoramaYaw: 0 },
          },
          directorInspectorMode: "scene",
          selectedObjectId: null,
          selectedObjectIds: [],
          selectedCrowdId: null,
        };
      }),
    removePanoramaAsset: () =>
      project((p) => {
        if (!p.panoramaAssetId) return null;
        return {
          ...p,
          assets: p.assets.filter((a) => a.id !== p.panoramaAssetId),
          panoramaAssetId: null,
        };
      }),
    addImportedAsset: (input) => {
      if (input.kind === "panorama") return null;
      let made: string | null = null;
      tracked((s) => {
        const p = s.project;
        const asset: DirectorAsset = {
          id: input.storageKey
            ? `local_asset_${input.storageKey}`
            : nextNumberedId(ids(p.assets), "asset_", p.assets.length + 1),
          kind: input.kind === "character" ? "character" : "prop",
          sourceType: "model",
          fileName: input.fileName,
          name: input.name,
          url: input.url,
          assetSource: input.assetSource === "library" ? "library" : "local",
        };
        for (const key of [
          "projectionMode",
          "modelFormat",
          "storageKey",
          "byteLength",
          "characterRigProfile",
          "characterImportReadiness",
          "characterOrientationCorrection",
          "characterBoneMap",
        ] as const)
          if (input[key] !== undefined)
            (asset as unknown as Record<string, unknown>)[key] = input[key];
        made = asset.id;
        const assets = [...p.assets.filter((a) => a.id !== asset.id), asset];
        if (input.addToScene === false) {
          addLocalModelLibraryEntry(asset);
          return { project: { ...p, assets } };
        }
        const object = objectFromAsset(p, asset);
        return {
          project: { ...p, assets, objects: [...p.objects, object] },
          ...selectedAlone(object.id),
        };
      });
      const placed = made && get().project.assets.find((a) => a.id === made);
      if (placed && input.assetSource === "library" && input.addToScene !== false)
        copyLibraryFile(placed);
      return made;
    },
    removeImportedAsset: (assetId) =>
      tracked((s) => {
        const p = s.project;
        const asset = p.assets.find((a) => a.id === assetId);
        if (!asset || asset.kind === "panorama" || asset.sourceType !== "model") return null;
        removeLocalModelLibraryEntry(assetId);
        const gone = new Set(p.objects.filter((o) => o.assetRefId === assetId).map((o) => o.id));
        const selection = s.selectedObjectIds.filter((id) => !gone.has(id));
        return {
          project: {
            ...p,
            assets: p.assets.filter((a) => a.id !== assetId),
            objects: gone.size ? p.objects.filter((o) => !gone.has(o.id)) : p.objects,
            cameras: dropTrackers(p.cameras, gone),
          },
          selectedObjectIds: selection,
          selectedObjectId:
            s.selectedObjectId && gone.has(s.selectedObjectId)
              ? (selection[selection.length - 1] ?? null)
              : s.selectedObjectId,
          selectedCrowdId: null,
        };
      }),
    addImportedAnimationAsset: (input) => {
      const id = input.storageKey
        ? `local_animation_${input.storageKey}`
        : `local_animation_${randomId()}`;
      project((p) => ({
        ...p,
        animationAssets: [
          ...p.animationAssets.filter((a) => a.id !== id),
          { ...input, id, clips: [...(input.clips ?? [])] },
        ],
      }));
      return id;
    },
    removeImportedAnimationAsset: (id) =>
      project((p) => {
        if (!p.animationAssets.some((a) => a.id === id)) return null;
        const ofAsset = (action: string | null | undefined) =>
          parseImportedActionId(action)?.animationAssetId === id;
        const objects = mapIf(
          p.objects,
          () => true,
          (o) => {
            let next = o;
            if (o.characterRig && ofAsset(o.characterRig.actionPresetId))
              next = { ...next, characterRig: { ...o.characterRig, actionPresetId: null } };
            if (
              o.motionPath?.keyframes.some(
                (k) => ofAsset(k.actionPresetId) || ofAsset(k.holdActionPresetId),
              )
            )
              next = {
                ...next,
                motionPath: {
                  ...o.motionPath,
                  keyframes: o.motionPath.keyframes.map((k) =>
                    ofAsset(k.actionPresetId) || ofAsset(k.holdActionPresetId)
                      ? {
                          ...k,
                          actionPresetId: ofAsset(k.actionPresetId) ? null : k.actionPresetId,
                          holdActionPresetId: ofAsset(k.holdActionPresetId)
                            ? null
                            : k.holdActionPresetId,
                        }
                      : k,
                  ),
                },
              };
            return next;
          },
        );
        return { ...p, objects, animationAssets: p.animationAssets.filter((a) => a.id !== id) };
      }),
    addObjectFromAsset: (assetId) => {
      let made: string | null = null;
      let placed: DirectorAsset | null = null;
      tracked((s) => {
        const asset = s.project.assets.find((a) => a.id === assetId);
        if (!asset || asset.kind === "panorama" || asset.sourceType !== "model") return null;
        const object = objectFromAsset(s.project, asset);
        made = object.id;
        placed = asset;
        return {
          project: { ...s.project, objects: [...s.project.objects, object] },
          ...selectedAlone(object.id),
        };
      });
      // A "我的模型" model's file lives in the library; the scene's store gets its own copy.
      if (placed) copyLibraryFile(placed);
      return made;
    },

    // ---- adding objects ----

    addPresetCharacter: (bodyType = "mannequin") => {
      let made = "";
      tracked((s) => {
        const p = s.project;
        const c =
          p.objects.filter((o) => o.kind === "character" && o.id.startsWith("char_preset_"))
            .length + 1;
        const r = Math.floor((c - 1) / 4);
        const k = c - 4 * r;
        const object = makePresetCharacter(p, bodyType, [round(sideOffset(k)), 0, round(0.8 * r)]);
        made = object.id;
        return {
          project: { ...p, objects: [...p.objects, object] },
          ...selectedAlone(object.id),
        };
      });
      return made;
    },
    addCrowdCharacters: ({ bodyType = "mannequin", rows, columns, spacing }) => {
      const made: string[] = [];
      tracked((s) => {
        const R = Math.max(1, Math.floor(isFiniteNumber(rows) ? rows : 1));
        const C = Math.max(1, Math.floor(isFiniteNumber(columns) ? columns : 1));
        const sp = Math.max(0.1, isFiniteNumber(spacing) ? spacing : 1);
        let p = s.project;
        const chars = characters(p);
        const anchorZ =
          (chars.length ? Math.max(...chars.map((o) => o.transform.position[2])) : 0) + 2 * sp;
        const crowdIds = p.objects.map((o) => o.crowdId).filter((x): x is string => !!x);
        const crowdId = nextNumberedId(crowdIds, "crowd_", 1);
        const crowdLabel = `群众（${R}x${C}）`;
        for (let u = 0; u < R; u++)
          for (let d = 0; d < C; d++) {
            const x = round(d * sp - ((C - 1) * sp) / 2, 4);
            const z = round(u * sp - ((R - 1) * sp) / 2, 4);
            const member = {
              ...makePresetCharacter(p, bodyType, [round(x, 4), 0, round(anchorZ + z, 4)]),
              crowdId,
              crowdLabel,
            };
            made.push(member.id);
            p = { ...p, objects: [...p.objects, member] };
          }
        return {
          project: p,
          selectedObjectIds: [...made],
          selectedObjectId: made[made.length - 1],
          selectedCrowdId: crowdId,
          directorInspectorMode: "auto",
        };
      });
      return made;
    },
    addGeometryPrimitive: (type) => {
      let made = "";
      tracked((s) => {
        const p = s.project;
        const primitives = p.objects.filter((o) => o.kind === "prop" && !!o.geometryType);
        const c = primitives.length + 1;
        const sameType = primitives.filter((o) => o.geometryType === type).length + 1;
        const label = primitiveLabel(type);
        const object: SceneObject = {
          id: nextNumberedId(ids(p.objects), `geo_${type}_`, c),
          name: sameType === 1 ? label : numberedName(label, sameType),
          kind: "prop",
          visible: true,
          locked: false,
          transform: {
            position: [
              round(((c - 1) % 4) * 1.15 - 1.725),
              0,
              round(Math.floor((c - 1) / 4) * 0.75 + 1.15),
            ],
            rotation: [0, 0, 0],
            scale: [1, 1, 1],
          },
          color: "#d7e7ff",
          geometryType: type,
        };
        made = object.id;
        return {
          project: { ...p, objects: [...p.objects, object] },
          ...selectedAlone(object.id),
        };
      });
      return made;
    },
    addCameraShot: (snapshot) => {
      let made = "";
      tracked((s) => {
        const p = s.project;
        const c = p.cameras.length + 1;
        const id = nextNumberedId(ids(p.cameras), "cam_", c);
        const view = snapshot
          ? {
              ...snapshot,
              fov: clampOr(snapshot.fov, LIMITS.fov, 50),
              position: triple(snapshot.position, [0, 1.55, 5.4]),
              target: triple(snapshot.target, [0, 1.05, 0]),
            }
          : null;
        const body: Vec3 = view ? cameraBodyFromView(view) : [round(1.2 * c), 2.2, 9];
        const transform: Transform = { position: body, rotation: [0, 0, 0], scale: [1, 1, 1] };
        const camera: DirectorCamera = {
          id,
          name: numberedName("机位", c),
          fov: view?.fov ?? 50,
          transform,
          targetMode: "manual",
          target: view ? round3(view.target) : [0, 1.2, 0],
          targetObjectId: null,
          lastCaptureUrl: null,
          captures: [],
          motionPath: normalizeCameraMotionPath(undefined),
        };
        const body3d: SceneObject = {
          id: nextNumberedId(ids(p.objects), "cam_object_", c),
          name: camera.name,
          kind: "camera",
          visible: true,
          locked: false,
          transform,
          color: "#ffffff",
          linkedCameraId: id,
        };
        made = id;
        return {
          project: {
            ...p,
            cameras: [...p.cameras, camera],
            objects: [...p.objects, body3d],
            activeCameraId: id,
          },
          ...selectedAlone(body3d.id),
        };
      });
      return made;
    },
    ensureMotionCamera: (snapshot) => {
      const s = get();
      const p = s.project;
      if (p.cameras.length > 0) {
        const id = p.cameras.find((c) => c.id === p.activeCameraId)?.id ?? p.cameras[0].id;
        if (p.activeCameraId !== id) preference(() => ({ project: { ...p, activeCameraId: id } }));
        return id;
      }
      const id = nextNumberedId([], "motion_cam_", 1);
      const view = snapshot ?? {
        fov: 50,
        position: [0, 1.55, 5.4] as Vec3,
        target: [0, 1.05, 0] as Vec3,
      };
      const camera: DirectorCamera = {
        id,
        name: "自动运镜镜头",
        fov: clampOr(view.fov, LIMITS.fov, 50),
        transform: { position: cameraBodyFromView(view), rotation: [0, 0, 0], scale: [1, 1, 1] },
        targetMode: "manual",
        target: round3(view.target),
        targetObjectId: null,
        lastCaptureUrl: null,
        captures: [],
        motionPath: normalizeCameraMotionPath(undefined),
        isVirtual: true,
      };
      preference(() => ({ project: { ...p, cameras: [camera], activeCameraId: id } }));
      return id;
    },

    // ---- object edits ----

    updateObjectTransform: (id, parts) =>
      project((p) => {
        const object = p.objects.find((o) => o.id === id);
        if (!object) return null;
        const transform = patchTransform(object.transform, parts);
        if (transform === object.transform) return null;
        const next = withObjects(
          p,
          mapIf(
            p.objects,
            (o) => o.id === id,
            (o) => ({ ...o, transform }),
          ),
        );
        if (object.kind === "camera" && object.linkedCameraId)
          return withCameras(
            next,
            mapIf(
              next.cameras,
              (c) => c.id === object.linkedCameraId,
              (c) => ({ ...c, transform }),
            ),
          );
        return refreshTrackers(next, new Set([id]));
      }),
    updateUniformScale: (id, s) => get().updateObjectTransform(id, { scale: [s, s, s] }),
    updateObjectName: (id, name) =>
      updateObject(id, (o) => (o.name === name ? o : { ...o, name: String(name) })),
    updateObjectColor: (id, color) =>
      updateObject(id, (o) => (o.color === color ? o : { ...o, color: String(color) })),
    toggleObjectVisible: (id) => updateObject(id, (o) => ({ ...o, visible: !o.visible })),
    toggleObjectLocked: (id) => updateObject(id, (o) => ({ ...o, locked: !o.locked })),
    updateCharacterBodyType: (id, bodyType) =>
      project((p) => {
        const next = withObjects(
          p,
          mapIf(
            p.objects,
            (o) => o.id === id && o.kind === "character",
            (o) => {
              const b = normalizeBodyType(bodyType);
              return o.bodyType === b ? o : { ...o, bodyType: b };
            },
          ),
        );
        return refreshTrackers(next, new Set([id]));
      }),
    deleteSelectedObject: () =>
      tracked((s) => {
        const selection =
          s.selectedObjectIds.length > 0
            ? s.selectedObjectIds
            : s.selectedObjectId
              ? [s.selectedObjectId]
              : [];
        if (selection.length === 0) return null;
        const cleared: Patch = {
          selectedObjectId: null,
          selectedObjectIds: [],
          selectedCrowdId: null,
          directorInspectorMode: "auto",
        };
        const p = s.project;
        const gone = new Set(selection.filter((id) => p.objects.some((o) => o.id === id)));
        if (gone.size === 0) return cleared;
        const removed = p.objects.filter((o) => gone.has(o.id));
        const objects = p.objects.filter((o) => !gone.has(o.id));
        const goneCameras = new Set(
          removed.map((o) => o.linkedCameraId).filter((x): x is string => !!x),
        );
        const cameras = dropTrackers(
          goneCameras.size ? p.cameras.filter((c) => !goneCameras.has(c.id)) : p.cameras,
          gone,
        );
        const activeCameraId = cameras.some((c) => c.id === p.activeCameraId)
          ? p.activeCameraId
          : (cameras[0]?.id ?? null);
        const stillUsed = new Set(objects.map((o) => o.assetRefId));
        const dropAssets = new Set(
          removed.map((o) => o.assetRefId).filter((a): a is string => !!a && !stillUsed.has(a)),
        );
        const assets = p.assets.filter((a) => !(dropAssets.has(a.id) && a.assetSource !== "local"));
        return {
          project: {
            ...p,
            objects,
            cameras,
            activeCameraId,
            assets: assets.length === p.assets.length ? p.assets : assets,
          },
          ...cleared,
        };
      }),
    updateCrowdTransform: (crowdId, parts) =>
      project((p) => {
        const members = crowdMembers(p, crowdId);
        const current = crowdTransform(members);
        if (!current) return null;
        const wanted = patchTransform(current, parts);
        const delta = [0, 1, 2].map((i) => wanted.rotation[i] - current.rotation[i]);
        const q = [0, 1, 2].map((i) =>
          current.scale[i] === 0 ? 1 : wanted.scale[i] / current.scale[i],
        );
        const moved = new Set(ids(members));
        const objects = mapIf(
          p.objects,
          (o) => moved.has(o.id),
          (o) => {
            let offset: Vec3 = [0, 1, 2].map(
              (i) => (o.transform.position[i] - current.position[i]) * q[i],
            ) as Vec3;
            offset = rotateAbout(offset, [1, 0, 0], delta[0]);
            offset = rotateAbout(offset, [0, 1, 0], delta[1]);
            offset = rotateAbout(offset, [0, 0, 1], delta[2]);
            const transform: Transform = {
              position: round3([0, 1, 2].map((i) => wanted.position[i] + offset[i])),
              rotation: round3([0, 1, 2].map((i) => o.transform.rotation[i] + delta[i])),
              scale: scaleTriple(
                round3([0, 1, 2].map((i) => o.transform.scale[i] * q[i])),
                o.transform.scale,
              ),
            };
            return sameValue(transform, o.transform) ? o : { ...o, transform };
          },
        );
        return refreshTrackers(withObjects(p, objects), moved);
      }),
    updateCrowdUniformScale: (crowdId, s) =>
      get().updateCrowdTransform(crowdId, { scale: [s, s, s] }),
    updateCrowdLabel: (crowdId, label) =>
      updateCrowd(crowdId, (o) =>
        o.crowdLabel === label ? o : { ...o, crowdLabel: String(label) },
      ),
    updateCrowdColor: (crowdId, color) =>
      updateCrowd(crowdId, (o) => (o.color === color ? o : { ...o, color: String(color) })),

    // ---- poses and actions ----

    applyPosePreset: (id, presetId) =>
      updateObject(id, (o) => (o.characterRig ? withPose(o, presetId) : o)),
    applyCrowdPosePreset: (crowdId, presetId) =>
      updateCrowd(crowdId, (o) => (o.characterRig ? withPose(o, presetId) : o)),
    applyCharacterActionPreset: (id, actionId) => updateObject(id, (o) => withAction(o, actionId)),
    applyCrowdActionPreset: (crowdId, actionId) =>
      updateCrowd(crowdId, (o) => withAction(o, actionId)),
    updatePoseControl: (id, key, degrees) => updateObject(id, (o) => withControl(o, key, degrees)),
    updateCrowdPoseControl: (crowdId, key, degrees) =>
      updateCrowd(crowdId, (o) => withControl(o, key, degrees)),

    // ---- cameras ----

    addCameraCaptures: (cameraId, captures) =>
      project((p) => {
        const list = (captures ?? []).filter(
          (c) => c && typeof c.url === "string" && c.url && !c.url.startsWith("data:"),
        );
        if (list.length === 0) return null;
        const camera =
          (cameraId ? p.cameras.find((c) => c.id === cameraId) : null) ??
          (cameraId
            ? undefined
            : (p.cameras.find((c) => c.id === p.activeCameraId) ?? p.cameras[0]));
        if (!camera) return null;
        // Numbered on from the largest index: counting would reuse the number of a deleted one.
        let index = camera.captures.reduce((m, c) => Math.max(m, c.index), 0);
        const added = list.map((c) => {
          index += 1;
          const two = String(index).padStart(2, "0");
          return {
            id: `${camera.id}-capture-${two}`,
            index,
            name: `${camera.name}-截图${two}`,
            url: c.url,
            storageKey: c.storageKey,
          };
        });
        return withCameras(
          p,
          mapIf(
            p.cameras,
            (c) => c.id === camera.id,
            (c) => ({
              ...c,
              captures: [...c.captures, ...added],
              lastCaptureUrl: added[added.length - 1].url,
            }),
          ),
        );
      }),
    updateCamera: (cameraId, patch) =>
      project((p) => {
        const camera = p.cameras.find((c) => c.id === cameraId);
        if (!camera) return null;
        const next: DirectorCamera = { ...camera, ...patch, id: camera.id };
        next.transform = patch.transform
          ? patchTransform(camera.transform, patch.transform)
          : camera.transform;
        next.target = patch.target ? triple(patch.target, camera.target) : camera.target;
        if ("fov" in patch) next.fov = clampOr(patch.fov, LIMITS.fov, camera.fov);
        if ("motionPath" in patch)
          next.motionPath = normalizeCameraMotionPath(patch.motionPath, next.target, next);
        if (sameValue(next, camera)) return null;
        let out = withCameras(
          p,
          mapIf(
            p.cameras,
            (c) => c.id === cameraId,
            () => next,
          ),
        );
        if (patch.transform && next.transform !== camera.transform)
          out = withObjects(
            out,
            mapIf(
              out.objects,
              (o) => o.kind === "camera" && o.linkedCameraId === cameraId,
              (o) => ({ ...o, transform: next.transform }),
            ),
          );
        return out;
      }),

    // ---- camera paths ----

    selectCameraMotionKeyframe: (keyframeId) => set(selectCameraKeyframe(keyframeId)),
    setCameraMotionKeyframeSelection: (list) => {
      const distinct = [...new Set((list ?? []).filter((x) => typeof x === "string" && x))];
      set({
        selectedCameraKeyframeIds: distinct,
        selectedCameraKeyframeId: distinct[distinct.length - 1] ?? null,
        ...stopPlayback,
      });
    },
    addCameraMotionKeyframe: (cameraId) => {
      let made: string | null = null;
      editCameraPath(cameraId, (path, camera) => {
        const id = nextMotionKeyId(cameraId, path.keyframes);
        made = id;
        return cameraKeyframeAtEnd(path, defaultKeyframe(id, 1, camera));
      });
      return made;
    },
    insertCameraMotionKeyframeAfter: (cameraId, keyframeId) => {
      let made: string | null = null;
      editCameraPath(cameraId, (path, camera) => {
        const i = path.keyframes.findIndex((k) => k.id === keyframeId);
        if (i < 0 || i >= path.keyframes.length - 1) return null;
        const a = path.keyframes[i];
        const b = path.keyframes[i + 1];
        const time = (a.time + b.time) / 2;
        const pose = cameraPoseAt({ ...camera, motionPath: path }, time);
        const sameObject =
          a.targetMode === "object" &&
          b.targetMode === "object" &&
          a.targetObjectId === b.targetObjectId &&
          !!a.targetObjectId;
        const id = nextMotionKeyId(cameraId, path.keyframes);
        const keyframe: CameraKeyframe = {
          id,
          time,
          position: round3(pose.position),
          target: round3(pose.target),
          fov: round(pose.fov),
          targetMode: sameObject ? "object" : "manual",
          targetObjectId: sameObject ? a.targetObjectId : null,
          targetBodyPart:
            sameObject && a.targetBodyPart === b.targetBodyPart ? a.targetBodyPart : "center",
          targetFollowMode:
            a.targetFollowMode === b.targetFollowMode ? a.targetFollowMode : "immediate",
          targetStabilizationEnabled:
            a.targetStabilizationEnabled === b.targetStabilizationEnabled
              ? a.targetStabilizationEnabled
              : false,
          pointBehavior: "pass",
          holdSeconds: 0,
        };
        made = id;
        const keyframes = [
          ...path.keyframes.slice(0, i + 1),
          keyframe,
          ...path.keyframes.slice(i + 1),
        ];
        return {
          path: { ...path, keyframes },
          runtime: { ...selectCameraKeyframe(id), cameraMotionProgress: time, ...stopPlayback },
        };
      });
      return made;
    },
    recordCameraMotionSnapshot: (cameraId, snapshot, editKeyframeId = null, time = null) => {
      let made: string | null = null;
      editCameraPath(cameraId, (path, camera) => {
        const edited = editKeyframeId
          ? path.keyframes.find((k) => k.id === editKeyframeId)
          : undefined;
        if (edited) {
          made = edited.id;
          const keyframes = path.keyframes.map((k) =>
            k === edited
              ? {
                  ...k,
                  position: triple(snapshot.position, k.position),
                  target: triple(snapshot.target, k.target),
                  fov: clampOr(snapshot.fov, LIMITS.fov, k.fov),
                }
              : k,
          );
          return {
            path: { ...path, keyframes },
            runtime: {
              ...selectCameraKeyframe(edited.id),
              cameraMotionProgress: edited.time,
              ...(isFiniteNumber(time) ? {} : stopPlayback),
            },
          };
        }
        const id = nextMotionKeyId(cameraId, path.keyframes);
        made = id;
        const view = {
          fov: snapshot.fov,
          position: triple(snapshot.position, camera.transform.position),
          target: triple(snapshot.target, camera.target),
        };
        if (isFiniteNumber(time)) {
          const at = clamp(time, 0, 1);
          const keyframes = [...path.keyframes, defaultKeyframe(id, at, camera, view)];
          return {
            path: { ...path, keyframes },
            runtime: { ...selectCameraKeyframe(id), cameraMotionProgress: at },
          };
        }
        return cameraKeyframeAtEnd(path, defaultKeyframe(id, 1, camera, view));
      });
      return made;
    },
    updateCameraMotionKeyframe: (cameraId, keyframeId, patch) =>
      editCameraPath(cameraId, (path) => {
        const k = path.keyframes.find((x) => x.id === keyframeId);
        if (!k) return null;
        const merged = {
          ...k,
          ...patch,
          id: k.id,
          position: patch.position ?? k.position,
          target: patch.target ?? k.target,
        };
        const next = { ...path, keyframes: path.keyframes.map((x) => (x === k ? merged : x)) };
        if (speedModeSwitch(path, patch as Record<string, unknown>)) next.speedMode = "custom";
        return { path: next };
      }),
    deleteCameraMotionKeyframe: (cameraId, keyframeId) =>
      editCameraPath(cameraId, (path) => {
        const i = path.keyframes.findIndex((k) => k.id === keyframeId);
        // An unknown id changes nothing: respacing would erase custom times for no reason.
        if (i < 0) return null;
        const keyframes = respace(path.keyframes.filter((_, j) => j !== i));
        const chosen = keyframes[Math.min(i, keyframes.length - 1)] ?? null;
        return {
          path: { ...path, keyframes },
          runtime: {
            ...selectCameraKeyframe(chosen?.id ?? null),
            cameraMotionProgress: chosen?.time ?? 0,
            ...stopPlayback,
          },
        };
      }),
    moveCameraMotionKeyframe: (cameraId, keyframeId, step) =>
      editCameraPath(cameraId, (path) => {
        const i = path.keyframes.findIndex((k) => k.id === keyframeId);
        if (i < 0) return null;
        const j = clamp(
          i + Math.trunc(isFiniteNumber(step) ? step : 0),
          0,
          path.keyframes.length - 1,
        );
        if (j === i) return null;
        const list = path.keyframes.filter((_, x) => x !== i);
        list.splice(j, 0, path.keyframes[i]);
        const keyframes = respace(list);
        return {
          path: { ...path, keyframes },
          runtime: { cameraMotionProgress: keyframes[j].time, ...stopPlayback },
        };
      }),
    translateSelectedCameraMotionKeyframes: (cameraId, delta) => {
      const d = [0, 1, 2].map((i) => (isFiniteNumber(delta?.[i]) ? delta[i] : 0));
      const s = get();
      if (s.selectedCameraKeyframeIds.length === 0 || d.every((v) => Math.abs(v) <= 0.000001))
        return;
      const chosen = new Set(s.selectedCameraKeyframeIds);
      editCameraPath(cameraId, (path) => {
        if (!path.keyframes.some((k) => chosen.has(k.id))) return null;
        const keyframes = path.keyframes.map((k) =>
          chosen.has(k.id)
            ? {
                ...k,
                position: round3([0, 1, 2].map((i) => k.position[i] + d[i])),
                target: round3([0, 1, 2].map((i) => k.target[i] + d[i])),
              }
            : k,
        );
        return { path: { ...path, keyframes }, runtime: { ...stopPlayback } };
      });
    },
    replaceCameraMotionKeyframes: (cameraId, keyframes, duration) =>
      editCameraPath(cameraId, (path, camera) => {
        const next = normalizeCameraMotionPath(
          { ...path, keyframes, ...(duration !== undefined ? { duration } : {}) },
          camera.target,
          camera,
        );
        return {
          path: next,
          runtime: {
            ...selectCameraKeyframe(next.keyframes[0]?.id ?? null),
            cameraMotionProgress: 0,
            ...stopPlayback,
          },
        };
      }),
    updateCameraMotionPath: (cameraId, patch) =>
      editCameraPath(cameraId, (path) => ({
        path: { ...path, ...(patch as Partial<CameraMotionPath>) },
      })),

    // ---- object paths ----

    addObjectMotionKeyframe: (objectId, t) => {
      let made: string | null = null;
      editObjectPath(objectId, (path, object) => {
        const time = clamp(isFiniteNumber(t) ? t : 0, 0, 1);
        const rigAction = object.characterRig?.actionPresetId ?? null;
        const near = path.keyframes.find((k) => Math.abs(k.time - time) <= 0.005);
        const transform: Transform = {
          position: [...object.transform.position] as Vec3,
          rotation: [...object.transform.rotation] as Vec3,
          scale: [...object.transform.scale] as Vec3,
        };
        if (near) {
          made = near.id;
          return {
            path: {
              ...path,
              keyframes: path.keyframes.map((k) =>
                k === near ? { ...k, transform, actionPresetId: k.actionPresetId || rigAction } : k,
              ),
            },
          };
        }
        const id = nextMotionKeyId(objectId, path.keyframes);
        made = id;
        const keyframe: ObjectMotionKeyframe = {
          id,
          time,
          transform,
          actionPresetId: rigAction,
          facingMode: object.kind === "character" ? "path" : "manual",
          pointBehavior: "pass",
          holdSeconds: 0,
          holdAction: "current",
          holdActionPresetId: null,
        };
        return { path: { ...path, keyframes: [...path.keyframes, keyframe] } };
      });
      return made;
    },
    addCharacterRoutePoint: (objectId) => {
      let made: string | null = null;
      const object = objectById(get(), objectId);
      if (object?.kind !== "character") return null;
      editObjectPath(objectId, (path, o) => {
        const id = nextMotionKeyId(objectId, path.keyframes);
        made = id;
        const n = path.keyframes.length;
        const point: ObjectMotionKeyframe = {
          id,
          time: 1,
          transform: nextCharacterRoutePoint({ ...o, motionPath: path }),
          actionPresetId: o.characterRig?.actionPresetId ?? null,
          facingMode: "path",
          pointBehavior: "pass",
          holdSeconds: 0,
          holdAction: "current",
          holdActionPresetId: null,
        };
        const keyframes =
          n === 0
            ? [{ ...point, time: 0 }]
            : [
                ...path.keyframes.map((k, i) => (k.time === i / n ? k : { ...k, time: i / n })),
                point,
              ];
        return {
          path: { ...path, keyframes },
          runtime: {
            selectedObjectMotionKeyframeId: id,
            cameraMotionProgress: keyframes[keyframes.length - 1].time,
            ...stopPlayback,
          },
        };
      });
      return made;
    },
    insertObjectMotionKeyframeAfter: (objectId, keyframeId) => {
      let made: string | null = null;
      editObjectPath(objectId, (path, object, s) => {
        const i = path.keyframes.findIndex((k) => k.id === keyframeId);
        if (i < 0 || i >= path.keyframes.length - 1) return null;
        const a = path.keyframes[i];
        const time = (a.time + path.keyframes[i + 1].time) / 2;
        const t = objectTransformAt(
          { ...object, motionPath: path },
          time,
          activeDuration(s.project),
        );
        const id = nextMotionKeyId(objectId, path.keyframes);
        made = id;
        const keyframe: ObjectMotionKeyframe = {
          id,
          time,
          transform: {
            position: round3(t.position),
            rotation: round3(t.rotation),
            scale: round3(t.scale),
          },
          actionPresetId: a.actionPresetId,
          facingMode: a.facingMode,
          pointBehavior: "pass",
          holdSeconds: 0,
          holdAction: "current",
          holdActionPresetId: null,
        };
        const keyframes = [
          ...path.keyframes.slice(0, i + 1),
          keyframe,
          ...path.keyframes.slice(i + 1),
        ];
        return { path: { ...path, keyframes }, runtime: { selectedObjectMotionKeyframeId: id } };
      });
      return made;
    },
    selectObjectMotionKeyframe: (keyframeId) => set({ selectedObjectMotionKeyframeId: keyframeId }),
    updateObjectMotionKeyframe: (objectId, keyframeId, patch) =>
      editObjectPath(objectId, (path) => {
        const k = path.keyframes.find((x) => x.id === keyframeId);
        if (!k) return null;
        const next: ObjectMotionKeyframe = { ...k };
        if ("actionPresetId" in patch) next.actionPresetId = patch.actionPresetId ?? null;
        if ("facingMode" in patch)
          next.facingMode = patch.facingMode === "path" ? "path" : "manual";
        if ("pointBehavior" in patch)
          next.pointBehavior = patch.pointBehavior === "hold" ? "hold" : "pass";
        if ("holdSeconds" in patch)
          next.holdSeconds = isFiniteNumber(patch.holdSeconds) ? Math.max(0, patch.holdSeconds) : 0;
        if ("holdAction" in patch) next.holdAction = patch.holdAction ?? "current";
        if ("holdActionPresetId" in patch)
          next.holdActionPresetId = patch.holdActionPresetId ?? null;
        if ("time" in patch && isFiniteNumber(patch.time)) next.time = clamp(patch.time, 0, 1);
        if (patch.transform) next.transform = patchTransform(k.transform, patch.transform);
        const p2: ObjectMotionPath = {
          ...path,
          keyframes: path.keyframes.map((x) => (x === k ? next : x)),
        };
        if (speedModeSwitch(path, patch as Record<string, unknown>)) p2.speedMode = "custom";
        return { path: p2 };
      }),
    updateObjectMotionPath: (objectId, patch) =>
      editObjectPath(objectId, (path) => ({ path: { ...path, ...patch } })),
    deleteObjectMotionKeyframe: (objectId, keyframeId) =>
      editObjectPath(objectId, (path, _o, s) => {
        if (!path.keyframes.some((k) => k.id === keyframeId)) return null;
        return {
          path: { ...path, keyframes: path.keyframes.filter((k) => k.id !== keyframeId) },
          runtime:
            s.selectedObjectMotionKeyframeId === keyframeId
              ? { selectedObjectMotionKeyframeId: null }
              : {},
        };
      }),

    // ---- playback ----

    setCameraMotionProgress: (value) => set({ cameraMotionProgress: setPlaybackProgress(value) }),
    setCameraMotionPlaying: (playing) =>
      set(
        playing
          ? { cameraMotionPlaying: true }
          : { cameraMotionPlaying: false, cameraMotionProgress: getPlaybackProgress() },
      ),
    restartCameraMotionPlayback: () => {
      setPlaybackProgress(0);
      set((s) => ({
        cameraMotionProgress: 0,
        cameraMotionPlaying: true,
        cameraMotionPlaybackRevision: s.cameraMotionPlaybackRevision + 1,
      }));
    },
    setCharacterActionPreview: (value) => set({ characterActionPreview: value }),

    // ---- motion workbench and pilot ----

    setMotionStudioOpen: (open) =>
      set(open ? { motionStudioOpen: true } : { motionStudioOpen: false, ...pilotCleared }),
    startCameraPilot: (mode = "pilot", editKeyframeId = null) =>
      set({
        viewMode: "director",
        motionStudioOpen: true,
        cameraPilotMode: mode,
        cameraPilotEditKeyframeId: editKeyframeId,
        ...stopPlayback,
      }),
    stopCameraPilot: () => set({ ...pilotCleared }),
    setCameraPilotHoveredTarget: (id) => set({ cameraPilotHoveredTargetId: id }),
    setCameraPilotLockedTarget: (id) =>
      set({ cameraPilotLockedTargetId: id, cameraPilotLockedPoint: null }),
    setCameraPilotLockedPoint: (point) =>
      set({
        cameraPilotLockedPoint: point ? (triple(point, [0, 0, 0]) as Vec3) : null,
        cameraPilotLockedTargetId: null,
      }),
    setCameraPilotFollowTarget: (flag) => set({ cameraPilotFollowTarget: !!flag }),

    // ---- clipboard and whole project ----

    copySelectedObjects: () => {
      const s = get();
      const chosen =
        s.selectedObjectIds.length > 0
          ? s.selectedObjectIds
          : s.selectedObjectId
            ? [s.selectedObjectId]
            : [];
      // Records are never changed in place, so a copy may share them.
      const clipboard: ClipboardEntry[] = [];
      const keys: string[] = [];
      for (const id of chosen) {
        const object = objectById(s, id);
        if (!object) continue;
        const camera =
          object.kind === "camera" && object.linkedCameraId
            ? cameraById(s, object.linkedCameraId)
            : undefined;
        const entry: ClipboardEntry = camera ? { object, camera } : { object };
        const asset = s.project.assets.find((a) => a.id === object.assetRefId);
        if (asset) entry.assets = [asset];
        const wanted = new Set(
          actionIdsOf(object).map((a) => parseImportedActionId(a)!.animationAssetId),
        );
        const animations = s.project.animationAssets.filter((a) => wanted.has(a.id));
        if (animations.length) entry.animations = animations;
        for (const r of [...(entry.assets ?? []), ...animations])
          if (r.storageKey) keys.push(r.storageKey);
        clipboard.push(entry);
      }
      holdClipboardFiles(keys);
      set({ clipboard, clipboardPasteCount: 0 });
    },
    pasteClipboardObjects: () => {
      let carried: (DirectorAsset | AnimationAsset)[] = [];
      tracked((s) => {
        if (s.clipboard.length === 0) return null;
        const count = s.clipboardPasteCount + 1;
        const n = round(0.6 * count);
        const shift = (v: Vec3): Vec3 => round3([v[0] + n, v[1], v[2] + n]);
        let p = s.project;
        const copies = new Map<string, string>();
        const crowds = new Map<string, string>();
        const pasted: SceneObject[] = [];
        const pastedCameras: DirectorCamera[] = [];
        // The records the copies draw with come along; one already here under its id is used,
        // one whose id stands for another file here gets a new id.
        const assetIds = new Map<string, string>();
        const animationIds = new Map<string, string>();
        const added: (DirectorAsset | AnimationAsset)[] = [];
        for (const entry of s.clipboard) {
          for (const a of entry.assets ?? []) {
            if (assetIds.has(a.id)) continue;
            const here = p.assets.find((x) => x.id === a.id);
            const id = !here
              ? a.id
              : sameFile(here, a)
                ? here.id
                : nextNumberedId(ids(p.assets), `${a.id}_`, 2);
            assetIds.set(a.id, id);
            if (here && id === here.id) continue;
            const record = { ...a, id };
            added.push(record);
            p = { ...p, assets: [...p.assets, record] };
          }
          for (const a of entry.animations ?? []) {
            if (animationIds.has(a.id)) continue;
            const here = p.animationAssets.find((x) => x.id === a.id);
            const id = !here
              ? a.id
              : sameFile(here, a)
                ? here.id
                : nextNumberedId(ids(p.animationAssets), `${a.id}_`, 2);
            animationIds.set(a.id, id);
            if (here && id === here.id) continue;
            const record = { ...a, id };
            added.push(record);
            p = { ...p, animationAssets: [...p.animationAssets, record] };
          }
        }
        carried = added;
        const remapAction = (action: string | null) => {
          const parsed = parseImportedActionId(action);
          const to = parsed && animationIds.get(parsed.animationAssetId);
          return parsed && to && to !== parsed.animationAssetId
            ? makeImportedActionId(to, parsed.clipId)
            : action;
        };
        for (const entry of s.clipboard) {
          const carried = entry.object;
          const o = withActionIds(
            carried.assetRefId && assetIds.has(carried.assetRefId)
              ? { ...carried, assetRefId: assetIds.get(carried.assetRefId) }
              : carried,
            remapAction,
          );
          if (o.kind === "camera" && entry.camera) {
            const c = entry.camera;
            const cameraId = nextNumberedId(ids(p.cameras), "cam_", p.cameras.length + 1);
            const cameraObjects = p.objects.filter((x) => x.kind === "camera").length;
            const objectId = nextNumberedId(ids(p.objects), "cam_object_", cameraObjects + 1);
            const name = numberedName("机位", p.cameras.length + 1);
            const transform = { ...c.transform, position: shift(c.transform.position) };
            const camera: DirectorCamera = {
              ...c,
              id: cameraId,
              name,
              transform,
              target: c.targetMode === "manual" ? shift(c.target) : c.target,
              captures: [],
              lastCaptureUrl: null,
            };
            const body: SceneObject = {
              ...o,
              id: objectId,
              name,
              transform,
              linkedCameraId: cameraId,
            };
            copies.set(o.id, objectId);
            pastedCameras.push(camera);
            pasted.push(body);
            p = { ...p, cameras: [...p.cameras, camera], objects: [...p.objects, body] };
            continue;
          }
          let id: string;
          let name = o.name;
          if (o.kind === "character") {
            id = nextNumberedId(ids(p.objects), "char_paste_", characters(p).length + 1);
            name = numberedName("角色", characters(p).length + 1);
          } else if (o.geometryType)
            id = nextNumberedId(
              ids(p.objects),
              `geo_${o.geometryType}_copy_`,
              p.objects.length + 1,
            );
          else id = nextNumberedId(ids(p.objects), "obj_", p.objects.length + 1);
          const copy: SceneObject = {
            ...o,
            id,
            name,
            transform: { ...o.transform, position: shift(o.transform.position) },
          };
          if (o.crowdId) {
            if (!crowds.has(o.crowdId)) {
              const inUse = [...p.objects.map((x) => x.crowdId), ...crowds.values()].filter(
                (x): x is string => !!x,
              );
              crowds.set(o.crowdId, nextNumberedId(inUse, "crowd_", 1));
            }
            copy.crowdId = crowds.get(o.crowdId);
          }
          copies.set(o.id, id);
          pasted.push(copy);
          p = { ...p, objects: [...p.objects, copy] };
        }
        const byId = new Map(p.objects.map((o) => [o.id, o]));
        const fresh = new Set(ids(pastedCameras));
        p = withCameras(
          p,
          mapIf(
            p.cameras,
            (c) => fresh.has(c.id) && c.targetMode === "object",
            (c) => {
              const trackedId =
                (c.targetObjectId && copies.get(c.targetObjectId)) || c.targetObjectId;
              const object = trackedId ? byId.get(trackedId) : undefined;
              return object
                ? { ...c, targetObjectId: object.id, target: objectFocusPoint(object) }
                : { ...c, targetMode: "manual", targetObjectId: null };
            },
          ),
        );
        const last = pasted[pasted.length - 1];
        const pastedCrowds = new Set(pasted.map((o) => o.crowdId).filter(Boolean));
        if (last?.kind === "camera" && last.linkedCameraId)
          p = { ...p, activeCameraId: last.linkedCameraId };
        return {
          project: p,
          clipboardPasteCount: count,
          selectedObjectIds: ids(pasted),
          selectedObjectId: last?.id ?? null,
          selectedCrowdId: pastedCrowds.size === 1 ? ([...pastedCrowds][0] as string) : null,
          directorInspectorMode: "auto",
        };
      });
      placeClipboardFiles(carried);
      for (const r of carried) if ("kind" in r && r.kind !== "panorama") copyLibraryFile(r);
    },
    replaceProject: (value) =>
      tracked(() => ({
        project: normalizeProject(value),
        selectedObjectId: null,
        selectedObjectIds: [],
        selectedCrowdId: null,
        ...selectCameraKeyframe(null),
        directorInspectorMode: "auto",
        cameraMotionProgress: 0,
        ...stopPlayback,
      })),
    openScopedScene: async (instanceId, ref) => writer?.openScopedScene(instanceId, ref ?? null),
    saveLatestSnapshot: async () => writer?.saveLatestSnapshot(),
    restoreLatestSnapshot: async () => writer?.restoreLatestSnapshot(),

    applyLoadedSnapshot: (snapshot) => applySnapshot(snapshot, {}),
    setPersistenceError: (text) => {
      if (get().persistenceError !== text) set({ persistenceError: text });
    },
    addSceneNotice: (notice) =>
      set((s) => ({
        sceneNotices: [
          ...s.sceneNotices.filter((n) => n.file !== notice.file || n.dir !== notice.dir),
          notice,
        ],
      })),
    dismissSceneNotice: (id) =>
      set((s) => ({ sceneNotices: s.sceneNotices.filter((n) => n.id !== id) })),
  };
});

function withPose(o: SceneObject, presetId: string): SceneObject {
  const preset = posePreset(presetId);
  return {
    ...o,
    characterRig: {
      ...o.characterRig!,
      posePresetId: presetId,
      actionPresetId: null,
      controls: preset ? { ...preset.controls } : o.characterRig!.controls,
    },
  };
}
function withAction(o: SceneObject, actionId: string | null): SceneObject {
  if (!o.characterRig || o.characterRig.actionPresetId === actionId) return o;
  return { ...o, characterRig: { ...o.characterRig, actionPresetId: actionId } };
}
function withControl(o: SceneObject, key: string, degrees: number): SceneObject {
  if (!o.characterRig || !isFiniteNumber(degrees) || o.characterRig.controls[key] === degrees)
    return o;
  return {
    ...o,
    characterRig: { ...o.characterRig, controls: { ...o.characterRig.controls, [key]: degrees } },
  };
}

// The playback clock follows the store's position whenever it changes.
useDirectorStore.subscribe((s, prev) => {
  if (s.cameraMotionProgress !== prev.cameraMotionProgress)
    setPlaybackProgress(s.cameraMotionProgress);
});

export { assetUrl };
