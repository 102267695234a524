// What the canvas shows besides its cards (the dock and its minimap, the group layer, the
// selection bar, guides and menus) is mounted once the first frame of cards has been painted:
// a small canvas then opens as fast as its cards alone, and the rest follows a frame later.
import { useEffect, useState } from "react";

/** False on the first render, true in the task after the next painted frame. */
export function useAfterFirstFrame(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (ready) return;
    let timer: ReturnType<typeof setTimeout> | 0 = 0;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setReady(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer) clearTimeout(timer);
    };
  }, [ready]);
  return ready;
}
