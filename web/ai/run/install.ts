// Node execution's part of boot: the store's run, stop and resume go to these implementations.
import { registerGeneration, type SeamStore } from "../../canvas/model/generationSeam";
import { useAppStore } from "../../canvas/model/appStore";
import { installLostCallMarks } from "./lostCalls";
import { resumePendingTasks } from "./resume";
import { runNode } from "./runNode";
import { stopNode, type RunStore } from "./runState";

// The seam hands over the store it was called on: the main application store itself.
const asRunStore = (store: SeamStore) => store as unknown as RunStore;

/** Registers the run actions; answers the function that puts back what was there before. */
export function installRun(): () => void {
  const restore = registerGeneration({
    runNode: (store, nodeId, options) => runNode(asRunStore(store), nodeId, options),
    stopNode: (store, nodeId) => stopNode(asRunStore(store), nodeId),
    resumePendingTasks: (store) => resumePendingTasks(asRunStore(store)),
  });
  const unmark = installLostCallMarks(useAppStore);
  return () => {
    unmark();
    restore();
  };
}
