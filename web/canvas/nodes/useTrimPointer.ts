// The trim track under the pointer: a press seeks (and picks the segment under it), a drag moves
// the playhead or one end of the range.
import { useRef, type Dispatch, type PointerEvent, type RefObject } from "react";
import { fractionAlong } from "./followPointer";
import { round2, type TrimAction, type TrimState } from "./trimReducer";

export type DragKind = "playhead" | "start" | "end";
type Drag = { kind: DragKind; x: number; value: number; width: number };

export function useTrimPointer({
  s,
  video,
  inert,
  mediaRef,
  trackRef,
  dispatch,
  setPlayTime,
}: {
  s: TrimState;
  video: boolean;
  /** Busy, or no duration: the track takes no presses. */
  inert: boolean;
  mediaRef: RefObject<HTMLMediaElement | null>;
  trackRef: RefObject<HTMLDivElement | null>;
  dispatch: Dispatch<TrimAction>;
  setPlayTime: (t: number) => void;
}) {
  const dragRef = useRef<Drag | null>(null);
  const duration = s.duration;

  const seek = (t: number) => {
    const v = Math.min(Math.max(0, t), Math.max(0, duration - 0.001));
    if (mediaRef.current) mediaRef.current.currentTime = v;
    setPlayTime(v);
  };

  const onTrackDown = (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || inert) return;
    const t = fractionAlong(trackRef.current, e.clientX) * duration;
    seek(t);
    if (!video) {
      const hit = s.segments.find((g) => !g.removed && g.start <= t && t <= g.end);
      if (hit) dispatch({ type: "select", id: hit.id });
    }
  };

  const startDrag = (kind: DragKind, value: number) => (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || inert) return;
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const width = trackRef.current?.getBoundingClientRect().width || 1;
    dragRef.current = { kind, x: e.clientX, value, width };
  };
  const onDragMove = (e: PointerEvent<HTMLElement>) => {
    const d = dragRef.current;
    if (!d) return;
    const v = d.value + ((e.clientX - d.x) / d.width) * duration;
    if (d.kind === "playhead") seek(v);
    else dispatch({ type: d.kind === "start" ? "rangeStart" : "rangeEnd", value: round2(v) });
  };
  const endDrag = () => {
    dragRef.current = null;
  };
  const dragProps = {
    onPointerMove: onDragMove,
    onPointerUp: endDrag,
    onPointerCancel: endDrag,
    onLostPointerCapture: endDrag,
  };
  return { seek, onTrackDown, startDrag, dragProps };
}

export type TrimPointer = ReturnType<typeof useTrimPointer>;
