// The studio's own UI store: the shown tab and episode, the running AI call and its kept reply,
// the debug log of AI calls, the skill selection and the flow configuration in use. Memory only,
// except the debug-log switch and the last tab and episode, which the project's studio record keeps.
import { create } from "zustand";
import { useAppStore } from "../canvas/model/appStore";
import { normalizeStudio, STUDIO_TAB_IDS, type StudioTabId } from "./model/studioRecord";
import { resolveTab } from "./model/studioTabs";

export const DEBUG_LOG_KEY = "kelbo:studioDebugLog";
export const DEBUG_LOG_CAP = 200;

/** The running studio feature call; null when none runs. */
export interface AiCall {
  feature: string;
  stepIndex: number;
  steps: string[];
  status: "running";
  startedAt: number;
  cloud: boolean;
  staged: boolean;
}
/**
 * A feature's reply waiting for its page, with the project and the episode it was asked for:
 * a page shows and applies it only there.
 */
export interface AiResult {
  feature: string;
  text: string;
  projectId?: string | null;
  episodeId?: string | null;
}

/** The top bar's name for the call it watches. */
export type StudioAiCall = AiCall;

export interface DebugLogEntry {
  kind?: string;
  ts: number;
  projectId: string | null;
  feature: string;
  stageLabel: string;
  step: number | null;
  attempt: number;
  rescue: boolean;
  rescueNos: string[];
  provider: string;
  modelId: string;
  skillIds: unknown[];
  pluginIds: unknown[];
  ctxChars: number;
  reqText: string;
  ok?: boolean;
  error?: string;
  respChars?: number;
  respText?: string;
  ms?: number;
  [extra: string]: unknown;
}

export interface MainAction {
  feature: string;
  label?: string;
  run?: (model: unknown) => void;
  title?: string;
  disabled?: boolean;
}

export interface HeadAction {
  key: string;
  label: string;
  primary?: boolean;
  disabled?: boolean;
  title?: string;
  onClick: () => void;
}

export interface StudioState {
  activeTab: string;
  currentEpisodeId: string | null;
  assistantCollapsed: boolean;
  aiCall: AiCall | null;
  aiResult: AiResult | null;
  debugLog: DebugLogEntry[];
  debugLogEnabled: boolean;
  motionQueue: unknown;
  skillSel: Record<string, string[]>;
  pluginSel: unknown[];
  flowVersion: string;
  flowOffline: boolean;
  mainAction: MainAction | null;
  headActions: HeadAction[];
  pendingRun: { feature: string } | null;
  lastTabByProject: Record<string, string>;
  setActiveTab: (tab: string) => void;
  setCurrentEpisode: (id: string | null) => void;
  toggleAssistant: () => void;
  setAiResult: (value: StudioState["aiResult"]) => void;
  pushDebugLog: (entry: DebugLogEntry) => void;
  setDebugLogEnabled: (on: boolean) => void;
  setMainAction: (action: MainAction | null) => void;
  setHeadActions: (list: HeadAction[]) => void;
  setPendingRun: (value: StudioState["pendingRun"]) => void;
  setFlowVersion: (version: string) => void;
  setFlowOffline: (offline: boolean) => void;
  resetForProject: () => void;
}

function readDebugSwitch(): boolean {
  try {
    return localStorage.getItem(DEBUG_LOG_KEY) !== "0";
  } catch {
    return true;
  }
}

export const initialStudioState = () => ({
  activeTab: "creative",
  currentEpisodeId: null,
  assistantCollapsed: true,
  aiCall: null,
  aiResult: null,
  debugLog: [],
  debugLogEnabled: readDebugSwitch(),
  motionQueue: null,
  skillSel: {},
  pluginSel: [],
  flowVersion: "",
  flowOffline: false,
  mainAction: null,
  headActions: [],
  pendingRun: null,
  lastTabByProject: {},
});

/** The active project's stored last tab and episode, as its studio record keeps them. */
function storedLastView(): { tab: string; episodeId: string | null } | null {
  const studio = useAppStore.getState().getActiveProject()?.studio;
  return studio ? (normalizeStudio(studio).lastView ?? null) : null;
}

// The tab and episode go with the project (and so survive a restart); a write only when they
// changed, so that moving around an unchanged studio saves nothing.
function keepLastView(tab: string, episodeId: string | null) {
  const app = useAppStore.getState();
  const project = app.getActiveProject();
  if (!project || !(STUDIO_TAB_IDS as readonly string[]).includes(tab)) return;
  const kept = storedLastView();
  if (kept && kept.tab === tab && kept.episodeId === episodeId) return;
  app.updateStudio(() => ({ lastView: { tab: tab as StudioTabId, episodeId } }));
}

export const useStudioStore = create<StudioState>()((set, get) => ({
  ...initialStudioState(),
  setActiveTab: (tab) => {
    const activeTab = resolveTab(tab);
    const projectId = useAppStore.getState().activeProjectId;
    set((s) => ({
      activeTab,
      lastTabByProject: projectId
        ? { ...s.lastTabByProject, [projectId]: activeTab }
        : s.lastTabByProject,
    }));
    keepLastView(activeTab, get().currentEpisodeId);
  },
  setCurrentEpisode: (currentEpisodeId) => {
    set({ currentEpisodeId });
    keepLastView(get().activeTab, currentEpisodeId);
  },
  toggleAssistant: () => set((s) => ({ assistantCollapsed: !s.assistantCollapsed })),
  setAiResult: (aiResult) => set({ aiResult }),
  pushDebugLog: (entry) => {
    if (!get().debugLogEnabled) return;
    set((s) => ({ debugLog: [...s.debugLog, entry].slice(-DEBUG_LOG_CAP) }));
  },
  setDebugLogEnabled: (on) => {
    try {
      localStorage.setItem(DEBUG_LOG_KEY, on ? "1" : "0");
    } catch {
      // the switch still holds for this page
    }
    set({ debugLogEnabled: on });
  },
  setMainAction: (mainAction) => set({ mainAction }),
  setHeadActions: (headActions) => set({ headActions }),
  setPendingRun: (pendingRun) => set({ pendingRun }),
  setFlowVersion: (flowVersion) => set({ flowVersion }),
  setFlowOffline: (flowOffline) => set({ flowOffline }),
  resetForProject: () =>
    set((s) => {
      const projectId = useAppStore.getState().activeProjectId;
      const kept = storedLastView();
      const remembered = (projectId ? s.lastTabByProject[projectId] : undefined) || kept?.tab;
      return {
        activeTab: remembered || s.activeTab || "creative",
        currentEpisodeId: kept?.episodeId ?? null,
        aiCall: null,
        aiResult: null,
        skillSel: {},
        pluginSel: [],
        flowVersion: "",
      };
    }),
}));
