// A line of its own beside the one toast (a desk's refusal under its toolbar, say) keeps the
// toast's rule: it stays for its reading time unless it is closed, and it goes to the log.
import { useCallback, useEffect, useRef, useState } from "react";
import { logToast, toastDuration } from "./toastTiming";

/**
 * The line now shown (or null), a setter that shows a line for its own full time (null or ""
 * takes it away) and a closer for its close button. The time counts from the showing, as the
 * toast's does, not from whenever the page next draws.
 */
export function useReadableLine() {
  const [line, setLine] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  useEffect(() => stop, [stop]);
  const show = useCallback(
    (text: string | null) => {
      stop();
      setLine(text || null);
      if (!text) return;
      logToast(text);
      timer.current = setTimeout(() => {
        timer.current = null;
        setLine(null);
      }, toastDuration(text));
    },
    [stop],
  );
  const close = useCallback(() => {
    stop();
    setLine(null);
  }, [stop]);
  return [line, show, close] as const;
}
