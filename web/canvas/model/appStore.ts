// The front end's one main application store: the projects and which one is open, the screen,
// the editor's panels and flags, the one toast, the remote tasks of running nodes, the undo
// history with the clipboard, and the instance pool. The editing and history actions live in
// the slices beside this file; features above add their own parts (the cloud instances) at boot.
import { create, type StateCreator } from "zustand";
import { maskSecrets } from "../../frame/secretValues";
import { isDiskMode } from "../storage/modeFlags";
import { defaultStudio, normalizeStudio, type Studio } from "../../studio/model/studioRecord";
import { LOCAL_STATE_KEY, loadBrowserProjects } from "./browserStart";
import { VIEW_ONLY_TEXTS } from "./actionTexts";
import { changeCanvas, findCanvas, findProject, sameValue } from "./canvasChange";
import { createEditingSlice, type EditingActions } from "./editingSlice";
import {
  createHistorySlice,
  diffCanvas,
  type CanvasView,
  type HistoryActions,
} from "./historySlice";
import type { Held, HistoryStep } from "./recordHistory";
import {
  createProjectOpsSlice,
  type ConflictNotice,
  type DamagedProject,
  type ProjectOpsActions,
} from "./projectOps";
import { createGroupsSlice, type GroupActions } from "./groupsSlice";
import { createCanvasListSlice, type CanvasListActions } from "./canvasListSlice";
import { createConnectSlice, type ConnectActions } from "./connectRules";
import { createFileSlice, type FileActions } from "./importExport";
import {
  generation,
  onGenerationRegistered,
  runKey,
  type PoolInstance,
  type RefKind,
  type RunContext,
} from "./generationSeam";
import {
  idMap,
  withId,
  withoutId,
  type Canvas,
  type CanvasNode,
  type Project,
  type Viewport,
} from "./records";
import type { UpdateRecord } from "../../frame/frameHost";

export type View = "workbench" | "projects" | "canvas";
export type SaveState = "idle" | "saving" | "saved" | "error";
export type InteractionMode = "select" | "pan";

export interface NodeDelReq {
  nodeIds: string[];
  count: number;
}

export type { UpdateRecord };

export interface NodeTask {
  taskId: string;
  provider: string;
  at: number;
}

export interface PickRequest {
  mode: "canvas" | "asset";
}

export interface GroupAddPick extends PickRequest {
  groupId: string;
}

export interface RefPick extends PickRequest {
  nodeId: string;
  kind: RefKind;
}

export interface ClipboardNode {
  data: Partial<CanvasNode>;
  srcPos: { x: number; y: number };
}

/** An AutoDL instance as the cloud panel lists it, with its ComfyUI address (null: none found). */
export interface CloudInstance {
  id: string;
  name: string;
  status: "running" | "off" | "unknown";
  spec: string;
  via: "pro" | "app";
  baseUrl: string | null;
}

export interface CloudBalance {
  assets: number | null;
  voucher: number | null;
}

/** The cloud instances every screen sees; the cloud panel's slice fills them. */
export interface CloudState {
  cloudInstances: CloudInstance[] | null;
  cloudLoading: boolean;
  cloudBusyId: string | null;
  cloudError: string;
  cloudBalance: CloudBalance | null;
}

/** The cloud panel's actions: stand-ins until the cloud slice puts its own in at boot. */
export interface CloudActions {
  togglePoolInstance: (instance: PoolInstance) => void;
  prunePool: (providerId: string, keep: string[]) => void;
  fetchCloudInstances: () => Promise<void>;
  toggleCloudInstance: (instance: CloudInstance | string, on: boolean) => Promise<void>;
}

