// Runs a ComfyUI workflow on the user's instance pool: prepares the node's values, takes the
// machines in round-robin order, frees a machine that ran out of video memory and tries it
// once more, and moves on to the next machine when one fails.
import { logError } from "../../frame/logging/logStore";
import { readPool, type PoolInstance } from "../catalogue/instancePool";
import { providerKey } from "../catalogue/providerKeys";
import { AUTODL_PROVIDER, autodlServiceUrl, listAutodlInstances } from "./autodlCloud";
import { POOL_HOST_TEXTS as HOST_T } from "./cloudTexts";
import { XGY_PROVIDER, listXgyInstances } from "./xiangongyun";
import {
  COMFY_SOURCE,
  cancelPrompt,
  freeInstanceMemory,
  isInterruptedError,
  isWorkflowFaultError,
  markLogged,
  newPromptId,
  pollComfyHistory,
  probeInstance,
  savedOutputs,
  submitPrompt,
  type ComfyError,
} from "./client";
import { newStanding, takenResult, watchSilentCopy, type LateResult } from "./lateCopies";
import { expectedOutputs, tagOutputPrefixes, unforeseenOutputs } from "./outputs";
import { resultOf } from "./poolResult";
import {
  changedInputs,
  prepare,
  submissionFor,
  uploadReferences,
  type Prepared,
  type WorkflowRequest,
} from "./poolSubmission";
import { POOL_TIMING } from "./poolTiming";
import { takeTurn } from "./poolTurns";
import { POOL_TEXTS as T } from "./texts";
import type { ApiWorkflow } from "./workflow";
import { messageOf } from "../../frame/messageOf";

type Rec = Record<string, unknown>;

export const LOCAL_MODEL_PREFIX = "local:";

export { POOL_TIMING } from "./poolTiming";
export { resetRoundRobinForTests } from "./poolTurns";
export { stopWatchesForTests } from "./unansweredWatch";

type RunPhase =
  | "probing"
  | "uploading"
  | "submitting"
  | "running"
  | "waiting"
  | "freeing"
  | "switching"
  | "failed"
  | "done";

export interface RunInfo {
  providerId: string;
  instanceId: string;
  instanceName: string;
  baseUrl: string;
  attempt: number;
  poolSize: number;
  phase: RunPhase;
  failedName?: string;
  error?: string;
  /** With "waiting": when the machine last answered (ms), the line having gone silent since. */
  lastAnswerAt?: number;
}

interface SubmittedPrompt {
  promptId: string;
  baseUrl: string;
  name: string;
}

export interface PoolRunOptions extends WorkflowRequest {
  wantText?: boolean;
  signal?: AbortSignal | null;
  onInfo?: (info: RunInfo) => void;
  onQueue?: (position: number | null) => void;
  onSubmitParams?: (pairs: Array<[string, unknown]>) => void;
  onWorkflowSubmitted?: (submitted: SubmittedPrompt) => void;
  /** A submitted prompt that will not bring the result: its pending task can go at once. */
  onWorkflowDropped?: (dropped: { promptId: string; baseUrl: string }) => void;
  /** A second copy's result, after the run's own result landed (or the run ended). */
  onLateResult?: (late: LateResult) => void;
  onProgress?: (percent: number) => void;
}

/** The stored pool; else, for this run only, the first running machine a host lists. */
export async function resolvePool(signal?: AbortSignal | null): Promise<PoolInstance[]> {
  const stored = readPool();
  if (stored.length > 0) return stored;
  if (providerKey(XGY_PROVIDER)) {
    const listed = await listXgyInstances(signal);
    const running = listed.find((i) => i.status === "running" && i.baseUrl);
    if (running)
      return [
        {
          providerId: XGY_PROVIDER,
          instanceId: running.id,
          name: running.name,
          baseUrl: running.baseUrl,
        },
      ];
    if (listed.length > 0) throw new Error(HOST_T.xgyAllOff);
  }
  if (providerKey(AUTODL_PROVIDER)) {
    const listed = await listAutodlInstances();
    const running = listed.find((i) => i.status === "running");
    if (running) {
      const baseUrl = await autodlServiceUrl(running);
      return [{ providerId: AUTODL_PROVIDER, instanceId: running.id, name: running.name, baseUrl }];
    }
    if (listed.length > 0) throw new Error(HOST_T.autodlAllOff);
  }
  throw new Error(T.noPool);
}

