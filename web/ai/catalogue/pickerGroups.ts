// What the model picker lists: the cloud workflows of the node's media type, then the user's
// providers with their switched-on models, each list laid out by series.
import { listModels, listProviders, providerModelRows } from "./modelRegistry";
import { providerKey, readProviderMap } from "./providerKeys";
import { PICKER_TEXTS } from "./texts";
import type { ModelDef, SeriesDef } from "./types";

export interface PickerModel {
  id: string;
  alias: string;
  group: string;
}

export interface PickerGroup {
  providerId: string;
  providerName: string;
  hasKey: boolean;
  kind?: "cloud";
  models: PickerModel[];
}

export interface SeriesGroup {
  name: string;
  items: PickerModel[];
  flat?: true;
  ungrouped?: true;
}

export const CLOUD_GROUP_ID = "__cloud__";
const MEDIA_TYPES = ["image", "video", "audio", "text"];

const entry = (m: { id: string; alias?: string; group?: string }): PickerModel => ({
  id: m.id,
  alias: m.alias || m.id,
  group: m.group ?? "",
});

export function cloudGroup(mediaType: string): PickerGroup {
  const kind = mediaType === "text" ? "text" : "media";
  return {
    providerId: CLOUD_GROUP_ID,
    providerName: PICKER_TEXTS.cloudGroup,
    hasKey: true,
    kind: "cloud",
    models: listModels(kind)
      .filter((m) => m.direct === true && m.mediaType === mediaType)
      .map((m) => entry({ ...m, group: typeof m.group === "string" ? m.group : "" })),
  };
}

export function pickerProviders(mediaType: string): PickerGroup[] {
  if (!MEDIA_TYPES.includes(mediaType)) return [];
  const records = readProviderMap();
  if (!records) return [];
  const kind = mediaType === "text" ? "text" : "media";
  const listKey = kind === "text" ? "models" : "mediaModels";
  const text = listProviders("text");
  const media = listProviders("media");
  const ids = [
    ...new Set([...Object.keys(records), ...text.map((p) => p.id), ...media.map((p) => p.id)]),
  ];
  const byId = (models: ModelDef[]) => new Map(models.map((m) => [m.id, m]));
  const catalogue = byId(listModels(kind));
  const groups: PickerGroup[] = [];
  for (const id of ids) {
    const record = records[id];
    const saved = record && typeof record === "object" ? record[listKey] : undefined;
    const listed: PickerModel[] = providerModelRows(saved, id, kind)
      .filter((r) => r.enabled && !r.direct && catalogue.get(r.id)?.mediaType === mediaType)
      .map((r) => entry({ id: r.id, alias: r.alias, group: r.group }));
    for (const m of catalogue.values()) {
      if (m.provider !== id || m.pinned !== true || m.direct === true || m.mediaType !== mediaType)
        continue;
      if (!listed.some((l) => l.id === m.id)) listed.push(entry(m));
    }
    if (listed.length === 0) continue;
    groups.push({
      providerId: id,
      providerName:
        text.find((p) => p.id === id)?.name ?? media.find((p) => p.id === id)?.name ?? id,
      hasKey: providerKey(id) !== "",
      models: listed,
    });
  }
  return groups;
}

const collator = new Intl.Collator("zh-Hans-CN");

export function seriesGroups(models: PickerModel[], series: SeriesDef[]): SeriesGroup[] {
  const named = (Array.isArray(series) ? series : []).filter(
    (s) => !!s && typeof s.name === "string" && s.name,
  );
  const enabled = named
    .filter((s) => s.enabled !== false)
    .sort(
      (a, b) => (Number(a.sort) || 0) - (Number(b.sort) || 0) || collator.compare(a.name, b.name),
    );
  const hidden = new Set(named.filter((s) => s.enabled === false).map((s) => s.name));
  const enabledNames = new Set(enabled.map((s) => s.name));
  const bySeries = new Map<string, PickerModel[]>();
  const ungrouped: PickerModel[] = [];
  for (const m of models) {
    const g = (m.group ?? "").trim();
    if (g && hidden.has(g)) continue;
    if (!g || !enabledNames.has(g)) {
      ungrouped.push(m);
      continue;
    }
    bySeries.set(g, [...(bySeries.get(g) ?? []), m]);
  }
  const flat: PickerModel[] = [];
  const groups: SeriesGroup[] = [];
  for (const s of enabled) {
    const items = bySeries.get(s.name) ?? [];
    if (s.grouped === false) flat.push(...items);
    else if (items.length > 0) groups.push({ name: s.name, items });
  }
  return [
    ...(flat.length > 0 ? [{ name: "", items: flat, flat: true as const }] : []),
    ...groups,
    ...(ungrouped.length > 0
      ? [{ name: PICKER_TEXTS.ungrouped, items: ungrouped, ungrouped: true as const }]
      : []),
  ];
}
