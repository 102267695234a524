// One waiting loop for every status poll of a remote task (ComfyUI history, hosted providers).
// Passing trouble (no answer, a gateway 5xx) is a miss; a long billed task is not thrown away
// for it until the misses run in a row up to the limit.
import { invoke } from "../../bridge/ipc";
import { isDesktopMode } from "../../frame/runMode";
import { COMFY_TEXTS } from "./texts";

export const POLL_FAILURE_LIMIT = 40;

export function abortError(): Error {
  const error = new Error(COMFY_TEXTS.stopped);
  error.name = "AbortError";
  return error;
}

export const isAbortError = (error: unknown): boolean =>
  !!error && typeof error === "object" && (error as { name?: unknown }).name === "AbortError";

/** Resolves after `ms`; an abort during the wait clears the timer and rejects with "已停止". */
export function abortableSleep(ms: number, signal?: AbortSignal | null): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/**
 * What one round of a poll found: the result, "pending" (an answer, not done yet), a "miss",
 * or "slept": no answer, but the page itself was held meanwhile (its timers fired late), so the
 * round tells nothing of the other side.
 */
export type PollStep<T> = { done: T } | "pending" | "miss" | "slept";

/**
 * How late the page's own timer may fire before the delay counts as the page's sleep (a
 * suspended laptop, a throttled tab) rather than the other side's silence.
 */
export const pageGapMs = (intervalMs: number): number => Math.max(2 * intervalMs, 5000);

/** The computer's time spent suspended, in ms; null where it cannot be known (a browser). */
export type SuspendClock = () => Promise<number | null>;

const shellSuspendClock: SuspendClock = () =>
  invoke<number>("system_suspended_ms").then(
    (ms) => (typeof ms === "number" && Number.isFinite(ms) ? ms : null),
    () => null,
  );
let suspendClock: SuspendClock = isDesktopMode ? shellSuspendClock : async () => null;

/** Puts another clock in place (tests); answers the one it replaced. */
export function setSuspendClock(clock: SuspendClock): SuspendClock {
  const old = suspendClock;
  suspendClock = clock;
  return old;
}

export const readSuspended = (): Promise<number | null> => suspendClock();

/**
 * Whether a wait that came back `lateMs` late was the computer's sleep. A hidden or minimised
 * window may have its timers throttled: they fire late while the computer runs on and the other
 * side's silence is real, so it must go on counting. Only where the suspend time cannot be read
 * is any long delay taken for a sleep.
 */
export async function sleptThrough(before: number | null, lateMs: number): Promise<boolean> {
  if (before === null) return true;
  const after = await suspendClock();
  if (after === null) return true;
  return after - before >= lateMs / 2;
}

export interface PollOptions<T> {
  intervalMs: number;
  /** Misses in a row that end the poll; 40 unless said. */
  missLimit?: number;
  signal?: AbortSignal | null;
  /**
   * One round; a throw ends the poll with that error. With a silence limit, `budgetMs` is the
   * time left before it is reached, which no request of the round should outlast.
   */
  step: (round: number, budgetMs?: number) => Promise<PollStep<T>>;
  /** The error the poll ends with when the misses reach the limit. */
  onMissLimit: () => unknown;
  /**
   * How long the other side may answer nothing at all before the poll gives up, measured with
   * `now` from the start or the last answer: a frozen server leaves each request unanswered
   * until its own time-out, so counting misses alone would wait on it for tens of minutes.
   */
  silenceLimitMs?: number;
  onSilenceLimit?: () => unknown;
  /**
   * Silence does not end the poll (nothing else could run the task): `onSilent` is told when
   * it reaches the limit, with the time of the last answer, and `onHeard` at the next answer.
   */
  waitWhenSilent?: boolean;
  onSilent?: (lastAnswerAt: number) => void;
  onHeard?: () => void;
  /** With `waitWhenSilent`: the other side is silent already, since this time (the caller said so). */
  silentSince?: number;
  /** An overall limit for polls that have one; measured with `now`. */
  timeoutMs?: number;
  onTimeout?: () => unknown;
  sleep?: (ms: number, signal?: AbortSignal | null) => Promise<void>;
  now?: () => number;
}

export async function pollUntil<T>(options: PollOptions<T>): Promise<T> {
  const limit = options.missLimit ?? POLL_FAILURE_LIMIT;
  const sleep = options.sleep ?? abortableSleep;
  const now = options.now ?? Date.now;
  const gap = pageGapMs(options.intervalMs);
  const started = now();
  let misses = 0;
  // the silence is counted from here: the last answer, or the page's last wake from a sleep
  let lastAnswer = started;
  // the last answer itself, as the user is told it
  let heardAt = started;
  let waiting = false;
  if (options.waitWhenSilent && options.silentSince !== undefined) {
    waiting = true;
    heardAt = options.silentSince;
  }
  const silence = options.silenceLimitMs;
  const beSilent = (error: () => unknown) => {
    if (!options.waitWhenSilent) throw error();
    if (waiting) return;
    waiting = true;
    options.onSilent?.(heardAt);
  };
  for (let round = 1; ; round++) {
    const planned = now() + options.intervalMs;
    const suspended = await readSuspended();
    await sleep(options.intervalMs, options.signal);
    if (options.signal?.aborted) throw abortError();
    // The page slept through its own timer: the other side is asked again, with the whole
    // limit before it, before its silence decides anything.
    if (now() - planned > gap && (await sleptThrough(suspended, now() - planned))) {
      lastAnswer = now();
      misses = 0;
    }
    if (options.timeoutMs !== undefined && now() - started >= options.timeoutMs) {
      throw options.onTimeout ? options.onTimeout() : new Error("timeout");
    }
    const budget = silence === undefined || waiting ? undefined : silence - (now() - lastAnswer);
    const found = await options.step(round, budget);
    if (found === "slept") {
      lastAnswer = now();
      misses = 0;
      continue;
    }
    if (found === "miss") {
      misses += 1;
      if (misses >= limit) beSilent(options.onMissLimit);
      else if (silence !== undefined && now() - lastAnswer >= silence)
        beSilent(() => (options.onSilenceLimit ? options.onSilenceLimit() : options.onMissLimit()));
      continue;
    }
    misses = 0;
    lastAnswer = heardAt = now();
    if (waiting) {
      waiting = false;
      options.onHeard?.();
    }
    if (found === "pending") continue;
    return found.done;
  }
}

export interface PollAnswer {
  res: Response;
  json: unknown;
  /** The body as it came, for answers that are not JSON. */
  text?: string;
}

/**
 * One poll request: the answer, or "miss" when there was none or its status is 500 or above.
 * An abort rejects with "已停止" whatever the request was doing.
 */
export async function pollRequest(
  request: () => Promise<PollAnswer>,
  signal?: AbortSignal | null,
): Promise<PollAnswer | "miss"> {
  let answer: PollAnswer;
  try {
    answer = await request();
  } catch (error) {
    if (signal?.aborted || isAbortError(error)) throw abortError();
    return "miss";
  }
  return answer.res.status >= 500 ? "miss" : answer;
}
