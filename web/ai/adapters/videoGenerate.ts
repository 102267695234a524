// Clips for a video node: the dispatcher and AutoDL's hosted video workflows.
import { isDirectModel, modelProvider, officialApiConfig } from "../catalogue/modelRegistry";
import { mapProviderError } from "../catalogue/providerErrors";
import {
  autoDlToken,
  failureTextOf,
  hostedTaskId,
  followHostedTask,
  submitHosted,
  submitRejected,
} from "./autoDlHosted";
import { OfficialApiAdapter } from "./officialApi";
import { runRunningHubModel } from "./runninghub";
import {
  blobToDataUrl,
  commonArgs,
  fetchReference,
  preamble,
  requireModel,
  type GenerationRequest,
  workflowCallbacks,
} from "./shared";
import { AUTODL_TEXTS as T, HOSTED_TEXTS } from "./texts";
import { runCloudWorkflow, runLocalWorkflow } from "./workflowAdapters";

type Refs = Array<string | null | undefined> | null | undefined;

export function hostedDuration(value: unknown): number {
  const n = Number(value);
  if (!Number.isFinite(n) || n === 0) return 6;
  return Math.max(1, n);
}

export function hostedResolution(value: unknown): string {
  const text = String(value === undefined || value === null || value === "" ? "720p竖" : value);
  return text.split(/[(（]/)[0].trim();
}

// The hosted workflow's fields carry the bytes, so a page-local "blob:" reference goes as data.
async function hostedReference(ref: string, signal?: AbortSignal | null): Promise<string> {
  if (!ref.startsWith("blob:")) return ref;
  return blobToDataUrl(await fetchReference(ref, signal, HOSTED_TEXTS.refReadFailed));
}

async function addRefs(
  body: Record<string, unknown>,
  kind: string,
  list: Refs,
  signal?: AbortSignal | null,
): Promise<void> {
  const refs = list ?? [];
  for (let i = 0; i < refs.length; i++) {
    const ref = refs[i];
    if (typeof ref === "string" && ref)
      body[`ref_${kind}_${i}`] = await hostedReference(ref, signal);
  }
}

const countOf = (list: Refs) => (list ?? []).filter((r) => typeof r === "string" && r).length;

/** The user's message for a refused hosted submission, in the order the rules are tried. */
function hostedVideoFailure(
  status: number,
  text: string,
  model: string,
  refs: { image: Refs; audio: Refs; video: Refs },
): string {
  if (status === 401 || status === 403) return T.badToken;
  if (/缺少.*参数|missing.*param/i.test(text)) {
    for (const [kind, needs] of [
      ["image", T.needImages],
      ["audio", T.needAudios],
      ["video", T.needVideos],
    ] as const) {
      const m = new RegExp(`ref_${kind}_(\\d+)`).exec(text);
      if (m) return needs(Number(m[1]) + 1, countOf(refs[kind]));
    }
  }
  if (/工作流不可用|workflow.*(unavailable|not found|disabled)/i.test(text)) return T.unavailable;
  return mapProviderError(text, { provider: "autodl", model, fallback: T.submitFailed(status) });
}

type HostedVideoRequest = Pick<
  GenerationRequest,
  | "model"
  | "prompt"
  | "params"
  | "refImages"
  | "refAudios"
  | "refVideos"
  | "signal"
  | "onProgress"
  | "onQueue"
  | "onSubmitParams"
  | "onWorkflowSubmitted"
>;

export async function runHostedWorkflowVideo(request: HostedVideoRequest): Promise<string[]> {
  const token = autoDlToken();
  const params = request.params ?? {};
  const body: Record<string, unknown> = {
    prompt: request.prompt,
    duration: hostedDuration(params.duration),
    resolution: hostedResolution(params.resolution),
  };
  await addRefs(body, "image", request.refImages, request.signal);
  await addRefs(body, "audio", request.refAudios, request.signal);
  await addRefs(body, "video", request.refVideos, request.signal);
  const answer = await submitHosted(request.model, body, token, request.signal);
  if (submitRejected(answer)) {
    throw new Error(
      hostedVideoFailure(answer.res.status, failureTextOf(answer), request.model, {
        image: request.refImages,
        audio: request.refAudios,
        video: request.refVideos,
      }),
    );
  }
  const taskId = hostedTaskId(answer);
  request.onSubmitParams?.(Object.entries(body));
  request.onWorkflowSubmitted?.({
    promptId: taskId,
    baseUrl: "",
    name: "AutoDL",
    provider: "autodl",
    model: request.model,
  });
  return followHostedTask({
    taskId,
    model: request.model,
    kind: "video",
    token,
    signal: request.signal,
    onQueue: request.onQueue,
  });
}

export async function generateVideo(request: GenerationRequest): Promise<string[]> {
  const r = preamble(request, "video");
  const common = commonArgs(r);
  const all = {
    refImage: r.refImage,
    refImages: r.refImages,
    refVideos: r.refVideos,
    refAudios: r.refAudios,
  };
  const callbacks = workflowCallbacks(r);
  if (r.model.startsWith("local:")) {
    return (await runLocalWorkflow({ ...common, ...all, ...callbacks })) as string[];
  }
  requireModel(r.model);
  if (officialApiConfig(r.model)) {
    return OfficialApiAdapter({
      ...common,
      ...all,
      onSubmitParams: r.onSubmitParams,
      onInfo: r.onInfo,
      onWorkflowSubmitted: r.onWorkflowSubmitted,
    });
  }
  if (modelProvider(r.model) === "runninghub") {
    return (await runRunningHubModel({
      ...common,
      refImage: r.refImage,
      refImages: r.refImages,
      refVideos: r.refVideos,
      onInfo: r.onInfo,
      onProgress: r.onProgress,
      onQueue: r.onQueue,
      onTask: r.onTask,
      onSubmitParams: r.onSubmitParams,
    })) as string[];
  }
  if (isDirectModel(r.model)) {
    return (await runCloudWorkflow({ ...common, ...all, ...callbacks })) as string[];
  }
  if (/minimax|lightx2v|h3/i.test(r.model)) {
    return runHostedWorkflowVideo({
      ...common,
      refImages: r.refImages,
      refAudios: r.refAudios,
      refVideos: r.refVideos,
      onProgress: r.onProgress,
      onQueue: r.onQueue,
      onSubmitParams: r.onSubmitParams,
      onWorkflowSubmitted: r.onWorkflowSubmitted,
    });
  }
  throw new Error(T.videoUnsupported(r.model));
}
