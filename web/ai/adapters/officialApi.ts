// Generation through a provider's own HTTP API, described entirely by the model's catalogue
// entry: where to submit, how to name fields and references, and how to read the task.
import { getRegistry } from "../catalogue/configLoader";
import { findModel } from "../catalogue/modelRegistry";
import { mapProviderError } from "../catalogue/providerErrors";
import { destinationUrl, providerFetch, type ProviderAnswer } from "../catalogue/providerFetch";
import { providerKey } from "../catalogue/providerKeys";
import type { ParamDef } from "../catalogue/types";
import { POLL_FAILURE_LIMIT, pollRequest, pollUntil } from "../comfy/poll";
import {
  ADAPTER_TIMING,
  blobToDataUrl,
  fetchReference,
  isBlankValue,
  modelParamDefs,
  nonEmpty,
  taskPathId,
  refLimit,
  responseSnippet,
  switchValue,
  type GenerationRequest,
} from "./shared";
import { HOSTED_TEXTS as T } from "./texts";

const DEFAULT_SUCCESS_VALUES = [
  "success",
  "succeeded",
  "completed",
  "complete",
  "finished",
  "done",
  "ok",
];
const DEFAULT_FAIL_VALUES = ["failed", "fail", "error", "cancelled", "canceled", "expired"];
const AUTODL_POLL_PATH = "/comfyui/comfyui_workflow/result/{id}";
const MIN_INTERVAL_MS = 500;

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- provider answers are untyped JSON, read field by field
type Rec = Record<string, any>;

interface AsyncConfig {
  taskIdPath?: string;
  pollPath?: string;
  statusPath?: string;
  successValues?: unknown[];
  failValues?: unknown[];
  intervalMs?: unknown;
}

export interface ApiConfig {
  submitPath: string;
  submitMethod?: string;
  auth?: string;
  modelField?: string;
  promptField?: string;
  refFields?: { image?: string; video?: string; audio?: string };
  refShape?: string;
  mediaTransport?: string;
  mode?: string;
  async?: AsyncConfig;
  resultPath?: string;
  resultIsArray?: boolean;
}

export function readPath(value: unknown, path: string | undefined | null): unknown {
  if (!path) return value;
  const segments: string[] = [];
  for (const part of path.split(".")) {
    const m = /^([^[\]]*)((?:\[[^\]]*\])*)$/.exec(part);
    if (!m) {
      segments.push(part);
      continue;
    }
    if (m[1]) segments.push(m[1]);
    for (const idx of m[2].matchAll(/\[([^\]]*)\]/g)) if (idx[1]) segments.push(idx[1]);
  }
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- walks an untyped JSON answer along a configured path
  let cur: any = value;
  for (const seg of segments) {
    if (cur === null || cur === undefined) return undefined;
    cur = cur[seg];
  }
  return cur === null ? undefined : cur;
}

function isAutoDlWorkflow(providerId: string, cfg: ApiConfig): boolean {
  return /^autodl/i.test(providerId) || /\/comfyui\/comfyui_workflow\//i.test(cfg.submitPath ?? "");
}

function normalizeAutoDlConfig(cfg: ApiConfig): ApiConfig {
  const out: ApiConfig = { ...cfg, auth: "raw", modelField: "" };
  if (cfg.mode === "async") {
    out.async = {
      ...(cfg.async ?? {}),
      taskIdPath: "data.task_id",
      pollPath: AUTODL_POLL_PATH,
      statusPath: cfg.async?.statusPath || "data.status",
    };
  }
  return out;
}

const apiFieldOf = (d: ParamDef): string =>
  typeof d.apiField === "string" && d.apiField.trim() ? d.apiField.trim() : d.key;

function apiValueOf(d: ParamDef, params: Rec): { set: boolean; value?: unknown } {
  let v = params[d.key];
  if (isBlankValue(v)) v = d.def;
  if (isBlankValue(v)) return { set: false };
  if (d.type === "switch") return { set: true, value: switchValue(v) };
  if (d.type === "number") {
    const n = typeof v === "number" ? v : Number(v);
    return Number.isFinite(n) && !(typeof v === "string" && !v.trim())
      ? { set: true, value: n }
      : { set: false };
  }
  return { set: true, value: v };
}

async function toTransportForm(
  ref: string,
  cfg: ApiConfig,
  signal?: AbortSignal | null,
): Promise<string> {
  if (ref.startsWith("data:")) return ref;
  if (/^https?:/i.test(ref) && cfg.mediaTransport !== "dataUrl") return ref;
  const blob = await fetchReference(ref, signal, T.mediaReadFailed);
  try {
    return await blobToDataUrl(blob);
  } catch (error) {
    throw new Error(error instanceof Error && error.message ? error.message : T.mediaEncodeFailed);
  }
}

