/**
 * Waits of the runner; the harness page and the tests shorten them. `loadMs` bounds the
 * question of how busy each machine is; `watchMs` is how long a machine that stopped
 * answering with one of our prompts on it is watched, to take that prompt back when it wakes.
 */
export const POOL_TIMING = {
  pollIntervalMs: 3000,
  freeTimeoutMs: 15000,
  loadMs: 3000,
  watchMs: 30 * 60_000,
};
