// Run-time state of node execution shared by live runs and resumed tasks: the runs under way,
// the run record's merging, the submitted values as shown, the landing of results, and stop.
import type { AppStore } from "../../canvas/model/appStore";
import {
  runControllers,
  runKey,
  runsUnderWay,
  type RunContext,
} from "../../canvas/model/generationSeam";
import { nodeInHistory } from "../../canvas/model/historySlice";
import { appendArtifacts, type CanvasNode } from "../../canvas/model/records";
import { saveTextDoc, saveUrlsToAssets, type UnstoredResult } from "../../canvas/storage/assets";
import { abortError } from "../comfy/poll";
import { ownKindFirst } from "../comfy/outputs";
import { isDiskMode } from "../../canvas/storage/modeFlags";
import { keepUnstored, unstoredNote } from "./resultKeeper";
import { RUN_TEXTS as T } from "./texts";

/** The store as node execution uses it (the real `useAppStore`; tests pass the same). */
export interface RunStore {
  getState(): AppStore;
  setState(partial: Partial<AppStore> | ((s: AppStore) => Partial<AppStore>)): void;
}

export type Ctx = { projectId: string; canvasId: string };

// The promise of each node's run or resumption under way, by project and node. A second start
// joins it: two runs would both land, and the first one's end would drop the second one's
// controller. A stop frees the node at once, so the next start is a run of its own.

export function projectDirOf(store: RunStore, projectId: string): string | null {
  return store.getState().projectDirs[projectId] || null;
}

export function findNode(store: RunStore, ctx: RunContext, nodeId: string): CanvasNode | null {
  const s = store.getState();
  const project = s.projects.find((p) => p.id === ctx.projectId);
  const canvas = project?.canvases.find((c) => c.id === ctx.canvasId);
  return canvas?.nodes.find((n) => n.id === nodeId) ?? null;
}

/**
 * The record after one report: earlier fields stay, `switches` counts "switching" reports. The
 * pool reports the next machine's probe in the same moment as the switch, so the switch would
 * never be seen: the probe that follows a switch keeps the switch's phase, and the line reads
 * "换机重试" with the new machine's name until that machine answers.
 */
export function mergeRunInfo(
  previous: Record<string, unknown> | null | undefined,
  report: Record<string, unknown>,
  now = Date.now(),
): Record<string, unknown> {
  const next: Record<string, unknown> = { ...(previous ?? {}), ...report, at: now };
  // the time of the machine's last answer means something only while it is silent
  if (next.phase !== "waiting") delete next.lastAnswerAt;
  if (report.phase === "switching") next.switches = Number(previous?.switches ?? 0) + 1;
  if (report.phase === "probing" && previous?.phase === "switching") next.phase = "switching";
  return next;
}

const MAX_SHOWN = 48;

/** A submitted value as the properties dialog shows it; media URLs are cut short. */
function shownValue(value: unknown): string {
  const text = value !== null && typeof value === "object" ? JSON.stringify(value) : String(value);
  if (/^(data:|blob:)/.test(text) && text.length > MAX_SHOWN)
    return text.slice(0, MAX_SHOWN) + T.truncated(text.length);
  return text;
}

export function submitRecordOf(pairs: Array<[string, unknown]>, now = Date.now()) {
  return {
    values: pairs.map(([name, value]) => [String(name), shownValue(value)] as [string, string]),
    time: now,
  };
}

/**
 * The node as a run lands on it: on its canvas, or, when it was deleted while it ran and that
 * canvas is the one on screen, as its undo record holds it (the landing goes there).
 */
function landingBase(store: RunStore, ctx: Ctx, nodeId: string): CanvasNode | null {
  const live = findNode(store, ctx, nodeId);
  if (live) return live;
  const s = store.getState();
  const project = s.projects.find((p) => p.id === ctx.projectId);
  const onScreen = s.activeProjectId === ctx.projectId && project?.activeCanvasId === ctx.canvasId;
  return onScreen ? nodeInHistory(s.hist, nodeId) : null;
}

export type LandingKind = "image" | "video" | "audio";

