// What a canvas's first frame does not show (closed menus, bars and guides that are not there,
// the minimap's contents) is mounted once that frame has been drawn: the first commit of the view
// holds only what it shows, and what follows adds nothing the user sees move.
import { useEffect, useState } from "react";

/** False while the view's first frame is made, true from the task after it has been drawn. */
export function useAfterFirstFrame(): boolean {
  const [after, setAfter] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    // The frame's callbacks run before it is drawn; the task after them, once it has been.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setAfter(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
  return after;
}
