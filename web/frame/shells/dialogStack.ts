// The page's one stack of open dialogs. It gives each its stacking level (one opened above
// another is lifted over it), hands Escape to the top one only, and moves the focus into a
// dialog as it opens and back to where it was as it closes.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

interface Entry {
  level: number;
  /** Read at the press, so the dialog can change what it does without a new entry. */
  escape: () => (() => void) | undefined;
}

const entries: Entry[] = [];

/** The level a dialog asking for `level` gets on top of those open now. */
function levelAbove(level: number): number {
  const top = entries[entries.length - 1];
  return top && top.level >= level ? top.level + 1 : level;
}

/** How many dialogs are open. */
export function openDialogCount(): number {
  return entries.length;
}

function push(entry: Entry): () => void {
  entries.push(entry);
  return () => {
    const i = entries.indexOf(entry);
    if (i >= 0) entries.splice(i, 1);
  };
}

// Heard last, on the window while bubbling: a field inside a dialog that uses Escape itself
// (a rename box, a menu) stops it first, and a handler that took it marks it as handled.
function onKeyDown(e: KeyboardEvent) {
  if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
  const close = entries[entries.length - 1]?.escape();
  if (!close) return;
  e.preventDefault();
  close();
}
if (typeof window !== "undefined") window.addEventListener("keydown", onKeyDown);

export interface DialogEntryOptions {
  /** The level asked for; the stack may lift it. */
  level: number;
  /** What Escape does while this dialog is on top; nothing when absent. */
  onEscape?: () => void;
}

/**
 * Puts a dialog on the stack while the calling component is mounted. Answers its level; `box`
 * is the element that takes the focus when nothing inside the dialog has taken it.
 */
export function useDialogEntry(
  { level, onEscape }: DialogEntryOptions,
  box: RefObject<HTMLElement | null>,
): number {
  const [placed, setPlaced] = useState(level);
  // Read as the dialog first renders, before anything inside it takes the focus.
  const [before] = useState(() =>
    typeof document !== "undefined" && document.activeElement instanceof HTMLElement
      ? document.activeElement
      : null,
  );
  const escape = useRef(onEscape);
  useLayoutEffect(() => {
    escape.current = onEscape;
  });
  useLayoutEffect(() => {
    const lifted = levelAbove(level);
    setPlaced(lifted);
    return push({ level: lifted, escape: () => escape.current });
  }, [level]);
  useEffect(() => {
    const el = box.current;
    if (el && !el.contains(document.activeElement)) el.focus({ preventScroll: true });
    return () => {
      const now = document.activeElement;
      const wasInside = !now || now === document.body || (el?.contains(now) ?? false);
      if (before?.isConnected && wasInside) before.focus({ preventScroll: true });
    };
  }, [before, box]);
  return placed;
}
