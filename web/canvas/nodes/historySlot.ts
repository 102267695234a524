// The seam through which the node's output history panel is put into every card: the canvas
// knows nothing of runs, so until the run code registers its panel the slot draws nothing.
import { createElement, type ComponentType } from "react";
import { create } from "zustand";

type HistoryPanel = ComponentType<{ nodeId: string }>;

const useHistoryPanel = create<{ Panel: HistoryPanel | null }>()(() => ({ Panel: null }));

export function registerNodeHistory(Panel: HistoryPanel | null): void {
  useHistoryPanel.setState({ Panel });
}

export function NodeHistory({ nodeId }: { nodeId: string }) {
  const Panel = useHistoryPanel((s) => s.Panel);
  return Panel ? createElement(Panel, { nodeId }) : null;
}
