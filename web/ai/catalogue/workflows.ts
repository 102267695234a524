// ComfyUI workflows that the maker's server holds for cloud-workflow models and canvas tools,
// with a local copy so that a run can go on while the server is out of reach.
import { apiUrl } from "../../frame/backendBase";
import { readJSON, writeJSON } from "../../frame/storage";
import { CATALOGUE_TEXTS } from "./texts";
import type { ModelDef } from "./types";
import { messageOf } from "../../frame/messageOf";

export const WORKFLOW_CACHE_PREFIX = "kelbo:workflow:";
const WORKFLOW_TIMEOUT_MS = 15000;

type ApiWorkflow = Record<string, unknown>;

interface CacheEntry {
  hash: string;
  api: ApiWorkflow;
  data?: ToolWorkflowResult;
}

export interface ToolWorkflowResult {
  api: ApiWorkflow;
  hash: string;
  workflowType: string;
  workflowId: string;
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);

function readEntry(key: string): CacheEntry | null {
  const v = readJSON<unknown>(WORKFLOW_CACHE_PREFIX + key, null);
  return isPlainObject(v) && isPlainObject(v.api) ? (v as unknown as CacheEntry) : null;
}

class Unreachable extends Error {}

async function getWorkflow(path: string): Promise<Record<string, unknown>> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), WORKFLOW_TIMEOUT_MS);
  let res: Response;
  let text: string;
  try {
    res = await fetch(apiUrl(path), { signal: controller.signal });
    text = await res.text();
  } catch (error) {
    const message = controller.signal.aborted
      ? `timeout after ${WORKFLOW_TIMEOUT_MS} ms`
      : messageOf(error, String(error));
    throw new Unreachable(message);
  } finally {
    clearTimeout(timer);
  }
  let body: unknown = null;
  try {
    body = JSON.parse(text);
  } catch {
    body = null;
  }
  if (!res.ok) {
    const msg = isPlainObject(body) ? body.msg : undefined;
    throw new Error(`HTTP ${res.status}${typeof msg === "string" && msg ? `（${msg}）` : ""}`);
  }
  const data = isPlainObject(body) ? body.data : undefined;
  return isPlainObject(data) ? data : {};
}

const isApiFormat = (api: unknown): api is ApiWorkflow => isPlainObject(api) && !("nodes" in api);

/** The API-format workflow of a cloud-workflow model; the cache answers when its hash is current. */
export async function fetchBackendWorkflow(model: ModelDef | string): Promise<ApiWorkflow> {
  const id = typeof model === "string" ? model : model?.id;
  if (!id) throw new Error(CATALOGUE_TEXTS.noWorkflowModel);
  const known = typeof model === "string" ? null : model;
  const expected = String(known?.workflowHash ?? "");
  const cached = readEntry(id);
  if (cached && expected && cached.hash === expected) return cached.api;
  let data: Record<string, unknown>;
  try {
    data = await getWorkflow(`/config/workflow/${encodeURIComponent(id)}`);
  } catch (error) {
    if (!(error instanceof Unreachable)) throw error;
    if (cached) {
      console.info(CATALOGUE_TEXTS.workflowFromCache(error.message));
      return cached.api;
    }
    throw new Error(CATALOGUE_TEXTS.unreachable(error.message));
  }
  if (!isApiFormat(data.api)) throw new Error(CATALOGUE_TEXTS.notApiFormat);
  const hash = typeof data.hash === "string" && data.hash ? data.hash : expected;
  writeJSON(WORKFLOW_CACHE_PREFIX + id, { hash, api: data.api });
  return data.api;
}

/** The workflow behind a canvas tool for one provider; always asks the server first. */
export async function fetchToolWorkflow(
  toolWorkflowId: string,
  providerId: string,
): Promise<ToolWorkflowResult> {
  const key = `tw:${toolWorkflowId}:${providerId}`;
  let data: Record<string, unknown>;
  try {
    data = await getWorkflow(
      `/config/tool-workflow/${encodeURIComponent(toolWorkflowId)}/${encodeURIComponent(providerId)}`,
    );
  } catch (error) {
    if (!(error instanceof Unreachable)) throw error;
    const cached = readEntry(key);
    if (cached) {
      const base: Partial<ToolWorkflowResult> = isPlainObject(cached.data) ? cached.data : {};
      return {
        workflowType: "json",
        workflowId: "",
        ...base,
        hash: typeof base.hash === "string" ? base.hash : String(cached.hash ?? ""),
        api: cached.api,
      };
    }
    throw new Error(CATALOGUE_TEXTS.unreachable(error.message));
  }
  if (!isApiFormat(data.api)) throw new Error(CATALOGUE_TEXTS.toolNotApiFormat);
  const result: ToolWorkflowResult = {
    api: data.api,
    hash: typeof data.hash === "string" ? data.hash : "",
    workflowType:
      typeof data.workflowType === "string" && data.workflowType ? data.workflowType : "json",
    workflowId: typeof data.workflowId === "string" ? data.workflowId : "",
  };
  writeJSON(WORKFLOW_CACHE_PREFIX + key, { hash: result.hash, api: result.api, data: result });
  return result;
}
