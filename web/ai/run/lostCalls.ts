// Calls that were under way when the user closed the program anyway: their answers are gone,
// and the next start says so where the user looks for them (the node, its shot, a toast for a
// studio step).
import type { AppStore } from "../../canvas/model/appStore";
import { takeLostCalls } from "../../frame/paidCalls";
import { RUN_TEXTS as T } from "./texts";

interface Store {
  getState(): AppStore;
}

export function nameLostCalls(store: Store, projectId: string): void {
  const lost = takeLostCalls(projectId);
  if (lost.length === 0) return;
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
      { status: "failed", error: T.closedUnfinished },
      { projectId, canvasId: canvas.id },
    );
  }
  if (nodeIds.size > 0 && project?.studio) {
    s.updateStudioOf(projectId, (studio) => ({
      shots: (studio.shots ?? []).map((shot) => {
        const ids = shot.chainNodeIds;
        const hit =
          ids && [ids.frame, ids.video, ids.audio, ids.tail].some((id) => id && nodeIds.has(id));
        return hit ? { ...shot, status: "failed", error: T.closedUnfinished } : shot;
      }),
    }));
  }
  if (steps.length > 0) s.showToast(T.stepsLost([...new Set(steps)].join("、")));
}
