// The front end's one main application store: the projects and which one is open, the screen,
// the editor's panels and flags, the one toast, the remote tasks of running nodes, the undo
// history with the clipboard, and the instance pool. The editing and history actions live in
// the slices beside this file; features above add their own parts (the cloud instances) at boot.
import { create, type StateCreator } from "zustand";
import { maskSecrets } from "../../frame/secretValues";
import { logToast, toastDuration } from "../../frame/toastTiming";
import { isDiskMode } from "../storage/modeFlags";
import { normalizeStudio } from "../../studio/model/studioRecord";
import { defaultStudio } from "../../studio/model/studioMakers";
import { LOCAL_STATE_KEY, loadBrowserProjects } from "./browserStart";
import { VIEW_ONLY_TEXTS } from "./actionTexts";
import { changeCanvas, findCanvas, findProject, sameValue } from "./canvasChange";
import { createEditingSlice } from "./editingSlice";
import { createHistorySlice, diffCanvas } from "./historySlice";
import { createProjectOpsSlice } from "./projectOps";
import { createGroupsSlice } from "./groupsSlice";
import { createCanvasListSlice } from "./canvasListSlice";
import { createConnectSlice } from "./connectRules";
import { createFileSlice } from "./importExport";
import { generation, onGenerationRegistered, runKey } from "./generationSeam";
import { idMap, withId, withoutId, type Project } from "./records";

import type {
  AppState,
  AppStore,
  CloudActions,
  FrameActions,
  NodeTask,
  StoreGet,
  StoreSet,
} from "./storeTypes";

export type {
  View,
  SaveState,
  InteractionMode,
  NodeDelReq,
  UpdateRecord,
  NodeTask,
  PickRequest,
  GroupAddPick,
  RefPick,
  ClipboardNode,
  CloudInstance,
  CloudBalance,
  CloudState,
  CloudActions,
  AppState,
  FrameActions,
  AppActions,
  AppStore,
  StoreSet,
  StoreGet,
  StoreSlices,
} from "./storeTypes";

export { LOCAL_STATE_KEY };
// The storyboard grid, for the group layer and the production studio.
export { SB_CELL, SB_COLS, sbGrid } from "./groupLayout";
// The page-lifetime registries of node execution live beside the store.
export { resumingPrompts, runControllers } from "./generationSeam";

/** The remote task of a node of the project (the active one unless given), if one is known. */
export function nodeTaskOf(
  s: Pick<AppState, "nodeTaskMap" | "activeProjectId">,
  nodeId: string,
  projectId?: string | null,
): NodeTask | undefined {
  const key = runKey(projectId ?? s.activeProjectId, nodeId);
  return Object.prototype.hasOwnProperty.call(s.nodeTaskMap, key) ? s.nodeTaskMap[key] : undefined;
}

export function createAppState(): AppState {
  const disk = isDiskMode();
  const start = disk ? { projects: [], activeProjectId: null } : loadBrowserProjects();
  return {
    projects: start.projects,
    activeProjectId: start.activeProjectId,
    storageMode: disk ? "file" : "local",
    storageKey: LOCAL_STATE_KEY,
    storageReady: !disk,
    remoteListStatus: "idle",
    remoteListError: "",
    projectDirs: idMap<string>(),
    view: "workbench",
    directorView: false,
    studioView: false,
    selectedNodeId: null,
    selectedGroupId: null,
    focusNodeReq: null,
    groupAddPick: null,
    refPick: null,
    selecting: false,
    minimapVisible: true,
    saveState: "idle",
    lastSavedAt: null,
    saveError: "",
    sceneSaveError: "",
    sceneSaveProject: null,
    damagedProjects: [],
    interactionMode: "select",
    snapEnabled: false,
    settingsOpen: false,
    modelUpdates: {},
    toast: null,
    conflictCopies: [],
    viewOnlyProjects: {},
    providerDeepLink: null,
    forceUpdate: null,
    pendingUpdate: null,
    cloudPanelOpen: false,
    runninghubPanelOpen: false,
    nodeTaskMap: idMap<NodeTask>(),
    assetPanelOpen: false,
    propsNodeId: null,
    historyNodeId: null,
    nodeDelReq: null,
    assetsVersion: 0,
    clipboardNode: null,
    hist: { past: [], future: [] },
    _histMerge: null,
    _histPending: null,
    instancePool: generation().loadInstancePool(),
    cloudInstances: null,
    cloudLoading: false,
    cloudBusyId: null,
    cloudError: "",
    cloudBalance: null,
  };
}

