// RunningHub's HTTP calls. The key travels in the body, never in a header; requests go through
// the maker's proxy when the catalogue marks RunningHub as proxied, else straight to RunningHub.
import { getRegistry } from "../catalogue/configLoader";
import { connectFailedText, mapProviderError } from "../catalogue/providerErrors";
import { destinationUrl } from "../catalogue/providerFetch";
import { abortError, isAbortError } from "../comfy/poll";
import { loopbackOrigin } from "../../frame/backendBase";
import { maskSecrets } from "../../frame/secretValues";
import { RH_TEXTS as T } from "./texts";
import { extensionOfType } from "../../canvas/storage/typeExtension";

export const RUNNINGHUB_ORIGIN = "https://www.runninghub.cn";
const RUNNINGHUB_API_BASE = `${RUNNINGHUB_ORIGIN}/task/openapi`;
export const RUNNINGHUB_FINANCE = `${RUNNINGHUB_ORIGIN}/user/finance`;

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- provider answers are untyped JSON, read field by field
type Rec = Record<string, any>;
type Signal = AbortSignal | null | undefined;

/** A RunningHub failure; `keyRefused` when RunningHub turned the key down. */
export class RunningHubError extends Error {
  keyRefused: boolean;
  constructor(message: string, keyRefused = false) {
    super(message);
    this.keyRefused = keyRefused;
  }
}

function provider(): Rec | undefined {
  const list = getRegistry().providers;
  return Array.isArray(list) ? list.find((p) => p?.id === "runninghub") : undefined;
}

const isProxied = (): boolean => provider()?.proxy === true;

/** The address of one operation. */
function runningHubUrl(path: string): string {
  if (isProxied()) return destinationUrl(path, { provider: "runninghub" });
  const configured = provider()?.baseUrl;
  // the catalogue may point at another RunningHub address: https, or this machine
  const usable =
    typeof configured === "string" &&
    (/^https:\/\//.test(configured) || loopbackOrigin(configured) !== null);
  const base = usable ? configured.replace(/\/+$/, "") : RUNNINGHUB_API_BASE;
  return `${base}${path}`;
}

const codeText = (json: Rec): string => {
  for (const k of ["msg", "message", "errorMsg"]) {
    if (typeof json?.[k] === "string" && json[k]) return json[k];
  }
  return `code=${String(json?.code)}`;
};

const isKeyRefusalText = (text: string): boolean => /APIKEY|API.?KEY|TOKEN/i.test(text);

const snippet = (v: unknown): string => {
  try {
    return maskSecrets(JSON.stringify(v) ?? "").slice(0, 300);
  } catch {
    return "";
  }
};

async function rhRequest(path: string, body: Rec, signal: Signal): Promise<unknown> {
  let res: Response;
  let text: string;
  try {
    res = await fetch(runningHubUrl(path), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      signal: signal ?? undefined,
    });
    text = await res.text();
  } catch (error) {
    if (signal?.aborted || isAbortError(error)) throw abortError();
    throw new RunningHubError(connectFailedText(`${T.title} `, error, T.connectHint));
  }
  let json: Rec = {};
  try {
    json = (JSON.parse(text) as Rec) ?? {};
  } catch {
    json = {};
  }
  if (!res.ok) {
    const msg = typeof json.msg === "string" && json.msg ? json.msg : json.message;
    throw new RunningHubError(
      mapProviderError(msg, { provider: "runninghub", fallback: T.requestFailed(res.status) }),
      res.status === 401 || res.status === 403,
    );
  }
  if (json.code !== 0) {
    const m = codeText(json);
    if (isKeyRefusalText(m)) throw new RunningHubError(maskSecrets(T.keyRefused(m)), true);
    throw new RunningHubError(mapProviderError(m, { provider: "runninghub" }));
  }
  return json.data;
}

export interface TaskStatus {
  status: "success" | "error" | "pending" | "running";
  outputUrl: string;
  errorMsg: string;
  raw: unknown;
}

export interface AccountStatus {
  balance: number;
  currency: string;
  raw: unknown;
}

function outputUrlOf(outputs: unknown): string {
  const list = Array.isArray(outputs)
    ? outputs
    : outputs === undefined || outputs === null
      ? []
      : [outputs];
  for (const e of list) {
    const url =
      typeof e === "string"
        ? e
        : e && typeof e === "object"
          ? (e.fileUrl ?? e.url ?? e.file_url)
          : "";
    if (typeof url === "string" && url) return url;
  }
  return "";
}

