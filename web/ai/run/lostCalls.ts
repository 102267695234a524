// Calls that were under way when the user closed the program anyway: their answers are gone,
// and the next start says so where the user looks for them (the node, its shot, a studio
// step's own page, and a toast at once).
import type { AppStore } from "../../canvas/model/appStore";
import {
  keepLostSteps,
  onPaidCallsLost,
  takeLostCalls,
  type PaidCall,
} from "../../frame/paidCalls";
import { RUN_TEXTS as T } from "./texts";

interface Store {
  getState(): AppStore;
}

/** Fails the nodes (and their shots) whose runs were lost; answers the studio steps among them. */
function markLostCalls(store: Store, projectId: string, lost: PaidCall[]): string[] {
  const s = store.getState();
  const project = s.projects.find((p) => p.id === projectId);
  const nodeIds = new Set<string>();
  const steps: string[] = [];
  for (const call of lost) {
    if (call.kind === "studio") {
      steps.push(call.label || T.aStudioStep);
      continue;
    }
    const canvas = project?.canvases.find((c) => c.id === call.canvasId);
    const node = canvas?.nodes.find((n) => n.id === call.nodeId);
    // a node that has its result after all (a resumed task) keeps it
    if (!node || !canvas || node.status === "succeeded") continue;
    nodeIds.add(node.id);
    s.updateNode(
      node.id,
      { status: "failed", error: T.closedUnfinishedNode },
      { projectId, canvasId: canvas.id },
    );
  }
  if (nodeIds.size > 0 && project?.studio) {
    s.updateStudioOf(projectId, (studio) => ({
      shots: (studio.shots ?? []).map((shot) => {
        const ids = shot.chainNodeIds;
        const hit =
          ids && [ids.frame, ids.video, ids.audio, ids.tail].some((id) => id && nodeIds.has(id));
        if (!hit) return shot;
        // a shot keeps what it had: its earlier video or picture is still its own
        const status = shot.versions?.length ? "done" : shot.refs?.[0] ? "framed" : "failed";
        return { ...shot, status, error: T.closedUnfinished };
      }),
    }));
  }
  return steps;
}

/** On opening a project: what the last close lost is named. */
export function nameLostCalls(store: Store, projectId: string): void {
  const lost = takeLostCalls(projectId);
  if (lost.length === 0) return;
  const steps = markLostCalls(store, projectId, lost);
  // the toast is gone in seconds: the step's own page names it until the user sees to it
  keepLostSteps(lost);
  if (steps.length > 0) store.getState().showToast(T.stepsLost([...new Set(steps)].join("、")));
}

/**
 * At a close anyway: the lost runs fail in the records before the last save writes them, so
 * the project says so even when the list kept in local storage does not survive the exit.
 */
export function installLostCallMarks(store: Store): () => void {
  return onPaidCallsLost((lost) => {
    const projects = new Set(lost.filter((c) => c.kind === "node").map((c) => c.projectId));
    for (const id of projects)
      if (id)
        markLostCalls(
          store,
          id,
          lost.filter((c) => c.projectId === id),
        );
  });
}
