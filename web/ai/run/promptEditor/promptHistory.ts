// Undo and redo of the prompt editor. The editor draws its content from the prompt text and puts
// its own line breaks and chips in, so the web view's editing steps no longer match its nodes and
// replay them out of order; the history here is one of texts instead: a step is the prompt before
// an edit with where its caret stood, typing and deleting are grouped while the caret runs on,
// and a step put back is drawn from its text and written to the card, so what is stored is what
// the editor shows. A history is the card's: an editor shown again for the same card (the panel
// enlarged, closed and opened) takes it up while its prompt is still the one the history ends at.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { registerRegionHistory } from "../../../frame/fieldHistory";
import { caretAtEnd, editorRange, setCaret } from "./caret";
import { fillPrompt, resolveChipThumbs, serializePrompt } from "./chips";
import type { PanelRef } from "./refKinds";

interface PromptSnapshot {
  text: string;
  /** The caret as an offset into the text; null when the editor had none. */
  caret: number | null;
}

interface PromptHistory {
  undo: PromptSnapshot[];
  redo: PromptSnapshot[];
  current: PromptSnapshot;
  /** The kind of edit the last step is still open for. */
  group: string | null;
}

const STEP_LIMIT = 200;
/** Cards whose prompt history is kept while their editor is gone; the oldest go first. */
const KEPT_CARDS = 100;
const kept = new Map<string, PromptHistory>();

/** The card's kept history when it still ends at `text`, else a new one that does. */
function promptHistoryOf(key: string, text: string): PromptHistory {
  let h = kept.get(key);
  if (!h || h.current.text !== text)
    h = { undo: [], redo: [], current: { text, caret: null }, group: null };
  kept.delete(key);
  kept.set(key, h);
  if (kept.size > KEPT_CARDS) kept.delete(kept.keys().next().value!);
  return h;
}

/** Which edits may join the step before them; any other edit is a step of its own. */
export function editKind(inputType: string | undefined): string | null {
  if (inputType === "insertText") return "type";
  if (
    inputType?.startsWith("delete") &&
    inputType !== "deleteByCut" &&
    inputType !== "deleteByDrag"
  )
    return "delete";
  return null;
}

/**
 * Takes an edit that left the editor at `now`: a new step unless it runs on from the last one
 * (the same kind, from where the last one left the caret).
 */
function recordPromptEdit(
  h: PromptHistory,
  now: PromptSnapshot,
  kind: string | null,
  caretBefore: number | null,
): void {
  if (now.text === h.current.text) {
    h.current = now;
    return;
  }
  const continues = kind !== null && kind === h.group && caretBefore === h.current.caret;
  if (!continues) {
    h.undo.push(h.current);
    if (h.undo.length > STEP_LIMIT) h.undo.shift();
  }
  h.redo = [];
  h.current = now;
  h.group = kind;
}

/** One step back or forward: the snapshot to draw, or null when there is none. */
function stepPromptHistory(h: PromptHistory, command: "undo" | "redo"): PromptSnapshot | null {
  const from = command === "undo" ? h.undo : h.redo;
  const to = command === "undo" ? h.redo : h.undo;
  const back = from.pop();
  if (!back) return null;
  to.push(h.current);
  h.current = back;
  h.group = null;
  return back;
}

/** Where the caret stands, counted in the prompt text the editor serialises to. */
function caretOffset(el: HTMLElement): number | null {
  const r = editorRange(el);
  if (!r) return null;
  const before = el.ownerDocument.createRange();
  before.selectNodeContents(el);
  before.setEnd(r.endContainer, r.endOffset);
  return serializePrompt(before.cloneContents()).length;
}

/** How much of the prompt text a drawn element stands for: a break, a chip's token. */
function drawnLength(n: Node): number {
  if (n.nodeType !== 1) return 0;
  const e = n as Element;
  if (e.tagName === "BR") return e.hasAttribute("data-tail") ? 0 : 1;
  if (e.classList.contains("gs-chip")) return (e.getAttribute("data-token") ?? "").length;
  return serializePrompt(e).length;
}

