// Executing one canvas node: checks, references, dispatch with progress reports, remote tasks
// recorded for resumption, and the results landed in the node and the project folder. Every
// change goes through the run's own context, so a run lands in its canvas whatever is open.
import { beginPaidCall, type PaidCallHandle } from "../../frame/paidCalls";
import { VIEW_ONLY_TEXTS } from "../../canvas/model/actionTexts";
import {
  runContext,
  runControllers,
  runKey,
  runsUnderWay,
  type RunContext,
} from "../../canvas/model/generationSeam";
import { upstreamText, type CanvasNode } from "../../canvas/model/records";
import { isDesktopShell, isDiskMode } from "../../canvas/storage/modeFlags";
import { addPendingTask, removePendingTask } from "../../canvas/storage/pendingTasks";
import { logBreadcrumb, logError } from "../../frame/logging/logStore";
import { generateAudio } from "../adapters/audioGenerate";
import { generateImage } from "../adapters/imageGenerate";
import { generateText } from "../adapters/textGenerate";
import { generateVideo } from "../adapters/videoGenerate";
import { runToolWorkflow } from "../adapters/workflowAdapters";
import type { GenerationRequest, SubmittedTask } from "../adapters/shared";
import { checkRefs, orderRefs, pickDialect, translateRefs } from "../catalogue/dialects";
import { findModel, isDirectModel } from "../catalogue/modelRegistry";
import {
  checkRequiredParams,
  checkRequiredRefs,
  refCapability,
  repairEnumParams,
} from "../catalogue/paramSchema";
import { providerKey } from "../catalogue/providerKeys";
import { usePluginStore } from "../pluginStore";
import {
  MEDIA_KINDS,
  prepareReferences,
  RunUrls,
  textReferences,
  type References,
} from "./references";
import {
  findNode,
  keepLateResult,
  landMedia,
  landText,
  mergeRunInfo,
  projectDirOf,
  submitRecordOf,
  type Ctx,
  type RunStore,
} from "./runState";
import { RUN_TEXTS as T } from "./texts";
import { messageOf } from "../../frame/messageOf";

type Params = Record<string, unknown>;

const AT_DIGIT = /@\d/;
const first = (list: string[]) => list[0] ?? "";
const cut = (v: unknown, n: number) => (typeof v === "string" ? v.slice(0, n) : "");

const paidRuns = new Map<string, PaidCallHandle>();
const followPaidRun = (ctx: Ctx, nodeId: string) =>
  paidRuns.get(runKey(ctx.projectId, nodeId))?.followed();
function endPaidRun(key: string): void {
  paidRuns.get(key)?.();
  paidRuns.delete(key);
}

export function runNode(store: RunStore, nodeId: string, options?: RunContext): Promise<void> {
  const base = runContext(store, options);
  const key = runKey(base.projectId, nodeId);
  const under = runsUnderWay.get(key);
  if (under) return under;
  if (runControllers.has(key)) return Promise.resolve();
  // Until its task is recorded for resuming, the run's answer would end with the program.
  paidRuns.set(
    key,
    beginPaidCall({
      projectId: base.projectId ?? null,
      kind: "node",
      canvasId: base.canvasId,
      nodeId,
    }),
  );
  const run = execute(store, nodeId, base, options !== undefined, key).finally(() => {
    if (runsUnderWay.get(key) === run) runsUnderWay.delete(key);
    endPaidRun(key);
  });
  runsUnderWay.set(key, run);
  return run;
}

/** Marks the node running in one store change, without an undo step. */
function markRunning(store: RunStore, ctx: Ctx, nodeId: string): void {
  store.setState((s) => ({
    projects: s.projects.map((p) =>
      p.id !== ctx.projectId
        ? p
        : {
            ...p,
            canvases: p.canvases.map((c) =>
              c.id !== ctx.canvasId
                ? c
                : {
                    ...c,
                    nodes: c.nodes.map((n) =>
                      n.id !== nodeId
                        ? n
                        : {
                            ...n,
                            status: "running" as const,
                            output: null,
                            error: null,
                            startedAt: Date.now(),
                            runInfo: null,
                            queuePosition: null,
                          },
                    ),
                  },
            ),
          },
    ),
  }));
}

