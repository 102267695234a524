// The director's own store: the scene and the editor state around it, undo and redo, the
// clipboard, the playback position and the camera pilot. What an edit does to the scene is an
// operation of model/ops (records are never changed in place, so undo records share everything
// an edit left alone); the store holds the kernel that records edits, and one-line actions.
import { create, type StoreApi } from "zustand";
import {
  addLocalModelLibraryEntry,
  readLocalModelLibrary,
  removeLocalModelLibraryEntry,
} from "./localLibrary";
import { createDefaultProject, normalizeProject } from "./model/project";
import {
  assetUrl,
  defaultEditorFields,
  EDITOR_FIELDS,
  type AnimationAsset,
  type DirectorAsset,
  type DirectorProject,
  type EditorSnapshot,
} from "./model/records";
import * as assets from "./model/ops/assets";
import * as cameras from "./model/ops/cameras";
import * as camPaths from "./model/ops/cameraPaths";
import * as clip from "./model/ops/clipboard";
import * as crowds from "./model/ops/crowds";
import * as ed from "./model/ops/editor";
import * as objects from "./model/ops/objects";
import * as objPaths from "./model/ops/objectPaths";
import * as sel from "./model/ops/selection";
import type { Made } from "./model/ops/shared";
import { setPlaybackProgress, getPlaybackProgress } from "./playbackClock";
import { copyLibraryFile, holdClipboardFiles, placeClipboardFiles } from "./storeFiles";
import {
  initialRuntime,
  type DirectorOperations,
  type RuntimeState,
  type SceneWriter,
} from "./storeState";
import { sameSnapshot, snapshotOf } from "./sceneHistory";
import { createSceneHistory } from "./storeHistory";

export type { Ids } from "./model/ops/shared";
export { crowdTransform } from "./model/ops/crowds";
export { primaryCameraKeyframeId } from "./model/ops/selection";
export { primaryObjectId } from "./model/records";
export type * from "./storeState";
export { libraryCopiesSettled } from "./storeFiles";
export { snapshotOf } from "./sceneHistory";

let writer: SceneWriter | null = null;
export const setSceneWriter = (w: SceneWriter | null) => {
  writer = w;
};

// ---- the kernel ----

const stopPlayback = { cameraMotionPlaying: false } as const;

export type DirectorState = EditorSnapshot & RuntimeState & DirectorOperations;
type Patch = Partial<EditorSnapshot & RuntimeState>;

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
    historyNotice: null,
  };
}

type Produce<T = Patch> = (s: DirectorState) => T | null;
/** What the actions are written with: the store and its ways of recording an edit. */
interface Kernel {
  get: () => DirectorState;
  set: StoreApi<DirectorState>["setState"];
  tracked: (produce: Produce) => void;
  preference: (produce: Produce) => void;
  project: (produce: (p: DirectorProject, s: DirectorState) => DirectorProject | null) => void;
  making: <M extends Made>(
    produce: (p: DirectorProject) => M | null,
    selected?: (m: M) => string,
  ) => string | null;
  cameraPath: (
    produce: (p: DirectorProject, s: DirectorState) => camPaths.PathEdit | null,
  ) => string | null;
  objectPath: (produce: (p: DirectorProject) => camPaths.PathEdit | null) => string | null;
  history: ReturnType<typeof createSceneHistory>["history"];
  applySnapshot: (snapshot: EditorSnapshot, keep: Partial<RuntimeState>) => void;
}

export const useDirectorStore = create<DirectorState>()((set, get) => {
  /** One tracked or preference edit: compared by identity and then over the changed parts only. */
  function edit(kind: "tracked" | "preference", produce: Produce): void {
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
    const apply = () => {
      set(patch);
      writer?.changed(after);
    };
    if (kind !== "tracked") return apply();
    // Inside a batch held open across events the batch is the step; its end records it.
    if (get().undoBatchDepth > 0) {
      set({ redoStack: [] });
      return apply();
    }
    history.batch(apply);
  }
  const tracked = (produce: Produce) => edit("tracked", produce);
  const preference = (produce: Produce) => edit("preference", produce);
  /** A tracked edit of the project alone. */
  const project = (produce: (p: DirectorProject, s: DirectorState) => DirectorProject | null) =>
    tracked((s) => {
      const p = produce(s.project, s);
      return p && p !== s.project ? { project: p } : null;
    });
  /** A tracked edit that makes one object, selected alone; answers its id. */
  function making<M extends Made>(
    produce: (p: DirectorProject) => M | null,
    selected: (m: M) => string = (m) => m.id,
  ): string | null {
    let id: string | null = null;
    tracked((s) => {
      const made = produce(s.project);
      id = made?.id ?? null;
      return made && { project: made.project, ...sel.selectOnly([selected(made)]) };
    });
    return id;
  }
  /** A path edit: the scene, and what it chose for the editor; answers the keyframe it made. */
  const pathEdit = (produce: Produce<camPaths.PathEdit>, owner: "camera" | "object") => {
    let made: string | null = null;
    tracked((s) => {
      const e = produce(s);
      made = e?.made ?? null;
      return e && sel.afterPathEdit(e, owner);
    });
    return made as string | null;
  };
  const cameraPath = (
    produce: (p: DirectorProject, s: DirectorState) => camPaths.PathEdit | null,
  ) => pathEdit((s) => produce(s.project, s), "camera");
  const objectPath = (produce: (p: DirectorProject) => camPaths.PathEdit | null) =>
    pathEdit((s) => produce(s.project), "object");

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

  const { history, undoActions } = createSceneHistory({ get, set, apply: applySnapshot });

  const k: Kernel = {
    get,
    set,
    tracked,
    preference,
    project,
    making,
    cameraPath,
    objectPath,
    history,
    applySnapshot,
  };
  const actions: DirectorOperations = {
    ...undoActions,
    ...editorActions(k),
    ...sceneActions(k),
    ...pathActions(k),
    ...sessionActions(k),
  };
  return { ...initialDirectorState(), ...actions };
});