export function isOutOfMemory(error: unknown): boolean {
  const text = messageOf(error, String(error));
  // "oom" only as a word of its own (CUDA_OOM, OOM killer): "boom" or "room" is no reason
  // to free a machine and pay for the same failing prompt twice
  return /out of memory|cuda.*memory|allocation.*(fail|exceed)|(?<![a-z])oom(?![a-z])/i.test(text);
}

async function freeWithTimeout(base: string, signal?: AbortSignal | null): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, POOL_TIMING.freeTimeoutMs);
  });
  try {
    await Promise.race([freeInstanceMemory(base, signal).catch(() => undefined), limit]);
  } finally {
    clearTimeout(timer);
  }
}

async function runOnce(
  machine: PoolInstance,
  prep: Prepared,
  options: PoolRunOptions,
  report: Reporter,
  onUnanswered: (promptId: string, sent: ApiWorkflow) => void,
  last: boolean,
): Promise<string[] | string> {
  const { signal } = options;
  const base = machine.baseUrl;
  report("probing");
  await probeInstance(base, signal);

  const uploaded = await uploadReferences(base, prep, signal, () => report("uploading"));
  const submitted = submissionFor(prep, uploaded);

  report("submitting");
  // The id is chosen here so that a submission the machine never answered can still be found
  // there; the save nodes name their files after it, so that they can be found too.
  const chosen = newPromptId();
  const sent = tagOutputPrefixes(submitted, chosen.slice(0, 8));
  let promptId = chosen;
  // set while the machine is silent: when it last answered
  let silentSince: number | undefined;
  const submitStarted = Date.now();
  try {
    promptId = await submitPrompt(base, sent, signal, chosen);
  } catch (error) {
    if (signal?.aborted) void cancelPrompt(base, chosen);
    else if ((error as ComfyError)?.comfyUnansweredPromptId) {
      if (!last) {
        onUnanswered(chosen, sent);
        throw error;
      }
      // No other machine is left to run it: the submission may wait in this one's buffer,
      // so the run waits for the machine under the id it chose.
      silentSince = submitStarted;
    }
    if (silentSince === undefined) throw error;
  }
  options.onSubmitParams?.(changedInputs(prep.before, submitted));
  options.onWorkflowSubmitted?.({ promptId, baseUrl: base, name: prep.name });
  let cancelled = false;
  // a position still shown for a prompt taken back would be stale
  let queueReported = false;
  const cancel = () => {
    if (cancelled) return;
    cancelled = true;
    void cancelPrompt(base, promptId);
  };
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    if (silentSince === undefined) report("running");
    else report("waiting", { lastAnswerAt: silentSince });
    let lastEntry: Rec | null = null;
    let outputs: Rec;
    try {
      outputs = await pollComfyHistory(base, promptId, {
        signal,
        intervalMs: POOL_TIMING.pollIntervalMs,
        workflowJson: sent,
        workflowName: prep.name,
        promptNodeId: prep.analysis.promptNodeId,
        onQueue: (position) => {
          queueReported = position !== null;
          options.onQueue?.(position);
        },
        onEntry: (entry) => (lastEntry = entry),
        // the last machine is waited for however long it stays silent: only a stop ends that
        waitWhenSilent: last,
        silentSince,
        onSilent: (at) => report("waiting", { lastAnswerAt: at }),
        onHeard: () => report("running"),
      });
    } catch (error) {
      // A history cleared by someone else looks like a prompt that never ran: the files it
      // wrote tell the two apart before the prompt is paid for again on another machine.
      if (!(error as ComfyError)?.comfyGone) throw error;
      const found = await savedOutputs(base, expectedOutputs(sent), signal);
      if (!found) {
        // Previews and texts cannot be looked for by name: the prompt may have run and been
        // paid for, so whether to pay for it again is the user's to say.
        const unseen = unforeseenOutputs(sent);
        if (unseen.length > 0) {
          const ask: ComfyError = new Error(T.historyGoneAsk(unseen.join(", ")));
          ask.comfyAskUser = true;
          throw markLogged(ask);
        }
        throw error;
      }
      outputs = found;
    }
    return resultOf(base, outputs, lastEntry, sent, options.wantText, () => report("done"));
  } catch (error) {
    if (!signal?.aborted && (error as ComfyError)?.comfyUnansweredPromptId) {
      // the machine answers nothing: what is sent to it now waits there with the prompt, so
      // the prompt is taken back (or its result taken) once it answers again
      cancelled = true;
      onUnanswered(promptId, sent);
    }
    // A prompt left behind keeps a machine busy and billing, and a reload would resume it.
    cancel();
    if (queueReported) options.onQueue?.(null);
    options.onWorkflowDropped?.({ promptId, baseUrl: base });
    throw error;
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}