/** The checks of steps before dispatch; answers the failure text or the prepared run. */
async function prepare(
  store: RunStore,
  ctx: Ctx,
  snap: CanvasNode,
  fromElsewhere: boolean,
  urls: RunUrls,
): Promise<{ error: string } | { params: Params; refs: References; prompt: string }> {
  const model = typeof snap.params?.model === "string" ? snap.params.model : "";
  if (model && !isDirectModel(model)) {
    const provider = findModel(model)?.provider;
    if (provider && !providerKey(provider)) {
      if (fromElsewhere) return { error: T.noKeyRemote(model) };
      store.getState().openProviderSettings(provider);
      return { error: T.noKeyHere(model) };
    }
  }
  if (model) {
    const missing = checkRequiredParams(model, snap.type, snap.params, snap.prompt);
    if (missing) return { error: missing };
  }
  let params: Params = { ...(snap.params ?? {}) };
  const repaired = repairEnumParams(model, snap.type, snap.params);
  if (repaired) {
    params = { ...repaired };
    store.getState().updateNode(snap.id, { params: { ...repaired } }, ctx);
  }
  const project = store.getState().projects.find((p) => p.id === ctx.projectId);
  const canvas = project?.canvases.find((c) => c.id === ctx.canvasId);
  if (!canvas) return { error: T.generateFailed };
  const dir = projectDirOf(store, ctx.projectId);
  const refs: References = { image: [], video: [], audio: [], text: [] };
  for (const kind of MEDIA_KINDS) {
    const got = await prepareReferences(canvas, snap, kind, dir, urls);
    if ("error" in got) return got;
    refs[kind] = got.refs;
  }
  refs.text = textReferences(canvas, snap);
  const missingRef = checkRequiredRefs(model, {
    image: refs.image.length,
    video: refs.video.length,
    audio: refs.audio.length,
    text: refs.text.length,
  });
  if (missingRef) return { error: missingRef };
  const dialect = pickDialect(
    usePluginStore.getState().getInstalledDialect(model),
    findModel(model)?.refMark,
  );
  const ordered = orderRefs(refs.image, refs.video, refs.audio, refs.text);
  const prompt = snap.prompt ?? "";
  if (dialect) {
    const problems = checkRefs(prompt, ordered, dialect);
    if (problems.length > 0) return { error: problems.join("；") };
    return { params, refs, prompt: translateRefs(prompt, ordered, dialect).text };
  }
  if (AT_DIGIT.test(prompt)) return { error: T.noAtRefs };
  return { params, refs, prompt };
}

function contextPrompt(store: RunStore, ctx: Ctx, snap: CanvasNode, withUpstream: boolean) {
  const project = store.getState().projects.find((p) => p.id === ctx.projectId);
  const canvas = project?.canvases.find((c) => c.id === ctx.canvasId);
  return [withUpstream ? upstreamText(canvas, snap.id) : "", snap.prompt ?? ""]
    .filter((t) => t.trim() !== "")
    .join("\n\n");
}

async function execute(
  store: RunStore,
  nodeId: string,
  base: RunContext,
  fromElsewhere: boolean,
  key: string,
): Promise<void> {
  // A version opened to look at runs nothing: no folder, no provider, no write.
  if (base.projectId && store.getState().viewOnlyProjects[base.projectId]) {
    store.getState().showToast(VIEW_ONLY_TEXTS.reason);
    return;
  }
  const snap = findNode(store, base, nodeId);
  if (!snap || !base.projectId || !base.canvasId) {
    console.warn(T.nodeGone, { projectId: base.projectId, canvasId: base.canvasId, nodeId });
    return;
  }
  const ctx: Ctx = { projectId: base.projectId, canvasId: base.canvasId };
  // The controller is there from the start, so that a stop while the run still gets ready
  // (a folder picker, references read from disk) ends it before anything is sent.
  const controller = new AbortController();
  runControllers.set(key, controller);
  try {
    await runWith(store, nodeId, ctx, snap, fromElsewhere, controller);
  } finally {
    if (runControllers.get(key) === controller) runControllers.delete(key);
  }
}

// A failure is logged once with what the node asked for; one already logged lower down is
// marked and left alone.
function logRunErrorOnce(
  ctx: Ctx,
  nodeId: string,
  snap: CanvasNode,
  model: string,
  error: unknown,
): void {
  const e = error as { __kelboLogged?: boolean } | null;
  if (e && typeof e === "object" && e.__kelboLogged) return;
  const p = snap.params ?? {};
  logError("node.execute", error, {
    ...ctx,
    nodeId,
    nodeTitle: snap.title,
    nodeType: snap.type,
    model,
    prompt: cut(snap.prompt, 500),
    negativePrompt: cut(p.negativePrompt, 300),
    seed: p.seed,
    size: p.size,
    resolution: p.resolution,
    ratio: p.ratio,
    aspect_ratio: p.aspect_ratio,
    duration: p.duration,
    count: p.count,
    watermark: p.watermark,
    hasRefImage: !!p.refImage || (Array.isArray(p.refImages) && p.refImages.length > 0),
    hasRefAudio: !!p.refAudio,
  });
  if (e && typeof e === "object") {
    try {
      e.__kelboLogged = true;
    } catch {
      // a frozen error stays unmarked
    }
  }
}