type OfficialRequest = Pick<
  GenerationRequest,
  | "model"
  | "prompt"
  | "params"
  | "refImage"
  | "refImages"
  | "refVideos"
  | "refAudios"
  | "signal"
  | "onSubmitParams"
  | "onInfo"
  | "onWorkflowSubmitted"
>;

/** The provider a task of this adapter is recorded under, to be followed after a restart. */
export const OFFICIAL_TASK_PROVIDER = "official";

export async function buildOfficialBody(request: OfficialRequest, cfg: ApiConfig): Promise<Rec> {
  const defs = modelParamDefs(request.model);
  const params = request.params ?? {};
  const body: Rec = {};
  const modelField = cfg.modelField ?? "";
  for (const d of defs) {
    if (!d.key || d.enabled === false || d.key === "prompt") continue;
    if (d.key === "ref_image" || d.key === "ref_video" || d.key === "ref_audio") continue;
    if (modelField && apiFieldOf(d) === modelField) continue;
    const v = apiValueOf(d, params);
    if (v.set) body[apiFieldOf(d)] = v.value;
  }
  const promptDef = defs.find((d) => d.key === "prompt" && d.enabled !== false);
  const promptField =
    promptDef && typeof promptDef.apiField === "string" && promptDef.apiField.trim()
      ? promptDef.apiField.trim()
      : cfg.promptField || "prompt";
  body[promptField] = request.prompt;
  if (modelField) body[modelField] = request.model;
  const candidates = {
    image: nonEmpty(
      Array.isArray(request.refImages) && request.refImages.length > 0
        ? request.refImages
        : [request.refImage],
    ),
    video: nonEmpty(request.refVideos),
    audio: nonEmpty(request.refAudios),
  };
  for (const kind of ["image", "video", "audio"] as const) {
    const field = cfg.refFields?.[kind];
    if (!field) continue;
    const limit = refLimit(request.model, kind);
    const list = candidates[kind];
    if (limit === 0 || list.length === 0) continue;
    const sent: string[] = [];
    for (const ref of list.slice(0, limit)) {
      sent.push(await toTransportForm(ref, cfg, request.signal));
    }
    if (cfg.refShape === "indexed") sent.forEach((r, i) => (body[`${field}_${i}`] = r));
    else if (cfg.refShape === "single" && sent.length === 1) body[field] = sent[0];
    else body[field] = sent;
  }
  return body;
}

function submittedPairs(body: Rec): Array<[string, unknown]> {
  return Object.entries(body).map(([k, v]) => [
    k,
    typeof v === "string" && v.length > 120 ? T.longText(v.slice(0, 80), v.length) : v,
  ]);
}

function queryOf(body: Rec): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(body)) {
    if (v === null || v === undefined || v === "") continue;
    q.append(k, typeof v === "object" ? JSON.stringify(v) : String(v));
  }
  return q.toString();
}

const ERROR_PATHS = [
  "data.error.message",
  "data.error",
  "error.message",
  "error",
  "data.message",
  "data.msg",
  "message",
  "msg",
];

function errorTextOf(json: unknown): string {
  for (const p of ERROR_PATHS) {
    const v = readPath(json, p);
    if (typeof v === "string" && v.trim()) return v.trim();
  }
  return "";
}

function isParamRejected(json: unknown): boolean {
  return (
    readPath(json, "code") === "RequestParameterIsWrong" ||
    errorTextOf(json).includes("存在未定义的参数")
  );
}

export function reduceAutoDlBody(body: Rec, promptField: string): Rec {
  const keep = new RegExp(`^(ref_?(image|video|audio)(_\\d+)?|duration|resolution)$`);
  const out: Rec = {};
  for (const [k, v] of Object.entries(body)) if (k === promptField || keep.test(k)) out[k] = v;
  return out;
}

function urlOfResultItem(item: unknown): string | null {
  if (typeof item === "string") return item.trim() || null;
  if (item && typeof item === "object") {
    const r = item as Rec;
    for (const k of ["url", "video_url", "audio_url", "file_url", "image_url"]) {
      if (typeof r[k] === "string" && r[k].trim()) return r[k].trim();
    }
    if (typeof r.b64_json === "string" && r.b64_json) return `data:image/png;base64,${r.b64_json}`;
  }
  return null;
}