const CLOUD_STAND_INS: CloudActions = {
  togglePoolInstance: () => {},
  prunePool: () => {},
  fetchCloudInstances: async () => {},
  toggleCloudInstance: async () => {},
};

// One page-wide toast timer: a new toast replaces the old one and gets its own full time, which
// grows with its length (`toastDuration`).
let toastTimer: ReturnType<typeof setTimeout> | null = null;

function createFrameSlice(set: StoreSet, get: StoreGet): FrameActions {
  return {
    goWorkbench: () =>
      set({ view: "workbench", selectedNodeId: null, directorView: false, studioView: false }),
    goProjects: () => set({ view: "projects", selectedNodeId: null }),
    setDirectorView: (directorView) => set({ directorView }),
    setStudioView: (studioView) => set({ studioView }),
    getActiveProject: () => findProject(get()),
    getActiveCanvas: () => findCanvas(get()),
    updateStudio: (fn) => {
      const id = get().activeProjectId;
      if (id) get().updateStudioOf(id, fn);
    },
    updateStudioOf: (projectId, fn) =>
      set((s) => {
        const project = s.projects.find((p) => p.id === projectId);
        if (!project) return {};
        const isObject = project.studio && typeof project.studio === "object";
        const current = isObject
          ? normalizeStudio(project.studio, { keepRuns: true })
          : defaultStudio();
        const studio = { ...current, ...fn(current) };
        const changed = { ...project, studio, updatedAt: Date.now() };
        return { projects: s.projects.map((p) => (p === project ? changed : p)) };
      }),
    showToast: (text) => {
      if (toastTimer) clearTimeout(toastTimer);
      const shown = typeof text === "string" ? maskSecrets(text) : text;
      set({ toast: shown });
      if (typeof shown === "string" && shown) logToast(shown);
      toastTimer = setTimeout(
        () => {
          toastTimer = null;
          set({ toast: null });
        },
        toastDuration(typeof shown === "string" ? shown : ""),
      );
    },
    dismissToast: () => {
      if (toastTimer) clearTimeout(toastTimer);
      toastTimer = null;
      set({ toast: null });
    },
    setNodeTaskId: (nodeId, taskId, provider, projectId) =>
      set((s) => ({
        nodeTaskMap: withId(s.nodeTaskMap, runKey(projectId ?? s.activeProjectId, nodeId), {
          taskId,
          provider,
          at: Date.now(),
        }),
      })),
    clearNodeTask: (nodeId, projectId) =>
      set((s) => {
        const key = runKey(projectId ?? s.activeProjectId, nodeId);
        if (!Object.prototype.hasOwnProperty.call(s.nodeTaskMap, key)) return {};
        return { nodeTaskMap: withoutId(s.nodeTaskMap, key) };
      }),
    cancelNodeTask: (nodeId) => {
      if (nodeTaskOf(get(), nodeId)) get().stopNode(nodeId);
    },
    setViewport: (viewport) =>
      set((s) => changeCanvas(s, (c) => ({ ...c, viewport, viewportSet: true }), false)),
    setGroupAddPick: (groupAddPick) => set({ groupAddPick }),
    setRefPick: (refPick) => set({ refPick }),
    setSelecting: (selecting) => set({ selecting }),
    setInteractionMode: (interactionMode) => set({ interactionMode }),
    setSnapEnabled: (snapEnabled) => set({ snapEnabled }),
    setSettingsOpen: (settingsOpen) => set({ settingsOpen }),
    setModelUpdates: (modelUpdates) => set({ modelUpdates }),
    setForceUpdate: (forceUpdate) => set({ forceUpdate }),
    setPendingUpdate: (pendingUpdate) => set({ pendingUpdate }),
    setCloudPanelOpen: (cloudPanelOpen) => set({ cloudPanelOpen }),
    setRunninghubPanelOpen: (runninghubPanelOpen) => set({ runninghubPanelOpen }),
    setAssetPanelOpen: (assetPanelOpen) => set({ assetPanelOpen }),
    setPropsNode: (propsNodeId) => set({ propsNodeId }),
    setHistoryNode: (historyNodeId) => set({ historyNodeId }),
    setNodeDelReq: (nodeDelReq) => set({ nodeDelReq }),
    toggleMinimap: () => set((s) => ({ minimapVisible: !s.minimapVisible })),
    setSaveInfo: (info) => set(info),
    openProviderSettings: (providerDeepLink) => set({ providerDeepLink, settingsOpen: true }),
    clearProviderDeepLink: () => set({ providerDeepLink: null }),
    bumpAssets: () => set((s) => ({ assetsVersion: s.assetsVersion + 1 })),
    runNode: (nodeId, options) => {
      // A version opened to look at runs nothing, whoever asks (a card, the studio's queue).
      const projectId = options?.projectId ?? get().activeProjectId;
      if (projectId && get().viewOnlyProjects[projectId]) {
        get().showToast(VIEW_ONLY_TEXTS.reason);
        return Promise.resolve();
      }
      return generation().runNode(useAppStore, nodeId, options);
    },
    stopNode: (nodeId) => generation().stopNode(useAppStore, nodeId),
    resumePendingTasks: (projectId) => generation().resumePendingTasks(useAppStore, projectId),
  };
}

