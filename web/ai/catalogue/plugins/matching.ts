// Which plug-in applies to which model, and the installed map as stored: pure functions over
// plug-in records, so the store and the market read the same answers.
import { isDialect } from "../dialects";
import { listModels } from "../modelRegistry";
import type { MinePlugin, PluginRecord } from "./pluginApi";

export const INSTALLED_KEY = "varneInstalledPlugins";

export type InstalledMap = Record<string, PluginRecord>;

export interface SkillCard {
  pluginId: string;
  name: string;
  description: string;
  keywords: string[];
  appliesTo: string[];
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);
const asList = (v: unknown): string[] => (Array.isArray(v) ? (v as string[]) : []);
const text = (v: unknown): string => (v === undefined || v === null ? "" : String(v));

/** "*" stands for any run of characters; the pattern must match the whole id. */
export function matchesAppliesTo(patterns: unknown, modelId: string | null | undefined): boolean {
  if (!modelId) return false;
  return asList(patterns).some((raw) => {
    const p = typeof raw === "string" ? raw.trim() : "";
    if (!p) return false;
    const source = p
      .split("*")
      .map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"))
      .join(".*");
    return new RegExp(`^${source}$`).test(modelId);
  });
}

/** A record with its id and its two lists made sound; null for one without an id. */
export function normalizeRecord(value: unknown, fallbackId = ""): PluginRecord | null {
  if (!isObject(value)) return null;
  const pluginId = text(value.pluginId) || fallbackId;
  if (!pluginId) return null;
  return {
    ...value,
    pluginId,
    appliesTo: asList(value.appliesTo),
    capabilities: asList(value.capabilities),
  } as PluginRecord;
}

/** The stored map read back: anything but an object counts as empty, bad entries are dropped. */
export function parseInstalled(value: unknown): InstalledMap {
  if (!isObject(value)) return {};
  const out: InstalledMap = {};
  for (const [key, entry] of Object.entries(value)) {
    const record = normalizeRecord(entry, key);
    if (record) out[key] = record;
  }
  return out;
}

export function readInstalled(): InstalledMap {
  try {
    const raw = localStorage.getItem(INSTALLED_KEY);
    return raw ? parseInstalled(JSON.parse(raw)) : {};
  } catch {
    return {};
  }
}

export function writeInstalled(map: InstalledMap): void {
  try {
    localStorage.setItem(INSTALLED_KEY, JSON.stringify(map));
  } catch {
    // a full or disabled storage keeps the map for this page only
  }
}

/**
 * The installed map after a refresh: exactly the account's plug-ins, each the market's current
 * record when the version is unchanged (else the one kept here), at the account's version.
 */
export function mergeInstalled(
  current: InstalledMap,
  mine: MinePlugin[],
  market: PluginRecord[],
): InstalledMap {
  const byId = new Map(market.map((m) => [m.pluginId, m]));
  const out: InstalledMap = {};
  for (const entry of mine) {
    const version = text(entry.version);
    const local = current[entry.pluginId];
    const remote = byId.get(entry.pluginId);
    let base: Record<string, unknown>;
    if (local) base = text(local.version) === version && remote ? remote : local;
    else if (remote) base = remote;
    else base = { pluginId: entry.pluginId, name: entry.pluginId };
    out[entry.pluginId] = normalizeRecord({ ...base, version }, entry.pluginId)!;
  }
  return out;
}

export const hasCap = (p: PluginRecord, cap: string): boolean => p.capabilities.includes(cap);

export const isWorkflowPlugin = (p: PluginRecord): boolean =>
  p.pluginType === "workflow" || hasCap(p, "workflow-launcher");

/** Workflow plug-ins and ones the market marks as not runnable cannot be installed here. */
export const isRunnablePlugin = (p: PluginRecord): boolean =>
  p.runnable !== false && p.pluginType !== "workflow";

export function installedDialect(map: InstalledMap, modelId: string | null | undefined) {
  if (!modelId) return null;
  for (const p of Object.values(map)) {
    if (hasCap(p, "dialect") && isDialect(p.dialect) && matchesAppliesTo(p.appliesTo, modelId))
      return p.dialect;
  }
  return null;
}

export function optimizePlugin(map: InstalledMap, modelId: string | null | undefined) {
  if (!modelId) return null;
  return (
    Object.values(map).find(
      (p) => hasCap(p, "prompt-optimize") && matchesAppliesTo(p.appliesTo, modelId),
    ) ?? null
  );
}

export function knowledgeCards(
  map: InstalledMap,
  modelIds?: string | string[] | null,
): SkillCard[] {
  const ids = modelIds === undefined || modelIds === null ? null : asList([modelIds].flat());
  return Object.values(map)
    .filter((p) => hasCap(p, "knowledge"))
    .filter(
      (p) =>
        !ids || p.appliesTo.length === 0 || ids.some((id) => matchesAppliesTo(p.appliesTo, id)),
    )
    .map((p) => ({
      pluginId: p.pluginId,
      name: text(p.name) || p.pluginId,
      description: text(p.description),
      keywords: asList(p.keywords),
      appliesTo: p.appliesTo,
    }));
}

/** How many distinct enabled text and media models of the catalogue the patterns take. */
export function countMatchingModels(patterns: unknown): number {
  const ids = new Set<string>();
  for (const kind of ["text", "media"]) {
    for (const m of listModels(kind)) if (matchesAppliesTo(patterns, m.id)) ids.add(m.id);
  }
  return ids.size;
}
