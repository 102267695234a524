// The page's direct line to a ComfyUI instance's HTTP API (no proxy: the instance allows CORS).
import { captureComfyError, logBreadcrumb, logError } from "../../frame/logging/logStore";
import { COMFY_TEXTS as T } from "./texts";
import type { ExpectedOutput } from "./outputs";
import {
  POLL_FAILURE_LIMIT,
  abortError,
  abortableSleep,
  isAbortError,
  pageGapMs,
  readSuspended,
  sleptThrough,
  pollRequest,
  pollUntil,
  type PollAnswer,
} from "./poll";
import { isRecord } from "./apiShapes";
import { withoutServerPaths } from "./serverPaths";

export const COMFY_SOURCE = "comfyui";

type Rec = Record<string, unknown>;

export interface ComfyError extends Error {
  __kelboLogged?: boolean;
  comfyMessages?: unknown;
  /** Stopped on the instance itself (from its own page): not a fault of the machine. */
  comfyInterrupted?: boolean;
  /** Refused for the workflow's own values: every machine would refuse it the same way. */
  comfyWorkflowFault?: boolean;
  /** A submission that got no answer: the instance may still queue it under this id. */
  comfyUnansweredPromptId?: string;
  /** The prompt is in neither the queue nor the history of its instance. */
  comfyGone?: boolean;
  /** The instance refused every connection: its process, and the prompt with it, are gone. */
  comfyMachineGone?: boolean;
  /** The run cannot tell whether the prompt was paid for: the user decides on a new run. */
  comfyAskUser?: boolean;
}

export interface ComfyLogContext {
  instance: string;
  step: "probe" | "free" | "submit" | "poll-lost" | "history" | "output" | "ref-image" | "upload";
  promptId?: string;
  nodeId?: string;
  comfyResponse?: unknown;
  workflowJson?: unknown;
}

/** Logs a failure the first time it passes; aborts and already-logged errors go by unchanged. */
export function logOnce<E>(source: string, error: E, extra?: unknown): E {
  if (!error || typeof error !== "object") return error;
  const e = error as unknown as ComfyError;
  if (e.__kelboLogged || e.name === "AbortError") return error;
  try {
    e.__kelboLogged = true;
  } catch {
    // a frozen error is logged unmarked
  }
  logError(source, error, extra);
  return error;
}

export function markLogged(error: Error): Error {
  (error as ComfyError).__kelboLogged = true;
  return error;
}

export const causeText = (cause: unknown): string =>
  cause && typeof cause === "object" && "message" in cause
    ? String((cause as Error).message)
    : String(cause);

export function comfyConnectError(base: string, cause: unknown): Error {
  if (isAbortError(cause)) return cause as Error;
  return new Error(T.connect(base, causeText(cause)));
}

/** The id a prompt is submitted under, chosen here so that an unanswered submission can be found. */
export function newPromptId(): string {
  return crypto.randomUUID();
}

export function newClientId(): string {
  return "kelbo-" + Math.random().toString(36).slice(2);
}

export const fail = (message: string, context: ComfyLogContext): Error =>
  logOnce(COMFY_SOURCE, new Error(message), context);

const unanswered = (message: string, promptId: string, context: ComfyLogContext): Error => {
  const error: ComfyError = new Error(message);
  error.comfyUnansweredPromptId = promptId;
  return logOnce(COMFY_SOURCE, error, context);
};

/**
 * How long a request may go unanswered. A frozen instance takes the connection and never
 * answers, so without a limit a run would wait on it for as long as it stays frozen. The
 * download limit counts from the last bytes received, so a large picture on a slow line is
 * not cut off while it is still arriving. Tests shorten them.
 */
export const COMFY_LIMITS = {
  probeMs: 10_000,
  submitMs: 60_000,
  pollMs: 30_000,
  downloadIdleMs: 60_000,
  /** An upload may take this long, plus a second for every `uploadBytesPerSecond` it sends. */
  uploadMs: 60_000,
  uploadBytesPerSecond: 256 * 1024,
  /** A running prompt's instance that answers nothing for this long is given up. */
  silentMs: 90_000,
  /** The wait before a refused connection is tried again. */
  refusalRetryMs: 2000,
};

