// What the four generation dispatchers share: the request record, the preamble, the ids placed
// in request paths and the turning of references into bytes.
import { maskSecrets } from "../../frame/secretValues";
import { bytesToBase64 } from "../../canvas/storage/assets";
import { findModel } from "../catalogue/modelRegistry";
import { modelDefaults, type NodeKind } from "../catalogue/paramSchema";
import type { ParamDef } from "../catalogue/types";
import { abortableSleep } from "../comfy/poll";
import type { LateResult } from "../comfy/lateCopies";
import type { RunInfo } from "../comfy/poolRunner";
import { HOSTED_TEXTS as T } from "./texts";

type Refs = Array<string | null | undefined> | null | undefined;

export interface SubmittedTask {
  promptId: string;
  baseUrl: string;
  name: string;
  provider?: string;
  model?: string;
}

export interface GenerationRequest {
  model: string;
  prompt: string;
  params?: Record<string, unknown> | null;
  refImage?: string | null;
  refImages?: Refs;
  refVideos?: Refs;
  refAudios?: Refs;
  refAudio?: string | null;
  refTexts?: Refs;
  signal?: AbortSignal | null;
  onInfo?: (info: Partial<RunInfo>) => void;
  onProgress?: (percent: number) => void;
  onQueue?: (position: number | null) => void;
  onTask?: (task: { taskId: string; provider: string }) => void;
  onSubmitParams?: (pairs: Array<[string, unknown]>) => void;
  onWorkflowSubmitted?: (submitted: SubmittedTask) => void;
  /** A submitted prompt the pool runner left behind: it will bring no result. */
  onWorkflowDropped?: (dropped: { promptId: string; baseUrl: string }) => void;
  /** A second copy's result, brought after the run's own: kept in the node's history. */
  onLateResult?: (late: LateResult) => void;
}

/** Waits between polls; tests swap it to run the loops without real time. */
export const ADAPTER_TIMING = {
  sleep: (ms: number, signal?: AbortSignal | null) => abortableSleep(ms, signal),
};

/** The prompt with the upstream text nodes' texts in front of it. */
export function withReferenceTexts(prompt: string, refTexts: Refs): string {
  const texts = (refTexts ?? []).filter((t): t is string => typeof t === "string" && t !== "");
  if (texts.length === 0) return prompt;
  return `${T.refTextHead}\n${texts.join("\n---\n")}\n\n${prompt}`;
}

/** Model and prompt checks, catalogue defaults and the reference-text prefix. */
export function preamble<R extends GenerationRequest>(
  request: R,
  kind: NodeKind,
  emptyPromptText: string = T.noPrompt,
): R & { params: Record<string, unknown> } {
  if (!request.model) throw new Error(T.noModel);
  if (typeof request.prompt !== "string" || !request.prompt.trim()) {
    throw new Error(emptyPromptText);
  }
  return {
    ...request,
    params: modelDefaults(request.model, kind, request.params ?? {}) ?? {},
    prompt: withReferenceTexts(request.prompt, request.refTexts),
  };
}

/** What every route of a dispatcher passes on: the model, the prepared prompt, params, signal. */
export function commonArgs(r: GenerationRequest & { params: Record<string, unknown> }) {
  return { model: r.model, prompt: r.prompt, params: r.params, signal: r.signal };
}

/** The callbacks a workflow run reports through. */
export function workflowCallbacks(r: GenerationRequest) {
  return {
    onInfo: r.onInfo,
    onProgress: r.onProgress,
    onQueue: r.onQueue,
    onSubmitParams: r.onSubmitParams,
    onWorkflowSubmitted: r.onWorkflowSubmitted,
    onWorkflowDropped: r.onWorkflowDropped,
    onLateResult: r.onLateResult,
  };
}

export function requireModel(id: string): void {
  if (!findModel(id)) throw new Error(T.modelGone(id));
}

/**
 * An id as one path segment. Ids come from provider answers, the catalogue and a task file the
 * phone can write, so one that could climb out of its place is refused before any request.
 */
export function pathId(id: unknown): string {
  const text = typeof id === "number" ? String(id) : typeof id === "string" ? id : "";
  if (text === "" || text === "." || text === ".." || text.trim() === "") {
    throw new Error(T.badId(String(id ?? "")));
  }
  return encodeURIComponent(text);
}

