// A task followed again after a restart ends outside any caller's run: whoever mirrors a node's
// run elsewhere (a shot of the studio) is told when a resumed run starts and when it has ended,
// and reads the node's state then.
export interface ResumedRun {
  projectId: string;
  canvasId: string;
  nodeId: string;
  phase: "started" | "ended";
}

type Listener = (run: ResumedRun) => void;
const listeners = new Set<Listener>();

export function onResumedRun(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function tellResumedRun(run: ResumedRun): void {
  for (const listener of [...listeners]) {
    try {
      listener(run);
    } catch (error) {
      console.warn("[resume] 续跑结果写回失败", error);
    }
  }
}
