import { create } from "zustand";
import { loadJSON } from "../records/jsonStore";
import { isDiskMode } from "../modeFlags";
import { makeProject } from "../records/makeProject";
import { isValidStoredState, LOCAL_STATE_KEY, repairProject } from "../records/storedState";
import type { Canvas, Project } from "../records/types";

export type View = "workbench" | "projects" | "canvas";
export type SaveState = "idle" | "saving" | "saved" | "error";
export type InteractionMode = "select" | "pan";

export interface NodeDelReq {
  nodeIds: string[];
  count: number;
}

export interface UpdateRecord {
  update: unknown;
  data?: unknown;
  resVersion?: string;
}

export interface NodeTask {
  taskId: string;
  provider: string;
  at: number;
}

export interface AppState {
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
  saveState: SaveState;
  lastSavedAt: number | null;
  interactionMode: InteractionMode;
  settingsOpen: boolean;
  modelUpdates: Record<string, unknown>;
  toast: string | null;
  providerDeepLink: string | null;
  forceUpdate: UpdateRecord | null;
  pendingUpdate: UpdateRecord | null;
  cloudPanelOpen: boolean;
  runninghubPanelOpen: boolean;
  nodeTaskMap: Record<string, NodeTask>;
  assetPanelOpen: boolean;
  propsNodeId: string | null;
  nodeDelReq: NodeDelReq | null;
  assetsVersion: number;
  minimapVisible: boolean;
  clipboardNode: { data: unknown; srcPos: { x: number; y: number } } | null;
  hist: { past: unknown[]; future: unknown[] };
}

export interface AppActions {
  goWorkbench: () => void;
  goProjects: () => void;
  setDirectorView: (on: boolean) => void;
  setStudioView: (on: boolean) => void;
  getActiveProject: () => Project | undefined;
  getActiveCanvas: () => Canvas | null;
  showToast: (text: string) => void;
  setNodeTaskId: (nodeId: string, taskId: string, provider: string) => void;
  clearNodeTask: (nodeId: string) => void;
  setViewport: (viewport: { x: number; y: number; zoom: number }) => void;
  setInteractionMode: (mode: InteractionMode) => void;
  setSettingsOpen: (open: boolean) => void;
  setModelUpdates: (updates: Record<string, unknown>) => void;
  setForceUpdate: (record: UpdateRecord | null) => void;
  setPendingUpdate: (record: UpdateRecord | null) => void;
  setCloudPanelOpen: (open: boolean) => void;
  setRunninghubPanelOpen: (open: boolean) => void;
  setAssetPanelOpen: (open: boolean) => void;
  setPropsNode: (nodeId: string | null) => void;
  setNodeDelReq: (req: NodeDelReq | null) => void;
  toggleMinimap: () => void;
  setSaveInfo: (info: Partial<Pick<AppState, "saveState" | "lastSavedAt">>) => void;
  openProviderSettings: (providerId: string) => void;
  clearProviderDeepLink: () => void;
  bumpAssets: () => void;
  bootstrapFromDisk: () => Promise<void>;
}

export type AppStore = AppState & AppActions;

function initialProjects(): Pick<AppState, "projects" | "activeProjectId" | "storageReady"> {
  if (isDiskMode()) return { projects: [], activeProjectId: null, storageReady: false };
  const stored = loadJSON<unknown>(LOCAL_STATE_KEY);
  if (isValidStoredState(stored)) {
    const active = (stored as { activeProjectId?: unknown }).activeProjectId;
    return {
      projects: stored.projects.map(repairProject),
      // Kept as stored, even when it names no project.
      activeProjectId: (active ?? null) as string | null,
      storageReady: true,
    };
  }
  const fresh = makeProject();
  return { projects: [fresh], activeProjectId: fresh.id, storageReady: true };
}

// One page-wide toast timer: a new toast replaces the old one and gets the full 2000 ms.
let toastTimer: ReturnType<typeof setTimeout> | null = null;
export const TOAST_MS = 2000;

function mapActiveCanvas(s: AppState, fn: (c: Canvas) => Canvas): Partial<AppState> {
  const project = s.projects.find((p) => p.id === s.activeProjectId);
  if (!project) return {};
  return {
    projects: s.projects.map((p) =>
      p === project
        ? { ...p, canvases: p.canvases.map((c) => (c.id === p.activeCanvasId ? fn(c) : c)) }
        : p,
    ),
  };
}