/** What the adapters tell a run as it goes, written to its node while the run is live. */
function runCallbacks(
  store: RunStore,
  ctx: Ctx,
  nodeId: string,
  snap: CanvasNode,
  live: () => boolean,
  recorded: Set<string>,
) {
  const model = typeof snap.params?.model === "string" ? snap.params.model : "";
  const startedAt = findNode(store, ctx, nodeId)?.startedAt ?? Date.now();
  let runInfo: Record<string, unknown> | null = null;
  const dirNow = () => projectDirOf(store, ctx.projectId);
  return {
    onInfo: (report: object) => {
      if (!live()) return;
      runInfo = mergeRunInfo(runInfo, report as Record<string, unknown>);
      store.getState().updateNode(nodeId, { runInfo }, ctx);
    },
    // Every poll reports the queue; an unchanged position is not written, so a waiting card is
    // not drawn again for nothing.
    onQueue: (queuePosition: number | null) => {
      if (!live()) return;
      if ((findNode(store, ctx, nodeId)?.queuePosition ?? null) === queuePosition) return;
      store.getState().updateNode(nodeId, { queuePosition }, ctx);
    },
    onTask: (task: { taskId: string; provider: string }) => {
      if (live()) store.getState().setNodeTaskId(nodeId, task.taskId, task.provider, ctx.projectId);
    },
    onSubmitParams: (pairs: Array<[string, unknown]>) => {
      if (!live()) return;
      store.getState().updateNode(nodeId, { submitRecord: submitRecordOf(pairs) }, ctx);
    },
    onWorkflowSubmitted: (s: SubmittedTask) => {
      const dir = dirNow();
      if (!isDiskMode() || !dir || !s.promptId) return;
      recorded.add(s.promptId);
      const task = {
        projectId: ctx.projectId,
        canvasId: ctx.canvasId,
        nodeId,
        promptId: s.promptId,
        baseUrl: s.baseUrl ?? "",
        name: s.name ?? "",
        ...(s.provider ? { provider: s.provider } : {}),
        wantText: snap.type === "text",
        model,
        startedAt,
      };
      // a recorded task is followed again after a restart: closing no longer loses it
      void addPendingTask(dir, task).then((written) => written && followPaidRun(ctx, nodeId));
    },
    // A copy a machine ran anyway after the run moved on: its result is kept, never dropped.
    onLateResult: (late: { result: string[] | string }) => {
      const kind =
        snap.type === "text" || snap.type === "video" || snap.type === "audio"
          ? snap.type
          : "image";
      void keepLateResult(store, ctx, nodeId, kind, late.result).catch((error) =>
        console.warn(T.lateKeepFailed, error),
      );
    },
    // A prompt the pool left behind brings no result: its task must not resume later.
    onWorkflowDropped: (d: { promptId: string }) => {
      const dir = dirNow();
      if (!dir || !recorded.delete(d.promptId)) return;
      void removePendingTask(dir, d.promptId);
    },
  };
}