type Reporter = (phase: RunPhase, extra?: Partial<RunInfo>) => void;

export async function runWorkflowOnPool(options: PoolRunOptions): Promise<string[] | string> {
  const prep = prepare(options);
  const pool = await resolvePool(options.signal);
  const size = pool.length;
  const order = await takeTurn(pool, options.signal);
  let lastError: unknown = null;
  const standing = newStanding();
  const won = <R>(result: R): R => {
    standing.succeeded = true;
    return result;
  };
  const takeTaken = () => takenResult(standing.taken!, options.wantText);
  try {
    for (let step = 0; step < size; step++) {
      if (standing.taken) return won(takeTaken());
      const machine = order[step];
      const display = machine.name || machine.instanceId || "";
      const info = {
        providerId: machine.providerId,
        instanceId: machine.instanceId,
        instanceName: display,
        baseUrl: machine.baseUrl,
        attempt: step + 1,
        poolSize: size,
      };
      const report: Reporter = (phase, extra = {}) =>
        options.onInfo?.({ ...info, phase, ...extra });
      const onUnanswered = watchSilentCopy(standing, options, machine.baseUrl, () =>
        report("done"),
      );
      let failure: unknown = null;
      for (let attemptOnMachine = 1; attemptOnMachine <= 2; attemptOnMachine++) {
        // a result brought while this machine was being freed ends the run before a retry
        if (standing.taken) return won(takeTaken());
        const controller = new AbortController();
        standing.tryController = controller;
        const onAbort = () => controller.abort();
        if (options.signal?.aborted) controller.abort();
        else options.signal?.addEventListener("abort", onAbort, { once: true });
        try {
          return won(
            await runOnce(
              machine,
              prep,
              { ...options, signal: controller.signal },
              report,
              onUnanswered,
              step === size - 1,
            ),
          );
        } catch (error) {
          if (options.signal?.aborted) throw error;
          if (standing.taken) return won(takeTaken());
          if (
            isInterruptedError(error) ||
            isWorkflowFaultError(error) ||
            (error as ComfyError)?.comfyAskUser
          ) {
            // stopped on purpose on the instance, or refused for the workflow's own values:
            // the run ends here, since any other machine would do the same
            report("failed", { failedName: display, error: messageOf(error, String(error ?? "")) });
            throw error;
          }
          failure = error;
          if (attemptOnMachine === 1 && isOutOfMemory(error)) {
            report("freeing");
            await freeWithTimeout(machine.baseUrl, options.signal);
            continue;
          }
          break;
        } finally {
          options.signal?.removeEventListener("abort", onAbort);
          standing.tryController = null;
        }
      }
      const remaining = step < size - 1;
      report(remaining ? "switching" : "failed", {
        failedName: display,
        error: messageOf(failure, String(failure ?? "")),
      });
      if (size === 1) lastError = failure;
      else {
        const wrapped: ComfyError = new Error(
          T.machineFailed(display, messageOf(failure, String(failure ?? ""))),
        );
        if ((failure as ComfyError)?.comfyMessages)
          wrapped.comfyMessages = (failure as ComfyError).comfyMessages;
        lastError = wrapped;
      }
    }
    if (standing.taken) return won(takeTaken());
  } finally {
    standing.settled = true;
  }
  const final: ComfyError =
    size === 1 && lastError instanceof Error
      ? (lastError as ComfyError)
      : new Error(T.poolFailed(size, messageOf(lastError, String(lastError ?? ""))));
  if (!final.__kelboLogged) {
    logError(COMFY_SOURCE, final, { workflow: prep.name, workflowJson: prep.api, attempts: size });
    final.__kelboLogged = true;
  }
  throw final;
}
