// The page's direct line to a ComfyUI instance's HTTP API (no proxy: the instance allows CORS).
import { captureComfyError, logBreadcrumb, logError } from "../../frame/logging/logStore";
import { COMFY_TEXTS as T } from "./texts";
import {
  POLL_FAILURE_LIMIT,
  abortError,
  isAbortError,
  pollRequest,
  pollUntil,
  type PollAnswer,
} from "./poll";

export const COMFY_SOURCE = "comfyui";

type Rec = Record<string, unknown>;
export const isRecord = (v: unknown): v is Rec => !!v && typeof v === "object" && !Array.isArray(v);

export interface ComfyError extends Error {
  __kelboLogged?: boolean;
  comfyMessages?: unknown;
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

const causeText = (cause: unknown): string =>
  cause && typeof cause === "object" && "message" in cause
    ? String((cause as Error).message)
    : String(cause);

export function comfyConnectError(base: string, cause: unknown): Error {
  if (isAbortError(cause)) return cause as Error;
  return new Error(T.connect(base, causeText(cause)));
}

export function newClientId(): string {
  return "kelbo-" + Math.random().toString(36).slice(2);
}

const fail = (message: string, context: ComfyLogContext): Error =>
  logOnce(COMFY_SOURCE, new Error(message), context);

export async function comfyRequest(
  url: string,
  method = "GET",
  body?: unknown,
  signal?: AbortSignal | null,
): Promise<PollAnswer> {
  let res: Response;
  let text: string;
  try {
    res = await fetch(url, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: signal ?? undefined,
    });
    text = await res.text();
  } catch (error) {
    if (signal?.aborted) throw abortError();
    throw error;
  }
  let json: unknown = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  return { res, json };
}

/** Calls a request, turning a network failure into the four-cause message, logged once. */
async function reach(
  base: string,
  context: ComfyLogContext,
  request: () => Promise<PollAnswer>,
): Promise<PollAnswer> {
  try {
    return await request();
  } catch (error) {
    throw logOnce(COMFY_SOURCE, comfyConnectError(base, error), context);
  }
}

const promptPath = (promptId: string) => encodeURIComponent(promptId);

