// A node's prompt, parameters and references turned into a RunningHub run, followed to its output.
import { findModel } from "../catalogue/modelRegistry";
import { readProviderRecord } from "../catalogue/providerKeys";
import { fetchBackendWorkflow } from "../catalogue/workflows";
import type { ParamDef } from "../catalogue/types";
import { buildNodeInfoList, mappingHas } from "../comfy/mapping";
import { abortError, POLL_FAILURE_LIMIT, pollUntil } from "../comfy/poll";
import { analyzeWorkflow, type ApiWorkflow } from "../comfy/workflow";
import { RunningHubClient, RunningHubError } from "../runninghub/client";
import { RH_TEXTS as T } from "../runninghub/texts";
import {
  ADAPTER_TIMING,
  isBlankValue,
  referenceList,
  nonEmpty,
  type GenerationRequest,
} from "./shared";

const RUNNINGHUB_POLL_MS = 2000;
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- provider answers are untyped JSON, read field by field
type Rec = Record<string, any>;
type NodeInfo = { nodeId: string; fieldName: string; fieldValue: string };

const isRecord = (v: unknown): v is Rec => !!v && typeof v === "object" && !Array.isArray(v);

async function uploadAll(
  key: string,
  refs: string[],
  readFailed: (status: number) => string,
  signal?: AbortSignal | null,
): Promise<string[]> {
  const names: string[] = [];
  for (const ref of refs) {
    try {
      const res = await fetch(ref, { signal: signal ?? undefined });
      if (!res.ok) throw new Error(readFailed(res.status));
      names.push(await RunningHubClient.uploadFile(key, await res.blob(), undefined, signal));
    } catch (error) {
      if (signal?.aborted) throw abortError();
      if (names.length === 0) throw error;
      console.warn("[runninghub] 一份参考素材上传失败，已跳过", error);
    }
  }
  return names;
}

/** Labels of the submitted entries: the field name, or node.field where names repeat. */
export function entryPairs(entries: NodeInfo[]): Array<[string, unknown]> {
  const counts = new Map<string, number>();
  for (const e of entries) counts.set(e.fieldName, (counts.get(e.fieldName) ?? 0) + 1);
  return entries.map((e) => [
    (counts.get(e.fieldName) ?? 0) > 1 ? `${e.nodeId}.${e.fieldName}` : e.fieldName,
    e.fieldValue,
  ]);
}

export async function runRunningHubModel(request: GenerationRequest): Promise<string[]> {
  const key = readProviderRecord("runninghub")?.apiKey ?? "";
  if (!key) throw new Error(T.noUserKey);
  const model = findModel(request.model);
  if (!model) throw new Error(T.modelGone(request.model));
  const signal = request.signal;
  const workflowId = String(model.workflowId || model.workflow || model.id);
  const defs: ParamDef[] = Array.isArray(model.params) ? (model.params as ParamDef[]) : [];
  const values: Rec = { ...(request.params ?? {}), prompt: request.prompt };
  for (const d of defs) if (d?.key && isBlankValue(values[d.key])) values[d.key] = d.def;
  const mapping = model.paramMapping;
  if (isRecord(mapping) && "seed" in mapping) {
    const s = Number(values.seed);
    values.seed =
      Number.isFinite(s) && s >= 1 ? Math.floor(s) : 1 + Math.floor(Math.random() * 999999);
  }
  const pictures = referenceList(request.refImage, request.refImages);
  const videos = nonEmpty(request.refVideos);
  if (isRecord(mapping) && Object.keys(mapping).length > 0) {
    if (pictures.length > 0 && !mappingHas(mapping, "ref_image"))
      throw new Error(T.noRefImageBinding);
    if (videos.length > 0 && !mappingHas(mapping, "ref_video"))
      throw new Error(T.noRefVideoBinding);
  }
  let effective: unknown = mapping;
  const dropEntry = (name: string) => {
    if (isRecord(effective)) {
      const copy = { ...effective };
      delete copy[name];
      effective = copy;
    } else if (Array.isArray(effective)) {
      effective = effective.filter((e) => !(isRecord(e) && (e.from === name || e.key === name)));
    }
  };
  if (pictures.length > 0 || videos.length > 0) request.onInfo?.({ phase: "uploading" });
  if (pictures.length > 0)
    values.ref_image = await uploadAll(key, pictures, T.imageReadFailed, signal);
  else dropEntry("ref_image");
  if (videos.length > 0) values.ref_video = await uploadAll(key, videos, T.videoReadFailed, signal);
  else dropEntry("ref_video");

  const entries: NodeInfo[] = buildNodeInfoList(effective, values);
  const prompt = request.prompt ?? "";
  if (
    !(isRecord(mapping) && "prompt" in mapping) &&
    prompt.trim() &&
    !entries.some((e) => e.fieldValue === prompt)
  ) {
    try {
      const api = (await fetchBackendWorkflow(model.id)) as ApiWorkflow;
      const analysis = analyzeWorkflow(api, mapping);
      if (analysis.promptNodeId && analysis.promptField) {
        entries.push({
          nodeId: String(analysis.promptNodeId),
          fieldName: analysis.promptField,
          fieldValue: prompt,
        });
      }
    } catch (error) {
      console.warn("[runninghub] 提示词节点自动绑定失败", error);
    }
  }
  if (entries.length === 0) throw new Error(T.noMapping);

  request.onInfo?.({ phase: "submitting" });
  const password = values.accessPassword;
  const taskId = await RunningHubClient.createTask(
    {
      apiKey: key,
      workflowId,
      nodeInfoList: entries,
      ...(typeof password === "string" && password ? { accessPassword: password } : {}),
    },
    signal,
  );
  request.onTask?.({ taskId, provider: "runninghub" });
  request.onSubmitParams?.(entryPairs(entries));

  let ended = false;
  // a stopped node stops billing: the task is cancelled at RunningHub unless it already ended
  const onAbort = () => {
    if (!ended) void RunningHubClient.cancelTask(key, taskId).catch(() => {});
  };
  signal?.addEventListener("abort", onAbort, { once: true });
  try {
    request.onInfo?.({ phase: "running" });
    return await pollUntil<string[]>({
      intervalMs: RUNNINGHUB_POLL_MS,
      signal,
      sleep: ADAPTER_TIMING.sleep,
      onMissLimit: () => new Error(T.lost(POLL_FAILURE_LIMIT)),
      step: async () => {
        let status;
        try {
          status = await RunningHubClient.getTaskStatus(key, taskId, signal);
        } catch (error) {
          if (signal?.aborted) throw abortError();
          // a refused key will not be accepted on the next round either
          if (error instanceof RunningHubError && error.keyRefused) throw error;
          return "miss";
        }
        if (status.status === "success") {
          ended = true;
          if (!status.outputUrl) throw new Error(T.noOutput);
          request.onInfo?.({ phase: "done" });
          return { done: [status.outputUrl] };
        }
        if (status.status === "error") {
          ended = true;
          console.error("[runninghub] 任务失败", status.raw, entries);
          let text = status.errorMsg;
          if (!text) {
            try {
              text = (JSON.stringify(status.raw) ?? "").slice(0, 300);
            } catch {
              text = "";
            }
          }
          throw new Error(text ? T.failed(text) : T.failedNoReason);
        }
        return "pending";
      },
    });
  } finally {
    signal?.removeEventListener("abort", onAbort);
  }
}
