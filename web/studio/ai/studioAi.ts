// The studio's AI text calls. The maker's server holds the prompts: it either runs the model with
// the user's own key (which travels in the request body, never into a log), or hands back the
// assembled prompt for a cloud text model. One feature call runs at a time; its reply waits in
// the studio store until the page of its feature takes it.
import { activeStudioRecord, studioRecordOf } from "../model/openStudio";
import { beginPaidCall } from "../../frame/paidCalls";
import { providerFetch } from "../../ai/catalogue/providerFetch";
import { providerKey } from "../../ai/catalogue/providerKeys";
import { mapProviderError } from "../../ai/catalogue/providerErrors";
import { refCapability } from "../../ai/catalogue/paramSchema";
import { withTimeLimit } from "../../ai/adapters/shared";
import { generateText } from "../../ai/adapters/textGenerate";
import { VIEW_ONLY_TEXTS } from "../../canvas/model/actionTexts";
import { useAppStore } from "../../canvas/model/appStore";
import { viewingOnly } from "../../canvas/model/canvasChange";
import { maskSecrets } from "../../frame/secretValues";
import { parseAiJson } from "../model/parseAiJson";
import { isKeptReplyFeature, keepReply } from "../model/keptReplies";
import { useStudioStore, type DebugLogEntry } from "../studioStore";
import { pickTextModel, type TextModelEntry } from "../textModels";
import { AI_TEXTS, FEATURE_DONE_LABELS, LOST_STEP_LABELS, QUIET_FEATURES } from "./studioTexts";
import { messageOf } from "../../frame/messageOf";

/** A console warning of the studio, with stored keys masked. */
export function studioWarn(...parts: unknown[]) {
  console.warn(...parts.map((p) => (typeof p === "string" ? maskSecrets(p) : p)));
}

const maskedMessage = (error: unknown, fallback: string) => maskSecrets(messageOf(error, fallback));

const isAbort = (error: unknown, signal?: AbortSignal) =>
  !!signal?.aborted || (error as { name?: unknown } | null)?.name === "AbortError";

export interface StudioAiRequest {
  feature: string;
  skillIds?: unknown[];
  context?: Record<string, unknown>;
  model: TextModelEntry;
  pluginIds?: unknown[];
  signal?: AbortSignal;
}

export interface LogMeta {
  stageLabel?: string;
  step?: number | null;
  attempt?: number;
  rescue?: boolean;
  rescueNos?: string[];
}

function failure(message: string): Error {
  return new Error(maskSecrets(message));
}

export async function callStudioAi(request: StudioAiRequest): Promise<string> {
  const { feature, model, signal } = request;
  const skillIds = request.skillIds ?? [];
  const context = request.context ?? {};
  const pluginIds = request.pluginIds ?? [];
  if (model.cloud) {
    const { res, json } = await providerFetch("/api/v1/studio/ai/prompt", {
      body: { feature, skillIds, context, pluginIds },
      signal,
    });
    if (json?.code !== 0)
      throw failure(mapProviderError(json?.msg, { fallback: AI_TEXTS.promptFailed(res.status) }));
    const head = [json.data?.system, json.data?.user]
      .filter((x): x is string => typeof x === "string" && x !== "")
      .join("\n\n");
    const reply = await generateText({
      model: model.modelId,
      prompt: `${head}\n\n${AI_TEXTS.replyRule}`,
      signal,
    });
    if (typeof reply !== "string" || reply.trim() === "") throw failure(AI_TEXTS.emptyReply);
    return reply;
  }
  const apiKey = providerKey(model.providerId);
  if (!apiKey) throw failure(AI_TEXTS.noKey);
  const { res, json } = await providerFetch("/api/v1/studio/ai/call", {
    body: {
      feature,
      skillIds,
      context,
      pluginIds,
      ai: { provider: model.providerId, model: model.modelId, apiKey },
    },
    signal,
  });
  if (res.status === 429) throw failure(AI_TEXTS.tooFrequent);
  const text = json?.data?.text;
  if (json?.code === 0 && typeof text === "string" && text.trim() !== "") return text;
  // A success without text carries a success message, which must not read as the reason.
  if (json?.code === 0) throw failure(AI_TEXTS.emptyReply);
  // a 2xx whose body is no whole answer was cut on its way
  if (res.ok && (json === null || typeof json !== "object" || json.code === undefined))
    throw failure(AI_TEXTS.cutReply(res.status));
  // The provider's own words are English and say nothing of what to do: the catalogue's
  // mapping turns them into the reason and its fix.
  throw failure(
    mapProviderError(json?.msg, {
      provider: model.providerId,
      model: model.modelId,
      fallback: AI_TEXTS.callFailed(res.status),
    }),
  );
}

