// The three ways into the pool runner: a canvas tool's workflow, a workflow the user imported,
// and the workflow the maker's server keeps for a cloud-workflow model.
import { getLocalWorkflow } from "../catalogue/localWorkflows";
import { findModel, toolWorkflowsFor } from "../catalogue/modelRegistry";
import { fetchBackendWorkflow, fetchToolWorkflow } from "../catalogue/workflows";
import { ADAPTER_TEXTS as T } from "../comfy/texts";
import { LOCAL_MODEL_PREFIX, runWorkflowOnPool, type PoolRunOptions } from "../comfy/poolRunner";
import type { ApiWorkflow } from "../comfy/workflow";
import { messageOf } from "../../frame/messageOf";
import { FRAME_TEXTS } from "../../frame/frameTexts";

type Callbacks = Pick<
  PoolRunOptions,
  | "signal"
  | "onInfo"
  | "onProgress"
  | "onQueue"
  | "onSubmitParams"
  | "onWorkflowSubmitted"
  | "onWorkflowDropped"
  | "onLateResult"
>;

export interface ToolWorkflowRequest extends Callbacks {
  tool?: string;
  toolWorkflowId: string | number;
  providerId: string;
  image?: string | null;
  slots?: Record<string, unknown>;
}

export interface WorkflowRequest extends Callbacks {
  model: string;
  prompt?: string;
  params?: Record<string, unknown>;
  refImage?: string | null;
  refImages?: Array<string | null | undefined> | null;
  refVideos?: Array<string | null | undefined> | null;
  refAudios?: Array<string | null | undefined> | null;
  wantText?: boolean;
}

const callbacksOf = (r: Callbacks): Callbacks => ({
  signal: r.signal,
  onInfo: r.onInfo,
  onProgress: r.onProgress,
  onQueue: r.onQueue,
  onSubmitParams: r.onSubmitParams,
  onWorkflowSubmitted: r.onWorkflowSubmitted,
  onWorkflowDropped: r.onWorkflowDropped,
  onLateResult: r.onLateResult,
});

export interface ToolRunnerMapping {
  from: string;
  node: string;
  field: string;
}

/** A tool binding's slots as a list-form parameter mapping; the output slot is no input. */
export function toolMapping(nodeMapping: unknown): ToolRunnerMapping[] {
  if (!Array.isArray(nodeMapping)) return [];
  return nodeMapping
    .filter(
      (e): e is { slot: unknown; node: unknown; field: unknown } =>
        !!e &&
        typeof e === "object" &&
        !!e.slot &&
        e.node !== undefined &&
        e.node !== null &&
        e.node !== "" &&
        !!e.field,
    )
    .filter((e) => String(e.slot) !== "output")
    .map((e) => ({
      from: String(e.slot) === "image" ? "ref_image" : String(e.slot),
      node: String(e.node),
      field: String(e.field),
    }));
}

export async function runToolWorkflow(request: ToolWorkflowRequest): Promise<string[]> {
  const tool = request.tool || "multiAngle";
  const entry = toolWorkflowsFor(tool).find((w) => String(w.id) === String(request.toolWorkflowId));
  if (!entry) throw new Error(T.noToolWorkflow);
  const binding = entry.providers.find((p) => String(p.providerId) === String(request.providerId));
  if (!binding) throw new Error(T.noToolBinding);
  const hasPromptSlot = (binding.nodeMapping ?? []).some((e) => e?.slot === "prompt");
  const mapping = toolMapping(binding.nodeMapping);
  const doc = await fetchToolWorkflow(String(entry.id), String(binding.providerId));
  if (doc.workflowType === "id") throw new Error(T.runningHubTool);
  const params: Record<string, unknown> = { ...(request.slots ?? {}) };
  if (!hasPromptSlot) delete params.prompt;
  const prompt =
    hasPromptSlot && request.slots?.prompt !== undefined ? String(request.slots.prompt ?? "") : "";
  return (await runWorkflowOnPool({
    ...callbacksOf(request),
    name: entry.name || T.toolName,
    api: doc.api as ApiWorkflow,
    prompt,
    params,
    refImage: request.image ?? null,
    mapping,
  })) as string[];
}

export async function runLocalWorkflow(request: WorkflowRequest): Promise<string[] | string> {
  const id = request.model.startsWith(LOCAL_MODEL_PREFIX)
    ? request.model.slice(LOCAL_MODEL_PREFIX.length)
    : request.model;
  const local = getLocalWorkflow(id);
  if (!local) throw new Error(T.noLocalWorkflow);
  return runWorkflowOnPool({
    ...callbacksOf(request),
    name: local.name || T.localName,
    // the stored workflow stays as imported: the runner normalises its own copy
    api: structuredClone(local.api) as ApiWorkflow,
    prompt: request.prompt,
    params: request.params,
    refImage: request.refImage,
    refImages: request.refImages,
    refVideos: request.refVideos,
    refAudios: request.refAudios,
    wantText: request.wantText,
  });
}

export async function runCloudWorkflow(request: WorkflowRequest): Promise<string[] | string> {
  const model = findModel(request.model);
  if (!model) throw new Error(T.noCloudModel(request.model));
  const name = model.alias || model.workflow || model.id;
  let api: ApiWorkflow;
  try {
    api = (await fetchBackendWorkflow(model)) as ApiWorkflow;
  } catch (error) {
    throw new Error(T.cloudFetchFailed(name, messageOf(error, FRAME_TEXTS.unknownReason)));
  }
  return runWorkflowOnPool({
    ...callbacksOf(request),
    name,
    api: structuredClone(api),
    prompt: request.prompt,
    params: request.params,
    refImage: request.refImage,
    refImages: request.refImages,
    refVideos: request.refVideos,
    refAudios: request.refAudios,
    wantText: request.wantText,
    mapping: model.paramMapping,
  });
}
