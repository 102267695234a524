// Pictures for an image node: the dispatcher and the two built-in adapters (Volcano Ark's
// Seedream and the APIMart gateway).
import { isDirectModel, modelProvider, officialApiConfig } from "../catalogue/modelRegistry";
import { mapProviderError } from "../catalogue/providerErrors";
import { providerFetch } from "../catalogue/providerFetch";
import { readProviderRecord } from "../catalogue/providerKeys";
import type { ModelDef, ParamDef } from "../catalogue/types";
import { abortError, POLL_FAILURE_LIMIT, pollRequest, pollUntil } from "../comfy/poll";
import { OfficialApiAdapter } from "./officialApi";
import { runRunningHubModel } from "./runninghub";
import {
  ADAPTER_TIMING,
  blobToDataUrl,
  commonArgs,
  fetchReference,
  first300,
  isBlankValue,
  modelParamDefs,
  taskPathId,
  preamble,
  refLimit,
  referenceList,
  requireModel,
  switchValue,
  type GenerationRequest,
  workflowCallbacks,
} from "./shared";
import { HOSTED_TEXTS as T } from "./texts";
import { runCloudWorkflow, runLocalWorkflow } from "./workflowAdapters";
import { extensionOfType } from "../../canvas/storage/typeExtension";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- provider answers are untyped JSON, read field by field
type Rec = Record<string, any>;

const SEEDREAM_SIZES: Record<string, Record<string, string>> = {
  "1:1": { "1K": "1024x1024", "2K": "2048x2048", "4K": "4096x4096" },
  "4:3": { "1K": "1152x864", "2K": "2304x1728", "4K": "4096x3072" },
  "3:4": { "1K": "864x1152", "2K": "1728x2304", "4K": "3072x4096" },
  "16:9": { "1K": "1280x720", "2K": "2560x1440", "4K": "4096x2304" },
  "9:16": { "1K": "720x1280", "2K": "1440x2560", "4K": "2304x4096" },
  "21:9": { "1K": "1680x720", "2K": "3024x1296", "4K": "4032x1728" },
};

const GATEWAY_SIZES: Record<string, string> = {
  "1:1": "1024x1024",
  "3:2": "1536x1024",
  "16:9": "1536x1024",
  "4:3": "1536x1024",
  "21:9": "1536x1024",
  "2:3": "1024x1536",
  "9:16": "1024x1536",
  "3:4": "1024x1536",
};

export const GATEWAY_POLL_MS = 2500;
const SKIPPED_KEYS = new Set(["ref_image", "ref_video", "ref_audio", "prompt", "negative_prompt"]);

function copyModelParams(body: Rec, model: ModelDef | string, params: Rec): Rec {
  const defs: ParamDef[] =
    typeof model === "string"
      ? modelParamDefs(model)
      : Array.isArray(model.params)
        ? (model.params as ParamDef[])
        : [];
  for (const d of defs) {
    if (!d || !d.key || d.enabled === false || SKIPPED_KEYS.has(d.key)) continue;
    let v = params[d.key];
    if (isBlankValue(v)) v = d.def;
    if (isBlankValue(v)) continue;
    body[d.key] = d.type === "switch" ? switchValue(v) : v;
  }
  return body;
}

export function seedreamSize(params: Rec): string {
  const ratio = String(params.size ?? params.ratio ?? "");
  const resolution = String(params.resolution || "2K");
  const row = SEEDREAM_SIZES[ratio];
  if (!row) console.warn(`[image] Seedream 不认识的比例「${ratio}」，按 2048x2048 发送`);
  return row?.[resolution] ?? "2048x2048";
}

export function pictureCount(params: Rec): number {
  const n = Math.floor(Number(params.n ?? params.count));
  if (!Number.isFinite(n) || n === 0) return 1;
  return Math.min(4, Math.max(1, n));
}

export function gatewaySize(modelId: string, params: Rec): string {
  const ratio = params.size ?? params.ratio;
  if (/^gpt-image-2\./i.test(modelId)) return String(ratio || "1:1");
  const size = GATEWAY_SIZES[String(ratio ?? "")];
  if (!size) console.warn(`[image] 网关不认识的比例「${String(ratio)}」，按 1024x1024 发送`);
  return size ?? "1024x1024";
}

async function toImageReference(ref: string, signal?: AbortSignal | null): Promise<string> {
  if (/^(data:|https?:)/i.test(ref)) return ref;
  if (!ref.startsWith("blob:")) throw new Error(T.refUnsupported(ref));
  const blob = await fetchReference(ref, signal, T.refReadFailed);
  try {
    return await blobToDataUrl(blob);
  } catch {
    throw new Error(T.refEncodeFailed);
  }
}

