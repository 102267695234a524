// Speech for an audio node: the dispatcher and AutoDL's hosted IndexTTS2 voice-cloning workflow.
import { isDirectModel, modelProvider } from "../catalogue/modelRegistry";
import { mapProviderError } from "../catalogue/providerErrors";
import {
  autoDlToken,
  failureTextOf,
  hostedTaskId,
  followHostedTask,
  submitHosted,
  submitRejected,
} from "./autoDlHosted";
import { runRunningHubModel } from "./runninghub";
import { nonEmpty, preamble, type GenerationRequest } from "./shared";
import { AUTODL_TEXTS as T, HOSTED_TEXTS } from "./texts";
import { runCloudWorkflow, runLocalWorkflow } from "./workflowAdapters";

const EMOTIONS = [
  "emo_sad",
  "emo_calm",
  "emo_angry",
  "emo_happy",
  "emo_afraid",
  "emo_disgusted",
  "emo_surprised",
  "emo_melancholic",
];

function indexTtsBody(prompt: string, params: Record<string, unknown>): Record<string, unknown> {
  const body: Record<string, unknown> = { prompt_text: prompt };
  for (const e of EMOTIONS) body[e] = 0;
  body.emo_random = false;
  body.emo_control_method = "与音色参考音频相同";
  const voice = typeof params.refAudio === "string" ? params.refAudio.trim() : "";
  if (voice) body.prompt_simple = voice;
  return body;
}

type TtsRequest = Pick<
  GenerationRequest,
  | "model"
  | "prompt"
  | "params"
  | "signal"
  | "onProgress"
  | "onQueue"
  | "onSubmitParams"
  | "onWorkflowSubmitted"
>;

export async function runIndexTts(request: TtsRequest): Promise<string[]> {
  const token = autoDlToken();
  const body = indexTtsBody(request.prompt, request.params ?? {});
  const answer = await submitHosted(request.model, body, token, request.signal);
  if (submitRejected(answer)) {
    const status = answer.res.status;
    const text = failureTextOf(answer);
    if (status === 401 || status === 403) throw new Error(T.badToken);
    if (/prompt_simple|缺少必选参数/i.test(text)) throw new Error(T.needVoice);
    throw new Error(
      mapProviderError(text, {
        provider: "autodl",
        model: request.model,
        fallback: T.submitFailed(status),
      }),
    );
  }
  const taskId = hostedTaskId(answer);
  request.onSubmitParams?.(Object.entries(body));
  request.onWorkflowSubmitted?.({
    promptId: taskId,
    baseUrl: "",
    name: "AutoDL 音频",
    provider: "autodl",
    model: request.model,
  });
  return followHostedTask({
    taskId,
    model: request.model,
    kind: "audio",
    token,
    signal: request.signal,
    onQueue: request.onQueue,
  });
}

/** The clips an audio node carries: the list, else the single clip. */
function clipsOf(request: GenerationRequest, params: Record<string, unknown>): string[] {
  const list = nonEmpty(
    (Array.isArray(params.refAudios) ? params.refAudios : request.refAudios) as string[],
  );
  if (list.length > 0) return list;
  return nonEmpty([
    (typeof params.refAudio === "string" ? params.refAudio : request.refAudio) ?? null,
  ]);
}

export async function generateAudio(request: GenerationRequest): Promise<string[]> {
  const r = preamble(request, "audio", HOSTED_TEXTS.noLine);
  const workflow = {
    model: r.model,
    prompt: r.prompt,
    params: r.params,
    // the workflow runner uploads only the clips it is handed, so the voice goes with them
    refAudios: clipsOf(request, r.params),
    signal: r.signal,
    onInfo: r.onInfo,
    onProgress: r.onProgress,
    onQueue: r.onQueue,
    onSubmitParams: r.onSubmitParams,
    onWorkflowSubmitted: r.onWorkflowSubmitted,
    onWorkflowDropped: r.onWorkflowDropped,
    onLateResult: r.onLateResult,
  };
  if (r.model.startsWith("local:")) return (await runLocalWorkflow(workflow)) as string[];
  if (isDirectModel(r.model)) return (await runCloudWorkflow(workflow)) as string[];
  if (/indextts/i.test(r.model)) {
    return runIndexTts({
      model: r.model,
      prompt: r.prompt,
      params: r.params,
      signal: r.signal,
      onProgress: r.onProgress,
      onQueue: r.onQueue,
      onSubmitParams: r.onSubmitParams,
      onWorkflowSubmitted: r.onWorkflowSubmitted,
    });
  }
  if (modelProvider(r.model) === "runninghub") {
    const texts = nonEmpty(request.refTexts);
    return (await runRunningHubModel({
      model: r.model,
      prompt: request.prompt,
      params: texts.length > 0 ? { ...r.params, ref_text: texts } : r.params,
      signal: r.signal,
      onInfo: r.onInfo,
      onProgress: r.onProgress,
      onQueue: r.onQueue,
      onTask: r.onTask,
      onSubmitParams: r.onSubmitParams,
    })) as string[];
  }
  throw new Error(T.audioUnsupported(r.model));
}
