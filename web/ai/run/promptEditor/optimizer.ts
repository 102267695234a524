// The text models that may polish prompts, the user's stored choice among them, and the
// generation context the optimiser is told about.
import { getRegistry } from "../../catalogue/configLoader";
import { providerKey } from "../../catalogue/providerKeys";
import type { ModelDef, ProviderDef } from "../../catalogue/types";

export interface OptimizerModel {
  provider: string;
  model: string;
  alias: string;
  note: string;
  providerName: string;
}

export interface OptimizerChoice {
  provider: string;
  model: string;
}

export interface OptimizerGroup {
  provider: string;
  name: string;
  items: OptimizerModel[];
}

export const OPTIMIZER_CHOICE = "varneOptimizeModel";

export function optimizerModels(): OptimizerModel[] {
  const registry = getRegistry();
  const models: ModelDef[] = Array.isArray(registry.models) ? registry.models : [];
  const providers: ProviderDef[] = Array.isArray(registry.providers) ? registry.providers : [];
  return models
    .filter(
      (m) =>
        !!m &&
        m.optimizeEnabled === true &&
        m.enabled !== false &&
        m.mediaType === "text" &&
        !!m.provider &&
        !!providerKey(m.provider),
    )
    .map((m) => {
      const p = providers.find((x) => x && x.id === m.provider);
      return {
        provider: m.provider,
        model: m.id,
        alias: m.alias || m.id,
        note: typeof m.optimizeNote === "string" ? m.optimizeNote : "",
        providerName: p?.name || m.provider,
      };
    });
}

export function findOptimizerModel(
  list: readonly OptimizerModel[],
  choice: OptimizerChoice | null | undefined,
): OptimizerModel | null {
  if (!choice) return null;
  return list.find((e) => e.provider === choice.provider && e.model === choice.model) ?? null;
}

export function groupOptimizerModels(list: readonly OptimizerModel[]): OptimizerGroup[] {
  const groups: OptimizerGroup[] = [];
  for (const item of list) {
    let g = groups.find((x) => x.provider === item.provider);
    if (!g) {
      g = { provider: item.provider, name: item.providerName, items: [] };
      groups.push(g);
    }
    g.items.push(item);
  }
  return groups;
}

export function readOptimizerChoice(): OptimizerChoice | null {
  try {
    const raw = localStorage.getItem(OPTIMIZER_CHOICE);
    if (!raw) return null;
    const v = JSON.parse(raw) as unknown;
    if (!v || typeof v !== "object" || Array.isArray(v)) return null;
    const { provider, model } = v as Record<string, unknown>;
    return typeof provider === "string" && typeof model === "string" ? { provider, model } : null;
  } catch {
    return null;
  }
}

export function saveOptimizerChoice(choice: OptimizerChoice | null | undefined): void {
  try {
    if (!choice) localStorage.removeItem(OPTIMIZER_CHOICE);
    else
      localStorage.setItem(
        OPTIMIZER_CHOICE,
        JSON.stringify({ provider: choice.provider, model: choice.model }),
      );
  } catch {
    // A full or blocked storage only loses the remembered choice.
  }
}

export interface GenerationContext {
  mediaType: string;
  genMode?: string;
  duration?: number;
  aspectRatio?: string;
  resolution?: string;
  count?: number;
}

const isSet = (v: unknown) => v !== undefined && v !== null && v !== "";
const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

export function generationContext(
  mediaType: string,
  params: Record<string, unknown> | null | undefined,
): GenerationContext {
  const p = params ?? {};
  const out: GenerationContext = { mediaType };
  if (isSet(p.genMode)) out.genMode = String(p.genMode);
  if (positive(p.duration)) out.duration = p.duration;
  const ratio = isSet(p.ratio) ? p.ratio : p.size;
  if (isSet(ratio)) out.aspectRatio = String(ratio);
  if (isSet(p.resolution)) out.resolution = String(p.resolution);
  if (positive(p.count)) out.count = p.count;
  return out;
}