/** The time an upload of `size` bytes may take: a slow line gets longer for a larger file. */
export const uploadLimitMs = (size: number): number =>
  COMFY_LIMITS.uploadMs + Math.ceil((Math.max(0, size) / COMFY_LIMITS.uploadBytesPerSecond) * 1000);

export const isTimeoutError = (error: unknown): boolean =>
  !!error && typeof error === "object" && (error as { name?: unknown }).name === "TimeoutError";

function timeoutError(ms: number): Error {
  const error = new Error(T.noAnswerWithin(seconds(ms)));
  error.name = "TimeoutError";
  return error;
}

export const seconds = (ms: number) => Math.round(ms / 1000);

/**
 * A signal that fires on the caller's abort or when `arm`'s timer runs out, whichever is
 * first; `arm` (re)starts the timer, so a download can keep it off while bytes arrive.
 */
export function limitedSignal(signal: AbortSignal | null | undefined, ms: number | undefined) {
  const controller = new AbortController();
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const onAbort = () => controller.abort();
  if (signal?.aborted) controller.abort();
  else signal?.addEventListener("abort", onAbort, { once: true });
  const arm = () => {
    if (ms === undefined) return;
    clearTimeout(timer);
    timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, ms);
  };
  const done = () => {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  };
  /** What a failure of the request turns into: the abort, the time-out, or itself. */
  const settle = (error: unknown): unknown => {
    if (signal?.aborted) return abortError();
    if (timedOut) return timeoutError(ms!);
    return error;
  };
  arm();
  return { signal: controller.signal, arm, done, settle };
}

export async function comfyRequest(
  url: string,
  method = "GET",
  body?: unknown,
  signal?: AbortSignal | null,
  timeoutMs?: number,
): Promise<PollAnswer> {
  let res: Response;
  let text: string;
  const limit = limitedSignal(signal, timeoutMs);
  try {
    res = await fetch(url, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: limit.signal,
    });
    text = await res.text();
  } catch (error) {
    throw limit.settle(error);
  } finally {
    limit.done();
  }
  return { res, json: jsonOrNull(text), text };
}

/** An answer's body as JSON; an empty body or one that is not JSON (a proxy's error page) is null. */
export function jsonOrNull(text: string): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/**
 * Calls a request, turning a network failure into the four-cause message, logged once; an
 * instance that took the connection but never answered gets `timedOut`'s message instead,
 * since none of the four causes fits it.
 */
async function reach(
  base: string,
  context: ComfyLogContext,
  request: () => Promise<PollAnswer>,
  timedOut?: () => string,
): Promise<PollAnswer> {
  try {
    return await request();
  } catch (error) {
    if (timedOut && isTimeoutError(error)) throw fail(timedOut(), context);
    throw logOnce(COMFY_SOURCE, comfyConnectError(base, error), context);
  }
}

const promptPath = (promptId: string) => encodeURIComponent(promptId);

export async function probeInstance(base: string, signal?: AbortSignal | null): Promise<Rec> {
  const context: ComfyLogContext = { instance: base, step: "probe" };
  const { res, json } = await reach(
    base,
    context,
    () => comfyRequest(`${base}/system_stats`, "GET", undefined, signal, COMFY_LIMITS.probeMs),
    () => T.probeTimeout(base, seconds(COMFY_LIMITS.probeMs)),
  );
  if (res.status === 401 || res.status === 403) throw fail(T.probeAuth(res.status), context);
  if (!res.ok) throw fail(T.probeFailed(res.status), context);
  return isRecord(json) ? json : {};
}

export async function freeInstanceMemory(base: string, signal?: AbortSignal | null): Promise<void> {
  const context: ComfyLogContext = { instance: base, step: "free" };
  const { res } = await reach(base, context, () =>
    comfyRequest(`${base}/free`, "POST", { unload_models: true, free_memory: true }, signal),
  );
  if (!res.ok) throw fail(T.freeFailed(res.status), context);
}

/** Takes the prompt off the queue and interrupts it; never fails (it runs after an abort). */
export async function cancelPrompt(base: string, promptId: string): Promise<void> {
  if (!base || !promptId) return;
  const limit = COMFY_LIMITS.pollMs;
  try {
    await comfyRequest(`${base}/queue`, "POST", { delete: [promptId] }, null, limit);
  } catch {
    // the machine may be gone; nothing more to do
  }
  try {
    await comfyRequest(`${base}/interrupt`, "POST", { prompt_id: promptId }, null, limit);
  } catch {
    // as above
  }
}

