// Xiangongyun's management API through the maker's proxy: instances in one record shape,
// power, balance, GPU stock, deployment with the image fallback, the wait for running, the grab
// loop and destruction.
import { providerFetch } from "../catalogue/providerFetch";
import { isRecord } from "./apiShapes";
import { COMFY_SOURCE, logOnce } from "./client";
import { builtXgyAddress, cloudHostAddress } from "./cloudHosts";
import { XGY_TEXTS as T } from "./cloudTexts";
import { abortError, abortableSleep, isAbortError } from "./poll";
import { messageOf } from "../../frame/messageOf";

type Rec = Record<string, unknown>;

export const XGY_PROVIDER = "xinggongyun";

// Configuration: the ComfyUI image published on Xiangongyun.
const XGY_IMAGE_ID = "6d4b1c2e-8f0a-4b7e-9c35-2a1d0e7f5b93";

const XGY_CONSTANTS = {
  dataCenterId: 1,
  imageTypes: ["private", "community"] as const,
  gpuCount: 1,
  grabIntervalMs: 500,
  grabRetryMs: 150,
  rateLimitedMs: 1000,
  grabTimeoutMs: 1800000,
  waitIntervalMs: 2000,
  waitTimeoutMs: 600000,
};

/** Time as the loops see it; tests give their own. */
export interface LoopClock {
  now: () => number;
  sleep: (ms: number, signal?: AbortSignal | null) => Promise<void>;
}
const realClock: LoopClock = { now: () => Date.now(), sleep: abortableSleep };

export type InstanceStatus = "running" | "off" | "unknown";

export interface XgyInstance {
  id: string;
  name: string;
  status: InstanceStatus;
  statusRaw: string;
  progress: number;
  /** The ComfyUI address; "" when none may be used. */
  baseUrl: string;
}

export interface XgyGpu {
  model: string;
  name: string;
  available: number;
  gpuMemory: number;
  pricePerHour: number;
}

interface CloudError extends Error {
  imageRefused?: boolean;
  /** The request may have done its work although no answer says so. */
  outcomeUnknown?: boolean;
  __kelboLogged?: boolean;
}

const text = (v: unknown): string =>
  typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "";
const firstText = (r: Rec, keys: string[]): string => {
  for (const k of keys) {
    const t = text(r[k]);
    if (t) return t;
  }
  return "";
};
const num = (v: unknown): number => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};

function xgyStatus(raw: string): InstanceStatus {
  const s = raw.toLowerCase();
  if (/run|active|boot|start/.test(s)) return "running";
  if (/stop|shut|off|exit/.test(s)) return "off";
  return "unknown";
}

export function normalizeXgyInstance(record: unknown): XgyInstance | null {
  if (!isRecord(record)) return null;
  const id = firstText(record, ["id", "instance_id", "instanceId", "uuid"]);
  if (!id) return null;
  const statusRaw = firstText(record, ["status", "state"]);
  const given = firstText(record, ["url", "domain", "access_url", "address"]);
  const fromAnswer = /^https?:\/\//.test(given) ? cloudHostAddress(given, "xinggongyun") : null;
  return {
    id,
    name: firstText(record, ["name", "remark", "alias"]) || id,
    status: xgyStatus(statusRaw),
    statusRaw,
    progress:
      typeof record.progress === "number" && Number.isFinite(record.progress) ? record.progress : 0,
    baseUrl: fromAnswer ?? builtXgyAddress(id) ?? "",
  };
}

export function normalizeXgyGpu(record: unknown): XgyGpu | null {
  if (!isRecord(record)) return null;
  const model = firstText(record, ["gpu_model", "model"]);
  if (!model) return null;
  const centre = Array.isArray(record.data_centers)
    ? record.data_centers.find(
        (c) => isRecord(c) && num(c.data_center_id) === XGY_CONSTANTS.dataCenterId,
      )
    : undefined;
  return {
    model,
    name: text(record.name) || model,
    available: isRecord(centre) ? num(centre.available) : num(record.available),
    gpuMemory: num(record.gpu_memory),
    pricePerHour: num(record.price_per_hour),
  };
}

const payloadOf = (json: unknown): unknown =>
  isRecord(json) && json.data !== undefined ? json.data : json;
const refused = (json: unknown): boolean => isRecord(json) && json.success === false;
const msgOf = (json: unknown): string => (isRecord(json) ? text(json.msg) : "");

function listOf(payload: unknown, keys: string[]): unknown[] {
  if (Array.isArray(payload)) return payload;
  if (isRecord(payload))
    for (const k of keys) if (Array.isArray(payload[k])) return payload[k] as unknown[];
  return [];
}

function failure(message: string, step: string, extra: Partial<CloudError> = {}): CloudError {
  const error: CloudError = Object.assign(new Error(message), extra);
  return logOnce(COMFY_SOURCE, error, { step, provider: XGY_PROVIDER });
}

async function call(path: string, method: string, body: unknown, signal?: AbortSignal | null) {
  return providerFetch(path, {
    provider: XGY_PROVIDER,
    method,
    body,
    signal: signal ?? undefined,
  });
}

