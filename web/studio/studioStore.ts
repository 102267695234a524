// The studio's own UI store: the shown tab and episode, the running AI call and its kept reply,
// the debug log of AI calls, the skill selection and the flow configuration in use with its
// loading. Memory only, except the debug-log switch, the last tab and episode, which the project's
// studio record keeps, and the flow, which local storage keeps so that the studio works offline
// from the last copy.
import { create } from "zustand";
import { providerFetch } from "../ai/catalogue/providerFetch";
import { useAppStore } from "../canvas/model/appStore";
import { AI_TEXTS, FLOW_CACHE_KEY } from "./ai/studioTexts";
import type { StudioFlow } from "./model/flowRecord";
import { normalizeStudio } from "./model/studioRecord";
import { STUDIO_TAB_IDS, type StudioTabId } from "./model/studioTypes";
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
  /** What the run's own take made of the answer in the record, when it has one. */
  taken?: unknown;
}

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

/** The counts of the motion design queue, shown on the storyboard page. */
export interface MotionQueueState {
  active: boolean;
  pending: number;
  running: number;
  total: number;
  done: number;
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
  /** It writes the story or asks the AI for it, which a version opened to look at refuses. */
  changes?: boolean;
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
  motionQueue: MotionQueueState | null;
  skillSel: Record<string, string[]>;
  /** The flow configuration in use: the server's last answer or the cached copy; null when none. */
  flow: StudioFlow | null;
  /** When the flow in use was fetched, in milliseconds; 0 without one. */
  flowFetchedAt: number;
  /** Whether the server did not answer and the flow in use is the cached copy. */
  flowOffline: boolean;
  /** The fetch of the flow under way; concurrent loads share it. */
  flowLoad: Promise<StudioFlow> | null;
  mainAction: MainAction | null;
  headActions: HeadAction[];
  pendingRun: { feature: string } | null;
  lastTabByProject: Record<string, string>;
  setActiveTab: (tab: string) => void;
  setCurrentEpisode: (id: string | null) => void;
  toggleAssistant: () => void;
  setAssistantCollapsed: (collapsed: boolean) => void;
  /** Marks a call as running, and drops the kept reply. */
  startAiCall: (call: AiCall) => void;
  /** Ends that call; a call started since stays. */
  endAiCall: (call: AiCall) => void;
  setSkillSel: (sel: Record<string, string[]>) => void;
  setMotionQueue: (queue: MotionQueueState | null) => void;
  /**
   * The flow configuration: with a cached copy (and no `force`) that copy at once while a fetch
   * refreshes it, else the fetch. A failed fetch falls back on the cache, marked offline.
   */
  loadFlow: (options?: { force?: boolean }) => Promise<StudioFlow>;
  setAiResult: (value: StudioState["aiResult"]) => void;
  pushDebugLog: (entry: DebugLogEntry) => void;
  setDebugLogEnabled: (on: boolean) => void;
  setMainAction: (action: MainAction | null) => void;
  setHeadActions: (list: HeadAction[]) => void;
  setPendingRun: (value: StudioState["pendingRun"]) => void;
  resetForProject: () => void;
}

function readDebugSwitch(): boolean {
  try {
    return localStorage.getItem(DEBUG_LOG_KEY) !== "0";
  } catch {
    return true;
  }
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);

/** The cached flow; an unreadable cache counts as none. */
function readFlowCache(): { data: StudioFlow; fetchedAt: number } | null {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(FLOW_CACHE_KEY) ?? "null");
    if (isRecord(v) && isRecord(v.data) && Array.isArray(v.data.steps))
      return { data: v.data as unknown as StudioFlow, fetchedAt: Number(v.fetchedAt) || 0 };
  } catch {
    // an unreadable cache counts as none
  }
  return null;
}

/** The flow fields as the cache gives them, for a fresh page. */
export function initialFlowState() {
  const cache = readFlowCache();
  return {
    flow: cache?.data ?? null,
    flowFetchedAt: cache?.fetchedAt ?? 0,
    flowOffline: false,
    flowLoad: null,
  };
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
  ...initialFlowState(),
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

// The tab and episode go with the project (and so survive a restart), but as no edit of it: the
// app store writes them with the project's next save, when it is left, and at close.
function keepLastView(tab: string, episodeId: string | null) {
  const app = useAppStore.getState();
  const project = app.getActiveProject();
  if (!project || !(STUDIO_TAB_IDS as readonly string[]).includes(tab)) return;
  const kept = storedLastView();
  if (kept && kept.tab === tab && kept.episodeId === episodeId) return;
  app.keepStudioView({ tab: tab as StudioTabId, episodeId });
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
  setAssistantCollapsed: (assistantCollapsed) => set({ assistantCollapsed }),
  startAiCall: (aiCall) => set({ aiResult: null, aiCall }),
  endAiCall: (call) => {
    if (get().aiCall === call) set({ aiCall: null });
  },
  setSkillSel: (skillSel) => set({ skillSel }),
  setMotionQueue: (motionQueue) => set({ motionQueue }),
  loadFlow: (options = {}) => {
    const running = get().flowLoad;
    if (running) return running;
    const fetchFlow = async (): Promise<StudioFlow> => {
      try {
        const { json } = await providerFetch("/api/v1/studio/flow", { method: "GET" });
        if (json?.code !== 0 || !json.data) throw new Error(json?.msg || AI_TEXTS.flowFailed);
        const data = json.data as StudioFlow;
        const fetchedAt = Date.now();
        try {
          localStorage.setItem(FLOW_CACHE_KEY, JSON.stringify({ data, fetchedAt }));
        } catch {
          // the store's copy still serves this page
        }
        set({ flow: data, flowFetchedAt: fetchedAt, flowOffline: false });
        return data;
      } catch (error) {
        const { flow, flowFetchedAt } = get();
        const cache = flow ? { data: flow, fetchedAt: flowFetchedAt } : readFlowCache();
        if (!cache) {
          set({ flowOffline: true });
          throw error;
        }
        set({ flow: cache.data, flowFetchedAt: cache.fetchedAt, flowOffline: true });
        return cache.data;
      }
    };
    const start = () => {
      const load = fetchFlow().finally(() => {
        if (get().flowLoad === load) set({ flowLoad: null });
      });
      set({ flowLoad: load });
      return load;
    };
    let cached = get().flow;
    if (!cached) {
      const cache = readFlowCache();
      if (cache) set({ flow: cache.data, flowFetchedAt: cache.fetchedAt });
      cached = cache?.data ?? null;
    }
    if (cached && !options.force) {
      start().catch(() => {});
      return Promise.resolve(cached);
    }
    return start();
  },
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
      };
    }),
}));