const jsonHead = (json: unknown, n = 200): string => {
  let text: string;
  try {
    text = JSON.stringify(json) ?? "null";
  } catch {
    text = String(json);
  }
  return text.slice(0, n);
};

/** Node ids in the order a reader counts them: numbers by value, then the rest as text. */
const byNodeOrder = (a: string, b: string): number => {
  const [x, y] = [Number(a), Number(b)];
  const [xn, yn] = [a.trim() !== "" && Number.isFinite(x), b.trim() !== "" && Number.isFinite(y)];
  if (xn && yn) return x - y;
  if (xn !== yn) return xn ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
};

/** At most this many node errors are named in one refusal; more would bury the first. */
const SHOWN_NODE_ERRORS = 3;

/** Refusals of a value the workflow gives: any instance answers them the same way. */
const VALUE_ERROR_TYPES = new Set([
  "value_smaller_than_min",
  "value_bigger_than_max",
  "invalid_input_type",
]);
/** Refusals that are the workflow's own fault, whatever the instance has installed. */
const WORKFLOW_FAULT_TYPES = new Set([
  ...VALUE_ERROR_TYPES,
  "required_input_missing",
  "exception_during_validation",
  "prompt_no_outputs",
]);

/**
 * The node type an error says the instance lacks, in each form ComfyUI gives it: the type
 * `missing_node_type` (top-level in later versions, or per node), the older "Cannot execute
 * because node X does not exist." and "… may not be installed". Null for any other error.
 */
export function missingNodeOf(error: Rec): string | null {
  const message = typeof error.message === "string" ? error.message : "";
  const extra = isRecord(error.extra_info) ? error.extra_info : {};
  const quoted = /node ['"]?([^'"\s.]+)['"]? (?:not found|does not exist)/i.exec(message)?.[1];
  if (error.type === "missing_node_type")
    return String(extra.class_type || quoted || message || "missing_node_type");
  if (/does not exist|not (?:be )?installed/i.test(message)) return quoted || message;
  return null;
}

function nodeErrorsText(
  nodeErrors: Rec,
): { text: string; nodeId: string; workflowFault: boolean } | null {
  const found: Array<{ nodeId: string; cls: string; error: Rec }> = [];
  for (const nodeId of Object.keys(nodeErrors).sort(byNodeOrder)) {
    const raw = nodeErrors[nodeId];
    const record = isRecord(raw) ? raw : {};
    const cls = typeof record.class_type === "string" ? record.class_type : "";
    const errors = Array.isArray(record.errors) ? record.errors : [];
    if (errors.length === 0) found.push({ nodeId, cls, error: {} });
    for (const e of errors) found.push({ nodeId, cls, error: isRecord(e) ? e : {} });
  }
  if (found.length === 0) return null;
  const missingTypes = [
    ...new Set(
      found.flatMap(({ cls, error }) =>
        missingNodeOf(error) ? [cls || missingNodeOf(error)!] : [],
      ),
    ),
  ];
  if (missingTypes.length > 0)
    return {
      text: T.missingNodes(withoutServerPaths(missingTypes.join("、"))),
      nodeId: found[0].nodeId,
      workflowFault: false,
    };
  const shown = found.slice(0, SHOWN_NODE_ERRORS).map(({ nodeId, cls, error }) => {
    const type = String(error.type ?? "");
    const message = typeof error.message === "string" ? withoutServerPaths(error.message) : "";
    const extra = isRecord(error.extra_info) ? error.extra_info : {};
    const detail = withoutServerPaths(String(error.details || extra.input_name || ""));
    const missing = type === "required_input_missing" || /required input is missing/i.test(message);
    const value = !missing && VALUE_ERROR_TYPES.has(type);
    return {
      kind: missing ? "missing" : value ? "value" : "node",
      head: missing
        ? T.missingInputHead(nodeId, cls, detail)
        : value
          ? T.valueErrorHead(nodeId, cls, String(extra.input_name || detail), message)
          : T.nodeErrorHead(nodeId, cls, message, detail),
    };
  });
  // the advice fits the first error, which is the one a reader starts from
  const kind = shown[0].kind;
  const tail =
    kind === "missing" ? T.missingInputTail : kind === "value" ? T.valueErrorTail : T.nodeErrorTail;
  return {
    text: T.nodeErrors(
      shown.map((s) => s.head),
      tail,
    ),
    nodeId: found[0].nodeId,
    workflowFault: found.some(({ error }) => WORKFLOW_FAULT_TYPES.has(String(error.type ?? ""))),
  };
}

