// The prompt editor's pickers: where each stands, the caret kept while the skill search has the
// focus, and what choosing puts into the prompt.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { makeRefChip, makeSkillChip, placeCaretAfterChip, resolveChipThumbs } from "./chips";
import {
  caretAtEnd,
  caretRect,
  editorRange,
  insertTextAtCaret,
  replaceBeforeCaret,
  setCaret,
  takeCharBefore,
} from "./caret";
import type { PanelRef } from "./refKinds";

/** Where the skill picker stands: under its anchor, or over it low in the window. */
export interface SkillPick {
  x: number;
  y: number;
  above: boolean;
  bySlash: boolean;
}

function pickAt(rect: { left: number; top: number; bottom: number }, bySlash: boolean): SkillPick {
  const above = rect.top > window.innerHeight * 0.55;
  return { x: rect.left, y: above ? rect.top : rect.bottom, above, bySlash };
}

/** Puts the kept caret back: focus alone would put the web view's caret at the prompt's start. */
function restoreCaret(el: HTMLElement, caret: Range | null, onlyInside: boolean) {
  el.focus();
  if (!caret || (onlyInside && !el.contains(caret.startContainer))) return;
  const sel = el.ownerDocument.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(caret);
}

export function usePromptPickers(
  elRef: RefObject<HTMLDivElement | null>,
  dirRef: RefObject<string | undefined>,
  commit: () => void,
  onSkillPickerChange: RefObject<((open: boolean) => void) | undefined>,
) {
  const savedCaret = useRef<Range | null>(null);
  const [atPick, setAtPick] = useState<{ left: number; bottom: number } | null>(null);
  const [skillPick, setSkillPick] = useState<SkillPick | null>(null);
  const [search, setSearch] = useState("");
  const skillOpen = !!skillPick;
  useEffect(() => onSkillPickerChange.current?.(skillOpen), [skillOpen, onSkillPickerChange]);
  // Read by the editor's blur, which may come before the pickers' state is drawn.
  const open = useRef({ at: false, skill: false });
  open.current = { at: !!atPick, skill: !!skillPick };

  const closeSkill = useCallback(() => {
    setSkillPick(null);
    setSearch("");
    savedCaret.current = null;
  }, []);

  const openAtCaret = (el: HTMLElement) => {
    const r = caretRect(el);
    setAtPick({ left: r.left, bottom: r.bottom });
    closeSkill();
  };
  const openSkillBySlash = (el: HTMLElement) => {
    savedCaret.current = editorRange(el)?.cloneRange() ?? null;
    setAtPick(null);
    setSkillPick(pickAt(caretRect(el), true));
    setSearch("");
  };
  const openSkillFrom = (el: HTMLElement, button: HTMLElement) => {
    el.focus();
    savedCaret.current = caretAtEnd(el);
    setAtPick(null);
    const b = button.getBoundingClientRect();
    setSkillPick(pickAt({ left: b.left, top: b.top, bottom: b.bottom }, false));
    setSearch("");
  };
  const closeAll = () => {
    setAtPick(null);
    closeSkill();
    open.current = { at: false, skill: false };
  };

  const chooseRef = (ref: PanelRef) => {
    const el = elRef.current;
    setAtPick(null);
    if (!el || !takeCharBefore(el, ["@"])) return;
    const token = `@${ref.n}`;
    insertTextAtCaret(el, token);
    const chip = makeRefChip(el.ownerDocument, ref);
    if (replaceBeforeCaret(el, token, chip)) {
      placeCaretAfterChip(chip);
      resolveChipThumbs(el, dirRef.current);
    }
    commit();
  };

  const closeSkillToEditor = () => {
    const caret = savedCaret.current;
    closeSkill();
    const el = elRef.current;
    if (el) restoreCaret(el, caret, true);
  };

  const chooseSkill = (name: string) => {
    const caret = savedCaret.current;
    const bySlash = skillPick?.bySlash ?? false;
    closeSkill();
    const el = elRef.current;
    if (!el) return;
    restoreCaret(el, caret, false);
    if (bySlash) takeCharBefore(el, ["/", "／"]);
    else {
      const r = editorRange(el);
      if (r) setCaret(r.endContainer, r.endOffset);
    }
    const token = `/${name}`;
    insertTextAtCaret(el, token);
    const chip = makeSkillChip(el.ownerDocument, name);
    if (replaceBeforeCaret(el, token, chip)) placeCaretAfterChip(chip);
    commit();
  };

  return {
    atPick,
    skillPick,
    search,
    setSearch,
    open,
    openAtCaret,
    closeAt: () => setAtPick(null),
    closeSkill,
    openSkillBySlash,
    openSkillFrom,
    closeAll,
    chooseRef,
    chooseSkill,
    closeSkillToEditor,
  };
}
