// The prompt's editing area: plain text with reference chips ("@n") and skill chips ("/name"),
// the @ picker and the skill picker, written back to the node on every change.
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useRef,
  useState,
  type Ref,
  type RefObject,
} from "react";
import { useAppStore } from "../../../canvas/model/appStore";
import {
  isDialect,
  untranslateRefs,
  type Dialect,
  type RefKindName,
} from "../../catalogue/dialects";
import type { SkillCard } from "../../catalogue/plugins/matching";
import { fillPrompt, resolveChipThumbs, serializePrompt } from "./chips";
import { drawPrompt, editKind, usePromptHistory } from "./promptHistory";
import { insertLineBreak, insertTextAtCaret, setCaret } from "./caret";
import { PromptPickerLayer } from "./PromptPickers";
import type { PanelRef } from "./refKinds";
import { hasSkillToken, isSlash } from "./skillTokens";
import { PROMPT_EDITOR_TEXTS as T } from "./texts";
import "./promptEditor.css";
import { activeProjectDir, viewingOnly } from "../../../canvas/model/canvasChange";
import { VIEW_ONLY_TEXTS } from "../../../canvas/model/actionTexts";
import { usePromptPickers } from "./usePromptPickers";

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

const HINT_MS = 6000;
const LATIN_OR_DIGIT = /[A-Za-z0-9]/;

/** A line under the prompt that goes by itself after a while, or with the next input. */
function usePromptHint() {
  const hintTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [hint, setHint] = useState("");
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
  return { hint, showHint, clearHint };
}

/** Whether the "/" just typed opens the skill picker: not inside a word, a number or a path. */
function slashOpensSkills(text: string): boolean {
  const before = text[text.length - 2];
  return before === undefined || !(LATIN_OR_DIGIT.test(before) || isSlash(before));
}

/** A press on a chip: its × takes it out, a reference's body shows the reference large. */
function pressChip(
  e: React.MouseEvent<HTMLDivElement>,
  el: HTMLElement | null,
  refs: readonly PanelRef[],
  onPreview: PromptEditorProps["onPreview"],
  commit: () => void,
) {
  const target = e.target as Element;
  const chip = target.closest?.(".gs-chip");
  if (!chip || !el?.contains(chip)) return;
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
  const ref = refs.find((r) => r.n === n);
  if (!ref) return;
  e.stopPropagation();
  onPreview?.({ src: ref.src, title: ref.name || `@${n}`, kind: ref.kind });
}

/** The prompt as the editor holds it, read from its chips and written back to the node. */
function usePromptContent(
  elRef: RefObject<HTMLDivElement | null>,
  live: RefObject<PromptEditorProps>,
  parts: Parameters<typeof usePromptHistory>[1],
) {
  const write = useCallback(
    (text: string) => {
      const { nodeId, onPromptChange } = live.current;
      onPromptChange?.(text);
      useAppStore.getState().updateNode(nodeId, { prompt: text });
    },
    [live],
  );

  const readContent = useCallback((): string => {
    const el = elRef.current;
    if (!el) return "";
    // The web view leaves a lone break behind when everything is deleted.
    if (el.childNodes.length === 1 && el.firstChild?.nodeName === "BR") el.replaceChildren();
    const text = serializePrompt(el);
    el.classList.toggle("is-empty", text === "");
    return text;
  }, [elRef]);

  const { record } = usePromptHistory(elRef, parts, write);
  /** Takes an edit into the history and the node; `inputType` is the web view's, for typing. */
  const commit = useCallback(
    (inputType?: string) => {
      const text = readContent();
      record(text, editKind(inputType));
      write(text);
    },
    [readContent, record, write],
  );
  return { readContent, commit };
}

/** What the editor's history needs of it: the card it edits, and how its prompt is drawn. */
function useEditorParts(props: PromptEditorProps, projectDir: string | null | undefined) {
  const projectId = useAppStore((s) => s.activeProjectId);
  const parts = useRef({
    key: "",
    prompt: "",
    refs: props.refs,
    skillNames: props.skillNames,
    projectDir,
  });
  parts.current = {
    key: `${projectId ?? ""}\u0000${props.nodeId}`,
    // the prompt the content was drawn from, not what the node holds since
    prompt: parts.current.key ? parts.current.prompt : (props.prompt ?? ""),
    refs: props.refs,
    skillNames: props.skillNames,
    projectDir,
  };
  return parts;
}