/**
 * Submits a workflow under an id chosen here. An instance that takes the request and answers
 * nothing may still queue it when it wakes; the error then carries the id, so that the prompt
 * can be taken off that instance (or its result taken) instead of paid for twice.
 */
export async function submitPrompt(
  base: string,
  workflow: unknown,
  signal?: AbortSignal | null,
  promptId: string = newPromptId(),
): Promise<string> {
  const context: ComfyLogContext = { instance: base, step: "submit", workflowJson: workflow };
  let answered: PollAnswer;
  try {
    answered = await reach(
      base,
      context,
      () =>
        comfyRequest(
          `${base}/prompt`,
          "POST",
          { prompt: workflow, client_id: newClientId(), prompt_id: promptId },
          signal,
          COMFY_LIMITS.submitMs,
        ),
      () => T.submitTimeout(base, seconds(COMFY_LIMITS.submitMs)),
    );
  } catch (error) {
    if (!isAbortError(error) && error && typeof error === "object")
      (error as ComfyError).comfyUnansweredPromptId = promptId;
    throw error;
  }
  const { res, json, text: raw } = answered;
  const answer = isRecord(json) ? json : {};
  if (!res.ok) {
    const nodeErrors = isRecord(answer.node_errors) ? nodeErrorsText(answer.node_errors) : null;
    if (nodeErrors) {
      const error: ComfyError = new Error(nodeErrors.text);
      if (nodeErrors.workflowFault) error.comfyWorkflowFault = true;
      throw logOnce(COMFY_SOURCE, error, {
        ...context,
        nodeId: nodeErrors.nodeId,
        comfyResponse: json,
      });
    }
    const error = isRecord(answer.error) ? answer.error : {};
    // an answer that is not JSON (a server that crashed on the request answers plain text)
    // is shown as it came, not as "null"
    const body = json === null && raw?.trim() ? raw.slice(0, 200) : jsonHead(json);
    const reason = withoutServerPaths(String(error.message || error.details || body));
    const missing = missingNodeOf(error);
    const text = missing
      ? T.missingNodes(withoutServerPaths(missing))
      : T.submitFailed(res.status, reason);
    const refused: ComfyError = new Error(text);
    if (WORKFLOW_FAULT_TYPES.has(String(error.type ?? ""))) refused.comfyWorkflowFault = true;
    throw logOnce(COMFY_SOURCE, refused, { ...context, comfyResponse: json ?? raw });
  }
  const accepted = answer.prompt_id;
  if (typeof accepted !== "string" || !accepted) {
    throw fail(T.noPromptId(jsonHead(json)), { ...context, comfyResponse: json });
  }
  logBreadcrumb(COMFY_SOURCE, "submit.ok", { instance: base, promptId: accepted });
  return accepted;
}

/** Whether a queue list holds the prompt: lists carry the id second, records in `prompt_id`. */
export function queueHolds(list: unknown, promptId: string): boolean {
  if (!Array.isArray(list)) return false;
  return list.some((item) => entryId(item) === promptId);
}

const entryId = (item: unknown): unknown =>
  Array.isArray(item) ? item[1] : isRecord(item) ? item.prompt_id : undefined;
const entryNumber = (item: unknown): number | null => {
  const n = Array.isArray(item) ? item[0] : isRecord(item) ? item.number : undefined;
  return typeof n === "number" && Number.isFinite(n) ? n : null;
};

/**
 * How many prompts stand ahead of ours: every running one, and the pending ones that run
 * before it. The instance runs its pending prompts by ascending number, whatever order its
 * list comes in; prompts queued after ours stand behind it. Without numbers the list order
 * is all there is.
 */
export function queuePosition(running: unknown, pending: unknown, promptId: string): number {
  const list = Array.isArray(pending) ? pending : [];
  const at = list.findIndex((item) => entryId(item) === promptId);
  const ours = entryNumber(list[at]);
  const before = list.filter((item, i) => {
    if (i === at) return false;
    const n = entryNumber(item);
    return ours !== null && n !== null ? n < ours : i < at;
  }).length;
  const busy = Array.isArray(running) ? running.filter((r) => entryId(r) !== promptId).length : 0;
  return busy + before;
}