export interface AppState extends CloudState {
  projects: Project[];
  activeProjectId: string | null;
  storageMode: "file" | "local";
  storageKey: string;
  storageReady: boolean;
  remoteListStatus: "idle" | "loading" | "ok" | "error";
  remoteListError: string;
  projectDirs: Record<string, string>;
  view: View;
  directorView: boolean;
  studioView: boolean;
  selectedNodeId: string | null;
  selectedGroupId: string | null;
  focusNodeReq: { id: string; ts: number } | null;
  groupAddPick: GroupAddPick | null;
  refPick: RefPick | null;
  selecting: boolean;
  minimapVisible: boolean;
  saveState: SaveState;
  lastSavedAt: number | null;
  /** Why the last save failed; empty when it did not. */
  saveError: string;
  /** Listed project folders whose project file could not be read (desktop). */
  damagedProjects: DamagedProject[];
  interactionMode: InteractionMode;
  snapEnabled: boolean;
  settingsOpen: boolean;
  modelUpdates: Record<string, unknown>;
  toast: string | null;
  /** The other side's versions kept beside ours, each shown until dismissed. */
  conflictCopies: ConflictNotice[];
  /** Kept versions of project files opened to look at (never written): their id -> the project's. */
  viewOnlyProjects: Record<string, string>;
  providerDeepLink: string | null;
  forceUpdate: UpdateRecord | null;
  pendingUpdate: UpdateRecord | null;
  cloudPanelOpen: boolean;
  runninghubPanelOpen: boolean;
  nodeTaskMap: Record<string, NodeTask>;
  assetPanelOpen: boolean;
  propsNodeId: string | null;
  historyNodeId: string | null;
  nodeDelReq: NodeDelReq | null;
  assetsVersion: number;
  clipboardNode: ClipboardNode | null;
  hist: { past: HistoryStep[]; future: HistoryStep[] };
  _histMerge: { key: string; time: number } | null;
  _histPending: Held<CanvasView> | null;
  instancePool: PoolInstance[];
}

export interface FrameActions {
  goWorkbench: () => void;
  goProjects: () => void;
  setDirectorView: (on: boolean) => void;
  setStudioView: (on: boolean) => void;
  getActiveProject: () => Project | undefined;
  getActiveCanvas: () => Canvas | null;
  updateStudio: (fn: (studio: Studio) => Partial<Studio>) => void;
  /** `updateStudio` for any loaded project: a run's result lands in the project that queued it. */
  updateStudioOf: (projectId: string, fn: (studio: Studio) => Partial<Studio>) => void;
  showToast: (text: string) => void;
  /** The task map is keyed by project and node (`runKey`); the project is the active one unless given. */
  setNodeTaskId: (
    nodeId: string,
    taskId: string,
    provider: string,
    projectId?: string | null,
  ) => void;
  clearNodeTask: (nodeId: string, projectId?: string | null) => void;
  cancelNodeTask: (nodeId: string) => void;
  setViewport: (viewport: Viewport) => void;
  setGroupAddPick: (pick: GroupAddPick | null) => void;
  setRefPick: (pick: RefPick | null) => void;
  setSelecting: (on: boolean) => void;
  setInteractionMode: (mode: InteractionMode) => void;
  setSnapEnabled: (on: boolean) => void;
  setSettingsOpen: (open: boolean) => void;
  setModelUpdates: (updates: Record<string, unknown>) => void;
  setForceUpdate: (record: UpdateRecord | null) => void;
  setPendingUpdate: (record: UpdateRecord | null) => void;
  setCloudPanelOpen: (open: boolean) => void;
  setRunninghubPanelOpen: (open: boolean) => void;
  setAssetPanelOpen: (open: boolean) => void;
  setPropsNode: (nodeId: string | null) => void;
  setHistoryNode: (nodeId: string | null) => void;
  setNodeDelReq: (req: NodeDelReq | null) => void;
  toggleMinimap: () => void;
  setSaveInfo: (info: Partial<Pick<AppState, "saveState" | "lastSavedAt" | "saveError">>) => void;
  openProviderSettings: (providerId: string) => void;
  clearProviderDeepLink: () => void;
  bumpAssets: () => void;
  /** Runs one node; settles when the run has ended (see the generation seam). */
  runNode: (nodeId: string, options?: RunContext) => Promise<void>;
  stopNode: (nodeId: string) => void;
  resumePendingTasks: (projectId?: string) => Promise<void>;
}

export type AppActions = FrameActions &
  EditingActions &
  HistoryActions &
  GroupActions &
  CanvasListActions &
  ConnectActions &
  FileActions &
  ProjectOpsActions &
  CloudActions;

export type AppStore = AppState & AppActions;

export type StoreSet = (partial: Partial<AppStore> | ((s: AppStore) => Partial<AppStore>)) => void;
export type StoreGet = () => AppStore;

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

// One page-wide toast timer: a new toast replaces the old one and gets the full 2000 ms.
let toastTimer: ReturnType<typeof setTimeout> | null = null;
export const TOAST_MS = 2000;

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
      set({ toast: typeof text === "string" ? maskSecrets(text) : text });
      toastTimer = setTimeout(() => {
        toastTimer = null;
        set({ toast: null });
      }, TOAST_MS);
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
