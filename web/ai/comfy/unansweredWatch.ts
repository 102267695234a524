// Follows a prompt left on a machine that stopped answering after the pool run moved on, so
// that a copy it still holds is taken back, stopped, or its paid-for result kept.
import {
  COMFY_LIMITS,
  GONE_CHECK_LIMIT,
  cancelPrompt,
  comfyRequest,
  isRefusedError,
  isTimeoutError,
  queueHolds,
} from "./client";
import { isRecord } from "./apiShapes";
import { abortableSleep } from "./poll";
import { POOL_TIMING } from "./poolTiming";

type Rec = Record<string, unknown>;

/** Prompts of machines that stopped answering, watched until they answer again. */
const watches = new Set<AbortController>();

/** A new watch, ended by a stop or by `stopWatchesForTests`. */
export function openWatch(): AbortController {
  const watch = new AbortController();
  watches.add(watch);
  return watch;
}

export function closeWatch(watch: AbortController): void {
  watches.delete(watch);
}

/** Ends every watch (a test's machines go away with it). */
export function stopWatchesForTests(): void {
  for (const w of watches) w.abort();
  watches.clear();
}

/**
 * Follows a prompt of a machine that stopped answering, the run having moved on. A request is
 * kept waiting at the machine all the while, so that the first thing it reads when it wakes is
 * the question of its queue: a copy still queued there is deleted before it runs. A copy it
 * runs is stopped once the run has its result elsewhere, and followed to its end either way (a
 * stop that came too late leaves a finished copy); a copy it finished is answered: it was paid
 * for. A machine that refuses the
 * connection has lost its queue with its process; nothing is left to do.
 */
export async function watchUnanswered(
  base: string,
  promptId: string,
  signal: AbortSignal,
  hasResult: () => boolean,
): Promise<{ outputs: Rec; entry: Rec } | null> {
  const until = Date.now() + POOL_TIMING.watchMs;
  const historyUrl = `${base}/history/${encodeURIComponent(promptId)}`;
  // "held": the request went unanswered to its limit (the line or the machine holds it);
  // "miss": no use now (a gateway's 5xx, a connection cut); "gone": the connection was refused
  const ask = async (url: string, method = "GET", body?: unknown) => {
    try {
      const answer = await comfyRequest(url, method, body, signal, COMFY_LIMITS.pollMs);
      return answer.res.status >= 500 ? "miss" : answer;
    } catch (error) {
      if (signal.aborted) throw error;
      return isTimeoutError(error) ? "held" : isRefusedError(error) ? "gone" : "miss";
    }
  };
  let notThere = 0;
  let answered = true;
  let interrupted = false;
  try {
    while (Date.now() < until) {
      // after a request it left unanswered, the next goes out at once
      if (answered) await abortableSleep(POOL_TIMING.pollIntervalMs, signal);
      const queue = await ask(`${base}/queue`);
      answered = queue !== "held";
      if (queue === "gone") return null;
      if (queue === "held" || queue === "miss" || !queue.res.ok) continue;
      const q = isRecord(queue.json) ? queue.json : {};
      if (queueHolds(q.queue_pending, promptId)) {
        await ask(`${base}/queue`, "POST", { delete: [promptId] });
        continue;
      }
      const running = queueHolds(q.queue_running, promptId);
      // A copy still running when the run already has its result would only be paid for: it
      // is stopped, and followed on, since the interrupt may come after a quick prompt ended
      // (the machine then holds a finished copy, paid for, whose result is the user's).
      if (running && hasResult() && !interrupted) {
        interrupted = true;
        await cancelPrompt(base, promptId);
        continue;
      }
      const answer = await ask(historyUrl);
      if (answer === "gone") return null;
      if (answer === "held" || answer === "miss") continue;
      if (!answer.res.ok) return null;
      const entry = isRecord(answer.json) ? answer.json[promptId] : undefined;
      if (isRecord(entry)) {
        const status = isRecord(entry.status) ? entry.status : {};
        const failed = status.status_str === "error" || status.completed === false;
        return !failed && isRecord(entry.outputs) ? { outputs: entry.outputs, entry } : null;
      }
      // a submission held while the machine was stopped may be read only now
      if (running) notThere = 0;
      else if (++notThere >= GONE_CHECK_LIMIT) return null;
    }
    return null;
  } catch {
    return null;
  }
}