/** Checks in a row that find the prompt nowhere on the instance before it counts as lost. */
export const GONE_CHECK_LIMIT = 3;

export interface PollHistoryOptions {
  signal?: AbortSignal | null;
  intervalMs?: number;
  workflowJson?: unknown;
  workflowName?: string;
  promptNodeId?: string | null;
  onQueue?: (position: number | null) => void;
  onEntry?: (entry: Rec) => void;
  /** No other machine can run the prompt: a silent instance is waited for, not given up. */
  waitWhenSilent?: boolean;
  /** The instance fell silent (with the time it last answered); `onHeard`: it answers again. */
  onSilent?: (lastAnswerAt: number) => void;
  onHeard?: () => void;
  /** The instance is silent already, since this time (its submission went unanswered). */
  silentSince?: number;
  /** Injected by tests so that they never wait. */
  sleep?: (ms: number, signal?: AbortSignal | null) => Promise<void>;
  now?: () => number;
}

const NOT_QUEUED = null;

export function pollComfyHistory(
  base: string,
  promptId: string,
  options: PollHistoryOptions = {},
): Promise<Rec> {
  const { signal } = options;
  const historyUrl = `${base}/history/${promptPath(promptId)}`;
  // undefined: nothing reported yet; null: the not-queued report; a number: the last position.
  let last: number | null | undefined;
  const report = (position: number | null) => {
    if (position === last) return;
    last = position;
    options.onQueue?.(position);
  };
  // A prompt deleted from the instance's own page, or forgotten by an instance that
  // restarted, is in neither its queue nor its history for good: without counting those
  // checks the run would wait on it for ever.
  let gone = 0;
  return pollUntil<Rec>({
    intervalMs: options.intervalMs ?? 3000,
    missLimit: POLL_FAILURE_LIMIT,
    signal,
    sleep: options.sleep,
    now: options.now,
    // the prompt is still on the instance as far as anyone knows: the error says which
    onMissLimit: () =>
      unanswered(T.pollLost(POLL_FAILURE_LIMIT), promptId, {
        instance: base,
        step: "poll-lost",
        promptId,
      }),
    silenceLimitMs: COMFY_LIMITS.silentMs,
    onSilenceLimit: () =>
      unanswered(T.pollSilent(seconds(COMFY_LIMITS.silentMs)), promptId, {
        instance: base,
        step: "poll-lost",
        promptId,
      }),
    waitWhenSilent: options.waitWhenSilent,
    onSilent: options.onSilent,
    onHeard: options.onHeard,
    silentSince: options.silentSince,
    step: async (_round, budgetMs) => {
      // no request of the round outlasts the time the instance has left to answer
      const limit = Math.max(1000, Math.min(COMFY_LIMITS.pollMs, budgetMs ?? COMFY_LIMITS.pollMs));
      const answer = await askInstance(historyUrl, limit, options);
      if (answer === "gone") {
        const error: ComfyError = new Error(T.machineGone(REFUSALS_FOR_GONE));
        error.comfyMachineGone = true;
        throw logOnce(COMFY_SOURCE, error, { instance: base, step: "poll-lost", promptId });
      }
      if (answer === "miss" || answer === "slept") return answer;
      if (!answer.res.ok) {
        throw fail(T.historyFailed(answer.res.status), {
          instance: base,
          step: "history",
          promptId,
        });
      }
      const entry = isRecord(answer.json) ? answer.json[promptId] : undefined;
      if (!isRecord(entry)) {
        const queue = await readQueue(base, signal, limit);
        if (queue === "miss") return "miss";
        if (queue === null) return "pending";
        if (queueHolds(queue.pending, promptId)) {
          gone = 0;
          report(queuePosition(queue.running, queue.pending, promptId));
          return "pending";
        }
        report(NOT_QUEUED);
        if (queueHolds(queue.running, promptId)) gone = 0;
        else if (++gone >= GONE_CHECK_LIMIT) {
          const error: ComfyError = new Error(T.promptGone);
          error.comfyGone = true;
          throw logOnce(COMFY_SOURCE, error, { instance: base, step: "poll-lost", promptId });
        }
        return "pending";
      }
      report(NOT_QUEUED);
      options.onEntry?.(entry);
      const status = isRecord(entry.status) ? entry.status : {};
      if (status.status_str === "error" || status.completed === false) {
        throw executionError(status, { ...options, base, promptId });
      }
      if (isRecord(entry.outputs)) {
        logBreadcrumb(COMFY_SOURCE, "workflow.done", { instance: base, promptId });
        return { done: entry.outputs };
      }
      throw fail(T.noOutputNode, { instance: base, step: "output", promptId });
    },
  });
}

