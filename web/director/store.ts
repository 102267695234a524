// The director's own store: the scene and the editor state around it, undo and redo, the
// clipboard, the playback position and the camera pilot. What an edit does to the scene is an
// operation of model/ops (records are never changed in place, so undo records share everything
// an edit left alone); the store holds the kernel that records edits, and one-line actions.
import { create } from "zustand";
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
import { sameValue } from "./model/ops/shared";
import {
  initialRuntime,
  UNDO_LIMIT,
  UNDO_MERGE_MS,
  type DirectorOperations,
  type RuntimeState,
  type SceneWriter,
} from "./storeState";
import { createRecordHistory } from "../canvas/model/recordHistory";
import { HISTORY_TEXTS } from "../canvas/model/actionTexts";
import {
  diffScene,
  keptConsistent,
  putScene,
  sameSnapshot,
  sceneRecord,
  snapshotOf,
} from "./sceneHistory";

export type { ClipboardEntry } from "./model/ops/clipboard";
export type { ImportedAssetInput } from "./model/ops/assets";
export type { ObjectKeyframePatch } from "./model/ops/objectPaths";
export type { Ids } from "./model/ops/shared";
export { sameValue } from "./model/ops/shared";
export { crowdTransform } from "./model/ops/crowds";
export { primaryCameraKeyframeId } from "./model/ops/selection";
export { primaryObjectId } from "./model/records";
export type * from "./storeState";
export { UNDO_LIMIT } from "./storeState";
export { libraryCopiesSettled, clipboardCopiesSettled } from "./storeFiles";
export { snapshotOf } from "./sceneHistory";

let writer: SceneWriter | null = null;
export const setSceneWriter = (w: SceneWriter | null) => {
  writer = w;
};

// ---- the kernel ----

