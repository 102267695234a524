// Following provider tasks again after a restart. A resumed task has rules of its own, unlike
// the live polls: any error answer ends it at once with the provider's name and the status,
// failure texts are shown as the provider wrote them (no error mapping), connection-lost texts
// name the provider, and speech counts as finished only on "SUCCESS"/"success".
import { providerFetch, type ProviderAnswer } from "../catalogue/providerFetch";
import {
  abortError,
  isAbortError,
  POLL_FAILURE_LIMIT,
  pollUntil,
  type PollStep,
} from "../comfy/poll";
import { AUTODL_POLL_MS, autoDlToken, type HostedKind } from "./autoDlHosted";
import { GATEWAY_POLL_MS } from "./imageGenerate";
import { ADAPTER_TIMING, taskPathId } from "./shared";
import { RESUME_TEXTS as T } from "./texts";

type Signal = AbortSignal | null | undefined;
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- provider answers are untyped JSON, read field by field
type Rec = Record<string, any>;

const gatewayPath = (taskId: string) => `/tasks/${taskPathId(taskId)}`;
const hostedPath = (taskId: string) => `/comfyui/comfyui_workflow/result/${taskPathId(taskId)}`;

const gatewayGet = (path: string, signal: Signal) =>
  providerFetch(path, { provider: "apimart", method: "GET", signal: signal ?? undefined });

const hostedGet = (path: string, token: string, signal: Signal) =>
  providerFetch(path, {
    provider: "autodl",
    method: "GET",
    headers: { Authorization: token },
    signal: signal ?? undefined,
  });

/** One request of a poll: its answer, or "miss" when it threw; an abort passes on. */
async function ask(request: () => Promise<ProviderAnswer>, signal: Signal) {
  try {
    return await request();
  } catch (error) {
    if (signal?.aborted || isAbortError(error)) throw abortError();
    return "miss" as const;
  }
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const firstText = (...values: unknown[]) => values.map(text).find((v) => v !== "") ?? "";

/**
 * Lost on a 404, or on an answer without `data` (an error answer too); no answer is not lost, and
 * neither is a server error: a 5xx comes from a gateway or proxy in trouble, not from a provider
 * that forgot the task, and dropping the task then would throw away a paid result.
 */
export async function isGatewayTaskLost(taskId: string, signal?: Signal): Promise<boolean> {
  const path = gatewayPath(taskId);
  const got = await ask(() => gatewayGet(path, signal), signal);
  if (got === "miss") return false;
  if (got.res.status === 404) return true;
  if (got.res.status >= 500) return false;
  const data = (got.json as Rec | null)?.data;
  return data === undefined || data === null;
}

/** Lost exactly on a 404; no answer, any other status or a missing token mean "go on". */
export async function isHostedTaskLost(taskId: string, signal?: Signal): Promise<boolean> {
  const path = hostedPath(taskId);
  try {
    const token = autoDlToken();
    const got = await ask(() => hostedGet(path, token, signal), signal);
    return got !== "miss" && got.res.status === 404;
  } catch (error) {
    if (signal?.aborted || isAbortError(error)) throw abortError();
    return false;
  }
}

const flatUrls = (images: unknown): string[] =>
  (Array.isArray(images) ? images : [])
    .flatMap((e) => (e && typeof e === "object" ? [(e as Rec).url] : []))
    .flat()
    .filter((u): u is string => typeof u === "string" && u !== "");

export async function pollGatewayTask(taskId: string, signal?: Signal): Promise<string[]> {
  const path = gatewayPath(taskId);
  return pollUntil<string[]>({
    intervalMs: GATEWAY_POLL_MS,
    signal,
    sleep: ADAPTER_TIMING.sleep,
    onMissLimit: () => new Error(T.gatewayLost(POLL_FAILURE_LIMIT)),
    step: async (): Promise<PollStep<string[]>> => {
      const got = await ask(() => gatewayGet(path, signal), signal);
      if (got === "miss") return "miss";
      if (!got.res.ok) throw new Error(T.gatewayPollFailed(got.res.status));
      const data = (got.json as Rec | null)?.data;
      if (data?.status === "completed") {
        const urls = flatUrls(data?.result?.images);
        if (urls.length === 0) throw new Error(T.gatewayNoImages);
        return { done: urls };
      }
      if (data?.status === "failed") {
        throw new Error(firstText(data?.error?.message, data?.message) || T.gatewayFailed);
      }
      return "pending";
    },
  });
}

/** Audio results are records with `url`, video results are the texts themselves. */
function hostedUrls(results: unknown, kind: HostedKind): string[] {
  const list = Array.isArray(results) ? results : [];
  const urls =
    kind === "audio" ? list.map((e) => (e && typeof e === "object" ? (e as Rec).url : null)) : list;
  return urls.filter((u): u is string => typeof u === "string" && u !== "");
}

export async function pollHostedTask(
  taskId: string,
  signal?: Signal,
  kind: HostedKind = "video",
): Promise<string[]> {
  const path = hostedPath(taskId);
  const token = autoDlToken();
  return pollUntil<string[]>({
    intervalMs: AUTODL_POLL_MS,
    signal,
    sleep: ADAPTER_TIMING.sleep,
    onMissLimit: () => new Error(T.hostedLost(POLL_FAILURE_LIMIT)),
    step: async (): Promise<PollStep<string[]>> => {
      const got = await ask(() => hostedGet(path, token, signal), signal);
      if (got === "miss") return "miss";
      if (!got.res.ok) throw new Error(T.hostedPollFailed(got.res.status));
      const data = (got.json as Rec | null)?.data;
      const status = data?.status;
      if (status === "SUCCESS" || status === "success") {
        const urls = hostedUrls(data?.results, kind);
        if (urls.length === 0)
          throw new Error(kind === "audio" ? T.hostedNoAudio : T.hostedNoVideo);
        return { done: urls };
      }
      if (status === "FAILED" || status === "FAIL") {
        throw new Error(firstText(data?.message, data?.error) || T.hostedFailed);
      }
      return "pending";
    },
  });
}
