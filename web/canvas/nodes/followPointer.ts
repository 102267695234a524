// A drag that began on an element follows the pointer on the whole window until it is let go,
// so it goes on when the pointer leaves the element.
export function followPointer(onMove: (ev: PointerEvent) => void, onEnd?: () => void): void {
  const up = () => {
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", up);
    onEnd?.();
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", up);
}
