// Following the open project's remote tasks again after the page was closed mid-run, and landing
// a resumed ComfyUI task's outputs. A resumed task ends by the same rules as a live run.
import { nameLostCalls } from "./lostCalls";
import { resumeUnstored } from "./resultKeeper";
import { tellResumedRun } from "./resumeEvents";
import { useAppStore } from "../../canvas/model/appStore";
import {
  resumingPrompts,
  runControllers,
  runKey,
  runsUnderWay,
} from "../../canvas/model/generationSeam";
import type { CanvasNode } from "../../canvas/model/records";
import { isDiskMode } from "../../canvas/storage/modeFlags";
import {
  readPendingTasks,
  removePendingTask,
  type PendingTask,
} from "../../canvas/storage/pendingTasks";
import { logError } from "../../frame/logging/logStore";
import { beginPaidCall } from "../../frame/paidCalls";
import {
  isGatewayTaskLost,
  isHostedTaskLost,
  pollGatewayTask,
  pollHostedTask,
} from "../adapters/resumePollers";
import { OFFICIAL_TASK_PROVIDER, pollOfficialTask } from "../adapters/officialApi";
import { readPool } from "../catalogue/instancePool";
import { isComfyTaskLost, pollComfyHistory } from "../comfy/client";
import { outputMediaUrls, outputTexts, summarizeOutputs } from "../comfy/outputs";
import { findNode, landMedia, landText, projectDirOf, type Ctx, type RunStore } from "./runState";
import { RUN_TEXTS as T } from "./texts";
import { isCloudHostAddress } from "../comfy/cloudHosts";
import { messageOf } from "../../frame/messageOf";

const origin = (url: string) => url.trim().replace(/\/+$/, "");

/**
 * Whether a task's ComfyUI address is one of the user's own instances: in the pool, or on one of
 * the cloud hosts' own domains (a machine that has left the pool meanwhile). The task file can be
 * written from the phone, and a resumed poll downloads whatever that address answers.
 */
function isPoolAddress(store: RunStore, baseUrl: string): boolean {
  if (!baseUrl) return false;
  const wanted = origin(baseUrl);
  const pool = [...store.getState().instancePool, ...readPool()];
  if (pool.some((p) => typeof p?.baseUrl === "string" && origin(p.baseUrl) === wanted)) return true;
  return isCloudHostAddress(wanted);
}

const kindOf = (node: CanvasNode) =>
  node.type === "video" ? "video" : node.type === "audio" ? "audio" : "image";

interface WorkflowResult {
  ctx: Ctx;
  nodeId: string;
  node: CanvasNode;
  baseUrl: string;
  outputs: unknown;
  wantText: boolean;
  /** The resumption's stop: a result that arrives after it lands nothing. */
  signal?: AbortSignal | null;
}

async function applyWorkflowResult(r: WorkflowResult, s: RunStore = useAppStore): Promise<void> {
  if (r.wantText) {
    const text = outputTexts(r.outputs).join("\n\n");
    if (!text) throw new Error(T.noTextOutput);
    await landText(s, r.ctx, r.node, text, r.signal);
    return;
  }
  const urls = outputMediaUrls(r.baseUrl, r.outputs);
  if (urls.length === 0) {
    logError("comfyui", new Error(T.noMediaLog), {
      instance: r.baseUrl,
      promptOutputs: r.outputs,
    });
    throw new Error(T.noMediaOutput(summarizeOutputs(r.outputs)));
  }
  await landMedia(s, r.ctx, r.node, kindOf(r.node), urls, r.signal);
}

/** A task of a provider's own API (a video model's), followed through the model's catalogue entry. */
const isOfficial = (task: PendingTask) => task.provider === OFFICIAL_TASK_PROVIDER;
const isProviderTask = (task: PendingTask) =>
  task.provider === "apimart" || task.provider === "autodl" || isOfficial(task);

async function isLost(task: PendingTask): Promise<boolean> {
  // the API has no "lost" question of its own: its poll answers the task's state, or an error
  if (isOfficial(task)) return false;
  try {
    if (task.provider === "apimart") return await isGatewayTaskLost(task.promptId);
    if (task.provider === "autodl") return await isHostedTaskLost(task.promptId);
    return await isComfyTaskLost(task.baseUrl, task.promptId);
  } catch {
    return false;
  }
}

