// The one queue through which the studio runs its canvas nodes: strictly one run at a time
// across the program, each entry checked against what the user is looking at before every
// attempt, failed runs retried, and each entry's outcome reported once to its caller.
import { useAppStore } from "../../canvas/model/appStore";
import type { CanvasNode } from "../../canvas/model/records";

export interface NodeRunEntry {
  projectId: string;
  canvasId: string;
  nodeId: string;
  label?: string;
}

export type NodeRunOutcome =
  | { status: "succeeded"; output: unknown; note?: string }
  | { status: "failed" | "orphan" | "stopped"; error: string };

export interface NodeRunOptions {
  retry?: number;
  onDone?: (entry: NodeRunEntry, outcome: NodeRunOutcome) => void;
}

export const QUEUE_TEXTS = {
  noCanvas: "画布不存在，任务跳过",
  orphan: "画布已切换，任务已取消",
  deleted: "节点已删除，任务跳过",
  stopped: "已停止",
  failed: "生成失败",
  retry: (label: string, n: number, of: number) =>
    `「${label || "生成任务"}」失败，自动重试 ${n}/${of}`,
  onDoneFailed: "[studio] 任务结果写回失败",
};

let tail: Promise<unknown> = Promise.resolve();

function nodeOf(entry: NodeRunEntry): CanvasNode | undefined {
  const project = useAppStore.getState().projects.find((p) => p.id === entry.projectId);
  const canvas = project?.canvases.find((c) => c.id === entry.canvasId);
  return canvas?.nodes.find((n) => n.id === entry.nodeId);
}

const isActiveProject = (entry: NodeRunEntry) =>
  useAppStore.getState().activeProjectId === entry.projectId;

async function runOne(entry: NodeRunEntry, retry: number): Promise<NodeRunOutcome> {
  const s = useAppStore.getState();
  const project = s.projects.find((p) => p.id === entry.projectId);
  const canvas = project?.canvases.find((c) => c.id === entry.canvasId);
  if (!project || !canvas) return { status: "failed", error: QUEUE_TEXTS.noCanvas };
  if (s.activeProjectId !== project.id || project.activeCanvasId !== canvas.id)
    return { status: "orphan", error: QUEUE_TEXTS.orphan };
  if (!canvas.nodes.some((n) => n.id === entry.nodeId))
    return { status: "failed", error: QUEUE_TEXTS.deleted };
  for (let attempt = 0; attempt <= retry; attempt++) {
    if (!isActiveProject(entry)) return { status: "orphan", error: QUEUE_TEXTS.orphan };
    try {
      await useAppStore.getState().runNode(entry.nodeId);
    } catch {
      // the node's status tells the result
    }
    const node = nodeOf(entry);
    // a succeeded node's error says what is still wrong with its result (not stored yet)
    if (node?.status === "succeeded")
      return node.error
        ? { status: "succeeded", output: node.output, note: node.error }
        : { status: "succeeded", output: node.output };
    if (node?.status === "idle") return { status: "stopped", error: QUEUE_TEXTS.stopped };
    if (attempt < retry) {
      useAppStore.getState().showToast(QUEUE_TEXTS.retry(entry.label ?? "", attempt + 1, retry));
      continue;
    }
    const error = typeof node?.error === "string" && node.error ? node.error : QUEUE_TEXTS.failed;
    return { status: "failed", error };
  }
  return { status: "failed", error: QUEUE_TEXTS.failed };
}

/**
 * Queues the entries behind every list queued before; settles when all of them have ended. A
 * caller's `onDone` that throws is logged and the list goes on, so no entry is left unreported.
 */
export function enqueueNodeRuns(
  entries: NodeRunEntry[],
  options: NodeRunOptions = {},
): Promise<unknown> {
  if (!Array.isArray(entries) || entries.length === 0) return Promise.resolve([]);
  const retry = Math.max(0, Math.floor(options.retry ?? 1));
  const list = [...entries];
  const done = tail.then(async () => {
    for (const entry of list) {
      const outcome = await runOne(entry, retry);
      try {
        options.onDone?.(entry, outcome);
      } catch (error) {
        console.warn(QUEUE_TEXTS.onDoneFailed, entry.label ?? "", error);
      }
    }
  });
  // The next list starts only after this list's own promise has settled for its caller.
  const result = done.then(() => undefined);
  tail = result.catch(() => {});
  return result;
}