/** Whether two versions of a project hold the same records (what only the view keeps aside). */
function sameContent(a: Project, b: Project): boolean {
  const ra = a as unknown as Record<string, unknown>;
  const rb = b as unknown as Record<string, unknown>;
  for (const key of new Set([...Object.keys(ra), ...Object.keys(rb)])) {
    if (key === "canvases" || key === "activeCanvasId" || key === "updatedAt") continue;
    if (!sameValue(ra[key], rb[key])) return false;
  }
  return (
    a.canvases.length === b.canvases.length &&
    a.canvases.every((c, i) => {
      const d = b.canvases[i];
      return c === d || (c.id === d.id && diffCanvas(c, d).size === 0);
    })
  );
}

/**
 * A version opened to look at keeps the records it was opened with, whoever changes them: the
 * change of such a project's content is dropped (and the user told), while what the view keeps
 * (selection, measured sizes, the viewport, the open canvas) still changes.
 */
function keepViewOnly(s: AppStore, patch: Partial<AppStore>): Partial<AppStore> {
  if (!patch.projects || patch.projects === s.projects) return patch;
  const marks = s.viewOnlyProjects;
  if (Object.keys(marks).length === 0) return patch;
  let dropped = false;
  const projects = patch.projects.map((p) => {
    if (!marks[p.id]) return p;
    const was = s.projects.find((x) => x.id === p.id);
    if (!was || was === p || sameContent(was, p)) return p;
    dropped = true;
    return was;
  });
  if (!dropped) return patch;
  queueMicrotask(() => useAppStore.getState().showToast(VIEW_ONLY_TEXTS.reason));
  return { ...patch, projects };
}

/** Every change of the store, from its actions and from outside alike, passes `keepViewOnly`. */
const viewOnlyKept =
  (config: StateCreator<AppStore>): StateCreator<AppStore> =>
  (set, get, api) => {
    const guarded = ((partial: unknown, replace?: boolean) =>
      set(
        (s) =>
          keepViewOnly(
            s,
            (typeof partial === "function" ? partial(s) : partial) as Partial<AppStore>,
          ) as AppStore,
        replace as false,
      )) as typeof set;
    api.setState = guarded;
    return config(guarded, get, api);
  };

export const useAppStore = create<AppStore>()(
  viewOnlyKept((set, get) => ({
    ...createAppState(),
    ...createFrameSlice(set, get),
    ...createEditingSlice(set, get),
    ...createHistorySlice(set, get),
    ...createGroupsSlice(set, get),
    ...createCanvasListSlice(set, get),
    ...createConnectSlice(set, get),
    ...createFileSlice(set, get),
    ...createProjectOpsSlice(set, get),
    ...CLOUD_STAND_INS,
  })),
);

// The pool's stored form belongs to the provider keys, which may register their reader after
// the store exists (at boot): the store then starts from what it reads.
onGenerationRegistered((parts) => {
  if (parts.loadInstancePool) useAppStore.setState({ instancePool: parts.loadInstancePool() });
});
