// A gesture read on the window takes several events with one set of options; adding them as
// one set, and taking them off through the stop it returns, keeps the removal from missing one
// or passing other options (a listener added in the capture phase is only removed as one).

export type WindowListeners = {
  [K in keyof WindowEventMap]?: (e: WindowEventMap[K]) => void;
};

/** Adds each listener to the window with the same options; the stop removes every one. */
export function listenOnWindow(
  listeners: WindowListeners,
  options?: boolean | AddEventListenerOptions,
): () => void {
  const added = Object.entries(listeners) as [string, EventListener][];
  for (const [type, listener] of added) window.addEventListener(type, listener, options);
  return () => {
    for (const [type, listener] of added) window.removeEventListener(type, listener, options);
  };
}
