// The desktop's recent projects, through which it finds its project folders again at start.
import { normPath } from "./paths";

export const REGISTRY_KEY = "qelvanto:recentProjects";
export const REGISTRY_LIMIT = 20;

export interface RegistryItem {
  id: string;
  name: string;
  dir: string;
  updatedAt: number;
}

export interface RecentProjects {
  lastActiveId: string | null;
  items: RegistryItem[];
}

export function loadRegistry(): RecentProjects {
  try {
    const text = localStorage.getItem(REGISTRY_KEY);
    const value: unknown = text ? JSON.parse(text) : null;
    if (value && typeof value === "object" && Array.isArray((value as RecentProjects).items)) {
      const { lastActiveId, items } = value as RecentProjects;
      return { lastActiveId: typeof lastActiveId === "string" ? lastActiveId : null, items };
    }
  } catch (error) {
    console.warn("[storage] 注册表读取失败", error);
  }
  return { lastActiveId: null, items: [] };
}

function writeRegistry(registry: RecentProjects): void {
  try {
    localStorage.setItem(REGISTRY_KEY, JSON.stringify(registry));
  } catch (error) {
    console.error("[storage] 注册表写入失败", error);
  }
}

/**
 * Cuts the list to its limit from the end, skipping the projects loaded in the page: the data
 * service serves those, and the desktop must find their folders again at the next start.
 */
function capped(items: RegistryItem[], loaded: Iterable<string>): RegistryItem[] {
  const keep = new Set(loaded);
  const out = [...items];
  for (let i = out.length - 1; out.length > REGISTRY_LIMIT && i >= 0; i--)
    if (!keep.has(out[i].id)) out.splice(i, 1);
  return out;
}

function itemOf(entry: RegistryItem): RegistryItem {
  return {
    id: entry.id,
    name: entry.name,
    dir: normPath(entry.dir),
    updatedAt: entry.updatedAt || Date.now(),
  };
}

/** A project opened, created or bound: first in the list and the last active one. */
export function registryUpsert(entry: RegistryItem, loaded: Iterable<string> = []): void {
  const registry = loadRegistry();
  const items = [itemOf(entry), ...registry.items.filter((i) => i.id !== entry.id)];
  writeRegistry({ lastActiveId: entry.id, items: capped(items, [...loaded, entry.id]) });
}

/** A project saved: its entry refreshed where it stands (a project not listed yet goes last). */
export function registryRefresh(entry: RegistryItem, loaded: Iterable<string> = []): void {
  const registry = loadRegistry();
  const at = registry.items.findIndex((i) => i.id === entry.id);
  const items = [...registry.items];
  if (at < 0) items.push(itemOf(entry));
  else items[at] = itemOf(entry);
  writeRegistry({
    lastActiveId: registry.lastActiveId,
    items: capped(items, [...loaded, entry.id]),
  });
}

export function registryRemove(id: string): void {
  const registry = loadRegistry();
  const items = registry.items.filter((i) => i.id !== id);
  const lastActiveId =
    registry.lastActiveId === id ? (items[0]?.id ?? null) : registry.lastActiveId;
  writeRegistry({ lastActiveId, items });
}

export function registrySetActive(id: string): void {
  writeRegistry({ ...loadRegistry(), lastActiveId: id });
}
