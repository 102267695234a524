// Presses on a group's area, caught at window level before React Flow sees them: a press selects
// the group and, once the pointer has gone a few pixels, moves its members by the frame; a click
// on it is kept from the pane, and a double click renames it.
import { useEffect, useRef } from "react";
import { useReactFlowStoreApi } from "@xyflow/react";
import { listenOnWindow } from "../../../frame/windowListeners";
import { useAppStore } from "../../model/appStore";
import { activeCanvas } from "../../model/canvasChange";
import { setNodeDragging } from "../dock/nodeDrag";
import { hitGroup, type GroupBox, type Point } from "./groupGeometry";

/** Targets that keep their own press, click and double click. */
const EXCLUDED =
  ".react-flow__node, .react-flow__edge, .react-flow__handle, .group-toolbar, .group-title, " +
  ".multi-select-bar, .ui-modal-overlay, .nodrag";
/** A group move starts once the pointer is this far (screen px) from the press. */
const MOVE_THRESHOLD = 4;

interface Move {
  groupId: string;
  starts: Record<string, { x: number; y: number }>;
  press: Point;
  zoom: number;
  moving: boolean;
}

/** Answers the start of a move by a group's title strip. */
export function useGroupMoves(
  domNode: HTMLDivElement | null,
  boxes: GroupBox[],
  onRename: (groupId: string) => void,
): (groupId: string, clientX: number, clientY: number) => void {
  const { viewportStore } = useReactFlowStoreApi();
  const boxesRef = useRef(boxes);
  boxesRef.current = boxes;
  const move = useRef<Move | null>(null);

  const startMove = (groupId: string, clientX: number, clientY: number) => {
    const s = useAppStore.getState();
    s.selectGroup(groupId);
    const starts: Move["starts"] = {};
    for (const n of activeCanvas(s)?.nodes ?? [])
      if (n.groupId === groupId) starts[n.id] = { ...n.position };
    move.current = {
      groupId,
      starts,
      press: { x: clientX, y: clientY },
      zoom: viewportStore.getState().transform[2],
      moving: false,
    };
  };

  useEffect(() => {
    if (!domNode) return;
    const inZone = (t: EventTarget | null): t is Element =>
      t instanceof Element && domNode.contains(t);
    const hit = (e: MouseEvent): number => {
      const r = domNode.getBoundingClientRect();
      const [x, y, zoom] = viewportStore.getState().transform;
      const p = { x: (e.clientX - r.left - x) / zoom, y: (e.clientY - r.top - y) / zoom };
      return hitGroup(boxesRef.current, p);
    };
    let claimed = false;

    const onPointerDown = (e: PointerEvent) => {
      claimed = false;
      if (e.button !== 0 || !inZone(e.target)) return;
      const t = e.target;
      if (t.closest(".group-name-input")) return;
      if (t.closest(".react-flow__node")) {
        // Only a selected group is let go: the call also clears the node selection, which
        // would undo a Ctrl+click that extends it.
        if (useAppStore.getState().selectedGroupId != null)
          useAppStore.getState().selectGroup(null);
        return;
      }
      if (t.closest(EXCLUDED)) return;
      const i = hit(e);
      if (i < 0) return;
      e.stopPropagation();
      claimed = true;
      startMove(boxesRef.current[i].group.id, e.clientX, e.clientY);
    };
    // The pane's panning listens to the mouse events that follow the pointer's.
    const onMouseDown = (e: MouseEvent) => {
      if (!claimed) return;
      e.stopPropagation();
      e.preventDefault();
    };
    const onClick = (e: MouseEvent) => {
      if (!inZone(e.target) || e.target.closest(EXCLUDED)) return;
      if (hit(e) >= 0) e.stopPropagation();
    };
    const onDoubleClick = (e: MouseEvent) => {
      if (!inZone(e.target) || e.target.closest(EXCLUDED)) return;
      const i = hit(e);
      if (i < 0) return;
      e.stopPropagation();
      e.preventDefault();
      const id = boxesRef.current[i].group.id;
      useAppStore.getState().selectGroup(id);
      onRename(id);
    };
    const onPointerMove = (e: PointerEvent) => {
      const m = move.current;
      if (m) {
        const dx = e.clientX - m.press.x;
        const dy = e.clientY - m.press.y;
        if (!m.moving && Math.hypot(dx, dy) >= MOVE_THRESHOLD) {
          m.moving = true;
          setNodeDragging(true);
        }
        if (m.moving)
          useAppStore.getState().moveGroupNodesTo(m.groupId, m.starts, dx / m.zoom, dy / m.zoom);
      }
      // Under a pan or a node's drag the hover cursor is not asked for, and reading the pane's
      // box there laid the page out again at every move, several times a frame.
      if (!m && e.buttons !== 0) return;
      const over = inZone(e.target) && !e.target.closest(EXCLUDED) && (m?.moving || hit(e) >= 0);
      document.body.classList.toggle("group-hover", !!over);
    };
    const onPointerUp = () => {
      if (move.current?.moving) setNodeDragging(false);
      move.current = null;
      claimed = false;
    };
    const stop = listenOnWindow(
      {
        pointerdown: onPointerDown,
        mousedown: onMouseDown,
        click: onClick,
        dblclick: onDoubleClick,
        pointermove: onPointerMove,
        pointerup: onPointerUp,
        pointercancel: onPointerUp,
      },
      { capture: true },
    );
    return () => {
      stop();
      document.body.classList.remove("group-hover");
      if (move.current?.moving) setNodeDragging(false);
      move.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- startMove reads everything afresh, so the first one serves; binding the listeners again on every render would drop a move under way
  }, [domNode, viewportStore]);

  return startMove;
}
