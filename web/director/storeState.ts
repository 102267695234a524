// The director store's state beyond the snapshot, and the operations it offers.
import type {
  AnimationAsset,
  CameraKeyframe,
  CameraMotionPath,
  CameraSnapshot,
  DirectorCamera,
  EditorFields,
  EditorSnapshot,
  ObjectMotionPath,
  SceneSettings,
  Transform,
  ViewMode,
} from "./model/records";
import type { Vec3 } from "./model/vec";
import type { Held, HistoryStep } from "../canvas/model/recordHistory";
import type { ImportedAssetInput, PanoramaInput } from "./model/ops/assets";
import type { ClipboardEntry } from "./model/ops/clipboard";
import type { CrowdShape } from "./model/ops/crowds";
import type { ObjectKeyframePatch } from "./model/ops/objectPaths";
import type { Ids } from "./model/ops/shared";
import type { StoredCapture } from "./model/records";

export const UNDO_LIMIT = 80;
/** Keyed edits of one thing this close together are one step. */
export const UNDO_MERGE_MS = 1500;

export interface RuntimeState {
  clipboard: ClipboardEntry[];
  clipboardPasteCount: number;
  /** The undo steps, oldest first: each holds the records it touched, before and after. */
  undoStack: HistoryStep[];
  redoStack: HistoryStep[];
  undoMerge: { key: string; time: number } | null;
  /** The step of a batch held open across events (a drag), until its end. */
  undoHeld: Held<EditorSnapshot> | null;
  undoBatchDepth: number;
  /** The selected camera path points, in selection order: the last is the primary one. */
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
  /** The last undo's or redo's word on records it left as changed elsewhere. */
  historyNotice: string | null;
}

export const initialRuntime = (): Omit<
  RuntimeState,
  "clipboard" | "clipboardPasteCount" | "persistenceError" | "sceneNotices" | "historyNotice"
> => ({
  undoStack: [],
  redoStack: [],
  undoMerge: null,
  undoHeld: null,
  undoBatchDepth: 0,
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

export interface DirectorOperations {
  /**
   * Runs `fn` as one undo step: the scene as it was before is the step, and the edits inside
   * (other batches included) record none of their own. Answers what `fn` answers.
   */
  batch<T>(fn: () => T): T;
  /** A batch that spans events (a drag): held open from here to its `endUndoBatch`. */
  beginUndoBatch(): void;
  endUndoBatch(): void;
  /**
   * Runs `fn`, whose edits join the last undo step when the history still ends at `mark` (the
   * undo stack as it was right after that step); otherwise they are a step of their own.
   */
  extendUndoStep(mark: readonly HistoryStep[], fn: () => void): void;
  /** Takes the last undo step back when the history still ends at `mark`; false otherwise. */
  revertUndoStep(mark: readonly HistoryStep[]): boolean;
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
  setPanoramaAsset(input: PanoramaInput): void;
  removePanoramaAsset(): void;
  addImportedAsset(input: ImportedAssetInput): string | null;
  removeImportedAsset(assetId: string): void;
  addImportedAnimationAsset(input: Omit<AnimationAsset, "id">): string;
  removeImportedAnimationAsset(id: string): void;
  addObjectFromAsset(assetId: string): string | null;

  addPresetCharacter(bodyType?: string): string;
  addCrowdCharacters(input: CrowdShape): string[];
  addGeometryPrimitive(type: string): string;
  addCameraShot(snapshot?: CameraSnapshot): string;
  ensureMotionCamera(snapshot?: CameraSnapshot): string;

  updateObjectTransform(id: string, parts: Partial<Transform>): void;
  updateUniformScale(id: string, s: number): void;
  updateObjectName(id: string, name: string): void;
  updateObjectColor(ids: Ids, color: string): void;
  toggleObjectVisible(id: string): void;
  toggleObjectLocked(id: string): void;
  updateCharacterBodyType(id: string, bodyType: string): void;
  deleteSelectedObject(): void;
  /** The given objects moved, turned and scaled as one about their centroid. */
  updateGroupTransform(ids: Ids, parts: Partial<Transform>): void;
  updateGroupUniformScale(ids: Ids, s: number): void;
  updateCrowdLabel(ids: Ids, label: string): void;

  applyPosePreset(ids: Ids, presetId: string): void;
  applyCharacterActionPreset(ids: Ids, actionId: string | null): void;
  updatePoseControl(ids: Ids, key: string, degrees: number): void;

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
  /**
   * Persistence only: the scene as the file brought it (a merge, a pick-up), applied apart from
   * the history: no step, and undo leaves the records it changed as the other side made them.
   */
  applyFromFile(snapshot: EditorSnapshot): void;
  dismissHistoryNotice(): void;
  setPersistenceError(text: string | null): void;
  addSceneNotice(notice: SceneNotice): void;
  dismissSceneNotice(id: string): void;
}

/** An imported file's asset as the importer knows it: the store gives it its id and source type. */