/** Media results into the project folder (when there is one) and the node. */
export async function landMedia(
  store: RunStore,
  ctx: Ctx,
  node: CanvasNode,
  kind: LandingKind,
  urls: string[],
  signal?: AbortSignal | null,
): Promise<void> {
  const dir = projectDirOf(store, ctx.projectId);
  // a poster saved beside a video must not become the video node's output
  const { ordered, own } = ownKindFirst(urls, kind);
  const unstored: UnstoredResult[] = [];
  const paths =
    isDiskMode() && dir
      ? await saveUrlsToAssets({
          projectDir: dir,
          canvasId: ctx.canvasId,
          nodeId: node.id,
          title: node.title,
          urls: ordered,
          mediaType: kind,
          signal,
          onUnstored: (r) => unstored.push(r),
        })
      : ordered;
  // A stop while the results were fetched lands nothing: the node is already idle.
  if (signal?.aborted) throw abortError();
  const at = {
    projectId: ctx.projectId,
    canvasId: ctx.canvasId,
    nodeId: node.id,
    title: node.title,
  };
  for (const r of unstored) keepUnstored(store, at, kind, r);
  const s = store.getState();
  s.updateNode(
    node.id,
    {
      status: "succeeded",
      // the node says its result is not stored until the keeper has stored it
      error: unstored.length > 0 ? unstoredNote(unstored[0].error, kind) : null,
      output: kind === "image" ? (own > 0 ? paths.slice(0, own) : paths) : (paths[0] ?? null),
      artifacts: appendArtifacts(landingBase(store, ctx, node.id)?.artifacts, paths),
      progress: null,
      queuePosition: null,
    },
    ctx,
  );
  store.getState().bumpAssets();
}

/**
 * A second copy's result: a machine ran the prompt anyway after the run had moved on, and the
 * result is the user's, paid for. It goes into the node's history beside the first, its files
 * named as the second copy; a node whose run failed meanwhile takes it as its result.
 */
export async function keepLateResult(
  store: RunStore,
  ctx: Ctx,
  nodeId: string,
  kind: LandingKind | "text",
  result: string[] | string,
): Promise<void> {
  const node = landingBase(store, ctx, nodeId);
  if (!node) return;
  if (node.status === "failed") {
    if (kind === "text") await landText(store, ctx, node, String(result));
    else if (Array.isArray(result)) await landMedia(store, ctx, node, kind, result);
    return;
  }
  const dir = projectDirOf(store, ctx.projectId);
  const title = T.secondCopy(node.title);
  if (kind === "text" || !Array.isArray(result)) {
    // a text has no history of its own: the copy is kept as a document of the project
    if (isDiskMode() && dir)
      await saveTextDoc({
        projectDir: dir,
        canvasId: ctx.canvasId,
        nodeId,
        title,
        text: String(result),
      });
    return;
  }
  const paths =
    isDiskMode() && dir
      ? await saveUrlsToAssets({
          projectDir: dir,
          canvasId: ctx.canvasId,
          nodeId,
          title,
          urls: result,
          mediaType: kind,
          onUnstored: (r) =>
            keepUnstored(
              store,
              { projectId: ctx.projectId, canvasId: ctx.canvasId, nodeId, title },
              kind,
              r,
            ),
        })
      : result;
  const now = landingBase(store, ctx, nodeId);
  store
    .getState()
    .updateNode(nodeId, { artifacts: appendArtifacts(now?.artifacts, paths, true) }, ctx);
  store.getState().bumpAssets();
}

/** A text result into `params.text`, a ".md" file of the folder, and the node's output. */
export async function landText(
  store: RunStore,
  ctx: Ctx,
  node: CanvasNode,
  text: string,
  signal?: AbortSignal | null,
): Promise<void> {
  const dir = projectDirOf(store, ctx.projectId);
  let file = typeof node.params?.textFile === "string" ? node.params.textFile : "";
  if (isDiskMode() && dir) {
    try {
      file = await saveTextDoc({
        projectDir: dir,
        canvasId: ctx.canvasId,
        nodeId: node.id,
        title: node.title,
        text,
        signal,
      });
    } catch (error) {
      if (signal?.aborted) throw abortError();
      console.warn(T.textSaveFailed, error);
    }
  }
  if (signal?.aborted) throw abortError();
  const params: Record<string, unknown> = { ...node.params, text };
  if (file) params.textFile = file;
  store
    .getState()
    .updateNode(
      node.id,
      { status: "succeeded", params, output: text, progress: null, queuePosition: null },
      ctx,
    );
  store.getState().bumpAssets();
}

/**
 * Stops the node of the project on screen. The node is free at once: the stopped run may still
 * be waiting for an answer it will drop, and the next start must not join it.
 */
export function stopNode(store: RunStore, nodeId: string): void {
  const key = runKey(store.getState().activeProjectId, nodeId);
  runControllers.get(key)?.abort();
  runControllers.delete(key);
  runsUnderWay.delete(key);
  const s = store.getState();
  s.clearNodeTask(nodeId);
  s.updateNode(nodeId, { status: "idle", progress: null, queuePosition: null });
}
