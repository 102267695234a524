// The main store's shape: its state, the frame's own actions and how a slice reads and writes the
// store. The slices beside this file import these and add their own state and actions to them;
// `appStore.ts` puts the slices together into the one store.
import type { Studio } from "../../studio/model/studioTypes";
import type { PoolInstance, RefKind, RunContext } from "./generationSeam";
import type { Canvas, CanvasNode, Project, Viewport } from "./records";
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
  /**
   * Why the last write of the director's scene failed; empty when it did not. The scene is one
   * of the project's files: its failure is the project's, whatever the canvas's save says.
   */
  sceneSaveError: string;
  /** The project whose scene that was: another project on screen is not told of it. */
  sceneSaveProject: string | null;
  interactionMode: InteractionMode;
  snapEnabled: boolean;
  settingsOpen: boolean;
  modelUpdates: Record<string, unknown>;
  toast: string | null;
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
  /** Shows the one toast for as long as its text takes to read (`toastDuration`). */
  showToast: (text: string) => void;
  /** Closes the toast at once: the user has read it. */
  dismissToast: () => void;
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
  setSaveInfo: (
    info: Partial<
      Pick<
        AppState,
        "saveState" | "lastSavedAt" | "saveError" | "sceneSaveError" | "sceneSaveProject"
      >
    >,
  ) => void;
  openProviderSettings: (providerId: string) => void;
  clearProviderDeepLink: () => void;
  bumpAssets: () => void;
  /** Runs one node; settles when the run has ended (see the generation seam). */
  runNode: (nodeId: string, options?: RunContext) => Promise<void>;
  stopNode: (nodeId: string) => void;
  resumePendingTasks: (projectId?: string) => Promise<void>;
}

/**
 * What each part of the store adds to its actions. The slices beside this file add their own
 * entry (`declare module "./storeTypes"`), as the history slice adds `history`; the store's type is
 * all of them together, so a slice reaches the whole store without importing the store module
 * that puts the slices together.
 */
export interface StoreSlices {
  frame: FrameActions;
  cloud: CloudActions;
}

type AllOf<U> = (U extends unknown ? (part: U) => void : never) extends (part: infer I) => void
  ? I
  : never;

export type AppActions = AllOf<StoreSlices[keyof StoreSlices]>;

export type AppStore = AppState & AppActions;

export type StoreSet = (partial: Partial<AppStore> | ((s: AppStore) => Partial<AppStore>)) => void;
export type StoreGet = () => AppStore;
