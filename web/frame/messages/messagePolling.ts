import { frameHost } from "../frameHost";
import { useAccountStore } from "../account/useAccountStore";
import { useMessageStore } from "./useMessageStore";

const MESSAGE_POLL_INTERVAL = 10_000;

export interface PollingSources {
  /** Calls the listener whenever the main view changes; answers the unsubscribe. */
  subscribeView?: (listener: (view: string) => void) => () => void;
}

/** The main store's `view`, reported on every change. */
function subscribeAppView(listener: (view: string) => void): () => void {
  return frameHost().subscribe((state, previous) => {
    if (state.view !== previous.view) listener(state.view);
  });
}

/**
 * The frame's unread-message poll: at once, every 10 s, on focus when the last poll began more
 * than 10 s ago, on every change to the canvas view, and when the user signs in; signing out
 * empties the store. Answers the stop function.
 */
export function startMessagePolling(
  sources: PollingSources = { subscribeView: subscribeAppView },
): () => void {
  let lastPollAt = 0;
  const poll = () => {
    lastPollAt = Date.now();
    void useMessageStore.getState().refreshUnread();
  };
  poll();
  const timer = setInterval(poll, MESSAGE_POLL_INTERVAL);
  const onFocus = () => {
    if (Date.now() - lastPollAt > MESSAGE_POLL_INTERVAL) poll();
  };
  window.addEventListener("focus", onFocus);
  const stopView = sources.subscribeView?.((view) => {
    if (view === "canvas") poll();
  });
  const stopAccount = useAccountStore.subscribe((state, previous) => {
    if (state.loggedIn === previous.loggedIn) return;
    if (state.loggedIn) poll();
    else useMessageStore.getState().reset();
  });
  return () => {
    clearInterval(timer);
    window.removeEventListener("focus", onFocus);
    stopView?.();
    stopAccount();
  };
}
