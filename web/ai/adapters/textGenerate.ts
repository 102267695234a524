// Text for a text node (and the production studio): workflows that answer text, or one
// chat-completion request to Volcano Ark, DeepSeek or the APIMart gateway.
import { findModel, modelProvider } from "../catalogue/modelRegistry";
import { modelDefaults } from "../catalogue/paramSchema";
import { mapProviderError } from "../catalogue/providerErrors";
import { providerFetch } from "../catalogue/providerFetch";
import { readProviderRecord } from "../catalogue/providerKeys";
import { withReferenceTexts, withTimeLimit, type GenerationRequest } from "./shared";
import { HOSTED_TEXTS, TEXT_TEXTS as T } from "./texts";
import { runCloudWorkflow, runLocalWorkflow } from "./workflowAdapters";

/** How long a chat call may go unanswered before it is given up (tests shorten it). */
export const TEXT_LIMITS = { chatMs: 10 * 60_000 };

const TEXT_PROVIDER_LABELS: Record<string, string> = {
  volc: "火山引擎",
  deepseek: "DeepSeek",
  apimart: "APIMart",
};

async function chatCompletion(request: {
  provider: string;
  model: string;
  prompt: string;
  signal?: AbortSignal | null;
}): Promise<string> {
  const { provider, model } = request;
  if (!readProviderRecord(provider)?.apiKey) {
    throw new Error(T.noKey(TEXT_PROVIDER_LABELS[provider] ?? provider));
  }
  const { res, json, cut } = await withTimeLimit(
    request.signal,
    TEXT_LIMITS.chatMs,
    T.timedOut(Math.max(1, Math.round(TEXT_LIMITS.chatMs / 60_000))),
    (signal) =>
      providerFetch("/chat/completions", {
        provider,
        body: { model, messages: [{ role: "user", content: request.prompt }] },
        signal,
      }),
  );
  if (!res.ok) {
    throw new Error(
      mapProviderError(json?.error?.message, {
        provider,
        model,
        fallback: HOSTED_TEXTS.submitFailed(res.status),
      }),
    );
  }
  const content = json?.choices?.[0]?.message?.content;
  if (typeof content !== "string" || !content.trim())
    throw new Error(cut ? T.cutBody : T.noContent);
  return content;
}

export function chatProviderOf(modelId: string): string | null {
  if (/deepseek/i.test(modelId)) return "deepseek";
  if (/doubao|volc|seed-1/i.test(modelId)) return "volc";
  if (/gpt|claude|gemini/i.test(modelId)) return "apimart";
  return null;
}

export async function generateText(
  request: Pick<
    GenerationRequest,
    | "model"
    | "prompt"
    | "refTexts"
    | "params"
    | "signal"
    | "onInfo"
    | "onProgress"
    | "onQueue"
    | "onTask"
    | "onWorkflowSubmitted"
    | "onWorkflowDropped"
    | "onLateResult"
  >,
): Promise<string> {
  if (!request.model) throw new Error(HOSTED_TEXTS.noModel);
  if (typeof request.prompt !== "string" || !request.prompt.trim()) {
    throw new Error(HOSTED_TEXTS.noPrompt);
  }
  const prompt = withReferenceTexts(request.prompt, request.refTexts);
  const params = { ...modelDefaults(request.model, "text", request.params ?? {}) };
  delete params.text;
  const workflow = {
    model: request.model,
    prompt,
    params,
    wantText: true,
    signal: request.signal,
    onInfo: request.onInfo,
    onProgress: request.onProgress,
    onQueue: request.onQueue,
    onWorkflowSubmitted: request.onWorkflowSubmitted,
    onWorkflowDropped: request.onWorkflowDropped,
    onLateResult: request.onLateResult,
  };
  if (request.model.startsWith("local:")) return String(await runLocalWorkflow(workflow));
  const model = findModel(request.model);
  if (model?.mediaType === "text" && (model.direct || model.workflow || model.workflowHash)) {
    return String(await runCloudWorkflow(workflow));
  }
  if (modelProvider(request.model) === "runninghub") throw new Error(T.runningHubText);
  const provider = chatProviderOf(request.model);
  if (!provider) throw new Error(T.unsupported(request.model));
  return chatCompletion({ provider, model: request.model, prompt, signal: request.signal });
}