async function follow(
  store: RunStore,
  ctx: Ctx,
  node: CanvasNode,
  task: PendingTask,
  signal: AbortSignal,
): Promise<void> {
  if (isProviderTask(task)) {
    const urls =
      task.provider === "apimart"
        ? await pollGatewayTask(task.promptId, signal)
        : isOfficial(task)
          ? await pollOfficialTask(
              task.model || String(node.params?.model ?? ""),
              task.promptId,
              signal,
            )
          : await pollHostedTask(task.promptId, signal, node.type === "audio" ? "audio" : "video");
    await landMedia(store, ctx, node, kindOf(node), urls, signal);
    return;
  }
  const outputs = await pollComfyHistory(task.baseUrl, task.promptId, {
    signal,
    workflowName: task.name || "",
  });
  await applyWorkflowResult(
    {
      ctx,
      nodeId: node.id,
      node,
      baseUrl: task.baseUrl,
      outputs,
      wantText: !!task.wantText,
      signal,
    },
    store,
  );
}

/** The resumption's key: the same task id in a copy of the project is a resumption of its own. */
const promptKey = (projectId: string, promptId: string) => runKey(projectId, promptId);

function resumeOne(store: RunStore, ctx: Ctx, node: CanvasNode, task: PendingTask, dir: string) {
  const controller = new AbortController();
  const key = runKey(ctx.projectId, node.id);
  const prompt = promptKey(ctx.projectId, task.promptId);
  resumingPrompts.add(prompt);
  runControllers.set(key, controller);
  store.getState().updateNode(
    node.id,
    {
      status: "running",
      startedAt: task.startedAt || Date.now(),
      runInfo: { phase: "running", resumed: true, instanceName: task.name || "" },
      progress: null,
      queuePosition: null,
    },
    ctx,
  );
  const told = { projectId: ctx.projectId, canvasId: ctx.canvasId, nodeId: node.id };
  tellResumedRun({ ...told, phase: "started" });
  // under way, and written down: a close asks about it and keeps it
  const paid = beginPaidCall({ ...told, kind: "node" });
  paid.followed();
  const done = (async () => {
    try {
      await follow(store, ctx, node, task, controller.signal);
    } catch (error) {
      if (!controller.signal.aborted) {
        store
          .getState()
          .updateNode(node.id, { status: "failed", error: messageOf(error, T.resumeFailed) }, ctx);
      }
    } finally {
      resumingPrompts.delete(prompt);
      if (runControllers.get(key) === controller) runControllers.delete(key);
      // after a stop the node is the stop's, and may be running again
      if (!controller.signal.aborted) {
        store.getState().updateNode(node.id, { progress: null, queuePosition: null }, ctx);
      }
      paid();
      tellResumedRun({ ...told, phase: "ended" });
      await removePendingTask(dir, task.promptId).catch(() => {});
    }
  })();
  const settled = done.finally(() => {
    if (runsUnderWay.get(key) === settled) runsUnderWay.delete(key);
  });
  runsUnderWay.set(key, settled);
}

export async function resumePendingTasks(store: RunStore): Promise<void> {
  const s = store.getState();
  const projectId = s.activeProjectId;
  if (!isDiskMode() || !projectId) return;
  const dir = projectDirOf(store, projectId);
  if (!dir) return;
  void resumeUnstored(store, projectId);
  nameLostCalls(store, projectId);
  const tasks = (await readPendingTasks(dir)).filter((t) => t?.projectId === projectId);
  const busy = (t: PendingTask) =>
    runControllers.has(runKey(projectId, t.nodeId)) ||
    runsUnderWay.has(runKey(projectId, t.nodeId));
  for (const task of tasks) {
    if (!task.promptId || busy(task) || resumingPrompts.has(promptKey(projectId, task.promptId)))
      continue;
    const ctx: Ctx = { projectId, canvasId: task.canvasId };
    const node = findNode(store, ctx, task.nodeId);
    const drop = () => removePendingTask(dir, task.promptId).catch(() => {});
    if (!node) {
      await drop();
      continue;
    }
    const isComfy = !isProviderTask(task);
    // the pool's own spelling of the address is what gets polled
    if (isComfy) task.baseUrl = origin(String(task.baseUrl ?? ""));
    if (isComfy && !isPoolAddress(store, task.baseUrl)) {
      store.getState().updateNode(node.id, { status: "failed", error: T.outsideInstance }, ctx);
      tellResumedRun({ ...ctx, nodeId: node.id, phase: "ended" });
      await drop();
      continue;
    }
    // A lost test may take a while: a run or resumption started meanwhile keeps the node.
    const prompt = promptKey(projectId, task.promptId);
    resumingPrompts.add(prompt);
    let lost: boolean;
    try {
      lost = await isLost(task);
    } finally {
      resumingPrompts.delete(prompt);
    }
    if (busy(task)) continue;
    if (lost) {
      store.getState().updateNode(node.id, { status: "failed", error: T.taskLost }, ctx);
      tellResumedRun({ ...ctx, nodeId: node.id, phase: "ended" });
      await drop();
      continue;
    }
    resumeOne(store, ctx, findNode(store, ctx, task.nodeId) ?? node, task, dir);
  }
}
