// Accessors over the catalogue in force. Each reads the registry at call time, so a new bundle
// takes effect at the next render or run.
import { getRegistry } from "./configLoader";
import type {
  MediaType,
  ModelDef,
  ModelRow,
  ParamDef,
  ProviderDef,
  ProviderEntry,
  RefKind,
  SeriesDef,
  SettingsKind,
  ToolWorkflowDef,
} from "./types";

const MEDIA_TYPES_OF: Record<string, readonly string[]> = {
  text: ["text"],
  media: ["image", "video", "audio"],
};

const MEDIA_TYPE_LABELS: Record<string, string> = {
  text: "文本",
  image: "图像",
  video: "视频",
  audio: "音频",
};

const models = (): ModelDef[] => {
  const list = getRegistry().models;
  return Array.isArray(list) ? list.filter((m) => !!m && typeof m === "object") : [];
};
const providers = (): ProviderDef[] => {
  const list = getRegistry().providers;
  return Array.isArray(list) ? list.filter((p) => !!p && typeof p === "object") : [];
};

/** Any registry model of that id, enabled or not (schemas read switched-off models too). */
export function anyModel(id: string | null | undefined): ModelDef | null {
  if (!id) return null;
  return models().find((m) => m.id === id) ?? null;
}

export function findModel(id: string | null | undefined): ModelDef | null {
  if (!id) return null;
  return models().find((m) => m.id === id && m.enabled !== false) ?? null;
}

export function listModels(kind: string): ModelDef[] {
  const types = MEDIA_TYPES_OF[kind];
  if (!types) return [];
  return models().filter(
    (m) => !!m.id && !!m.provider && m.enabled !== false && types.includes(m.mediaType),
  );
}

/**
 * The enabled models of a settings kind ("text", "media") or of one media type ("image"...):
 * what the settings dialog asks when it chooses the page of a deep link.
 */
export function listModelsOfKind(kind: string): ModelDef[] {
  if (MEDIA_TYPES_OF[kind]) return listModels(kind);
  return listModels("media").filter((m) => m.mediaType === kind);
}

export const isCloudProvider = (p: ProviderDef): boolean =>
  (Array.isArray(p.mediaTypes) && p.mediaTypes.includes("cloud")) || !!p.group;

function providerText(value: ProviderDef["sub"], kind: SettingsKind): string {
  if (typeof value === "string") return value;
  if (!value || typeof value !== "object") return "";
  return value[kind] ?? value.text ?? value.media ?? "";
}

function belongs(p: ProviderDef, kind: string): boolean {
  const types = Array.isArray(p.mediaTypes) ? p.mediaTypes : [];
  if (kind === "cloud") return isCloudProvider(p);
  if (kind === "text") return types.includes("text");
  if (kind === "media")
    return (
      !isCloudProvider(p) && types.some((t) => t === "image" || t === "video" || t === "audio")
    );
  return false;
}

export function listProviders(kind: SettingsKind): ProviderEntry[] {
  const rank = (p: ProviderDef) => {
    const r = p.order?.[kind];
    return typeof r === "number" && Number.isFinite(r) ? r : 99;
  };
  // Array.prototype.sort is stable: equal ranks keep registry order.
  return providers()
    .filter((p) => belongs(p, kind))
    .sort((a, b) => rank(a) - rank(b))
    .map((p) => ({
      id: p.id,
      name: p.name,
      tag: p.tag,
      sub: providerText(p.sub, kind),
      keyTip: providerText(p.keyTip, kind),
      baseUrl: p.baseUrl,
      proxy: p.proxy,
      keyUrl: p.keyUrl,
      keyLinkText: p.keyLinkText,
      keyLabel: p.keyLabel,
      group: p.group,
    }));
}