/** The editor around the scene: its preferences, the selection, playback and the pilot. */
function editorActions({ set, preference }: Kernel) {
  return {
    // ---- editor preferences ----

    setTransformMode: (mode) => preference(() => ed.preferences.transformMode(mode)),
    setViewportAspectRatio: (id) => preference(() => ed.preferences.aspectRatio(id)),
    setShowCharacterRoutes: (flag) => preference(() => ed.preferences.characterRoutes(flag)),
    setFinishedShotFov: (v) => preference(() => ed.preferences.finishedShotFov(v)),
    setMotionMonitorFov: (v) => preference(() => ed.preferences.motionMonitorFov(v)),
    setViewportRuleOfThirdsEnabled: (flag) => preference(() => ed.preferences.ruleOfThirds(flag)),
    setViewportRotateSensitivity: (v) => preference(() => ed.preferences.rotateSensitivity(v)),
    setViewportZoomSensitivity: (v) => preference(() => ed.preferences.zoomSensitivity(v)),
    resetViewportSensitivity: () => preference(() => ed.preferences.defaultSensitivity()),
    setPerformanceProfile: (id) => preference(() => ed.preferences.performanceProfile(id)),
    toggleViewportPanelsCollapsed: () =>
      preference((s) => ed.preferences.panelsCollapsed(!s.viewportPanelsCollapsed)),
    setViewportPanelsCollapsed: (flag) => preference(() => ed.preferences.panelsCollapsed(flag)),
    setViewMode: (mode) => preference((s) => ed.viewMode(s, mode)),

    // ---- selection ----

    selectObject: (id) => preference((s) => sel.chooseObject(s.project, id)),
    selectCrowd: (crowdId) =>
      preference((s) => (crowdId === null ? sel.cleared() : sel.selectCrowd(s.project, crowdId))),
    toggleObjectSelection: (id) =>
      preference((s) => sel.toggleChosen(s.project, s.selectedObjectIds, id)),
    openSceneInspector: () =>
      preference(() => ({ ...sel.cleared(), directorInspectorMode: "scene" })),
    setActiveCamera: (cameraId) => preference((s) => sel.chooseCamera(s.project, cameraId)),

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
      set(open ? { motionStudioOpen: true } : { motionStudioOpen: false, ...ed.pilotCleared() }),
    startCameraPilot: (mode = "pilot", keyframeId = null) => set(ed.pilotStarted(mode, keyframeId)),
    stopCameraPilot: () => set(ed.pilotCleared()),
    setCameraPilotHoveredTarget: (id) => set({ cameraPilotHoveredTargetId: id }),
    setCameraPilotLockedTarget: (id) => set(ed.lockedTarget(id)),
    setCameraPilotLockedPoint: (point) => set(ed.lockedPoint(point)),
    setCameraPilotFollowTarget: (flag) => set({ cameraPilotFollowTarget: !!flag }),
  } satisfies Partial<DirectorOperations>;
}

