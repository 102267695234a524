// The studio's step configuration from the maker's server, cached in local storage so that the
// studio works offline from the last copy, and the skill catalogue.
import { providerFetch } from "../../ai/catalogue/providerFetch";
import { modelProviderName } from "../../ai/catalogue/modelRegistry";
import { getBackendBase } from "../../frame/backendBase";
import { AI_TEXTS, FLOW_CACHE_KEY, STUDIO_STATIC_DIR } from "./studioTexts";

export interface FlowSkill {
  id: number;
  name: string;
  description?: string;
  category?: string;
  default?: boolean;
  required?: boolean;
  [key: string]: unknown;
}
export interface FlowStep {
  key: string;
  skillGroups?: { code: string; label: string; selection: string; skills: FlowSkill[] }[];
  models?: { id: string; name: string; provider?: string; mediaType?: string; default?: boolean }[];
  fields?: { key: string; label: string; default?: string }[];
}
export interface StudioFlow {
  version?: string;
  steps: FlowStep[];
}
export interface FlowEvent {
  data: StudioFlow;
  offline: boolean;
}

let memory: { data: StudioFlow; fetchedAt: number } | null = null;
let inFlight: Promise<StudioFlow> | null = null;
let offline = false;
const subscribers = new Set<(event: FlowEvent) => void>();

const isRecord = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);

function readCache() {
  if (memory) return memory;
  try {
    const v: unknown = JSON.parse(localStorage.getItem(FLOW_CACHE_KEY) ?? "null");
    if (isRecord(v) && isRecord(v.data) && Array.isArray(v.data.steps))
      memory = { data: v.data as unknown as StudioFlow, fetchedAt: Number(v.fetchedAt) || 0 };
  } catch {
    // an unreadable cache counts as none
  }
  return memory;
}

function notify(event: FlowEvent) {
  for (const listener of [...subscribers]) {
    try {
      listener(event);
    } catch {
      // one broken subscriber never keeps the others from the news
    }
  }
}

async function fetchFlow(): Promise<StudioFlow> {
  try {
    const { json } = await providerFetch("/api/v1/studio/flow", { method: "GET" });
    if (json?.code !== 0 || !json.data) throw new Error(json?.msg || AI_TEXTS.flowFailed);
    const data = json.data as StudioFlow;
    memory = { data, fetchedAt: Date.now() };
    try {
      localStorage.setItem(FLOW_CACHE_KEY, JSON.stringify(memory));
    } catch {
      // the memory copy still serves this page
    }
    offline = false;
    notify({ data, offline: false });
    return data;
  } catch (error) {
    const cache = readCache();
    if (!cache) throw error;
    offline = true;
    notify({ data: cache.data, offline: true });
    return cache.data;
  }
}

export function loadStudioFlow(options: { force?: boolean } = {}): Promise<StudioFlow> {
  if (inFlight) return inFlight;
  const start = () => {
    inFlight = fetchFlow().finally(() => {
      inFlight = null;
    });
    return inFlight;
  };
  const cache = readCache();
  if (cache && !options.force) {
    start().catch(() => {});
    return Promise.resolve(cache.data);
  }
  return start();
}

export const cachedFlow = (): StudioFlow | null => readCache()?.data ?? null;
export const flowOffline = () => offline;

export function flowFetchedAtText(): string {
  const cache = readCache();
  return cache ? new Date(cache.fetchedAt).toLocaleString("zh-CN", { hour12: false }) : "";
}

export function subscribeFlow(listener: (event: FlowEvent) => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

export const flowSteps = (): FlowStep[] => {
  const steps = cachedFlow()?.steps;
  return Array.isArray(steps) ? steps : [];
};
export const flowStep = (key: string): FlowStep | null =>
  flowSteps().find((s) => s?.key === key) ?? null;

export function stepSkills(key: string) {
  const groups = flowStep(key)?.skillGroups;
  return (Array.isArray(groups) ? groups : []).flatMap((g) =>
    (Array.isArray(g?.skills) ? g.skills : []).map((skill) => ({
      ...skill,
      groupCode: g.code,
      groupLabel: g.label,
      selection: g.selection,
    })),
  );
}

export const defaultStepSkillIds = (key: string): string[] =>
  stepSkills(key)
    .filter((s) => s.default || s.required)
    .map((s) => String(s.id));

export function stepModels(key: string) {
  const models = flowStep(key)?.models;
  return (Array.isArray(models) ? models : []).map((m) => {
    const provider = m.provider || modelProviderName(m.id);
    return {
      id: m.id,
      label: provider ? `${provider} · ${m.name}` : m.name,
      provider,
      mediaType: m.mediaType,
      default: m.default === true,
    };
  });
}

export function defaultStepModelId(key: string): string {
  const models = stepModels(key);
  return (models.find((m) => m.default) ?? models[0])?.id ?? "";
}

export const stepFields = (key: string) => {
  const fields = flowStep(key)?.fields;
  return Array.isArray(fields) ? fields : [];
};

// ---- skills ----

let catalog: { items: FlowSkill[]; features: unknown[] } | null = null;
let catalogLoad: Promise<{ items: FlowSkill[]; features: unknown[] }> | null = null;

export function loadSkillCatalog() {
  if (catalog) return Promise.resolve(catalog);
  catalogLoad ??= (async () => {
    try {
      const { json } = await providerFetch("/api/v1/studio/skills", { method: "GET" });
      if (json?.code !== 0 || !json.data) throw new Error(json?.msg || AI_TEXTS.skillsFailed);
      const data = json.data;
      catalog = {
        items: Array.isArray(data.items) ? data.items : [],
        features: Array.isArray(data.features) ? data.features : [],
      };
      return catalog;
    } finally {
      catalogLoad = null;
    }
  })();
  return catalogLoad;
}

export const skillCatalogItems = () => catalog?.items ?? [];
export const skillCatalogLoaded = () => catalog !== null;
export const viewSkills = (skills: FlowSkill[]) =>
  (Array.isArray(skills) ? skills : []).filter((s) => s?.category === "view");

/** The address of a picture the maker's server serves for the studio. */
export function serverAssetUrl(path: string): string {
  if (!path) return "";
  if (/^https?:\/\//.test(path)) return path;
  const base = getBackendBase().replace(/\/+$/, "");
  if (!path.includes("/")) return `${base}${STUDIO_STATIC_DIR}${path}`;
  return `${base}${path.startsWith("/") ? "" : "/"}${path}`;
}

/** Forgets the page's copies, for tests that start a fresh page. */
export function resetStudioFlowForTests() {
  memory = null;
  inFlight = null;
  offline = false;
  subscribers.clear();
  catalog = null;
  catalogLoad = null;
}