/** The text as it reads once every percent escape in it has been undone (the proxy may undo them). */
function fullyDecoded(text: string): string {
  let current = text;
  for (let i = 0; i < 8; i++) {
    let next: string;
    try {
      next = decodeURIComponent(current);
    } catch {
      return current;
    }
    if (next === current) return current;
    current = next;
  }
  return current;
}

/**
 * A task id as one path segment. Task ids come from provider answers and from the pending-task
 * file, which the phone can write; sent encoded, "../../volc/images/generations" would still be
 * one segment here and a route of another provider once the proxy decodes it, so an id that
 * holds a separator or ".." in any decoded form is refused before any request.
 */
export function taskPathId(id: unknown): string {
  const encoded = pathId(id);
  const decoded = fullyDecoded(String(id));
  if (/[/\\]/.test(decoded) || decoded.includes("..")) throw new Error(T.badId(String(id)));
  return encoded;
}

export function referenceList(refImage: string | null | undefined, refImages: Refs): string[] {
  const list = Array.isArray(refImages) && refImages.length > 0 ? refImages : [refImage];
  return list.filter((r): r is string => typeof r === "string" && r !== "");
}

export const nonEmpty = (list: Refs): string[] =>
  (list ?? []).filter((r): r is string => typeof r === "string" && r !== "");

/** The model's own ParamDefs (the catalogue's form), for body building. */
export function modelParamDefs(modelId: string): ParamDef[] {
  const params = findModel(modelId)?.params;
  return Array.isArray(params)
    ? params.filter((d): d is ParamDef => !!d && typeof d === "object" && typeof d.key === "string")
    : [];
}

/** How many references of a kind the model takes: 0 without an enabled ParamDef for it. */
export function refLimit(modelId: string, kind: "image" | "video" | "audio"): number {
  const d = modelParamDefs(modelId).find((p) => p.key === `ref_${kind}`);
  if (!d || d.enabled === false) return 0;
  const raw = d.maxCount ?? d.max_count;
  const n = typeof raw === "number" ? raw : Number(raw);
  if (raw === undefined || raw === null || (raw as unknown) === "" || !Number.isFinite(n)) return 1;
  return Math.max(1, n);
}

export const isBlankValue = (v: unknown): boolean => v === undefined || v === null || v === "";

export const switchValue = (v: unknown): boolean => v === true || v === "true" || v === "开";

export async function blobToDataUrl(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  return `data:${blob.type || "application/octet-stream"};base64,${bytesToBase64(bytes)}`;
}

/** Fetches a reference's bytes (blob: or web URL); `failed` names the HTTP failure. */
export async function fetchReference(
  ref: string,
  signal: AbortSignal | null | undefined,
  failed: (status: number) => string,
): Promise<Blob> {
  const res = await fetch(ref, { signal: signal ?? undefined });
  if (!res.ok) throw new Error(failed(res.status));
  return res.blob();
}

/** The answer as a short text for messages: JSON cut to 300 characters, without held keys. */
export function responseSnippet(json: unknown): string {
  let text: string;
  try {
    text = maskSecrets(typeof json === "string" ? json : (JSON.stringify(json) ?? ""));
  } catch {
    return "";
  }
  return text.length > 300 ? `${text.slice(0, 300)}…` : text;
}

export const first300 = (json: unknown): string => {
  try {
    return maskSecrets(JSON.stringify(json) ?? "").slice(0, 300);
  } catch {
    return "";
  }
};

/**
 * Runs a call under a signal of its own that the caller's stop and a time limit both end; a
 * call the limit ended fails with `timedOut` (the caller's stop passes on as it came).
 */
export async function withTimeLimit<T>(
  outer: AbortSignal | null | undefined,
  ms: number,
  timedOut: string,
  run: (signal: AbortSignal) => Promise<T>,
): Promise<T> {
  const ctl = new AbortController();
  const follow = () => ctl.abort(outer?.reason);
  if (outer?.aborted) follow();
  else outer?.addEventListener("abort", follow, { once: true });
  let expired = false;
  const timer = setTimeout(() => {
    expired = true;
    ctl.abort(new DOMException(timedOut, "TimeoutError"));
  }, ms);
  try {
    return await run(ctl.signal);
  } catch (error) {
    if (expired && !outer?.aborted) throw new Error(timedOut);
    throw error;
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener("abort", follow);
  }
}