function contextText(context: Record<string, unknown>) {
  const compact = (() => {
    try {
      return JSON.stringify(context) ?? "";
    } catch {
      return "";
    }
  })();
  let pretty = compact;
  try {
    pretty = JSON.stringify(context, null, 2) ?? compact;
  } catch {
    // the compact form stands
  }
  return { ctxChars: compact.length, reqText: pretty };
}

export async function callStudioAiLogged(
  request: StudioAiRequest & { logMeta?: LogMeta },
): Promise<string> {
  const meta = request.logMeta ?? {};
  const started = Date.now();
  const head: DebugLogEntry = {
    ts: started,
    projectId: useAppStore.getState().activeProjectId,
    feature: request.feature,
    stageLabel: meta.stageLabel ?? "",
    step: meta.step ?? null,
    attempt: meta.attempt ?? 1,
    rescue: meta.rescue === true,
    rescueNos: [...(meta.rescueNos ?? [])],
    provider: request.model.providerName,
    modelId: request.model.modelId,
    skillIds: [...(request.skillIds ?? [])],
    pluginIds: [...(request.pluginIds ?? [])],
    ...contextText(request.context ?? {}),
  };
  const push = (entry: DebugLogEntry) => useStudioStore.getState().pushDebugLog(entry);
  try {
    const reply = await callStudioAi(request);
    push({
      ...head,
      ok: true,
      error: "",
      respChars: reply.length,
      respText: reply,
      ms: Date.now() - started,
    });
    return reply;
  } catch (error) {
    const message = isAbort(error, request.signal)
      ? AI_TEXTS.logCancelled
      : maskedMessage(error, AI_TEXTS.logFailed);
    push({
      ...head,
      ok: false,
      error: message,
      respChars: 0,
      respText: "",
      ms: Date.now() - started,
    });
    throw error;
  }
}

/** How long a studio call may go unanswered before it is given up (tests shorten it). */
export const STUDIO_AI_LIMITS = { callMs: 10 * 60_000 };

export function invokeStudioAi(
  request: StudioAiRequest & {
    logMeta?: LogMeta;
    episodeId?: string | null;
    /**
     * Keeps the answer where the user will find it, before the call counts as ended: a close
     * that waited for the call then saves what the answer became.
     */
    land?: (text: string) => void;
  },
): Promise<string> {
  // The answer lives only in this page: closing the program meanwhile would throw it away.
  const end = beginPaidCall({
    projectId: useAppStore.getState().activeProjectId,
    kind: "studio",
    feature: request.feature,
    label:
      LOST_STEP_LABELS[request.feature.replace(/_s\d+$/, "")] ||
      request.logMeta?.stageLabel ||
      FEATURE_DONE_LABELS[request.feature] ||
      "",
    episodeId: request.episodeId ?? null,
  });
  const limit = STUDIO_AI_LIMITS.callMs;
  const timedOut = AI_TEXTS.timedOut(Math.max(1, Math.round(limit / 60_000)));
  const call = withTimeLimit(request.signal, limit, timedOut, (signal) =>
    useStudioStore.getState().debugLogEnabled
      ? callStudioAiLogged({ ...request, signal })
      : callStudioAi({ ...request, signal }),
  );
  return call
    .then((text) => {
      request.land?.(text);
      return text;
    })
    .finally(end);
}

let current: AbortController | null = null;

