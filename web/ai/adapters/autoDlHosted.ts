// AutoDL's hosted ComfyUI workflows: one submit and one result poll, shared by the video and
// speech adapters (a resumed task has its own poll).
import { mapProviderError } from "../catalogue/providerErrors";
import { providerFetch, type ProviderAnswer } from "../catalogue/providerFetch";
import { readProviderRecord } from "../catalogue/providerKeys";
import { POLL_FAILURE_LIMIT, pollRequest, pollUntil } from "../comfy/poll";
import { ADAPTER_TIMING, first300, pathId, taskPathId } from "./shared";
import { AUTODL_TEXTS as T } from "./texts";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- provider answers are untyped JSON, read field by field
type Rec = Record<string, any>;
export const AUTODL_POLL_MS = 3000;
export type HostedKind = "video" | "audio";

export function autoDlToken(): string {
  const token = readProviderRecord("autodl")?.apiKey;
  if (typeof token !== "string" || !token) throw new Error(T.noToken);
  return token;
}

export async function submitHosted(
  model: string,
  body: Rec,
  token: string,
  signal?: AbortSignal | null,
): Promise<ProviderAnswer> {
  return providerFetch(`/comfyui/comfyui_workflow/${pathId(model)}`, {
    provider: "autodl",
    body,
    headers: { Authorization: token },
    signal: signal ?? undefined,
  });
}

export const submitRejected = ({ res, json }: ProviderAnswer): boolean =>
  !res.ok || json?.code !== "Success";

export const failureTextOf = ({ res, json }: ProviderAnswer): string => {
  const msg = json?.msg;
  if (typeof msg === "string" && msg) return msg;
  const message = json?.data?.message;
  if (typeof message === "string" && message) return message;
  return T.submitFailed(res.status);
};

export function hostedTaskId(answer: ProviderAnswer): string {
  const id = answer.json?.data?.task_id;
  if ((typeof id !== "string" || !id) && typeof id !== "number") {
    throw new Error(T.noTaskId(first300(answer.json)));
  }
  const text = String(id);
  taskPathId(text);
  return text;
}

const resultUrls = (results: unknown): string[] =>
  (Array.isArray(results) ? results : [])
    .map((e) => (typeof e === "string" ? e : e && typeof e === "object" ? (e as Rec).url : null))
    .filter((u): u is string => typeof u === "string" && u !== "");

export interface HostedPollOptions {
  taskId: string;
  model: string;
  kind: HostedKind;
  token: string;
  signal?: AbortSignal | null;
  onQueue?: (position: number | null) => void;
}

/**
 * Follows a hosted task to its result. Video finishes on "SUCCESS" and fails on "FAILED"/"FAIL";
 * speech compares in upper case, finishes on "SUCCESS" or "COMPLETED" and fails on any status
 * holding "FAIL" or "ERROR".
 */
export async function followHostedTask(options: HostedPollOptions): Promise<string[]> {
  const { kind, signal } = options;
  const path = `/comfyui/comfyui_workflow/result/${taskPathId(options.taskId)}`;
  let previous: string | undefined;
  return pollUntil<string[]>({
    intervalMs: AUTODL_POLL_MS,
    signal,
    sleep: ADAPTER_TIMING.sleep,
    onMissLimit: () => new Error(T.lost(POLL_FAILURE_LIMIT)),
    step: async () => {
      const got = await pollRequest(
        () =>
          providerFetch(path, {
            provider: "autodl",
            method: "GET",
            headers: { Authorization: options.token },
            signal: signal ?? undefined,
          }),
        signal,
      );
      if (got === "miss") return "miss";
      const json = got.json as Rec;
      const fail = (text: unknown, fallback: string) =>
        new Error(mapProviderError(text, { provider: "autodl", model: options.model, fallback }));
      if (!got.res.ok) throw fail(json?.msg, T.pollFailed(got.res.status));
      const raw = json?.data?.status;
      const status = kind === "audio" ? String(raw ?? "").toUpperCase() : String(raw ?? "");
      const done =
        kind === "audio" ? status === "SUCCESS" || status === "COMPLETED" : status === "SUCCESS";
      if (done) {
        const urls = resultUrls(json?.data?.results);
        if (urls.length === 0) throw new Error(kind === "audio" ? T.noAudio : T.noVideo);
        return { done: urls };
      }
      const failed =
        kind === "audio" ? /FAIL|ERROR/.test(status) : status === "FAILED" || status === "FAIL";
      if (failed) throw fail(json?.data?.message ?? json?.data?.error, T.workflowFailed);
      // a finished task ends the wait itself; only the statuses on the way are reported
      if (status !== previous) {
        previous = status;
        const queued =
          kind === "audio"
            ? status === "QUEUED" || status === "PENDING"
            : status === "QUEUED" || status === "queued";
        options.onQueue?.(queued ? -1 : null);
      }
      return "pending";
    },
  });
}
