// The canvas's context menus: on the pane, a card or an edge, and the add-node menu that opens
// where a connection was dropped on nothing, with the pending line drawn to it.
import { useCallback, useState } from "react";
import {
  useReactFlow,
  type Edge,
  type FinalConnectionState,
  type InternalNode,
  type Node,
} from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import { mediaTypeOf } from "../model/records";
import type { MenuRecord } from "./menus/CanvasContextMenu";
import type { PendingLine } from "./menus/PendingConnectionLine";

export function useFlowMenus() {
  const rf = useReactFlow();
  const [menu, setMenu] = useState<MenuRecord | null>(null);
  const [pendingLine, setPendingLine] = useState<PendingLine | null>(null);

  const onPaneContextMenu = useCallback(
    (e: MouseEvent | React.MouseEvent) => {
      e.preventDefault();
      setPendingLine(null);
      setMenu({
        kind: "pane",
        x: e.clientX,
        y: e.clientY,
        flowPos: rf.screenToFlowPosition({ x: e.clientX, y: e.clientY }),
      });
    },
    [rf],
  );
  const onNodeContextMenu = useCallback((e: React.MouseEvent, node: Node) => {
    e.preventDefault();
    useAppStore.getState().selectNode(node.id);
    setMenu({ kind: "node", nodeId: node.id, x: e.clientX, y: e.clientY });
  }, []);
  const onEdgeContextMenu = useCallback((e: React.MouseEvent, edge: Edge) => {
    e.preventDefault();
    setMenu({ kind: "edge", edgeId: edge.id, x: e.clientX, y: e.clientY });
  }, []);
  const clearLine = useCallback(() => setPendingLine(null), []);
  const closeMenu = useCallback(() => {
    setMenu(null);
    setPendingLine(null);
  }, []);

  const onConnectEnd = useCallback(
    (e: MouseEvent | TouchEvent, state: FinalConnectionState<InternalNode>) => {
      if (state.toHandle || state.isValid) return;
      const fromNode = state.fromNode;
      const fromHandle = state.fromHandle;
      if (!fromNode || !fromHandle) return;
      const c = activeCanvas(useAppStore.getState());
      const node = c?.nodes.find((n) => n.id === fromNode.id);
      if (!node) return;
      const isOut = fromHandle.type === "source";
      const handleId = fromHandle.id ?? (isOut ? "out" : "in");
      const handle = (isOut ? node.outputs : node.inputs)?.find((h) => h.id === handleId);
      if (!handle) return;
      const mediaType = mediaTypeOf(node.type) ?? handle.mediaType;
      const point = "changedTouches" in e ? e.changedTouches[0] : e;
      const screen = { x: point.clientX, y: point.clientY };
      const flow = rf.screenToFlowPosition(screen);
      const w = node.measured?.width || 200;
      const h = node.measured?.height || 100;
      const from = { x: node.position.x + (isOut ? w : 0), y: node.position.y + h / 2 };
      const direction: "source" | "target" = isOut ? "source" : "target";
      setPendingLine({ from, to: flow });
      setMenu({
        kind: "pane",
        x: screen.x,
        y: screen.y,
        flowPos: flow,
        compat: { mediaType, direction },
        from: { nodeId: node.id, handleId, direction, mediaType },
      });
    },
    [rf],
  );
  return {
    menu,
    pendingLine,
    onPaneContextMenu,
    onNodeContextMenu,
    onEdgeContextMenu,
    onConnectEnd,
    clearLine,
    closeMenu,
  };
}