/**
 * The answer waits in the record of the project that asked, so that neither another page or
 * project shown when it lands, nor a close or a restart, ends it: a written script is a preview
 * in its episode's record until the user takes or drops it; an outline, an episode plan and an
 * extraction wait until their page takes them; a run that takes its answer itself does so here.
 */
function keepReplyInRecord(projectId: string | null, run: FeatureRun, text: string): unknown {
  if (!projectId) return undefined;
  const s = useAppStore.getState();
  if (!s.projects.some((p) => p.id === projectId && p.studio)) return undefined;
  if (run.take) return run.take(projectId, text);
  if (isKeptReplyFeature(run.feature)) return keepReply(projectId, run.feature, text);
  const episodeId = run.episodeId;
  if (run.feature !== "script" || !episodeId) return undefined;
  s.updateStudioOf(projectId, (studio) => ({
    episodes: studio.episodes.map((e) => (e.id === episodeId ? { ...e, scriptReply: text } : e)),
  }));
  return undefined;
}

export interface FeatureRun {
  feature: string;
  skillIds?: unknown[];
  context?: Record<string, unknown>;
  model: TextModelEntry;
  steps?: string[];
  step?: number;
  stageLabel?: string;
  abortCtl?: AbortController;
  attempt?: number;
  staged?: boolean;
  /** The episode the reply is for; its page alone shows and applies it. */
  episodeId?: string | null;
  /**
   * Takes the answer into the record of the project that asked, as it lands, whatever page or
   * project is shown; what it gives back goes to the page with the answer (`AiResult.taken`).
   */
  take?: (projectId: string, text: string) => unknown;
}

/** Runs one studio feature; the reply, or null when it did not run, was cancelled or failed. */
export async function runStudioFeature(run: FeatureRun): Promise<string | null> {
  const studio = useStudioStore.getState();
  if (studio.aiCall?.status === "running") return null;
  const app = useAppStore.getState();
  const projectId = app.activeProjectId;
  // A version opened to look at spends nothing: no call is sent for it.
  if (viewingOnly(app)) {
    app.showToast(VIEW_ONLY_TEXTS.reason);
    return null;
  }
  const record = studioRecordOf(projectId);
  const context: Record<string, unknown> = { ...(run.context ?? {}) };
  const rules = record?.studioSettings?.customRules;
  if (typeof rules === "string" && rules.trim()) context["用户自定义规则"] = rules.trim();
  if (record?.projectConfig?.creative_type)
    context["创作类型"] = record.projectConfig.creative_type;
  if (record?.projectConfig?.gen_mode) context["生成方式"] = record.projectConfig.gen_mode;
  const controller = run.abortCtl ?? new AbortController();
  current = controller;
  const cloud = run.model.cloud === true;
  const call = {
    feature: run.feature,
    stepIndex: run.step ?? 0,
    steps: run.steps ?? [],
    status: "running" as const,
    startedAt: Date.now(),
    cloud,
    staged: run.staged === true,
  };
  useStudioStore.getState().startAiCall(call);
  // A project switch clears the running call, and the next project may start its own: a late
  // end of this one touches only its own.
  const endCall = () => useStudioStore.getState().endAiCall(call);
  let landed = false;
  const land = (text: string) => {
    const taken = keepReplyInRecord(projectId, run, text);
    endCall();
    if (useAppStore.getState().activeProjectId !== projectId) return;
    landed = true;
    useStudioStore.getState().setAiResult({
      feature: run.feature,
      text,
      projectId,
      episodeId: run.episodeId ?? null,
      ...(run.take ? { taken } : {}),
    });
    if (!QUIET_FEATURES.includes(run.feature) && !useAppStore.getState().studioView) {
      const label = Object.prototype.hasOwnProperty.call(FEATURE_DONE_LABELS, run.feature)
        ? FEATURE_DONE_LABELS[run.feature]
        : "AI 内容";
      useAppStore.getState().showToast(AI_TEXTS.done(label));
    }
  };
  try {
    const text = await invokeStudioAi({
      feature: run.feature,
      skillIds: run.skillIds ?? [],
      context,
      model: run.model,
      signal: controller.signal,
      logMeta: { step: run.step ?? 0, stageLabel: run.stageLabel ?? "", attempt: run.attempt ?? 1 },
      episodeId: run.episodeId ?? null,
      land,
    });
    return landed ? text : null;
  } catch (error) {
    endCall();
    // A call of a project left meanwhile ends without a word in the one open now.
    if (useAppStore.getState().activeProjectId !== projectId) return null;
    const toast = useAppStore.getState().showToast;
    if (isAbort(error, controller.signal))
      toast(cloud ? AI_TEXTS.cloudCancelled : AI_TEXTS.cancelled);
    else
      toast(
        AI_TEXTS.stageFailed(run.stageLabel ?? "", maskedMessage(error, AI_TEXTS.callFailedPlain)),
      );
    return null;
  } finally {
    if (current === controller) current = null;
  }
}