/** What changes the scene: its settings and assets, its objects, poses and cameras. */
function sceneActions({ get, tracked, preference, project, making }: Kernel) {
  return {
    // ---- scene, panorama and assets ----

    updateScene: (patch) => project((p) => assets.updateScene(p, patch)),
    setPanoramaAsset: (input) =>
      tracked((s) => ({
        project: assets.setPanorama(s.project, input, randomId()),
        ...sel.cleared(),
        directorInspectorMode: "scene",
      })),
    removePanoramaAsset: () => project((p) => assets.removePanorama(p)),
    addImportedAsset: (input) => {
      if (input.kind === "panorama") return null;
      let asset: DirectorAsset | null = null;
      if (input.addToScene === false)
        project((p) => {
          asset = assets.importedAsset(p, input);
          addLocalModelLibraryEntry(asset);
          return assets.withAsset(p, asset);
        });
      else
        making((p) => {
          asset = assets.importedAsset(p, input);
          return assets.placeAsset(assets.withAsset(p, asset), asset.id);
        });
      const made = asset as DirectorAsset | null;
      if (made && input.assetSource === "library" && input.addToScene !== false)
        copyLibraryFile(made);
      return made?.id ?? null;
    },
    removeImportedAsset: (assetId) =>
      tracked((s) => {
        const removed = assets.removeModelAsset(s.project, assetId);
        if (!removed) return null;
        removeLocalModelLibraryEntry(assetId);
        return { project: removed.project, ...sel.without(s.selectedObjectIds, removed.gone) };
      }),
    addImportedAnimationAsset: (input) => {
      const id = assets.animationAssetId(input, randomId());
      project((p) => assets.addAnimationAsset(p, id, input));
      return id;
    },
    removeImportedAnimationAsset: (id) => project((p) => assets.removeAnimationAsset(p, id)),
    addObjectFromAsset: (assetId) => {
      const id = making((p) => assets.placeAsset(p, assetId));
      // A "我的模型" model's file lives in the library; the scene's store gets its own copy.
      const placed = id && get().project.assets.find((a) => a.id === assetId);
      if (placed) copyLibraryFile(placed);
      return id;
    },

    // ---- adding objects ----

    addPresetCharacter: (bodyType) => making((p) => objects.addPresetCharacter(p, bodyType))!,
    addCrowdCharacters: (shape) => {
      let made: string[] = [];
      tracked((s) => {
        const crowd = crowds.addCrowd(s.project, shape);
        made = crowd.ids;
        return { project: crowd.project, ...sel.selectOnly(crowd.ids, crowd.crowdId) };
      });
      return made;
    },
    addGeometryPrimitive: (type) => making((p) => objects.addGeometryPrimitive(p, type))!,
    addCameraShot: (snapshot) =>
      making(
        (p) => cameras.addCameraShot(p, snapshot),
        (m) => m.bodyId,
      )!,
    ensureMotionCamera: (snapshot) => {
      const made = cameras.motionCamera(get().project, snapshot);
      preference((s) => (made.project === s.project ? null : { project: made.project }));
      return made.id;
    },

    // ---- object edits ----

    updateObjectTransform: (id, parts) => project((p) => objects.transformObject(p, id, parts)),
    updateUniformScale: (id, s) => get().updateObjectTransform(id, { scale: [s, s, s] }),
    updateObjectName: (id, name) => project((p) => objects.renameObject(p, id, name)),
    updateObjectColor: (ids, color) => project((p) => objects.setObjectsColor(p, ids, color)),
    toggleObjectVisible: (id) => project((p) => objects.toggleVisible(p, id)),
    toggleObjectLocked: (id) => project((p) => objects.toggleLocked(p, id)),
    updateCharacterBodyType: (id, b) => project((p) => objects.setBodyType(p, id, b)),
    deleteSelectedObject: () =>
      tracked((s) => {
        const selection = s.selectedObjectIds;
        if (selection.length === 0) return null;
        const p = objects.deleteObjects(s.project, selection);
        return { project: p, ...sel.cleared(), directorInspectorMode: "auto" };
      }),
    updateGroupTransform: (ids, parts) => project((p) => crowds.transformGroup(p, ids, parts)),
    updateGroupUniformScale: (ids, s) => get().updateGroupTransform(ids, { scale: [s, s, s] }),
    updateCrowdLabel: (ids, label) => project((p) => crowds.setCrowdLabel(p, ids, label)),

    // ---- poses and actions ----

    applyPosePreset: (ids, presetId) => project((p) => objects.applyPose(p, ids, presetId)),
    applyCharacterActionPreset: (ids, a) => project((p) => objects.applyAction(p, ids, a)),
    updatePoseControl: (ids, key, deg) => project((p) => objects.setPoseControl(p, ids, key, deg)),

    // ---- cameras ----

    addCameraCaptures: (cameraId, list) => project((p) => cameras.addCaptures(p, cameraId, list)),
    updateCamera: (cameraId, patch) => project((p) => cameras.updateCamera(p, cameraId, patch)),
  } satisfies Partial<DirectorOperations>;
}

