import { readDir, readTextFile, remove, stat } from "../../bridge/fs";
import { appDataDir, join } from "../../bridge/path";
import { isDesktopMode } from "../runMode";
import { getResourcesVersion } from "./checkVersion";

export interface CacheUsage {
  root: string;
  size: number;
  count: number;
}

const PACK_VERSION = /^\d{1,6}\.\d{1,6}\.\d{1,6}$/;

// While a new pack waits for its first confirmed boot, the shell may still switch back to the
// previous one; deleting that folder would leave nothing to roll back to.
async function rollbackVersion(root: string): Promise<string> {
  try {
    const state = JSON.parse(await readTextFile(await join(root, "dist", "active.json"))) as {
      previous?: unknown;
    };
    return typeof state?.previous === "string" && PACK_VERSION.test(state.previous)
      ? state.previous
      : "";
  } catch {
    return "";
  }
}

export async function updateCacheTargets(root: string): Promise<string[]> {
  const dist = await join(root, "dist");
  const spared = new Set(["incoming", await getResourcesVersion(), await rollbackVersion(root)]);
  const targets: string[] = [];
  try {
    for (const entry of await readDir(dist)) {
      if (entry.isDirectory && !spared.has(entry.name)) targets.push(await join(dist, entry.name));
    }
  } catch {
    // an unreadable "dist" adds no version folders
  }
  targets.push(await join(dist, "incoming"), await join(root, "update"));
  return targets;
}

async function measureFolder(folder: string): Promise<{ size: number; count: number }> {
  let entries;
  try {
    entries = await readDir(folder);
  } catch {
    return { size: 0, count: 0 };
  }
  let size = 0;
  let count = 0;
  for (const entry of entries) {
    const path = await join(folder, entry.name);
    if (entry.isDirectory) {
      const inner = await measureFolder(path);
      size += inner.size;
      count += inner.count;
    } else {
      try {
        size += Number((await stat(path)).size) || 0;
      } catch {
        // unreadable: counted, with no size
      }
      count += 1;
    }
  }
  return { size, count };
}

export async function getUpdateCacheUsage(): Promise<CacheUsage> {
  if (!isDesktopMode) return { root: "", size: 0, count: 0 };
  let root = "";
  try {
    root = await appDataDir();
  } catch {
    return { root: "", size: 0, count: 0 };
  }
  const usage = { root, size: 0, count: 0 };
  for (const target of await updateCacheTargets(root)) {
    const m = await measureFolder(target);
    usage.size += m.size;
    usage.count += m.count;
  }
  return usage;
}

export async function clearUpdateCache(): Promise<CacheUsage> {
  if (!isDesktopMode) return { root: "", size: 0, count: 0 };
  try {
    const root = await appDataDir();
    for (const target of await updateCacheTargets(root)) {
      await remove(target, true).catch(() => {});
    }
  } catch {
    // clearing never fails outward
  }
  return getUpdateCacheUsage();
}

export function formatBytes(n?: unknown): string {
  const v = typeof n === "number" && Number.isFinite(n) ? n : 0;
  const KB = 1024;
  const MB = KB * 1024;
  const GB = MB * 1024;
  if (v < KB) return `${v} B`;
  if (v < MB) return `${(v / KB).toFixed(v < 10 * KB ? 1 : 0)} KB`;
  if (v < GB) return `${(v / MB).toFixed(v < 10 * MB ? 1 : 0)} MB`;
  return `${(v / GB).toFixed(2)} GB`;
}