export function cancelStudioFeature() {
  current?.abort();
}

// ---- design expansion and step prompts ----

const expandCache = new Map<string, string>();
const EXPAND_CACHE_CAP = 200;

export async function expandAssetDescription(input: {
  assetType: string;
  name: string;
  description?: string;
  visual?: string;
}): Promise<string> {
  const description = (input.description ?? "").trim();
  const visual = input.visual ?? "";
  const key = `${input.assetType}|${input.name}|${description}|${visual}`;
  const hit = expandCache.get(key);
  if (hit !== undefined) return hit;
  let result = description;
  if (viewingOnly(useAppStore.getState())) return result;
  try {
    const prefs = activeStudioRecord()?.featureModelPrefs ?? {};
    const model = pickTextModel(prefs.assets || prefs.characters || "");
    if (model) {
      const reply = await invokeStudioAi({
        feature: "design_expand",
        skillIds: [],
        pluginIds: [],
        model,
        context: {
          资产类型: input.assetType,
          资产名称: input.name || "（未命名）",
          现有描述: description || "（空，请依据名称与类型合理设计补全）",
          画面风格: visual || "（未指定）",
        },
      });
      const prompt = parseAiJson(reply)?.prompt;
      if (typeof prompt === "string" && prompt.trim()) result = prompt.trim();
    }
  } catch {
    // the description stays as it was
  }
  if (expandCache.size > EXPAND_CACHE_CAP) expandCache.clear();
  expandCache.set(key, result);
  return result;
}

export async function assembleStepPrompt(
  stepKey: string,
  vars: Record<string, unknown>,
  skillIds: unknown[],
  options: { viewSkillIds?: unknown[] } = {},
): Promise<string> {
  try {
    const filled: Record<string, unknown> = { ...vars };
    const config = activeStudioRecord()?.projectConfig;
    if (config) {
      if (filled.aspectRatio === undefined && config.aspectRatio)
        filled.aspectRatio = config.aspectRatio;
      if (filled.creativeType === undefined && config.creative_type)
        filled.creativeType = config.creative_type;
      if (filled.genMode === undefined && config.gen_mode) filled.genMode = config.gen_mode;
    }
    const viewSkillIds = (Array.isArray(options.viewSkillIds) ? options.viewSkillIds : [])
      .map(Number)
      .filter((n) => n > 0)
      .slice(0, 10);
    const { json } = await providerFetch("/api/v1/studio/step/prompt", {
      body: {
        stepKey,
        vars: filled,
        skillIds,
        styleSkillIds: [],
        viewSkillIds,
        pluginIds: [],
      },
    });
    if (json?.code !== 0) throw failure(json?.msg || AI_TEXTS.stepPromptFailed);
    const prompt = json.data?.prompt;
    return typeof prompt === "string" ? prompt : "";
  } catch (error) {
    studioWarn(AI_TEXTS.warnStepPrompt, stepKey, maskedMessage(error, AI_TEXTS.stepPromptFailed));
    return "";
  }
}

/** Whether the model takes a reference of that kind; any model takes none. */
export function referenceAllowed(modelId: string, kind?: string): boolean {
  if (!kind) return true;
  return refCapability(modelId, kind as Parameters<typeof refCapability>[1]).on;
}