/**
 * Refusals in a row, `COMFY_LIMITS.refusalRetryMs` apart, that tell an instance is gone: a process that
 * is not there refuses at once, so a dead machine is known within seconds, not after the
 * silence limit. A few are waited for, since a restarting server refuses for a moment.
 */
export const REFUSALS_FOR_GONE = 4;

/** A connection the other side refused (nothing listens there), not one that went unanswered. */
export function isRefusedError(error: unknown): boolean {
  if (!error || typeof error !== "object" || isTimeoutError(error) || isAbortError(error))
    return false;
  const cause = (error as { cause?: unknown }).cause as { code?: unknown; message?: unknown };
  const code = cause && typeof cause === "object" ? cause.code : undefined;
  if (typeof code === "string") return code === "ECONNREFUSED";
  const text = `${String((error as Error).message ?? "")} ${String(cause?.message ?? "")}`;
  return /ECONNREFUSED|connection refused|could not connect/i.test(text);
}

/**
 * One poll request to an instance: its answer, "miss" (no answer, or a gateway's 5xx), "slept"
 * (no answer, but the page was held long past the request's own limit, so it tells nothing),
 * or "gone" when the connection was refused `REFUSALS_FOR_GONE` times in a row.
 */
async function askInstance(
  url: string,
  limitMs: number,
  options: PollHistoryOptions,
): Promise<PollAnswer | "miss" | "slept" | "gone"> {
  const { signal } = options;
  const now = options.now ?? Date.now;
  const sleep = options.sleep ?? abortableSleep;
  for (let refusals = 0; ;) {
    const asked = now();
    const suspended = await readSuspended();
    try {
      const answer = await comfyRequest(url, "GET", undefined, signal, limitMs);
      return answer.res.status >= 500 ? "miss" : answer;
    } catch (error) {
      if (signal?.aborted || isAbortError(error)) throw abortError();
      const late = now() - asked - limitMs;
      if (late > pageGapMs(options.intervalMs ?? 3000) && (await sleptThrough(suspended, late)))
        return "slept";
      if (!isRefusedError(error)) return "miss";
    }
    if (++refusals >= REFUSALS_FOR_GONE) return "gone";
    await sleep(COMFY_LIMITS.refusalRetryMs, signal);
  }
}

/**
 * The instance's queue: "miss" when it did not answer (as a history request without an
 * answer), null when it refused, so that the round tells nothing either way.
 */
export async function readQueue(
  base: string,
  signal: AbortSignal | null | undefined,
  limitMs = COMFY_LIMITS.pollMs,
): Promise<{ running: unknown; pending: unknown } | "miss" | null> {
  const answer = await pollRequest(
    () => comfyRequest(`${base}/queue`, "GET", undefined, signal, limitMs),
    signal,
  );
  if (answer === "miss") return "miss";
  if (!answer.res.ok) return null;
  const queue = isRecord(answer.json) ? answer.json : {};
  return { running: queue.queue_running, pending: queue.queue_pending };
}

/** An error that ends the run on its machine and must not be tried on another one. */
export const isInterruptedError = (error: unknown): boolean =>
  !!error && typeof error === "object" && (error as ComfyError).comfyInterrupted === true;

/** A refusal that another machine would give as well: the workflow itself must change. */
export const isWorkflowFaultError = (error: unknown): boolean =>
  !!error && typeof error === "object" && (error as ComfyError).comfyWorkflowFault === true;