export const RunningHubClient = {
  async createTask(
    args: { apiKey: string; workflowId: string; nodeInfoList: unknown[]; accessPassword?: string },
    signal?: Signal,
  ): Promise<string> {
    if (!args.apiKey) throw new RunningHubError(T.noKey);
    if (!args.workflowId) throw new RunningHubError(T.noWorkflowId);
    if (!args.nodeInfoList?.length) throw new RunningHubError(T.noEntries);
    const body: Rec = {
      apiKey: args.apiKey,
      workflowId: args.workflowId,
      nodeInfoList: args.nodeInfoList,
    };
    if (args.accessPassword) body.accessPassword = args.accessPassword;
    const data = (await rhRequest("/create", body, signal)) as Rec | null;
    const id = data?.taskId;
    if ((typeof id !== "string" || !id) && typeof id !== "number")
      throw new RunningHubError(T.noTaskId(snippet(data)));
    return String(id);
  },

  async getTaskStatus(apiKey: string, taskId: string, signal?: Signal): Promise<TaskStatus> {
    const data = await rhRequest("/status", { apiKey, taskId }, signal);
    const text = String(
      typeof data === "string" ? data : ((data as Rec | null)?.status ?? ""),
    ).toUpperCase();
    const status =
      text === "SUCCESS"
        ? "success"
        : text === "FAILED"
          ? "error"
          : text === "QUEUED"
            ? "pending"
            : "running";
    const rec = data && typeof data === "object" ? (data as Rec) : null;
    const errorMsg = rec ? String(rec.errorMsg ?? rec.message ?? "") : "";
    let outputUrl = "";
    if (status === "success")
      outputUrl = outputUrlOf(await rhRequest("/outputs", { apiKey, taskId }, signal));
    return { status, outputUrl, errorMsg, raw: data };
  },

  async cancelTask(apiKey: string, taskId: string, signal?: Signal): Promise<void> {
    if (!apiKey || !taskId) return;
    await rhRequest("/cancel", { apiKey, taskId }, signal);
  },

  async uploadFile(
    apiKey: string,
    blob: Blob | null | undefined,
    fileName?: string,
    signal?: Signal,
  ): Promise<string> {
    if (!apiKey) throw new RunningHubError(T.noKey);
    if (!blob) throw new RunningHubError(T.noContent);
    const ext = extensionOfType(blob.type, "png");
    const form = new FormData();
    form.append("apiKey", apiKey);
    form.append("file", blob, fileName || `ref-${Date.now()}.${ext}`);
    let res: Response;
    let json: Rec = {};
    try {
      res = await fetch(runningHubUrl("/upload"), {
        method: "POST",
        body: form,
        signal: signal ?? undefined,
      });
      try {
        json = ((await res.json()) as Rec) ?? {};
      } catch {
        json = {};
      }
    } catch (error) {
      if (signal?.aborted || isAbortError(error)) throw abortError();
      throw new RunningHubError(connectFailedText(T.uploadName, error));
    }
    const msg = typeof json.msg === "string" && json.msg ? json.msg : json.message;
    if (!res.ok) {
      throw new RunningHubError(
        mapProviderError(msg, { provider: "runninghub", fallback: T.uploadFailed(res.status) }),
        res.status === 401 || res.status === 403,
      );
    }
    if (json.code !== 0) {
      throw new RunningHubError(
        mapProviderError(msg, { provider: "runninghub", fallback: T.uploadCode(json.code) }),
      );
    }
    const name = json.data?.fileName;
    if (typeof name !== "string" || !name) throw new RunningHubError(T.uploadNoName(snippet(json)));
    return name;
  },

  async getAccountStatus(apiKey: string, signal?: Signal): Promise<AccountStatus> {
    if (!apiKey) throw new RunningHubError(T.noKey);
    const data = ((await rhRequest("/accountStatus", { apikey: apiKey }, signal)) ?? {}) as Rec;
    const raw = ["remainCoins", "remain", "balance", "money", "assets"]
      .map((k) => data?.[k])
      .find((v) => v !== undefined && v !== null);
    const balance = Number(raw);
    if (raw === undefined || raw === "" || !Number.isFinite(balance))
      throw new RunningHubError(T.noBalance);
    return { balance, currency: String(data.currency ?? data.unit ?? "¥"), raw: data };
  },
};
