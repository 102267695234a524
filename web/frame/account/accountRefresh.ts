import { useAccountStore } from "./useAccountStore";

const ACCOUNT_REFRESH_INTERVAL = 60_000;
const ACCOUNT_FOCUS_REFRESH_GAP = 30_000;

/**
 * The frame's account refresh: every 60 s while signed in, and on window focus at most once per
 * 30 s counted from the last refresh that a focus started. Answers the stop function.
 */
export function startAccountRefresh(): () => void {
  let lastFocusRefresh = -Infinity;
  const timer = setInterval(() => {
    if (useAccountStore.getState().loggedIn) void useAccountStore.getState().refresh();
  }, ACCOUNT_REFRESH_INTERVAL);
  const onFocus = () => {
    const now = Date.now();
    if (now - lastFocusRefresh < ACCOUNT_FOCUS_REFRESH_GAP) return;
    lastFocusRefresh = now;
    void useAccountStore.getState().refresh();
  };
  window.addEventListener("focus", onFocus);
  return () => {
    clearInterval(timer);
    window.removeEventListener("focus", onFocus);
  };
}
