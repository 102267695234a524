// The generation-instance pool and the instances the user took out of it, as stored.
import { readJSON, writeJSON } from "../../frame/storage";

export const POOL_KEY = "varneActiveInstance";
const AUTO_POOL_OFF_KEY = "varneAutoPoolOff";

export interface PoolInstance {
  providerId: string;
  instanceId: string;
  name: string;
  baseUrl: string;
}

const counts = (e: unknown): e is PoolInstance =>
  !!e && typeof e === "object" && !Array.isArray(e) && !!(e as PoolInstance).baseUrl;

export function readPool(): PoolInstance[] {
  const stored = readJSON<unknown>(POOL_KEY, null);
  if (Array.isArray(stored)) return stored.filter(counts);
  // The older form held one instance object.
  if (counts(stored)) {
    writeJSON(POOL_KEY, [stored]);
    return [stored];
  }
  return [];
}

export function writePool(list: PoolInstance[]): void {
  writeJSON(POOL_KEY, (Array.isArray(list) ? list : []).filter(counts));
}

export function togglePoolEntry(instance: PoolInstance): PoolInstance[] {
  const pool = readPool();
  const same = (e: PoolInstance) =>
    e.providerId === instance.providerId && e.instanceId === instance.instanceId;
  const next = pool.some(same) ? pool.filter((e) => !same(e)) : [...pool, instance];
  writePool(next);
  return next.filter(counts);
}

export function prunePoolEntries(providerId: string, keep: string[]): PoolInstance[] {
  const next = readPool().filter((e) => e.providerId !== providerId || keep.includes(e.instanceId));
  writePool(next);
  return next.filter(counts);
}

export function readAutoPoolOff(): string[] {
  const stored = readJSON<unknown>(AUTO_POOL_OFF_KEY, []);
  return Array.isArray(stored) ? stored.filter((t): t is string => typeof t === "string") : [];
}

export function writeAutoPoolOff(list: string[]): void {
  writeJSON(
    AUTO_POOL_OFF_KEY,
    (Array.isArray(list) ? list : []).filter((t) => typeof t === "string"),
  );
}
