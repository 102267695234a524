// The prompt's editing area: plain text with reference chips ("@n") and skill chips ("/name"),
// the @ picker and the skill picker, written back to the node on every change.
import { useCallback, useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { createPortal } from "react-dom";
import { useAppStore } from "../../../canvas/model/appStore";
import {
  isDialect,
  REF_KIND_LABELS,
  untranslateRefs,
  type Dialect,
  type RefKindName,
} from "../../catalogue/dialects";
import type { SkillCard } from "../../catalogue/plugins/matching";
import {
  fillPrompt,
  makeRefChip,
  makeSkillChip,
  placeCaretAfterChip,
  resolveChipThumbs,
  serializePrompt,
} from "./chips";
import {
  caretAtEnd,
  caretRect,
  editorRange,
  insertLineBreak,
  insertTextAtCaret,
  replaceBeforeCaret,
  setCaret,
  takeCharBefore,
} from "./caret";
import { RefThumb } from "./RefThumb";
import type { PanelRef } from "./refKinds";
import { hasSkillToken, isSlash } from "./skillTokens";
import { PROMPT_EDITOR_TEXTS as T } from "./texts";
import "./promptEditor.css";
import { activeProjectDir, viewingOnly } from "../../../canvas/model/canvasChange";
import { VIEW_ONLY_TEXTS } from "../../../canvas/model/actionTexts";
import { LAYERS } from "../../../frame/shells/layers";

export interface PromptEditorHandle {
  /** Opens the skill picker from the panel's skill button. */
  openSkillPickerFrom: (button: HTMLElement) => void;
  /** Replaces the content (an adopted optimisation) and commits it. */
  setText: (text: string) => void;
}

export interface PromptEditorProps {
  nodeId: string;
  prompt: string;
  refs: readonly PanelRef[];
  skills: readonly SkillCard[];
  skillNames: readonly string[];
  dialect: Dialect | null;
  isAudio?: boolean;
  paramsOpen?: boolean;
  onPreview?: (media: { src: string; title: string; kind: RefKindName }) => void;
  /** Keeps the panel's copy of the prompt current. */
  onPromptChange?: (text: string) => void;
  /** Told when the skill picker opens or closes, for the panel's skill button. */
  onSkillPickerChange?: (open: boolean) => void;
  ref?: Ref<PromptEditorHandle>;
}

interface SkillPick {
  x: number;
  y: number;
  above: boolean;
  bySlash: boolean;
}

const HINT_MS = 6000;
const LATIN_OR_DIGIT = /[A-Za-z0-9]/;

function pickAt(rect: { left: number; top: number; bottom: number }, bySlash: boolean): SkillPick {
  const above = rect.top > window.innerHeight * 0.55;
  return { x: rect.left, y: above ? rect.top : rect.bottom, above, bySlash };
}

export function PromptEditor(props: PromptEditorProps) {
  const elRef = useRef<HTMLDivElement | null>(null);
  const live = useRef(props);
  live.current = props;
  const composing = useRef(false);
  const savedCaret = useRef<Range | null>(null);
  const hintTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A paste left to the web view fires an input of its own, which must not wipe the hint it raised.
  const pasteHint = useRef(false);
  const [atPick, setAtPick] = useState<{ left: number; bottom: number } | null>(null);
  const [skillPick, setSkillPick] = useState<SkillPick | null>(null);
  const [search, setSearch] = useState("");
  const [hint, setHint] = useState("");
  const skillOpen = !!skillPick;
  useEffect(() => live.current.onSkillPickerChange?.(skillOpen), [skillOpen]);
  const pickers = useRef({ at: false, skill: false });
  pickers.current = { at: !!atPick, skill: !!skillPick };
  const projectDir = useAppStore(activeProjectDir);
  const viewOnly = useAppStore(viewingOnly);
  const dirRef = useRef(projectDir);
  dirRef.current = projectDir;

  const write = useCallback((text: string) => {
    const { nodeId, onPromptChange } = live.current;
    onPromptChange?.(text);
    useAppStore.getState().updateNode(nodeId, { prompt: text });
  }, []);

  const readContent = useCallback((): string => {
    const el = elRef.current;
    if (!el) return "";
    // The web view leaves a lone break behind when everything is deleted.
    if (el.childNodes.length === 1 && el.firstChild?.nodeName === "BR") el.replaceChildren();
    const text = serializePrompt(el);
    el.classList.toggle("is-empty", text === "");
    return text;
  }, []);

  const commit = useCallback(() => {
    write(readContent());
  }, [readContent, write]);

  const showHint = useCallback((text: string) => {
    if (hintTimer.current) clearTimeout(hintTimer.current);
    setHint(text);
    hintTimer.current = setTimeout(() => setHint(""), HINT_MS);
  }, []);
  const clearHint = useCallback(() => {
    if (hintTimer.current) clearTimeout(hintTimer.current);
    hintTimer.current = null;
    setHint("");
  }, []);
  useEffect(() => () => void (hintTimer.current && clearTimeout(hintTimer.current)), []);

  // The content is drawn once when the editor appears; later prompt changes come from it.
  useEffect(() => {
    const el = elRef.current;
    if (!el) return;
    const { prompt, refs, skillNames } = live.current;
    fillPrompt(el, prompt ?? "", refs, skillNames);
    el.classList.toggle("is-empty", !prompt);
  }, []);
  useEffect(() => {
    if (elRef.current) resolveChipThumbs(elRef.current, projectDir);
  }, [projectDir]);

  const closeSkill = useCallback(() => {
    setSkillPick(null);
    setSearch("");
    savedCaret.current = null;
  }, []);

  const onInput = (e: React.FormEvent<HTMLDivElement>) => {
    const el = elRef.current;
    if (!el) return;
    const text = readContent();
    const fromPaste = (e.nativeEvent as InputEvent).inputType === "insertFromPaste";
    if (!(fromPaste && pasteHint.current)) clearHint();
    pasteHint.current = false;
    const { refs, dialect, skills } = live.current;
    const atAllowed = isDialect(dialect) && refs.length > 0;
    if (atAllowed && !composing.current && text.endsWith("@")) {
      const r = caretRect(el);
      setAtPick({ left: r.left, bottom: r.bottom });
      closeSkill();
    } else setAtPick(null);
    const last = text[text.length - 1];
    if (pickers.current.skill && !isSlash(last)) closeSkill();
    if (!composing.current && isSlash(last) && skills.length > 0) {
      const before = text[text.length - 2];
      if (before === undefined || !(LATIN_OR_DIGIT.test(before) || isSlash(before))) {
        savedCaret.current = editorRange(el)?.cloneRange() ?? null;
        setAtPick(null);
        setSkillPick(pickAt(caretRect(el), true));
        setSearch("");
      }
    }
    if (!composing.current) write(text);
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") {
      setAtPick(null);
      closeSkill();
      pickers.current = { at: false, skill: false };
      elRef.current?.blur();
    } else if (e.key === "Enter" && !e.nativeEvent.isComposing && !composing.current) {
      e.preventDefault();
      if (!elRef.current) return;
      insertLineBreak(elRef.current);
      commit();
    }
  };

  const onClick = (e: React.MouseEvent<HTMLDivElement>) => {
    const target = e.target as Element;
    const chip = target.closest?.(".gs-chip");
    if (!chip || !elRef.current?.contains(chip)) return;
    if (target.closest(".gs-chip-x")) {
      e.stopPropagation();
      e.preventDefault();
      const parent = chip.parentNode as Node;
      const index = Array.from(parent.childNodes).indexOf(chip as ChildNode);
      chip.remove();
      setCaret(parent, index);
      commit();
      return;
    }
    if (chip.classList.contains("miss") || chip.classList.contains("gs-skill-chip")) return;
    const n = Number((chip.getAttribute("data-token") ?? "").slice(1));
    const ref = live.current.refs.find((r) => r.n === n);
    if (!ref) return;
    e.stopPropagation();
    live.current.onPreview?.({ src: ref.src, title: ref.name || `@${n}`, kind: ref.kind });
  };

  const onMouseDown = (e: React.MouseEvent<HTMLDivElement>) => {
    if ((e.target as Element).closest?.(".gs-chip")) e.preventDefault();
  };

  const onBlur = () => {
    const el = elRef.current;
    const { skills, refs, skillNames, paramsOpen } = live.current;
    if (!el || pickers.current.at || pickers.current.skill || paramsOpen) return;
    if (skills.length === 0 || !hasSkillToken(el, skills)) return;
    fillPrompt(el, serializePrompt(el), refs, skillNames);
    resolveChipThumbs(el, dirRef.current);
  };

  const onPaste = (e: React.ClipboardEvent<HTMLDivElement>) => {
    const { dialect, refs } = live.current;
    const el = elRef.current;
    if (!el || !isDialect(dialect)) return;
    const pasted = e.clipboardData.getData("text/plain");
    const { text, unmapped } = untranslateRefs(pasted, [...refs], dialect);
    if (unmapped.length) showHint(T.unmappedHint(unmapped));
    pasteHint.current = unmapped.length > 0 && text === pasted;
    if (text === pasted) return;
    e.preventDefault();
    insertTextAtCaret(el, text);
    commit();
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

  // Focus alone would put the web view's caret at the start of the prompt.
  const closeSkillToEditor = () => {
    const caret = savedCaret.current;
    closeSkill();
    const el = elRef.current;
    if (!el) return;
    el.focus();
    if (caret && el.contains(caret.startContainer)) {
      const sel = el.ownerDocument.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(caret);
    }
  };

  const chooseSkill = (name: string) => {
    const caret = savedCaret.current;
    const bySlash = skillPick?.bySlash ?? false;
    closeSkill();
    const el = elRef.current;
    if (!el) return;
    el.focus();
    if (caret) {
      const sel = el.ownerDocument.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(caret);
    }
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

  useImperativeHandle(
    props.ref,
    () => ({
      openSkillPickerFrom: (button: HTMLElement) => {
        const el = elRef.current;
        if (!el || live.current.skills.length === 0) return;
        el.focus();
        savedCaret.current = caretAtEnd(el);
        setAtPick(null);
        const b = button.getBoundingClientRect();
        setSkillPick(pickAt({ left: b.left, top: b.top, bottom: b.bottom }, false));
        setSearch("");
      },
      setText: (text: string) => {
        const el = elRef.current;
        if (!el) return;
        fillPrompt(el, text, live.current.refs, live.current.skillNames);
        resolveChipThumbs(el, dirRef.current);
        commit();
      },
    }),
    [commit],
  );

  return (
    <>
      <div
        ref={elRef}
        className="gs-prompt-ce nowheel nodrag"
        contentEditable={!viewOnly}
        aria-readonly={viewOnly}
        title={viewOnly ? VIEW_ONLY_TEXTS.reason : undefined}
        suppressContentEditableWarning
        spellCheck={false}
        role="textbox"
        aria-multiline="true"
        data-placeholder={props.isAudio ? T.placeholderAudio : T.placeholder}
        onInput={onInput}
        onCompositionStart={() => void (composing.current = true)}
        onCompositionEnd={() => {
          composing.current = false;
          commit();
        }}
        onKeyDown={onKeyDown}
        onMouseDown={onMouseDown}
        onClick={onClick}
        onBlur={onBlur}
        onPaste={onPaste}
      />
      {hint ? <div className="gs-at-hint nodrag">{hint}</div> : null}
      {atPick
        ? createPortal(
            <AtPicker
              at={atPick}
              refs={props.refs}
              onChoose={chooseRef}
              onClose={() => setAtPick(null)}
            />,
            document.body,
          )
        : null}
      {skillPick
        ? createPortal(
            <SkillPicker
              pick={skillPick}
              skills={props.skills}
              search={search}
              onSearch={setSearch}
              onChoose={chooseSkill}
              onClose={closeSkillToEditor}
            />,
            document.body,
          )
        : null}
    </>
  );
}

const keep = (e: React.SyntheticEvent) => e.stopPropagation();
// Other pop-ups style the shared backdrop class with layers of their own, and whichever sheet
// loads last wins: the pickers' backdrops keep their layer, just under the pickers, themselves.
const BACKDROP = { position: "fixed", inset: 0, zIndex: LAYERS.promptMenuBackdrop } as const;
const keepFocus = (e: React.MouseEvent) => e.preventDefault();

function AtPicker(props: {
  at: { left: number; bottom: number };
  refs: readonly PanelRef[];
  onChoose: (ref: PanelRef) => void;
  onClose: () => void;
}) {
  return (
    <>
      <div className="gs-pop-backdrop" style={BACKDROP} onClick={props.onClose} />
      <div
        className="gs-at-pick nodrag"
        role="listbox"
        style={{
          position: "fixed",
          left: props.at.left,
          top: props.at.bottom + 6,
          zIndex: LAYERS.promptMenu,
        }}
        onClick={keep}
      >
        {props.refs.map((ref) => (
          <button
            key={ref.n}
            type="button"
            className="gs-at-item nodrag"
            title={ref.name ? `@${ref.n} · ${ref.name}` : T.refTitle(ref.n)}
            onMouseDown={keepFocus}
            onClick={() => props.onChoose(ref)}
          >
            <span className={`gs-at-thumb kind-${ref.kind}`}>
              <RefThumb src={ref.src} kind={ref.kind} />
            </span>
            <span className="gs-at-name">
              {"@"}
              {ref.n}
              {" · "}
              {ref.name || `${REF_KIND_LABELS[ref.kind] ?? ref.kind} ${ref.perType}`}
            </span>
          </button>
        ))}
      </div>
    </>
  );
}

function SkillPicker(props: {
  pick: SkillPick;
  skills: readonly SkillCard[];
  search: string;
  onSearch: (s: string) => void;
  onChoose: (name: string) => void;
  onClose: () => void;
}) {
  const q = props.search.trim().toLowerCase();
  const list = q
    ? props.skills.filter((c) =>
        [c.name, c.description, ...(c.keywords ?? [])].some((v) =>
          String(v ?? "")
            .toLowerCase()
            .includes(q),
        ),
      )
    : props.skills;
  const { pick } = props;
  const left = Math.max(12, Math.min(pick.x, window.innerWidth - 282));
  const place = pick.above ? { bottom: window.innerHeight - pick.y + 6 } : { top: pick.y + 6 };
  return (
    <>
      <div className="gs-pop-backdrop" style={BACKDROP} onClick={props.onClose} />
      <div
        className="gs-skill-pick nodrag"
        style={{ position: "fixed", left, zIndex: LAYERS.promptMenuSide, ...place }}
        onClick={keep}
        onMouseDown={keep}
      >
        <input
          className="gs-skill-search"
          autoFocus
          placeholder={T.skillSearch}
          value={props.search}
          onChange={(e) => props.onSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              props.onClose();
            } else if (e.key === "Enter") {
              e.preventDefault();
              if (list[0]) props.onChoose(list[0].name);
            }
          }}
        />
        <div className="gs-skill-list">
          {list.length === 0 ? (
            <div className="gs-skill-empty">{T.skillEmpty}</div>
          ) : (
            list.map((c) => (
              <button
                key={c.pluginId}
                type="button"
                className="gs-skill-item nodrag"
                title={c.description || c.name}
                onMouseDown={keepFocus}
                onClick={() => props.onChoose(c.name)}
              >
                <span className="gs-skill-item-name">/{c.name}</span>
                {c.description ? <span className="gs-skill-item-desc">{c.description}</span> : null}
              </button>
            ))
          )}
        </div>
      </div>
    </>
  );
}