export function PromptEditor(props: PromptEditorProps) {
  const elRef = useRef<HTMLDivElement | null>(null);
  const live = useRef(props);
  live.current = props;
  const composing = useRef(false);
  // A paste left to the web view fires an input of its own, which must not wipe the hint it raised.
  const pasteHint = useRef(false);
  const { hint, showHint, clearHint } = usePromptHint();
  const projectDir = useAppStore(activeProjectDir);
  const viewOnly = useAppStore(viewingOnly);
  const dirRef = useRef(projectDir);
  dirRef.current = projectDir;
  const skillPickerChange = useRef(props.onSkillPickerChange);
  skillPickerChange.current = props.onSkillPickerChange;

  const parts = useEditorParts(props, projectDir);
  const { readContent, commit } = usePromptContent(elRef, live, parts);
  const pick = usePromptPickers(elRef, dirRef, commit, skillPickerChange);

  // The content is drawn once when the editor appears; later prompt changes come from it.
  useEffect(() => {
    const el = elRef.current;
    if (!el) return;
    const { prompt, refs, skillNames } = live.current;
    drawPrompt(el, prompt ?? "", refs, skillNames, null);
    el.classList.toggle("is-empty", !prompt);
  }, []);
  useEffect(() => {
    if (elRef.current) resolveChipThumbs(elRef.current, projectDir);
  }, [projectDir]);

  const onInput = (e: React.FormEvent<HTMLDivElement>) => {
    const el = elRef.current;
    if (!el) return;
    const inputType = (e.nativeEvent as InputEvent).inputType;
    const text = readContent();
    const fromPaste = inputType === "insertFromPaste";
    if (!(fromPaste && pasteHint.current)) clearHint();
    pasteHint.current = false;
    const { refs, dialect, skills } = live.current;
    const atAllowed = isDialect(dialect) && refs.length > 0;
    if (atAllowed && !composing.current && text.endsWith("@")) pick.openAtCaret(el);
    else pick.closeAt();
    const last = text[text.length - 1];
    if (pick.open.current.skill && !isSlash(last)) pick.closeSkill();
    if (!composing.current && isSlash(last) && skills.length > 0 && slashOpensSkills(text))
      pick.openSkillBySlash(el);
    if (!composing.current) commit(inputType);
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") {
      pick.closeAll();
      elRef.current?.blur();
    } else if (e.key === "Enter" && !e.nativeEvent.isComposing && !composing.current) {
      e.preventDefault();
      if (!elRef.current) return;
      insertLineBreak(elRef.current);
      commit();
    }
  };

  const onBlur = () => {
    const el = elRef.current;
    const { skills, refs, skillNames, paramsOpen } = live.current;
    if (!el || pick.open.current.at || pick.open.current.skill || paramsOpen) return;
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

  // The handle is made once: what it calls is read at the call, so a new render's pickers and
  // commit are the ones it reaches.
  const handleCalls = useRef({ commit, pick });
  handleCalls.current = { commit, pick };
  useImperativeHandle(
    props.ref,
    () => ({
      openSkillPickerFrom: (button: HTMLElement) => {
        const el = elRef.current;
        if (el && live.current.skills.length > 0)
          handleCalls.current.pick.openSkillFrom(el, button);
      },
      setText: (text: string) => {
        const el = elRef.current;
        if (!el) return;
        drawPrompt(el, text, live.current.refs, live.current.skillNames, dirRef.current);
        handleCalls.current.commit();
      },
    }),
    [],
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
        onMouseDown={(e) => {
          if ((e.target as Element).closest?.(".gs-chip")) e.preventDefault();
        }}
        onClick={(e) =>
          pressChip(e, elRef.current, live.current.refs, live.current.onPreview, commit)
        }
        onBlur={onBlur}
        onPaste={onPaste}
      />
      {hint ? <div className="gs-at-hint nodrag">{hint}</div> : null}
      <PromptPickerLayer pick={pick} refs={props.refs} skills={props.skills} />
    </>
  );
}