function executionError(
  status: Rec,
  options: PollHistoryOptions & { base: string; promptId: string },
): ComfyError {
  const messages: unknown[] = Array.isArray(status.messages) ? status.messages : [];
  // Someone stopped it on the instance: the same prompt on another machine would be run
  // against their wish, and the machine did nothing wrong.
  if (messages.some((m) => Array.isArray(m) && m[0] === "execution_interrupted")) {
    const error = new Error(T.interrupted) as ComfyError;
    error.comfyInterrupted = true;
    error.comfyMessages = messages;
    return logOnce(COMFY_SOURCE, error, {
      instance: options.base,
      step: "history",
      promptId: options.promptId,
    });
  }
  const flat = messages.flatMap((m) => (Array.isArray(m) ? m : [m]));
  const textHit = flat.find(
    (x): x is string => typeof x === "string" && /error|exception/i.test(x),
  );
  const errorMessage = messages.find(
    (m): m is unknown[] => Array.isArray(m) && /error|exception/i.test(String(m[0])),
  );
  const detail = errorMessage && isRecord(errorMessage[1]) ? errorMessage[1] : {};
  const reason = withoutServerPaths(
    String(detail.exception_message || detail.message || textHit || ""),
  );
  const nodeRaw = detail.node_id ?? detail.node ?? options.promptNodeId ?? null;
  const nodeId = nodeRaw === null || nodeRaw === undefined ? undefined : String(nodeRaw);
  const error = new Error(T.execFailed(reason)) as ComfyError;
  error.comfyMessages = reason
    ? [{ status: "error", message: reason, msg: JSON.stringify(messages) }]
    : messages;
  error.__kelboLogged = true;
  captureComfyError({
    nodeId,
    promptId: options.promptId,
    workflowName: options.workflowName,
    workflowJson: options.workflowJson,
    comfyMessages: error.comfyMessages,
  });
  return error;
}

/**
 * Whether a prompt is gone for good. Only definite answers count: no answer or a 5xx at any
 * step means "not lost", since deleting a task that may still finish loses a paid result.
 */
export async function isComfyTaskLost(
  base: string,
  promptId: string,
  signal?: AbortSignal | null,
): Promise<boolean> {
  if (!base || !promptId) return false;
  const historyUrl = `${base}/history/${promptPath(promptId)}`;
  const inHistory = async (): Promise<boolean | null> => {
    const answer = await pollRequest(
      () => comfyRequest(historyUrl, "GET", undefined, signal, COMFY_LIMITS.pollMs),
      signal,
    );
    if (answer === "miss") return null;
    return answer.res.ok && isRecord(answer.json) && promptId in answer.json;
  };
  const first = await inHistory();
  if (first === null || first) return false;
  const queue = await pollRequest(
    () => comfyRequest(`${base}/queue`, "GET", undefined, signal, COMFY_LIMITS.pollMs),
    signal,
  );
  if (queue === "miss" || !queue.res.ok) return false;
  const q = isRecord(queue.json) ? queue.json : {};
  if (queueHolds(q.queue_running, promptId) || queueHolds(q.queue_pending, promptId)) return false;
  const second = await inHistory();
  return second === false;
}

/** At most this many files of one save node are looked for (a batch writes one per picture). */
const MAX_FILES_LOOKED_FOR = 16;

/**
 * The files a prompt's save nodes wrote, looked for on the instance by the names they were
 * given: the outputs record a history entry would hold, or null when none is there.
 */
export async function savedOutputs(
  base: string,
  expected: ExpectedOutput[],
  signal?: AbortSignal | null,
): Promise<Rec | null> {
  const outputs: Rec = {};
  for (const output of expected) {
    const files: Rec[] = [];
    for (let n = 1; n <= MAX_FILES_LOOKED_FOR; n++) {
      const filename = `${output.stem}_${String(n).padStart(5, "0")}_.${output.ext}`;
      const file = { filename, subfolder: output.subfolder, type: "output" };
      const query = new URLSearchParams(file as Record<string, string>);
      const limit = limitedSignal(signal, COMFY_LIMITS.probeMs);
      let found = false;
      try {
        const res = await fetch(`${base}/view?${query.toString()}`, { signal: limit.signal });
        found = res.ok;
        // only whether it is there matters: a video is not fetched whole for that
        await res.body?.cancel().catch(() => undefined);
      } catch {
        if (signal?.aborted) throw abortError();
      } finally {
        limit.done();
      }
      if (!found) break;
      files.push(file);
    }
    if (files.length > 0) outputs[output.nodeId] = { [output.key]: files };
  }
  return Object.keys(outputs).length > 0 ? outputs : null;
}
