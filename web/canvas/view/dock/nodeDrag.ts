// Whether nodes are being dragged (a node by React Flow, or a group's members), for the parts of
// the view that follow the nodes and need not do so on every move.
let dragging = false;
const listeners = new Set<() => void>();

export function setNodeDragging(on: boolean): void {
  if (dragging === on) return;
  dragging = on;
  for (const fn of listeners) fn();
}

export const nodeDragging = (): boolean => dragging;

/** Calls `fn` whenever a drag begins or ends; answers the call that stops it. */
export function onNodeDraggingChange(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}