type ImageRequest = Pick<
  GenerationRequest,
  "model" | "prompt" | "params" | "refImage" | "refImages" | "signal" | "onSubmitParams"
> &
  Pick<GenerationRequest, "onWorkflowSubmitted">;

/** An abort controller that also fires with the run's signal, so one stop or failure ends all. */
function linkedController(signal?: AbortSignal | null): AbortController {
  const controller = new AbortController();
  if (signal?.aborted) controller.abort();
  else signal?.addEventListener("abort", () => controller.abort(), { once: true });
  return controller;
}

export async function runSeedreamImage(request: ImageRequest): Promise<string[]> {
  if (!readProviderRecord("volc")?.apiKey) throw new Error(T.noVolcKey);
  const params = request.params ?? {};
  const size = seedreamSize(params);
  const count = pictureCount(params);
  const seed = Number(params.seed);
  const seeded = Number.isFinite(seed) && seed >= 1;
  const refs = referenceList(request.refImage, request.refImages);
  const limit = refLimit(request.model, "image");
  const converted: string[] = [];
  if (refs.length > 0 && limit === 0) console.warn("[image] 该模型不接收参考图，已忽略");
  for (const ref of refs.slice(0, limit)) {
    converted.push(await toImageReference(ref, request.signal));
  }
  const base = copyModelParams({}, request.model, params);
  for (const k of ["n", "count", "resolution", "seed", "ratio"]) delete base[k];
  Object.assign(base, {
    model: request.model,
    prompt: request.prompt,
    size,
    response_format: "url",
    watermark: params.watermark === "开",
  });
  if (converted.length > 0) base.image = converted.length === 1 ? converted[0] : converted;

  // One controller for all the requests: when one fails the others stop instead of billing on.
  const controller = linkedController(request.signal);
  const one = async (i: number): Promise<string> => {
    const body: Rec = { ...base };
    if (seeded) body.seed = seed + i;
    const { res, json } = await providerFetch("/images/generations", {
      provider: "volc",
      body,
      signal: controller.signal,
    });
    if (!res.ok) {
      throw new Error(
        mapProviderError(json?.error?.message, {
          provider: "volc",
          model: request.model,
          fallback: T.submitFailed(res.status),
        }),
      );
    }
    if (i === 0) {
      const pairs = Object.entries(body) as Array<[string, unknown]>;
      request.onSubmitParams?.(
        count > 1 && seeded
          ? pairs.map(([k, v]) => [k, k === "seed" ? T.seedRange(seed, seed + count - 1) : v])
          : pairs,
      );
    }
    const url = json?.data?.[0]?.url;
    if (typeof url !== "string" || !url) throw new Error(T.noImageUrl);
    return url;
  };
  try {
    return await Promise.all(Array.from({ length: count }, (_, i) => one(i)));
  } catch (error) {
    controller.abort();
    if (request.signal?.aborted) throw abortError();
    throw error;
  }
}

async function uploadGatewayImage(blob: Blob, signal?: AbortSignal | null): Promise<string> {
  const ext = extensionOfType(blob.type, "png");
  const form = new FormData();
  form.append("file", blob, `ref-${Date.now()}.${ext}`);
  const { res, json } = await providerFetch("/uploads/images", {
    provider: "apimart",
    body: form,
    signal: signal ?? undefined,
  });
  if (!res.ok) {
    throw new Error(
      mapProviderError(json?.error?.message, {
        provider: "apimart",
        fallback: T.uploadFailed(res.status),
      }),
    );
  }
  const url = json?.url ?? json?.data?.url;
  if (typeof url !== "string" || !url) throw new Error(T.uploadNoUrl(first300(json)));
  return url;
}

const flatUrls = (images: unknown): string[] =>
  (Array.isArray(images) ? images : [])
    .flatMap((e) => (e && typeof e === "object" ? [(e as Rec).url] : []))
    .flat()
    .filter((u): u is string => typeof u === "string" && u !== "");

/** The gateway's task, followed until it finishes. */
function followGatewayTask(
  taskId: string,
  model: string,
  signal?: AbortSignal | null,
): Promise<string[]> {
  const path = `/tasks/${taskPathId(taskId)}`;
  return pollUntil<string[]>({
    intervalMs: GATEWAY_POLL_MS,
    signal,
    sleep: ADAPTER_TIMING.sleep,
    onMissLimit: () => new Error(T.lost(POLL_FAILURE_LIMIT, "APIMart")),
    step: async () => {
      const got = await pollRequest(
        () =>
          providerFetch(path, { provider: "apimart", method: "GET", signal: signal ?? undefined }),
        signal,
      );
      if (got === "miss") return "miss";
      const json = got.json as Rec;
      const fail = (text: unknown, fallback: string) =>
        new Error(mapProviderError(text, { provider: "apimart", model, fallback }));
      if (!got.res.ok) throw fail(json?.error?.message, T.pollFailed(got.res.status));
      const status = json?.data?.status;
      if (status === "completed") {
        const urls = flatUrls(json?.data?.result?.images);
        if (urls.length === 0) throw new Error(T.taskNoImages);
        return { done: urls };
      }
      if (status === "failed") throw fail(json?.data?.error?.message, T.taskFailed);
      return "pending";
    },
  });
}