export function createAppState(): AppState {
  return {
    ...initialProjects(),
    storageMode: isDiskMode() ? "file" : "local",
    storageKey: LOCAL_STATE_KEY,
    remoteListStatus: "idle",
    remoteListError: "",
    projectDirs: {},
    view: "workbench",
    directorView: false,
    studioView: false,
    selectedNodeId: null,
    selectedGroupId: null,
    saveState: "idle",
    lastSavedAt: null,
    interactionMode: "select",
    settingsOpen: false,
    modelUpdates: {},
    toast: null,
    providerDeepLink: null,
    forceUpdate: null,
    pendingUpdate: null,
    cloudPanelOpen: false,
    runninghubPanelOpen: false,
    nodeTaskMap: {},
    assetPanelOpen: false,
    propsNodeId: null,
    nodeDelReq: null,
    assetsVersion: 0,
    minimapVisible: true,
    clipboardNode: null,
    hist: { past: [], future: [] },
  };
}

export const useAppStore = create<AppStore>()((set, get) => ({
  ...createAppState(),
  goWorkbench: () =>
    set({ view: "workbench", selectedNodeId: null, directorView: false, studioView: false }),
  goProjects: () => set({ view: "projects", selectedNodeId: null }),
  setDirectorView: (on) => set({ directorView: on }),
  setStudioView: (on) => set({ studioView: on }),
  getActiveProject: () => {
    const s = get();
    return s.projects.find((p) => p.id === s.activeProjectId);
  },
  getActiveCanvas: () => {
    const p = get().getActiveProject();
    if (!p) return null;
    return p.canvases.find((c) => c.id === p.activeCanvasId) ?? null;
  },
  showToast: (text) => {
    if (toastTimer) clearTimeout(toastTimer);
    set({ toast: text });
    toastTimer = setTimeout(() => {
      toastTimer = null;
      set({ toast: null });
    }, TOAST_MS);
  },
  setNodeTaskId: (nodeId, taskId, provider) =>
    set((s) => ({
      nodeTaskMap: { ...s.nodeTaskMap, [nodeId]: { taskId, provider, at: Date.now() } },
    })),
  clearNodeTask: (nodeId) =>
    set((s) => {
      if (!(nodeId in s.nodeTaskMap)) return {};
      const next = { ...s.nodeTaskMap };
      delete next[nodeId];
      return { nodeTaskMap: next };
    }),
  setViewport: (viewport) =>
    set((s) => mapActiveCanvas(s, (c) => ({ ...c, viewport, viewportSet: true }))),
  setInteractionMode: (interactionMode) => set({ interactionMode }),
  setSettingsOpen: (settingsOpen) => set({ settingsOpen }),
  setModelUpdates: (modelUpdates) => set({ modelUpdates }),
  setForceUpdate: (forceUpdate) => set({ forceUpdate }),
  setPendingUpdate: (pendingUpdate) => set({ pendingUpdate }),
  setCloudPanelOpen: (cloudPanelOpen) => set({ cloudPanelOpen }),
  setRunninghubPanelOpen: (runninghubPanelOpen) => set({ runninghubPanelOpen }),
  setAssetPanelOpen: (assetPanelOpen) => set({ assetPanelOpen }),
  setPropsNode: (propsNodeId) => set({ propsNodeId }),
  setNodeDelReq: (nodeDelReq) => set({ nodeDelReq }),
  toggleMinimap: () => set((s) => ({ minimapVisible: !s.minimapVisible })),
  setSaveInfo: (info) => set(info),
  openProviderSettings: (providerDeepLink) => set({ providerDeepLink, settingsOpen: true }),
  clearProviderDeepLink: () => set({ providerDeepLink: null }),
  bumpAssets: () => set((s) => ({ assetsVersion: s.assetsVersion + 1 })),
  // First slice: browser mode is ready from the start; reading the recent-project registry
  // (desktop) and the relay project list (phone) come with the project store.
  bootstrapFromDisk: async () => {
    try {
      if (!get().storageReady) set({ storageReady: true });
    } catch {
      // never rejects
    }
  },
}));
