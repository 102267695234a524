// The long press that lifts a grouped node so that a drag can take it out of its group. The
// state is shared: the canvas view lifts the card, the membership rules read who is lifted.
import type { PointerEvent as ReactPointerEvent } from "react";
import { create } from "zustand";
import { useAppStore } from "../../model/appStore";
import { activeCanvas } from "../../model/canvasChange";
import { kindOf } from "./groupGeometry";

const LONG_PRESS_MS = 500;
/** Screen px the pointer may wander on either axis before the press stops counting. */
const LONG_PRESS_SLOP = 8;

export interface LongPressState {
  nodeId: string | null;
  dragged: boolean;
}

export const useLongPress = create<LongPressState>()(() => ({ nodeId: null, dragged: false }));

let timer: ReturnType<typeof setTimeout> | null = null;
let pressAt: { x: number; y: number } | null = null;

function clearTimer() {
  if (timer) clearTimeout(timer);
  timer = null;
  pressAt = null;
}

function clearLifted() {
  if (useLongPress.getState().nodeId !== null || useLongPress.getState().dragged)
    useLongPress.setState({ nodeId: null, dragged: false });
}

/** A primary press on a node card: only a member of a normal group, off its reference slots. */
export function longPressStart(e: PointerEvent | ReactPointerEvent, node: { id: string }): void {
  clearTimer();
  if (e.button !== 0) return;
  const target = e.target as Element | null;
  if (target?.closest?.(".gs-ref-slot")) return;
  const canvas = activeCanvas(useAppStore.getState());
  const rec = canvas?.nodes.find((n) => n.id === node.id);
  if (!rec || rec.groupId == null) return;
  const group = canvas!.groups?.find((g) => g.id === rec.groupId);
  if (!group || kindOf(group) !== "normal") return;
  pressAt = { x: e.clientX, y: e.clientY };
  const id = node.id;
  timer = setTimeout(() => {
    timer = null;
    pressAt = null;
    useLongPress.setState({ nodeId: id, dragged: false });
  }, LONG_PRESS_MS);
}

export function longPressMove(e: PointerEvent | ReactPointerEvent): void {
  if (!timer || !pressAt) return;
  if (
    Math.abs(e.clientX - pressAt.x) > LONG_PRESS_SLOP ||
    Math.abs(e.clientY - pressAt.y) > LONG_PRESS_SLOP
  )
    clearTimer();
}

/** Release or cancel: a lifted node that was not dragged drops back. */
export function longPressEnd(): void {
  clearTimer();
  if (!useLongPress.getState().dragged) clearLifted();
}

/** A node drag began: another node's long press ends, the lifted node's own is marked dragged. */
export function noteDragStart(nodeId: string): void {
  const { nodeId: lifted } = useLongPress.getState();
  if (lifted === null) return;
  if (lifted === nodeId) useLongPress.setState({ dragged: true });
  else clearLifted();
}

/** Drag stop: whatever was pending or lifted is over. */
export function longPressReset(): void {
  clearTimer();
  clearLifted();
}
