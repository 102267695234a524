import { useEffect } from "react";

let handler: (() => void) | null = null;

/** The boot registers what happens once the frame has rendered its content the first time. */
export function onFirstFrameRender(fn: () => void): void {
  handler = fn;
}

export function useFirstFrameRender(ready: boolean): void {
  useEffect(() => {
    if (!ready || !handler) return;
    const fn = handler;
    handler = null;
    fn();
  }, [ready]);
}
