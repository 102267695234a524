// A drag that began on an element follows the pointer on the whole window until it is let go,
// so it goes on when the pointer leaves the element; a bar pressed or dragged reads where along
// it the pointer is.
import { listenOnWindow } from "../../frame/windowListeners";

export function followPointer(onMove: (ev: PointerEvent) => void, onEnd?: () => void): void {
  const up = () => {
    stop();
    onEnd?.();
  };
  const stop = listenOnWindow({ pointermove: onMove, pointerup: up, pointercancel: up });
}

/** How far along the element's width the pointer at clientX is, from 0 to 1 (0: no width). */
export function fractionAlong(el: Element | null | undefined, clientX: number): number {
  const rect = el?.getBoundingClientRect();
  if (!rect || !(rect.width > 0)) return 0;
  return Math.min(1, Math.max(0, (clientX - rect.left) / rect.width));
}