const denied = (status: number) => status === 401 || status === 403;

export async function listXgyInstances(signal?: AbortSignal | null): Promise<XgyInstance[]> {
  const { res, json } = await call("/open/instances", "GET", undefined, signal);
  if (denied(res.status)) throw failure(T.tokenList, "list-instances");
  if (!res.ok) throw failure(T.listFailed(res.status), "list-instances");
  if (refused(json)) throw failure(msgOf(json) || T.listFallback, "list-instances");
  return listOf(payloadOf(json), ["list", "items", "instances"])
    .map(normalizeXgyInstance)
    .filter((i): i is XgyInstance => i !== null);
}

export async function setXgyPower(id: string, on: boolean): Promise<void> {
  const path = on ? "/open/instance/boot" : "/open/instance/shutdown_release_gpu";
  const { res, json } = await call(path, "POST", { id }, null);
  if (denied(res.status)) throw failure(T.token, "power");
  if (!res.ok) throw failure(T.powerStatus(on, res.status), "power");
  if (refused(json)) throw failure(msgOf(json) || T.powerFallback(on), "power");
}

export async function getXgyBalance(): Promise<number | null> {
  try {
    const { res, json } = await call("/open/balance", "GET", undefined, null);
    if (!res.ok || refused(json)) return null;
    const p = payloadOf(json);
    const raw = isRecord(p) ? (p.balance ?? p.assets ?? p.money ?? p.amount) : p;
    const n =
      typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() ? Number(raw) : NaN;
    return Number.isFinite(n) ? n : null;
  } catch {
    return null;
  }
}

export async function listXgyGpus(signal?: AbortSignal | null): Promise<XgyGpu[]> {
  const { res, json } = await call("/open/gpus", "GET", undefined, signal);
  if (denied(res.status)) throw failure(T.tokenList, "list-gpus");
  if (!res.ok || refused(json)) throw failure(T.gpusFailed(msgOf(json), res.status), "list-gpus");
  return listOf(payloadOf(json), ["list", "gpus"])
    .map(normalizeXgyGpu)
    .filter((g): g is XgyGpu => g !== null);
}

export interface DeployOptions {
  gpuModel: string;
  gpuCount?: number;
  name: string;
  signal?: AbortSignal | null;
}

async function deployOnce(
  o: DeployOptions,
  imageType: (typeof XGY_CONSTANTS.imageTypes)[number],
): Promise<string> {
  let answer;
  try {
    answer = await call(
      "/open/instance/deploy",
      "POST",
      {
        gpu_model: o.gpuModel,
        gpu_count: o.gpuCount ?? XGY_CONSTANTS.gpuCount,
        data_center_id: XGY_CONSTANTS.dataCenterId,
        image: XGY_IMAGE_ID,
        image_type: imageType,
        name: o.name,
      },
      o.signal,
    );
  } catch (error) {
    if (o.signal?.aborted || isAbortError(error)) throw abortError();
    throw failure(T.deployNoAnswer, "deploy", { outcomeUnknown: true });
  }
  const { res, json } = answer;
  if (denied(res.status)) throw failure(T.token, "deploy");
  if (!res.ok)
    throw failure(T.deployStatus(res.status), "deploy", { outcomeUnknown: res.status >= 500 });
  if (refused(json)) {
    const message = msgOf(json) || T.deployFallback;
    throw failure(message, "deploy", { imageRefused: message.includes("镜像") });
  }
  const p = payloadOf(json);
  const id = typeof p === "string" ? p : isRecord(p) ? text(p.id) || text(p.instance_id) : "";
  if (!id) throw failure(T.deployNoId, "deploy");
  return id;
}

/** Deploys with the private image, and with the community image when that one is refused. */
export async function deployXgyInstance(o: DeployOptions): Promise<string> {
  try {
    return await deployOnce(o, "private");
  } catch (error) {
    if (!(error as CloudError)?.imageRefused || o.signal?.aborted) throw error;
  }
  return deployOnce(o, "community");
}

/**
 * Deployments of one creation. A deploy whose answer was lost may already have made a billed
 * machine; from then on every further deploy is preceded by a listing, and a machine that was
 * not there when the creation began and carries its name is taken as the result.
 */
export interface Creation {
  deploy: (gpuModel: string) => Promise<string>;
}

export async function beginCreation(name: string, signal?: AbortSignal | null): Promise<Creation> {
  const before = new Set((await listXgyInstances(signal)).map((i) => i.id));
  let unknown = false;
  const findMade = async (): Promise<string | null> => {
    const made = (await listXgyInstances(signal)).find((i) => !before.has(i.id) && i.name === name);
    return made ? made.id : null;
  };
  return {
    deploy: async (gpuModel) => {
      if (unknown) {
        const made = await findMade();
        if (made) return made;
      }
      try {
        return await deployXgyInstance({ gpuModel, name, signal });
      } catch (error) {
        if (!(error as CloudError)?.outcomeUnknown) throw error;
        unknown = true;
        const made = await findMade().catch(() => null);
        if (made) return made;
        throw error;
      }
    },
  };
}

