// What the studio's step configuration from the maker's server says of each step (the flow itself,
// its offline state and its loading are the studio store's), and the skill catalogue. Each reader
// takes the flow to read, by default the one in use; a component passes the one it subscribed to.
import { providerFetch } from "../../ai/catalogue/providerFetch";
import { modelProviderName } from "../../ai/catalogue/modelRegistry";
import { getBackendBase } from "../../frame/backendBase";
import type { FlowSkill, FlowStep, StudioFlow } from "../model/flowRecord";
import { initialFlowState, useStudioStore, type StudioState } from "../studioStore";
import { AI_TEXTS, STUDIO_STATIC_DIR } from "./studioTexts";

export type { FlowSkill, FlowStep, StudioFlow } from "../model/flowRecord";

/** The flow in use, for readers that subscribe: `useStudioStore(selectFlow)`. */
export const selectFlow = (s: StudioState): StudioFlow | null => s.flow;
/** The flow in use at this moment, for code outside a component. */
export const currentFlow = (): StudioFlow | null => selectFlow(useStudioStore.getState());

/** When the flow in use was fetched, as the offline badge says it; empty without a flow. */
export const selectFlowFetchedAtText = (s: StudioState): string =>
  s.flow ? new Date(s.flowFetchedAt).toLocaleString("zh-CN", { hour12: false }) : "";

type Flow = StudioFlow | null;

const flowSteps = (flow: Flow = currentFlow()): FlowStep[] => {
  const steps = flow?.steps;
  return Array.isArray(steps) ? steps : [];
};
export const flowStep = (key: string, flow: Flow = currentFlow()): FlowStep | null =>
  flowSteps(flow).find((s) => s?.key === key) ?? null;

export function stepSkills(key: string, flow: Flow = currentFlow()) {
  const groups = flowStep(key, flow)?.skillGroups;
  return (Array.isArray(groups) ? groups : []).flatMap((g) =>
    (Array.isArray(g?.skills) ? g.skills : []).map((skill) => ({
      ...skill,
      groupCode: g.code,
      groupLabel: g.label,
      selection: g.selection,
    })),
  );
}

export const defaultStepSkillIds = (key: string, flow: Flow = currentFlow()): string[] =>
  stepSkills(key, flow)
    .filter((s) => s.default || s.required)
    .map((s) => String(s.id));

export function stepModels(key: string, flow: Flow = currentFlow()) {
  const models = flowStep(key, flow)?.models;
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

export function defaultStepModelId(key: string, flow: Flow = currentFlow()): string {
  const models = stepModels(key, flow);
  return (models.find((m) => m.default) ?? models[0])?.id ?? "";
}

export const stepFields = (key: string, flow: Flow = currentFlow()) => {
  const fields = flowStep(key, flow)?.fields;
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
  useStudioStore.setState(initialFlowState());
  catalog = null;
  catalogLoad = null;
}