/** Calls the node's kind of generation with what was prepared, and lands what it gives. */
async function generateAndLand(
  store: RunStore,
  ctx: Ctx,
  snap: CanvasNode,
  prepared: Exclude<Awaited<ReturnType<typeof prepare>>, { error: string }>,
  callbacks: ReturnType<typeof runCallbacks>,
  signal: AbortSignal,
): Promise<void> {
  const model = typeof snap.params?.model === "string" ? snap.params.model : "";
  const { params, refs, prompt } = prepared;
  if (snap.type === "image" && params.toolWorkflow && typeof params.toolWorkflow === "object") {
    const tool = params.toolWorkflow as Params;
    const out = await runToolWorkflow({
      tool: typeof tool.tool === "string" && tool.tool ? tool.tool : "multiAngle",
      toolWorkflowId: tool.toolWorkflowId as string,
      providerId: String(tool.providerId ?? ""),
      slots: (tool.slots as Params) ?? {},
      image: first(refs.image),
      signal,
      onInfo: callbacks.onInfo,
      onQueue: callbacks.onQueue,
      onWorkflowSubmitted: callbacks.onWorkflowSubmitted,
      onWorkflowDropped: callbacks.onWorkflowDropped,
      onLateResult: callbacks.onLateResult,
    });
    await landMedia(store, ctx, snap, "image", out, signal);
  } else if (snap.type === "text") {
    const text = await generateText({
      model,
      prompt: contextPrompt(store, ctx, snap, true),
      params: snap.params,
      refTexts: refs.text,
      signal,
      onInfo: callbacks.onInfo,
      onQueue: callbacks.onQueue,
      onTask: callbacks.onTask,
      onWorkflowSubmitted: callbacks.onWorkflowSubmitted,
      onWorkflowDropped: callbacks.onWorkflowDropped,
      onLateResult: callbacks.onLateResult,
    } as GenerationRequest);
    await landText(store, ctx, snap, text, signal);
  } else {
    const request: GenerationRequest = { model, prompt, params, signal, ...callbacks };
    let out: string[];
    if (snap.type === "audio") {
      const withText = !refCapability(model, "text").on;
      out = await generateAudio({
        ...request,
        prompt: contextPrompt(store, ctx, snap, withText),
        params: { ...snap.params, refAudio: first(refs.audio), refAudios: refs.audio },
        refTexts: refs.text,
      });
    } else if (snap.type === "video") {
      out = await generateVideo({
        ...request,
        refImage: first(refs.image),
        refImages: refs.image,
        refAudios: refs.audio,
        refVideos: refs.video,
        refTexts: refs.text,
      });
    } else {
      out = await generateImage({
        ...request,
        refImage: first(refs.image),
        refImages: refs.image,
        refVideos: refs.video,
        refTexts: refs.text,
      });
    }
    await landMedia(store, ctx, snap, snap.type === "image" ? "image" : snap.type, out, signal);
  }
}

async function runWith(
  store: RunStore,
  nodeId: string,
  ctx: Ctx,
  snap: CanvasNode,
  fromElsewhere: boolean,
  controller: AbortController,
): Promise<void> {
  const signal = controller.signal;
  const model = typeof snap.params?.model === "string" ? snap.params.model : "";
  // A stopped run changes its node no more: the stop has made it idle, and it may be running
  // again by now.
  const live = () => !signal.aborted;
  const fail = (error: string) => {
    if (live()) store.getState().updateNode(nodeId, { status: "failed", error }, ctx);
  };

  markRunning(store, ctx, nodeId);
  logBreadcrumb("node.execute", "start", {
    ...ctx,
    nodeId,
    nodeType: snap.type,
    model,
    prompt: cut(snap.prompt, 120),
  });

  const project = store.getState().projects.find((p) => p.id === ctx.projectId);
  if (isDesktopShell && !fromElsewhere && project && !projectDirOf(store, ctx.projectId)) {
    try {
      await store.getState().bindProjectDir();
    } catch (error) {
      console.warn(T.bindFailed, error);
    }
  }

  const urls = new RunUrls();
  let prepared: Awaited<ReturnType<typeof prepare>>;
  try {
    prepared = await prepare(store, ctx, snap, fromElsewhere, urls);
  } catch (error) {
    urls.revokeAll();
    throw error;
  }
  if ("error" in prepared || !live()) {
    urls.revokeAll();
    if ("error" in prepared) fail(prepared.error);
    return;
  }

  const recorded = new Set<string>();
  const dirNow = () => projectDirOf(store, ctx.projectId);

  const callbacks = runCallbacks(store, ctx, nodeId, snap, live, recorded);

  try {
    await generateAndLand(store, ctx, snap, prepared, callbacks, signal);
  } catch (error) {
    if (!signal.aborted) {
      logRunErrorOnce(ctx, nodeId, snap, model, error);
      fail(messageOf(error) || T.generateFailed);
    }
  } finally {
    // After a stop, the stop itself has cleared the node's task and progress.
    if (live()) {
      store.getState().clearNodeTask(nodeId, ctx.projectId);
      store.getState().updateNode(nodeId, { progress: null, queuePosition: null }, ctx);
    }
    urls.revokeAll();
    const dir = dirNow();
    if (dir) {
      await Promise.all([...recorded].map((id) => removePendingTask(dir, id).catch(() => {})));
    }
  }
}