/** The cameras' and objects' paths. */
function pathActions({ set, tracked, cameraPath, objectPath }: Kernel) {
  return {
    // ---- camera paths ----

    selectCameraMotionKeyframe: (id) => set(sel.cameraKeyframes([id])),
    setCameraMotionKeyframeSelection: (list) =>
      set({ ...sel.cameraKeyframes(list), ...stopPlayback }),
    addCameraMotionKeyframe: (c) => cameraPath((p) => camPaths.addCameraKeyframe(p, c)),
    insertCameraMotionKeyframeAfter: (c, k) =>
      cameraPath((p) => camPaths.insertCameraKeyframeAfter(p, c, k)),
    recordCameraMotionSnapshot: (c, view, k, t) =>
      cameraPath((p) => camPaths.recordCameraSnapshot(p, c, view, k, t)),
    updateCameraMotionKeyframe: (c, k, patch) =>
      void cameraPath((p) => camPaths.updateCameraKeyframe(p, c, k, patch)),
    deleteCameraMotionKeyframe: (c, k) =>
      void cameraPath((p) => camPaths.deleteCameraKeyframe(p, c, k)),
    moveCameraMotionKeyframe: (c, k, step) =>
      void cameraPath((p) => camPaths.moveCameraKeyframe(p, c, k, step)),
    translateSelectedCameraMotionKeyframes: (c, delta) =>
      void cameraPath((p, s) =>
        camPaths.translateCameraKeyframes(p, c, s.selectedCameraKeyframeIds, delta),
      ),
    replaceCameraMotionKeyframes: (c, list, duration) =>
      void cameraPath((p) => camPaths.replaceCameraKeyframes(p, c, list, duration)),
    updateCameraMotionPath: (c, patch) =>
      void cameraPath((p) => camPaths.updateCameraPath(p, c, patch)),

    // ---- object paths ----

    addObjectMotionKeyframe: (o, t) => objectPath((p) => objPaths.addObjectKeyframe(p, o, t)),
    addCharacterRoutePoint: (o) => objectPath((p) => objPaths.addRoutePoint(p, o)),
    insertObjectMotionKeyframeAfter: (o, k) =>
      objectPath((p) => objPaths.insertObjectKeyframeAfter(p, o, k)),
    selectObjectMotionKeyframe: (k) => set({ selectedObjectMotionKeyframeId: k }),
    updateObjectMotionKeyframe: (o, k, patch) =>
      void objectPath((p) => objPaths.updateObjectKeyframe(p, o, k, patch)),
    updateObjectMotionPath: (o, patch) =>
      void objectPath((p) => objPaths.updateObjectPath(p, o, patch)),
    deleteObjectMotionKeyframe: (o, k) =>
      tracked((s) => {
        const e = objPaths.deleteObjectKeyframe(s.project, o, k);
        if (!e) return null;
        const selected = s.selectedObjectMotionKeyframeId === k;
        return {
          project: e.project,
          ...(selected ? { selectedObjectMotionKeyframeId: null } : {}),
        };
      }),
  } satisfies Partial<DirectorOperations>;
}

/** The clipboard, the whole project and what the desk is told. */
function sessionActions({ get, set, tracked, history, applySnapshot }: Kernel) {
  return {
    // ---- clipboard and whole project ----

    copySelectedObjects: () => {
      const clipboard = clip.copyEntries(get().project, get().selectedObjectIds);
      holdClipboardFiles(clip.entryStorageKeys(clipboard));
      set({ clipboard, clipboardPasteCount: 0 });
    },
    pasteClipboardObjects: () => {
      let carried: (DirectorAsset | AnimationAsset)[] = [];
      tracked((s) => {
        const count = s.clipboardPasteCount + 1;
        const pasted = clip.pasteEntries(s.project, s.clipboard, count);
        if (!pasted) return null;
        carried = pasted.carried;
        return {
          project: pasted.project,
          clipboardPasteCount: count,
          ...sel.selectOnly(pasted.ids, pasted.crowdId),
        };
      });
      placeClipboardFiles(carried);
      for (const r of carried) if ("kind" in r && r.kind !== "panorama") copyLibraryFile(r);
    },
    replaceProject: (value) =>
      tracked(() => ({
        project: normalizeProject(value),
        ...sel.selectOnly([]),
        ...sel.startOfPath(),
      })),
    openScopedScene: async (instanceId, ref) => writer?.openScopedScene(instanceId, ref ?? null),
    saveLatestSnapshot: async () => writer?.saveLatestSnapshot(),
    restoreLatestSnapshot: async () => writer?.restoreLatestSnapshot(),

    applyLoadedSnapshot: (snapshot) => applySnapshot(snapshot, {}),
    applyFromFile: (snapshot) =>
      history.applyUnrecorded(() => {
        set({ ...snapshot });
        writer?.changed(snapshotOf(get()));
      }),
    dismissHistoryNotice: () => set({ historyNotice: null }),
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
  } satisfies Partial<DirectorOperations>;
}

// The playback clock follows the store's position whenever it changes.
useDirectorStore.subscribe((s, prev) => {
  if (s.cameraMotionProgress !== prev.cameraMotionProgress)
    setPlaybackProgress(s.cameraMotionProgress);
});

export { assetUrl };