function scanUrls(value: unknown, depth: number, out: string[]): void {
  if (out.length >= 16 || depth > 10) return;
  if (typeof value === "string") {
    const t = value.trim();
    if (/^(https?:\/\/|data:)/i.test(t)) out.push(t);
    return;
  }
  if (Array.isArray(value)) {
    for (const v of value) scanUrls(v, depth + 1, out);
    return;
  }
  if (value && typeof value === "object") {
    for (const v of Object.values(value)) scanUrls(v, depth + 1, out);
  }
}

export function extractResultUrls(json: unknown, cfg: ApiConfig): string[] {
  let urls: string[] = [];
  if (cfg.resultPath) {
    const v = readPath(json, cfg.resultPath);
    if (v !== undefined) {
      urls = (Array.isArray(v) ? v : [v]).map(urlOfResultItem).filter((u): u is string => !!u);
    }
  }
  if (urls.length === 0) {
    // the answer itself is level 0; strings more than 10 levels under it are not looked at
    const found: string[] = [];
    scanUrls(json, 0, found);
    urls = found.slice(0, 16);
  }
  return cfg.resultIsArray === true ? urls : urls.slice(0, 1);
}

const intervalOf = (cfg: ApiConfig): number => {
  const n = Number(cfg.async?.intervalMs);
  const ms = cfg.async?.intervalMs === undefined || !Number.isFinite(n) ? 3000 : n;
  return Math.max(MIN_INTERVAL_MS, ms);
};

const lowerList = (list: unknown[] | undefined, fallback: string[]): string[] =>
  (Array.isArray(list) && list.length > 0 ? list : fallback).map((v) => String(v).toLowerCase());

/** A catalogue path is checked the way the request function checks it, before anything is sent. */
function checkPath(modelId: string, provider: string, path: string, query: boolean): void {
  try {
    // an empty segment is never a real API path; refused so no proxy can read it as a host
    if (path.split("?")[0].includes("//")) throw new Error(path);
    destinationUrl(path, { provider, query });
  } catch {
    throw new Error(T.unsafePath(modelId));
  }
}

interface OfficialSetup {
  cfg: ApiConfig;
  providerId: string;
  providerName: string;
  headers: Record<string, string>;
  autoDl: boolean;
  mapError: (text: string, fallback: string) => string;
}

/** The model's API as its catalogue entry describes it, checked, with the provider's key. */
function officialSetup(modelId: string): OfficialSetup {
  const model = findModel(modelId);
  const raw = model?.apiConfig as ApiConfig | undefined;
  if (
    !model ||
    !raw ||
    typeof raw !== "object" ||
    typeof raw.submitPath !== "string" ||
    !raw.submitPath.trim()
  ) {
    throw new Error(T.noApiConfig(modelId));
  }
  const providerId = typeof model.provider === "string" ? model.provider : "";
  if (!providerId) throw new Error(T.noProvider(modelId));
  const autoDl = isAutoDlWorkflow(providerId, raw);
  const cfg = autoDl ? normalizeAutoDlConfig(raw) : raw;
  checkPath(modelId, providerId, cfg.submitPath.trim(), true);
  const pollPath = cfg.mode === "async" ? cfg.async?.pollPath : undefined;
  if (typeof pollPath === "string" && pollPath) {
    checkPath(modelId, providerId, pollPath.replace(/\{(id|workflow_id)\}/g, "x"), false);
  }
  const key = providerKey(providerId);
  const providerName =
    getRegistry().providers?.find((p) => p?.id === providerId)?.name || providerId;
  if (!key) throw new Error(T.noProviderKey(providerName));
  return {
    cfg,
    providerId,
    providerName,
    autoDl,
    headers: cfg.auth === "raw" ? { Authorization: key } : {},
    mapError: (text: string, fallback: string) =>
      mapProviderError(text, { provider: providerId, model: modelId, fallback }),
  };
}

