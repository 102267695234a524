// A shot whose frame, video or line-reading task was followed again after a restart takes the
// run's end as the run queue would have written it: the new version beside the ones it had, or
// the failure, with the results it had kept either way.
import { onResumedRun, type ResumedRun } from "../../ai/run/resumeEvents";
import { useAppStore } from "../../canvas/model/appStore";
import type { CanvasNode } from "../../canvas/model/records";
import type { NodeRunOutcome } from "../model/nodeRunQueue";
import type { Shot } from "../model/studioTypes";
import { audioOutcomePatch, frameOutcomePatch, videoOutcomePatch } from "./shotOutcomes";

function outcomeOf(node: CanvasNode | undefined): NodeRunOutcome {
  if (node?.status === "succeeded")
    return node.error
      ? { status: "succeeded", output: node.output, note: node.error }
      : { status: "succeeded", output: node.output };
  if (node?.status === "failed") return { status: "failed", error: node.error ?? "" };
  return { status: "stopped", error: "" };
}

/** The shot's change for the resumed run's node, or null when the node is none of its chain. */
export function resumedShotPatch(
  shot: Shot,
  run: Pick<ResumedRun, "nodeId" | "phase">,
  node: CanvasNode | undefined,
): Partial<Shot> | null {
  const ids = shot.chainNodeIds;
  // a line reading lands its file and leaves the shot's state to its video
  if (ids?.audio === run.nodeId) {
    const output = Array.isArray(node?.output) ? node.output[0] : node?.output;
    return run.phase === "ended" && node?.status === "succeeded" && typeof output === "string"
      ? audioOutcomePatch(shot, outcomeOf(node))
      : null;
  }
  const role = ids?.video === run.nodeId ? "video" : ids?.frame === run.nodeId ? "frame" : null;
  if (!role) return null;
  if (run.phase === "started") return { status: "generating", error: "" };
  const outcome = outcomeOf(node);
  return role === "video" ? videoOutcomePatch(shot, outcome) : frameOutcomePatch(shot, outcome);
}

export function installResumedShots(): () => void {
  return onResumedRun((run) => {
    const s = useAppStore.getState();
    const project = s.projects.find((p) => p.id === run.projectId);
    if (!project?.studio) return;
    const node = project.canvases
      .find((c) => c.id === run.canvasId)
      ?.nodes.find((n) => n.id === run.nodeId);
    const touched = project.studio.shots?.some((shot) => resumedShotPatch(shot, run, node));
    if (!touched) return;
    s.updateStudioOf(run.projectId, (studio) => ({
      shots: studio.shots.map((shot) => {
        const patch = resumedShotPatch(shot, run, node);
        return patch ? { ...shot, ...patch } : shot;
      }),
    }));
  });
}