/** The settings rows of one provider: catalogue order, the user's on/off choices kept. */
export function providerModelRows(saved: unknown, providerId: string, kind: string): ModelRow[] {
  const savedRows = Array.isArray(saved) ? saved : [];
  const savedById = new Map<string, { enabled?: unknown }>();
  for (const r of savedRows) {
    if (r && typeof r === "object" && typeof (r as { id?: unknown }).id === "string") {
      const row = r as { id: string; enabled?: unknown };
      if (!savedById.has(row.id)) savedById.set(row.id, row);
    }
  }
  return listModels(kind)
    .filter((m) => m.provider === providerId)
    .map((m) => ({
      id: m.id,
      alias: m.alias || m.id,
      type: MEDIA_TYPE_LABELS[m.mediaType] ?? "",
      enabled: savedById.get(m.id)?.enabled !== false,
      pinned: m.pinned === true,
      fromBackend: true as const,
      desc: typeof m.desc === "string" ? m.desc : "",
      group: typeof m.group === "string" ? m.group : "",
      direct: m.direct === true,
    }));
}

/** A model's own parameter definitions, without the entries that are no object. */
export function ownParams(model: ModelDef | null): ParamDef[] {
  const p = model?.params;
  return Array.isArray(p) ? (p.filter((d) => !!d && typeof d === "object") as ParamDef[]) : [];
}

function refDescriptor(model: ModelDef | null, kind: string): ParamDef | undefined {
  return ownParams(model).find((d) => d.key === `ref_${kind}`);
}

export function refCapability(
  modelId: string | null | undefined,
  kind: RefKind,
): { on: boolean; max: number } {
  const d = refDescriptor(findModel(modelId), kind);
  if (!d) return { on: false, max: 1 };
  const raw = d.maxCount ?? d.max_count ?? 1;
  const count = typeof raw === "number" ? raw : Number(raw);
  const on = d.enabled !== false && count > 0;
  return { on, max: Number.isNaN(count) ? 1 : Math.max(1, count) };
}

export function hasCapability(modelId: string | null | undefined, capability: string): boolean {
  const model = findModel(modelId);
  if (!model) return false;
  if (Array.isArray(model.capabilities)) return model.capabilities.includes(capability);
  const ref = refCapability(model.id, "image");
  if (capability === "multiAngle") return ref.on;
  if (capability === "repaint") return ref.on && ref.max >= 2;
  return false;
}

export function modelsWithCapability(
  capability: string,
  mediaType: MediaType = "image",
): ModelDef[] {
  return listModels("media").filter(
    (m) => m.mediaType === mediaType && hasCapability(m.id, capability),
  );
}

export function toolWorkflowsFor(tool: string): ToolWorkflowDef[] {
  const list = getRegistry().toolWorkflows;
  if (!Array.isArray(list)) return [];
  return list
    .filter((w) => !!w && w.tool === tool && w.enabled !== false)
    .map((w) => ({
      ...w,
      providers: (Array.isArray(w.providers) ? w.providers : []).filter(
        (p) => !!p && p.enabled !== false,
      ),
    }))
    .filter((w) => w.providers.length > 0);
}

export const isDirectModel = (modelId: string | null | undefined): boolean =>
  findModel(modelId)?.direct === true;

export const modelProvider = (modelId: string | null | undefined): string | null =>
  findModel(modelId)?.provider ?? null;

export function modelProviderName(modelId: string | null | undefined): string {
  const model = findModel(modelId);
  if (!model) return "";
  return providers().find((p) => p.id === model.provider)?.name ?? model.provider;
}

/** The official API description of a model, when it names a submit path. */
export function officialApiConfig(
  modelId: string | null | undefined,
): Record<string, unknown> | null {
  const cfg = findModel(modelId)?.apiConfig;
  if (!cfg || typeof cfg !== "object" || Array.isArray(cfg)) return null;
  const submit = (cfg as { submitPath?: unknown }).submitPath;
  return typeof submit === "string" && submit.trim() ? (cfg as Record<string, unknown>) : null;
}

export function listSeries(): SeriesDef[] {
  const s = getRegistry().series;
  return Array.isArray(s) ? s : [];
}
