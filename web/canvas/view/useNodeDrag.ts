// A card's drag: one undo step for a move that went somewhere, the alignment guides and their
// snap, and group membership settled where the card is let go.
import { useCallback, useEffect, useRef, useState } from "react";
import { useReactFlow, type Node, type NodeChangeset } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import type { FlowNode } from "./flowMapping";
import type { FrameMoves } from "./frameMoves";
import { membershipOnDragStop } from "./groups/membership";
import { longPressEnd, noteDragStart } from "./groups/longPress";
import { SnapGuides } from "./dock/SnapGuides";
import { setNodeDragging } from "./dock/nodeDrag";

/** A drag that moved no more than this (canvas units, either axis) leaves no undo step. */
const DRAG_STEP_MIN = 2;
const NO_GUIDES = { v: null, h: null };

type Point = { x: number; y: number };
type Guides = { v: number | null; h: number | null };

function placeNode(id: string, position: Point): void {
  const s = useAppStore.getState();
  const cur = activeCanvas(s);
  if (cur) s.setNodes(cur.nodes.map((n) => (n.id === id ? { ...n, position } : n)));
}

/** The undo step of a drag that ended, and the groups the dragged cards now belong to. */
function settleDrag(node: Node, dragged: Node[], start: Point): void {
  const s = useAppStore.getState();
  const cur = activeCanvas(s)?.nodes.find((n) => n.id === node.id)?.position ?? node.position;
  s.settleStep(
    Math.abs(cur.x - start.x) > DRAG_STEP_MIN || Math.abs(cur.y - start.y) > DRAG_STEP_MIN,
  );
  const c = activeCanvas(useAppStore.getState());
  if (!c) return;
  const ids = new Set((dragged.length ? dragged : [node]).map((n) => n.id));
  const storeDragged = c.nodes.filter((n) => ids.has(n.id));
  const storeNode = storeDragged.find((n) => n.id === node.id);
  if (storeNode) membershipOnDragStop(storeNode, start, storeDragged);
}

export function useNodeDrag(moves: FrameMoves<NodeChangeset<FlowNode>>) {
  const rf = useReactFlow();
  const [guides, setGuides] = useState<Guides>(NO_GUIDES);
  const dragStart = useRef<Point | null>(null);
  const snapped = useRef<({ id: string } & Point) | null>(null);

  // A view that goes during a drag leaves no drag behind.
  useEffect(() => () => setNodeDragging(false), []);
  const onNodeDragStart = useCallback((_e: unknown, node: Node) => {
    setNodeDragging(true);
    dragStart.current = { x: node.position.x, y: node.position.y };
    noteDragStart(node.id);
    useAppStore.getState().holdStep();
  }, []);

  const onNodeDrag = useCallback(
    (_e: unknown, node: Node) => {
      if (!useAppStore.getState().snapEnabled) return;
      // The guides read the store's places, and a snap written there must not be overwritten by
      // the move still held.
      moves.flush();
      const c = activeCanvas(useAppStore.getState());
      if (!c) return;
      const { bestV, bestH } = SnapGuides(node, c.nodes, rf.getZoom());
      if (!bestV && !bestH) {
        snapped.current = null;
        setGuides((g) => (g.v === null && g.h === null ? g : NO_GUIDES));
        return;
      }
      const pos = {
        x: node.position.x + (bestV?.offset ?? 0),
        y: node.position.y + (bestH?.offset ?? 0),
      };
      setGuides({ v: bestV?.line ?? null, h: bestH?.line ?? null });
      snapped.current = { id: node.id, ...pos };
      if (pos.x !== node.position.x || pos.y !== node.position.y) placeNode(node.id, pos);
    },
    [rf, moves],
  );

  const onNodeDragStop = useCallback(
    (_e: unknown, node: Node, dragged: Node[]) => {
      moves.flush();
      setNodeDragging(false);
      setGuides(NO_GUIDES);
      longPressEnd();
      // React Flow's last position of the drag is the pointer's: a guide the node sat on at the
      // last move is applied again so that the release keeps it.
      const snap = snapped.current;
      snapped.current = null;
      if (snap && snap.id === node.id) placeNode(snap.id, { x: snap.x, y: snap.y });
      const start = dragStart.current ?? node.position;
      dragStart.current = null;
      settleDrag(node, dragged, start);
    },
    [moves],
  );
  return { guides, onNodeDragStart, onNodeDrag, onNodeDragStop };
}