export async function runGatewayImage(request: ImageRequest): Promise<string[]> {
  if (!readProviderRecord("apimart")?.apiKey) throw new Error(T.noApimartKey);
  const params = request.params ?? {};
  const size = gatewaySize(request.model, params);
  const count = pictureCount(params);
  const refs = referenceList(request.refImage, request.refImages);
  const limit = Math.min(refLimit(request.model, "image"), 16);
  if (refs.length > 0 && limit === 0) console.warn("[image] 该模型不接收参考图，已忽略");
  const urls: string[] = [];
  for (const ref of refs.slice(0, limit)) {
    try {
      if (/^https?:/i.test(ref)) urls.push(ref);
      else {
        const blob = await fetchReference(ref, request.signal, T.refReadFailed);
        urls.push(await uploadGatewayImage(blob, request.signal));
      }
    } catch (error) {
      if (request.signal?.aborted) throw abortError();
      if (urls.length === 0) throw error;
      console.warn("[image] 一张参考图未能上传，已跳过", error);
    }
  }
  const body = copyModelParams({}, request.model, params);
  delete body.count;
  delete body.ratio;
  Object.assign(body, { model: request.model, prompt: request.prompt, size, n: count });
  if (urls.length > 0) body.image_urls = urls;
  const { res, json } = await providerFetch("/images/generations", {
    provider: "apimart",
    body,
    signal: request.signal ?? undefined,
  });
  if (!res.ok) {
    throw new Error(
      mapProviderError(json?.error?.message, {
        provider: "apimart",
        model: request.model,
        fallback: T.submitFailed(res.status),
      }),
    );
  }
  request.onSubmitParams?.(Object.entries(body));
  const data: Rec[] = Array.isArray(json?.data) ? json.data : [];
  const immediate = data
    .map((e) =>
      typeof e?.url === "string" && e.url
        ? e.url
        : typeof e?.b64_json === "string" && e.b64_json
          ? `data:image/png;base64,${e.b64_json}`
          : null,
    )
    .filter((u): u is string => !!u);
  if (immediate.length > 0) return immediate;
  const taskId = data[0]?.task_id;
  if (typeof taskId !== "string" && typeof taskId !== "number") {
    throw new Error(T.noImageOrTask(first300(json)));
  }
  const id = String(taskId);
  taskPathId(id);
  request.onWorkflowSubmitted?.({
    promptId: id,
    baseUrl: "",
    name: "APIMart",
    provider: "apimart",
    model: request.model,
  });
  return followGatewayTask(id, request.model, request.signal);
}

export async function generateImage(request: GenerationRequest): Promise<string[]> {
  const r = preamble(request, "image");
  const refs = { refImage: r.refImage, refImages: r.refImages, refVideos: r.refVideos };
  const common = commonArgs(r);
  const callbacks = workflowCallbacks(r);
  if (r.model.startsWith("local:")) {
    return (await runLocalWorkflow({ ...common, ...refs, ...callbacks })) as string[];
  }
  requireModel(r.model);
  if (officialApiConfig(r.model)) {
    return OfficialApiAdapter({
      ...common,
      ...refs,
      onSubmitParams: r.onSubmitParams,
      onInfo: r.onInfo,
      onWorkflowSubmitted: r.onWorkflowSubmitted,
    });
  }
  if (modelProvider(r.model) === "runninghub") {
    return runRunningHubModel({
      ...common,
      ...refs,
      onInfo: r.onInfo,
      onProgress: r.onProgress,
      onQueue: r.onQueue,
      onTask: r.onTask,
      onSubmitParams: r.onSubmitParams,
    }) as Promise<string[]>;
  }
  if (isDirectModel(r.model)) {
    return (await runCloudWorkflow({ ...common, ...refs, ...callbacks })) as string[];
  }
  if (/seedream/i.test(r.model))
    return runSeedreamImage({ ...common, ...refs, onSubmitParams: r.onSubmitParams });
  if (/gpt/i.test(r.model)) {
    return runGatewayImage({
      ...common,
      ...refs,
      onSubmitParams: r.onSubmitParams,
      onWorkflowSubmitted: r.onWorkflowSubmitted,
    });
  }
  throw new Error(T.imageUnsupported(r.model));
}
