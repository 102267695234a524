// Which machine of the pool a run tries first, and then which next.
import { comfyRequest } from "./client";
import { isRecord } from "./apiShapes";
import { abortError } from "./poll";
import { POOL_TIMING } from "./poolTiming";
import type { PoolInstance } from "../catalogue/instancePool";

// Each page starts its turn at a machine of its own: pages opened together all began at the
// first one, and with equal loads every one of their first runs queued there.
let roundRobin = Math.floor(Math.random() * 1_000_000);

export function resetRoundRobinForTests(): void {
  roundRobin = 0;
}

/** How many prompts a machine has queued and running; a machine that does not say comes last. */
async function queueLoad(base: string, signal?: AbortSignal | null): Promise<number> {
  try {
    const { res, json } = await comfyRequest(
      `${base}/prompt`,
      "GET",
      undefined,
      signal,
      POOL_TIMING.loadMs,
    );
    const info = res.ok && isRecord(json) && isRecord(json.exec_info) ? json.exec_info : {};
    const n = info.queue_remaining;
    return typeof n === "number" && Number.isFinite(n) && n >= 0 ? n : Infinity;
  } catch (error) {
    if (signal?.aborted) throw error;
    return Infinity;
  }
}

/**
 * The machines in the order they are tried: the least busy first, and among equally busy
 * ones the page's turn, from `start`. The turn alone sent every page's first run to the
 * first machine, and a run behind two prompts while another machine stood idle.
 */
async function machineOrder(
  pool: PoolInstance[],
  start: number,
  signal?: AbortSignal | null,
): Promise<PoolInstance[]> {
  const turn = pool.map((_, i) => pool[(start + i) % pool.length]);
  if (turn.length < 2) return turn;
  const loads = await Promise.all(turn.map((m) => queueLoad(m.baseUrl, signal)));
  if (signal?.aborted) throw abortError();
  const busier = (a: number, b: number) => (a === b ? 0 : a < b ? -1 : 1);
  return turn
    .map((machine, i) => ({ machine, i, load: loads[i] }))
    .sort((a, b) => busier(a.load, b.load) || a.i - b.i)
    .map((x) => x.machine);
}

/** The machines in the order this run tries them; the next run's turn starts one further on. */
export async function takeTurn(
  pool: PoolInstance[],
  signal?: AbortSignal | null,
): Promise<PoolInstance[]> {
  const start = roundRobin % pool.length;
  roundRobin += 1;
  return machineOrder(pool, start, signal);
}
