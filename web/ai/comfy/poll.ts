// One waiting loop for every status poll of a remote task (ComfyUI history, hosted providers).
// Passing trouble (no answer, a gateway 5xx) is a miss; a long billed task is not thrown away
// for it until the misses run in a row up to the limit.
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

/** What one round of a poll found: the result, "pending" (an answer, not done yet) or a "miss". */
export type PollStep<T> = { done: T } | "pending" | "miss";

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
  const started = now();
  let misses = 0;
  let lastAnswer = started;
  const silence = options.silenceLimitMs;
  for (let round = 1; ; round++) {
    await sleep(options.intervalMs, options.signal);
    if (options.signal?.aborted) throw abortError();
    if (options.timeoutMs !== undefined && now() - started >= options.timeoutMs) {
      throw options.onTimeout ? options.onTimeout() : new Error("timeout");
    }
    const budget = silence === undefined ? undefined : silence - (now() - lastAnswer);
    const found = await options.step(round, budget);
    if (found === "miss") {
      misses += 1;
      if (misses >= limit) throw options.onMissLimit();
      if (silence !== undefined && now() - lastAnswer >= silence)
        throw options.onSilenceLimit ? options.onSilenceLimit() : options.onMissLimit();
      continue;
    }
    misses = 0;
    lastAnswer = now();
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