const stopPlayback = { cameraMotionPlaying: false } as const;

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
    historyNotice: null,
  };
}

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
  const tracked = (produce: (s: DirectorState) => Patch | null) => edit("tracked", produce);
  const preference = (produce: (s: DirectorState) => Patch | null) => edit("preference", produce);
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
  const pathEdit = (
    produce: (s: DirectorState) => camPaths.PathEdit | null,
    selected: "camera" | "object",
  ) => {
    let made: string | null = null;
    tracked((s) => {
      const e = produce(s);
      if (!e) return null;
      made = e.made ?? null;
      const patch: Patch = { project: e.project };
      if (e.select !== undefined)
        Object.assign(
          patch,
          selected === "camera"
            ? sel.cameraKeyframes([e.select])
            : { selectedObjectMotionKeyframeId: e.select },
        );
      if (e.progress !== undefined) patch.cameraMotionProgress = e.progress;
      if (e.stop) Object.assign(patch, stopPlayback);
      return patch;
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

  const history = createRecordHistory<EditorSnapshot>(
    {
      view: () => snapshotOf(get()),
      diff: diffScene,
      get: sceneRecord,
      same: sameValue,
      put: (records, now) => {
        const s = get();
        applySnapshot(keptConsistent(putScene(now, records)), {
          undoStack: s.undoStack,
          redoStack: s.redoStack,
        });
      },
      read: () => {
        const s = get();
        return { past: s.undoStack, future: s.redoStack, merge: s.undoMerge, held: s.undoHeld };
      },
      write: (patch) =>
        set({
          ...(patch.past ? { undoStack: patch.past } : {}),
          ...(patch.future ? { redoStack: patch.future } : {}),
          ...("merge" in patch ? { undoMerge: patch.merge ?? null } : {}),
          ...("held" in patch ? { undoHeld: patch.held ?? null } : {}),
        }),
      left: (n, from) =>
        set({
          historyNotice: from === "past" ? HISTORY_TEXTS.leftUndo(n) : HISTORY_TEXTS.leftRedo(n),
        }),
    },
    { limit: UNDO_LIMIT, mergeMs: UNDO_MERGE_MS },
  );

  const undoActions: Pick<
    DirectorOperations,
    | "batch"
    | "beginUndoBatch"
    | "endUndoBatch"
    | "extendUndoStep"
    | "revertUndoStep"
    | "undo"
    | "redo"
  > = {
    batch: (fn) => (get().undoBatchDepth > 0 ? fn() : history.batch(fn)),
    beginUndoBatch: () => {
      const depth = get().undoBatchDepth;
      if (depth === 0) history.hold();
      set({ undoBatchDepth: depth + 1 });
    },
    endUndoBatch: () => {
      const depth = get().undoBatchDepth;
      if (depth === 0) return;
      set({ undoBatchDepth: depth - 1 });
      if (depth === 1) history.settle(true);
    },
    extendUndoStep: (mark, fn) => {
      const s = get();
      if (s.undoStack === mark && s.undoBatchDepth === 0 && mark.length > 0) history.amend(fn);
      else fn();
    },
    revertUndoStep: (mark) => {
      const s = get();
      if (s.undoStack !== mark || s.undoBatchDepth > 0 || mark.length === 0) return false;
      const redo = s.redoStack;
      history.undo();
      set({ redoStack: redo });
      return true;
    },
    undo: () => {
      // Undo during a drag ends it: the drag is the step taken back.
      if (get().undoBatchDepth > 0) set({ undoBatchDepth: 0 });
      history.undo();
    },
    redo: () => {
      // A drag in progress owns the history until it ends.
      if (get().undoBatchDepth > 0) return;
      history.redo();
    },
  };

  const cameraBodyOf = (p: DirectorProject, id: string | null) => {
    const object = id === null ? undefined : p.objects.find((o) => o.id === id);
    return object?.kind === "camera" &&
      object.linkedCameraId &&
      p.cameras.some((c) => c.id === object.linkedCameraId)
      ? object.linkedCameraId
      : null;
  };
  const withActive = (p: DirectorProject, cameraId: string | null) =>
    !cameraId || p.activeCameraId === cameraId ? p : { ...p, activeCameraId: cameraId };

  const startOfPath = { ...sel.cameraKeyframes([]), cameraMotionProgress: 0, ...stopPlayback };

  const actions: DirectorOperations = {
    ...undoActions,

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

    selectObject: (id) =>
      preference((s) => {
        if (id !== null && !s.project.objects.some((o) => o.id === id)) return null;
        const camera = cameraBodyOf(s.project, id);
        return {
          ...sel.selectOnly(id ? [id] : []),
          selectedObjectMotionKeyframeId: null,
          ...stopPlayback,
          ...(camera ? { project: withActive(s.project, camera), ...startOfPath } : {}),
        };
      }),
    selectCrowd: (crowdId) =>
      preference((s) => (crowdId === null ? sel.cleared() : sel.selectCrowd(s.project, crowdId))),
    toggleObjectSelection: (id) =>
      preference((s) => {
        if (!s.project.objects.some((o) => o.id === id)) return null;
        const camera = cameraBodyOf(s.project, id);
        return {
          ...sel.toggle(s.selectedObjectIds, id),
          ...(camera ? { project: { ...s.project, activeCameraId: camera } } : {}),
        };
      }),
    openSceneInspector: () =>
      preference(() => ({ ...sel.cleared(), directorInspectorMode: "scene" })),
    setActiveCamera: (cameraId) =>
      preference((s) => {
        if (!s.project.cameras.some((c) => c.id === cameraId)) return null;
        const body = s.project.objects.find(
          (o) => o.kind === "camera" && o.linkedCameraId === cameraId,
        );
        // the chosen camera is what the inspector shows, also after the scene's was opened
        return {
          project: withActive(s.project, cameraId),
          ...sel.selectOnly(body ? [body.id] : []),
          ...startOfPath,
        };
      }),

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
        ...startOfPath,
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
  };
  return { ...initialDirectorState(), ...actions };
});

// The playback clock follows the store's position whenever it changes.
useDirectorStore.subscribe((s, prev) => {
  if (s.cameraMotionProgress !== prev.cameraMotionProgress)
    setPlaybackProgress(s.cameraMotionProgress);
});

export { assetUrl };