/** Puts the caret at an offset of the drawn text; inside a chip's token, after the chip. */
function placeCaretAt(el: HTMLElement, offset: number | null): void {
  if (offset === null) return void caretAtEnd(el);
  let left = offset;
  const nodes = Array.from(el.childNodes);
  for (let i = 0; i < nodes.length; i++) {
    const n = nodes[i];
    if (n.nodeType === 3) {
      const length = n.nodeValue?.length ?? 0;
      if (left <= length) return setCaret(n, left);
      left -= length;
      continue;
    }
    if (left === 0) return setCaret(el, i);
    left -= drawnLength(n);
    if (left <= 0) return setCaret(el, i + 1);
  }
  caretAtEnd(el);
}

/** Draws a prompt text into the editor, its last empty line shown as a typed one would be. */
export function drawPrompt(
  el: HTMLElement,
  text: string,
  refs: readonly PanelRef[],
  skillNames: readonly string[],
  projectDir: string | null | undefined,
): void {
  fillPrompt(el, text, refs, skillNames);
  if (text.endsWith("\n")) {
    const tail = el.ownerDocument.createElement("br");
    tail.setAttribute("data-tail", "1");
    el.appendChild(tail);
  }
  resolveChipThumbs(el, projectDir);
}

interface EditorParts {
  key: string;
  /** The prompt the editor was drawn from. */
  prompt: string;
  refs: readonly PanelRef[];
  skillNames: readonly string[];
  projectDir: string | null | undefined;
}

/**
 * The editor's history: `record` takes each edit after it is made (`noteBefore` has seen where
 * the caret stood before it), and the keys and the context menu reach undo and redo through the
 * page's field editing. `write` stores a text put back.
 */
export function usePromptHistory(
  elRef: RefObject<HTMLDivElement | null>,
  parts: RefObject<EditorParts>,
  write: (text: string) => void,
) {
  const history = useRef<PromptHistory | null>(null);
  const caretBefore = useRef<number | null>(null);
  const key = parts.current.key;

  const current = useCallback((): PromptHistory | null => {
    const el = elRef.current;
    if (!el) return null;
    history.current ??= promptHistoryOf(parts.current.key, serializePrompt(el));
    return history.current;
  }, [elRef, parts]);

  const step = useCallback(
    (command: "undo" | "redo") => {
      const el = elRef.current;
      const h = current();
      const back = h && el ? stepPromptHistory(h, command) : null;
      if (!el || !back) return;
      const { refs, skillNames, projectDir } = parts.current;
      drawPrompt(el, back.text, refs, skillNames, projectDir);
      el.classList.toggle("is-empty", back.text === "");
      placeCaretAt(el, back.caret);
      write(back.text);
    },
    [current, elRef, parts, write],
  );

  useEffect(() => {
    const el = elRef.current;
    if (!el) return;
    history.current = promptHistoryOf(key, parts.current.prompt);
    const noteBefore = (e: Event) => {
      if (!(e as InputEvent).isComposing) caretBefore.current = caretOffset(el);
    };
    el.addEventListener("beforeinput", noteBefore);
    const drop = registerRegionHistory(el, {
      run: step,
      state: () => {
        const h = current();
        return { undo: !!h?.undo.length, redo: !!h?.redo.length };
      },
    });
    return () => {
      el.removeEventListener("beforeinput", noteBefore);
      drop();
    };
  }, [current, elRef, key, parts, step]);

  const record = useCallback(
    (text: string, kind: string | null) => {
      const el = elRef.current;
      const h = current();
      if (!el || !h) return;
      recordPromptEdit(h, { text, caret: caretOffset(el) }, kind, caretBefore.current);
      caretBefore.current = null;
    },
    [current, elRef],
  );
  return { record };
}
