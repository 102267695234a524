// Shared set-up of the ComfyUI engine tests that run in node against fake instances.
import { POOL_KEY, type PoolInstance } from "../../ai/catalogue/instancePool";

/** A local storage held in memory, for node test files (the stores read it through frame/storage). */
export function installMemoryStorage(): Map<string, string> {
  const data = new Map<string, string>();
  const storage = {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k: string) => (data.has(k) ? data.get(k)! : null),
    setItem: (k: string, v: string) => void data.set(k, String(v)),
    removeItem: (k: string) => void data.delete(k),
    key: (i: number) => [...data.keys()][i] ?? null,
  };
  Object.defineProperty(globalThis, "localStorage", {
    value: storage,
    configurable: true,
    writable: true,
  });
  return data;
}

export function storePool(bases: Array<{ base: string; name: string }>): PoolInstance[] {
  const pool = bases.map((b, i) => ({
    providerId: "xinggongyun",
    instanceId: `inst-${i + 1}`,
    name: b.name,
    baseUrl: b.base,
  }));
  localStorage.setItem(POOL_KEY, JSON.stringify(pool));
  return pool;
}

/** A sleep that returns at once, for polls under test. */
export const instantSleep = async (_ms: number, signal?: AbortSignal | null): Promise<void> => {
  if (signal?.aborted) {
    const e = new Error("已停止");
    e.name = "AbortError";
    throw e;
  }
  await new Promise((r) => setImmediate(r));
};
