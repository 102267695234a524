// What the pane and its cards do with clicks, presses, connections and dropped files. None of
// these hold state of their own, so each is one function for every view.
import { useCallback } from "react";
import { useReactFlow, type Connection, type Edge, type Node } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import { canConnectTypes } from "../model/connectRules";
import { longPressStart } from "./groups/longPress";

export function onPaneClick(): void {
  const s = useAppStore.getState();
  s.selectNode(null);
  s.selectGroup(null);
}

/** A card clicked while a pick is under way is what the pick takes. */
export function onNodeClick(_e: React.MouseEvent, node: Node): void {
  const s = useAppStore.getState();
  if (s.refPick?.mode === "canvas") {
    s.pickRefFromCanvas(node.id);
    return;
  }
  const add = s.groupAddPick;
  if (add?.mode === "canvas") {
    if (s.addNodeToGroup(add.groupId, node.id) > 0) s.setGroupAddPick(null);
  }
}

export const onSelectionStart = () => useAppStore.getState().setSelecting(true);
export const onSelectionEnd = () => useAppStore.getState().setSelecting(false);

/** A press on a card may become a long press (group layer rules decide whether it counts). */
export function onPressNode(e: React.PointerEvent): void {
  if (e.button !== 0) return;
  const el = (e.target as Element | null)?.closest?.(".react-flow__node");
  const id = el?.getAttribute("data-id");
  if (id) longPressStart(e, { id });
}

export function onConnect(conn: Connection): void {
  useAppStore.getState().onConnect({
    source: conn.source,
    sourceHandle: conn.sourceHandle ?? "",
    target: conn.target,
    targetHandle: conn.targetHandle ?? "",
  });
}

/** Media of one type connect only to the inputs that take it. */
export function isValidConnection(conn: Connection | Edge): boolean {
  const c = activeCanvas(useAppStore.getState());
  const src = c?.nodes.find((n) => n.id === conn.source);
  const dst = c?.nodes.find((n) => n.id === conn.target);
  return canConnectTypes(src?.type, dst?.type);
}

export function onDragOver(e: React.DragEvent): void {
  e.preventDefault();
  e.dataTransfer.dropEffect = Array.from(e.dataTransfer.types).includes("Files") ? "copy" : "move";
}

/** Files dropped on the pane are imported where they fell. */
export function useFileDrop(): (e: React.DragEvent) => void {
  const rf = useReactFlow();
  return useCallback(
    (e: React.DragEvent) => {
      e.preventDefault();
      const files = e.dataTransfer.files;
      if (!files || files.length === 0) return;
      const at = rf.screenToFlowPosition({ x: e.clientX, y: e.clientY });
      void useAppStore.getState().importFilesTold(Array.from(files), at);
    },
    [rf],
  );
}
