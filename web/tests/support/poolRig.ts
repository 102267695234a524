// The machines of a ComfyUI pool for the pool runner's tests: one fake per name, started once
// per file and reset before each test, with the runner's turn and its watches started afresh.
import { afterAll, beforeAll, beforeEach, vi } from "vitest";
import {
  POOL_TIMING,
  resetRoundRobinForTests,
  stopWatchesForTests,
} from "../../ai/comfy/poolRunner";
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import { startComfyFake, type ComfyFake } from "../fakes/comfyFake";
import { installMemoryStorage, storePool } from "../fakes/comfyRig";

/** Stores the first `n` fakes as the user's pool. */
export const storeFakePool = (fakes: ComfyFake[], n: number) =>
  storePool(fakes.slice(0, n).map((f) => ({ base: f.base, name: f.name })));

/**
 * The file's fakes, in the order of `names` (the array fills once they listen); before each
 * test the first `poolSize` of them are the stored pool.
 */
export function fakePoolPerFile(names: string[], poolSize = names.length): ComfyFake[] {
  const fakes: ComfyFake[] = [];
  beforeAll(async () => {
    installMemoryStorage();
    POOL_TIMING.pollIntervalMs = 5;
    fakes.push(...(await Promise.all(names.map((n) => startComfyFake(n)))));
  });
  afterAll(async () => {
    stopWatchesForTests();
    await Promise.all(fakes.map((f) => f.close()));
  });
  beforeEach(() => {
    stopWatchesForTests();
    resetRoundRobinForTests();
    applyBundle(DEFAULT_BUNDLE);
    for (const f of fakes) f.reset();
    storeFakePool(fakes, poolSize);
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  return fakes;
}