async function getXgyInstance(id: string, signal?: AbortSignal | null): Promise<XgyInstance> {
  const { res, json } = await call(
    `/open/instance/${encodeURIComponent(id)}`,
    "GET",
    undefined,
    signal,
  );
  if (denied(res.status)) throw failure(T.token, "get-instance");
  if (!res.ok || refused(json))
    throw failure(T.detailFailed(msgOf(json), res.status), "get-instance");
  const instance = normalizeXgyInstance(payloadOf(json));
  if (!instance) throw failure(T.detailFailed("", res.status), "get-instance");
  return instance;
}

export interface WaitOptions {
  signal?: AbortSignal | null;
  intervalMs?: number;
  timeoutMs?: number;
  onStatus?: (instance: XgyInstance) => void;
  clock?: LoopClock;
}

export async function waitInstanceRunning(id: string, o: WaitOptions = {}): Promise<XgyInstance> {
  const clock = o.clock ?? realClock;
  const interval = o.intervalMs ?? XGY_CONSTANTS.waitIntervalMs;
  const limit = o.timeoutMs ?? XGY_CONSTANTS.waitTimeoutMs;
  const started = clock.now();
  for (;;) {
    const instance = await getXgyInstance(id, o.signal);
    const state = instance.statusRaw.toLowerCase();
    if (state === "running") return instance;
    if (/destroyed|destroying/.test(state)) throw failure(T.destroyed, "wait-running");
    if (/shutdown|freeze/.test(state)) throw failure(T.endState(state), "wait-running");
    if (clock.now() - started >= limit) throw new Error(T.startTimeout(Math.round(limit / 60000)));
    o.onStatus?.(instance);
    await clock.sleep(interval, o.signal);
  }
}

interface GrabStatus {
  waitedMs: number;
  gpus: XgyGpu[];
  intervalMs: number;
}

export interface GrabOptions {
  models: string[];
  name: string;
  signal?: AbortSignal | null;
  onStatus?: (status: GrabStatus) => void;
  intervalMs?: number;
  timeoutMs?: number;
  clock?: LoopClock;
}

const LIST_FATAL = /令牌|权限|未登录/;
const DEPLOY_FATAL = /余额|欠费|充值|令牌|权限|未登录|镜像|参数|validate/i;
const RATE_LIMITED = /频繁|限流|too many|429/i;

export async function grabInstance(o: GrabOptions): Promise<{ id: string; gpu: XgyGpu }> {
  if (o.models.length === 0) throw new Error(T.noModels);
  const clock = o.clock ?? realClock;
  const limit = o.timeoutMs ?? XGY_CONSTANTS.grabTimeoutMs;
  const started = clock.now();
  let interval = o.intervalMs ?? XGY_CONSTANTS.grabIntervalMs;
  let remembered: unknown = null;
  let creation: Creation | null = null;
  for (;;) {
    let gpus: XgyGpu[] = [];
    try {
      gpus = await listXgyGpus(o.signal);
    } catch (error) {
      if (
        o.signal?.aborted ||
        isAbortError(error) ||
        LIST_FATAL.test(messageOf(error, String(error ?? "")))
      )
        throw error;
      remembered = error;
    }
    const candidates = o.models
      .map((m) => gpus.find((g) => g.model === m && g.available > 0))
      .filter((g): g is XgyGpu => !!g);
    let tried = false;
    let rateLimited = false;
    for (const gpu of candidates) {
      try {
        creation ??= await beginCreation(o.name, o.signal);
        return { id: await creation.deploy(gpu.model), gpu };
      } catch (error) {
        if (o.signal?.aborted || isAbortError(error)) throw abortError();
        const message = messageOf(error, String(error ?? ""));
        if (DEPLOY_FATAL.test(message)) throw error;
        if (RATE_LIMITED.test(message)) {
          rateLimited = true;
          interval = Math.max(interval, XGY_CONSTANTS.rateLimitedMs);
        }
        tried = true;
        remembered = error;
      }
    }
    const waited = clock.now() - started;
    if (waited >= limit)
      throw new Error(
        T.grabLimit(
          Math.round(limit / 60000),
          remembered ? messageOf(remembered, String(remembered ?? "")) : "",
        ),
      );
    o.onStatus?.({ waitedMs: waited, gpus, intervalMs: interval });
    await clock.sleep(
      rateLimited ? interval : tried ? XGY_CONSTANTS.grabRetryMs : interval,
      o.signal,
    );
  }
}

export async function destroyXgyInstance(id: string, signal?: AbortSignal | null): Promise<void> {
  const { res, json } = await call("/open/instance/destroy", "POST", { id }, signal);
  if (denied(res.status)) throw failure(T.token, "destroy");
  if (!res.ok) throw failure(T.destroyStatus(res.status), "destroy");
  if (refused(json)) throw failure(msgOf(json) || T.destroyFallback, "destroy");
}
