import { useCallback, useEffect, useRef, useState } from "react";

const CODE_COOLDOWN_SECONDS = 60;

/** The resend countdown of one form: 60 s after a code was sent; `sent` stays true afterwards. */
export function useCodeCooldown() {
  const [left, setLeft] = useState(0);
  const [sent, setSent] = useState(false);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);

  const clear = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
    setLeft(0);
  }, []);

  const start = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    setSent(true);
    setLeft(CODE_COOLDOWN_SECONDS);
    timer.current = setInterval(() => {
      setLeft((n) => {
        if (n <= 1) {
          if (timer.current !== null) clearInterval(timer.current);
          timer.current = null;
          return 0;
        }
        return n - 1;
      });
    }, 1000);
  }, []);

  useEffect(
    () => () => {
      if (timer.current !== null) clearInterval(timer.current);
    },
    [],
  );

  return { left, sent, start, clear };
}

export type CodeCooldown = ReturnType<typeof useCodeCooldown>;

/** The send button's label: the seconds left during the countdown, else the resend or first wording. */
export function cooldownLabel(left: number, sent: boolean, first: string, again: string): string {
  if (left > 0) return `${left}s`;
  return sent ? again : first;
}