export async function OfficialApiAdapter(request: OfficialRequest): Promise<string[]> {
  const setup = officialSetup(request.model);
  const { cfg, providerId, headers, autoDl, mapError } = setup;
  const submitPath = cfg.submitPath.trim();
  const signal = request.signal ?? undefined;
  const method = (cfg.submitMethod || "POST").toUpperCase();
  const promptField = cfg.promptField || "prompt";

  const submit = (body: Rec): Promise<ProviderAnswer> => {
    request.onSubmitParams?.(submittedPairs(body));
    if (method === "GET") {
      const q = queryOf(body);
      const path = q ? `${submitPath}${submitPath.includes("?") ? "&" : "?"}${q}` : submitPath;
      return providerFetch(path, { provider: providerId, method, headers, signal, query: true });
    }
    return providerFetch(submitPath, {
      provider: providerId,
      method,
      headers,
      signal,
      body,
      query: submitPath.includes("?"),
    });
  };

  const body = await buildOfficialBody(request, cfg);
  let answer = await submit(body);
  if (autoDl && isParamRejected(answer.json)) {
    answer = await submit(reduceAutoDlBody(body, promptField));
    if (isParamRejected(answer.json))
      throw new Error(T.autoDlRejected(responseSnippet(answer.json)));
  }
  if (!answer.res.ok) {
    throw new Error(
      mapError(
        errorTextOf(answer.json),
        T.officialSubmitFailed(answer.res.status, responseSnippet(answer.json)),
      ),
    );
  }

  if (cfg.mode !== "async") {
    const urls = extractResultUrls(answer.json, cfg);
    if (urls.length === 0) throw new Error(T.noResult(responseSnippet(answer.json)));
    request.onInfo?.({ phase: "done" });
    return urls;
  }

  const idPath = cfg.async?.taskIdPath || "data.id";
  let taskId = readPath(answer.json, idPath);
  for (const alt of ["data.task_id", "data.id"]) {
    if (taskId === undefined || taskId === "") taskId = readPath(answer.json, alt);
  }
  if (taskId === undefined || taskId === "") {
    throw new Error(T.noTaskId(idPath, responseSnippet(answer.json)));
  }
  request.onInfo?.({ phase: "running" });
  const pollPath = cfg.async?.pollPath;
  if (typeof pollPath !== "string" || !pollPath) throw new Error(T.noPollPath);
  // accepted: the provider runs it whatever the page does, so it is followed after a restart
  request.onWorkflowSubmitted?.({
    promptId: String(taskId),
    baseUrl: "",
    name: setup.providerName,
    provider: OFFICIAL_TASK_PROVIDER,
    model: request.model,
  });
  return pollOfficial(setup, String(taskId), signal, request.onInfo);
}

/**
 * Follows an accepted task of the model's API to its result again (after a restart): the same
 * poll as the live run, read from the model's catalogue entry as it is now.
 */
export function pollOfficialTask(
  modelId: string,
  taskId: string,
  signal?: AbortSignal | null,
): Promise<string[]> {
  const setup = officialSetup(modelId);
  if (setup.cfg.mode !== "async" || !setup.cfg.async?.pollPath)
    return Promise.reject(new Error(T.noPollPath));
  return pollOfficial(setup, taskId, signal ?? undefined);
}

function pollOfficial(
  setup: OfficialSetup,
  taskId: string,
  signal: AbortSignal | undefined,
  onInfo?: OfficialRequest["onInfo"],
): Promise<string[]> {
  const { cfg, providerId, headers, mapError } = setup;
  const pollPath = String(cfg.async?.pollPath ?? "");
  const path = pollPath.replace(/\{(id|workflow_id)\}/g, () => taskPathId(taskId));
  const success = lowerList(cfg.async?.successValues, DEFAULT_SUCCESS_VALUES);
  const fail = lowerList(cfg.async?.failValues, DEFAULT_FAIL_VALUES);
  const statusPath = cfg.async?.statusPath || "data.status";

  return pollUntil<string[]>({
    intervalMs: intervalOf(cfg),
    signal,
    sleep: ADAPTER_TIMING.sleep,
    onMissLimit: () => new Error(T.lost(POLL_FAILURE_LIMIT)),
    step: async () => {
      const got = await pollRequest(
        () => providerFetch(path, { provider: providerId, method: "GET", headers, signal }),
        signal,
      );
      if (got === "miss") return "miss";
      const json = got.json;
      if (!got.res.ok) {
        throw new Error(
          mapError(errorTextOf(json), T.officialPollFailed(got.res.status, responseSnippet(json))),
        );
      }
      const rawStatus = readPath(json, statusPath);
      const status = rawStatus === undefined ? "" : String(rawStatus).toLowerCase();
      if (status && fail.includes(status)) {
        const text = errorTextOf(json) || T.statusText(status);
        throw new Error(mapError(text, ""));
      }
      if (status && success.includes(status)) {
        const urls = extractResultUrls(json, cfg);
        if (urls.length === 0) throw new Error(T.taskNoResult(status, responseSnippet(json)));
        onInfo?.({ phase: "done" });
        return { done: urls };
      }
      return "pending";
    },
  });
}