export async function probeInstance(base: string, signal?: AbortSignal | null): Promise<Rec> {
  const context: ComfyLogContext = { instance: base, step: "probe" };
  const { res, json } = await reach(base, context, () =>
    comfyRequest(`${base}/system_stats`, "GET", undefined, signal),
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
  try {
    await comfyRequest(`${base}/queue`, "POST", { delete: [promptId] });
  } catch {
    // the machine may be gone; nothing more to do
  }
  try {
    await comfyRequest(`${base}/interrupt`, "POST", { prompt_id: promptId });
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

export async function submitPrompt(
  base: string,
  workflow: unknown,
  signal?: AbortSignal | null,
): Promise<string> {
  const context: ComfyLogContext = { instance: base, step: "submit", workflowJson: workflow };
  const { res, json } = await reach(base, context, () =>
    comfyRequest(`${base}/prompt`, "POST", { prompt: workflow, client_id: newClientId() }, signal),
  );
  const answer = isRecord(json) ? json : {};
  if (!res.ok) {
    const nodeErrors = answer.node_errors;
    if (isRecord(nodeErrors) && Object.keys(nodeErrors).length > 0) {
      const [nodeId, raw] = Object.entries(nodeErrors)[0];
      const record = isRecord(raw) ? raw : {};
      const first =
        Array.isArray(record.errors) && isRecord(record.errors[0]) ? record.errors[0] : {};
      const type = String(first.type ?? "");
      const message = typeof first.message === "string" ? first.message : "";
      const extra = isRecord(first.extra_info) ? first.extra_info : {};
      const detail = String(first.details || extra.input_name || "");
      const cls = typeof record.class_type === "string" ? record.class_type : "";
      const text =
        type === "required_input_missing" || /required input is missing/i.test(message)
          ? T.missingInput(nodeId, cls, detail)
          : T.nodeError(nodeId, cls, message, detail);
      throw fail(text, { ...context, nodeId, comfyResponse: json });
    }
    const error = isRecord(answer.error) ? answer.error : {};
    const reason = String(error.message || error.details || jsonHead(json));
    const text = /does not exist|not installed/i.test(reason)
      ? T.missingNodes(reason)
      : T.submitFailed(res.status, reason);
    throw fail(text, { ...context, comfyResponse: json });
  }
  const promptId = answer.prompt_id;
  if (typeof promptId !== "string" || !promptId) {
    throw fail(T.noPromptId(jsonHead(json)), { ...context, comfyResponse: json });
  }
  logBreadcrumb(COMFY_SOURCE, "submit.ok", { instance: base, promptId });
  return promptId;
}

/** Whether a queue list holds the prompt: lists carry the id second, records in `prompt_id`. */
export function queueHolds(list: unknown, promptId: string): boolean {
  if (!Array.isArray(list)) return false;
  return list.some((item) =>
    Array.isArray(item) ? item[1] === promptId : isRecord(item) && item.prompt_id === promptId,
  );
}

export interface PollHistoryOptions {
  signal?: AbortSignal | null;
  intervalMs?: number;
  workflowJson?: unknown;
  workflowName?: string;
  promptNodeId?: string | null;
  onQueue?: (position: number | null) => void;
  onEntry?: (entry: Rec) => void;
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
  return pollUntil<Rec>({
    intervalMs: options.intervalMs ?? 3000,
    missLimit: POLL_FAILURE_LIMIT,
    signal,
    sleep: options.sleep,
    now: options.now,
    onMissLimit: () =>
      fail(T.pollLost(POLL_FAILURE_LIMIT), { instance: base, step: "poll-lost", promptId }),
    step: async () => {
      const answer = await pollRequest(
        () => comfyRequest(historyUrl, "GET", undefined, signal),
        signal,
      );
      if (answer === "miss") return "miss";
      if (!answer.res.ok) {
        throw fail(T.historyFailed(answer.res.status), {
          instance: base,
          step: "history",
          promptId,
        });
      }
      const entry = isRecord(answer.json) ? answer.json[promptId] : undefined;
      if (!isRecord(entry)) {
        await readQueuePosition(base, promptId, signal, report, last);
        return "pending";
      }
      report(NOT_QUEUED);
      options.onEntry?.(entry);
      const status = isRecord(entry.status) ? entry.status : {};
      if (status.status_str === "error" || status.completed === false) {
        throw executionError(status, { ...options, promptId });
      }
      if (isRecord(entry.outputs)) {
        logBreadcrumb(COMFY_SOURCE, "workflow.done", { instance: base, promptId });
        return { done: entry.outputs };
      }
      throw fail(T.noOutputNode, { instance: base, step: "output", promptId });
    },
  });
}

async function readQueuePosition(
  base: string,
  promptId: string,
  signal: AbortSignal | null | undefined,
  report: (position: number | null) => void,
  last: number | null | undefined,
): Promise<void> {
  let answer: PollAnswer;
  try {
    answer = await comfyRequest(`${base}/queue`, "GET", undefined, signal);
  } catch (error) {
    if (signal?.aborted) throw abortError();
    void error;
    return;
  }
  if (!answer.res.ok) return;
  const queue = isRecord(answer.json) ? answer.json : {};
  const pending = Array.isArray(queue.queue_pending) ? queue.queue_pending : [];
  if (queueHolds(pending, promptId)) report(Math.max(0, pending.length - 1));
  else if (last !== NOT_QUEUED) report(NOT_QUEUED);
}

function executionError(
  status: Rec,
  options: PollHistoryOptions & { promptId: string },
): ComfyError {
  const messages: unknown[] = Array.isArray(status.messages) ? status.messages : [];
  const flat = messages.flatMap((m) => (Array.isArray(m) ? m : [m]));
  const textHit = flat.find(
    (x): x is string => typeof x === "string" && /error|exception/i.test(x),
  );
  const errorMessage = messages.find(
    (m): m is unknown[] => Array.isArray(m) && /error|exception/i.test(String(m[0])),
  );
  const detail = errorMessage && isRecord(errorMessage[1]) ? errorMessage[1] : {};
  const reason = String(detail.exception_message || detail.message || textHit || "");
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
      () => comfyRequest(historyUrl, "GET", undefined, signal),
      signal,
    );
    if (answer === "miss") return null;
    return answer.res.ok && isRecord(answer.json) && promptId in answer.json;
  };
  const first = await inHistory();
  if (first === null || first) return false;
  const queue = await pollRequest(
    () => comfyRequest(`${base}/queue`, "GET", undefined, signal),
    signal,
  );
  if (queue === "miss" || !queue.res.ok) return false;
  const q = isRecord(queue.json) ? queue.json : {};
  if (queueHolds(q.queue_running, promptId) || queueHolds(q.queue_pending, promptId)) return false;
  const second = await inHistory();
  return second === false;
}

function extensionOf(type: string): string {
  const sub = type.split(";")[0].trim().toLowerCase().split("/")[1] ?? "";
  const clean = sub.replace(/[^a-z0-9.+-]/g, "");
  if (!clean) return "png";
  if (clean === "jpeg") return "jpg";
  if (clean === "mpeg") return "mp3";
  return clean;
}

export const uploadExtension = extensionOf;

/** Uploads a reference ("data:", "blob:" or http(s) URL) and answers the name the instance gave it. */
export async function uploadInputFile(
  base: string,
  source: string,
  signal?: AbortSignal | null,
): Promise<string> {
  let body: Blob;
  if (source.startsWith("data:") || source.startsWith("blob:")) {
    // read straight from the blob: large videos never pass through a base64 text
    try {
      body = await (await fetch(source)).blob();
    } catch (error) {
      throw new Error(T.refReadFailed(causeText(error)));
    }
  } else if (source.startsWith("http://") || source.startsWith("https://")) {
    const context: ComfyLogContext = { instance: base, step: "ref-image" };
    let res: Response;
    try {
      res = await fetch(source, { signal: signal ?? undefined });
    } catch (error) {
      if (signal?.aborted) throw abortError();
      throw logOnce(COMFY_SOURCE, comfyConnectError(base, error), context);
    }
    if (!res.ok) throw fail(T.refDownloadFailed(res.status), context);
    try {
      body = await res.blob();
    } catch (error) {
      if (signal?.aborted) throw abortError();
      throw logOnce(COMFY_SOURCE, comfyConnectError(base, error), context);
    }
  } else {
    throw new Error(T.refUnsupported(source.slice(0, 80)));
  }
  const form = new FormData();
  form.append("image", body, `ref-${Date.now()}.${extensionOf(body.type)}`);
  form.append("overwrite", "true");
  form.append("type", "input");
  const context: ComfyLogContext = { instance: base, step: "upload" };
  let res: Response;
  let json: unknown = null;
  try {
    res = await fetch(`${base}/upload/image`, {
      method: "POST",
      body: form,
      signal: signal ?? undefined,
    });
    const text = await res.text();
    try {
      json = text ? JSON.parse(text) : null;
    } catch {
      json = null;
    }
  } catch (error) {
    if (signal?.aborted) throw abortError();
    throw logOnce(COMFY_SOURCE, comfyConnectError(base, error), context);
  }
  const answer = isRecord(json) ? json : {};
  const name = typeof answer.name === "string" ? answer.name : "";
  if (!res.ok || !name) {
    const reason = String(answer.error || answer.message || "");
    throw fail(T.uploadFailed(res.status, reason), context);
  }
  const subfolder = typeof answer.subfolder === "string" ? answer.subfolder : "";
  return subfolder ? `${subfolder}/${name}` : name;
}
