// Undo and redo of typing in the page's text fields. The desktop's web view leaves Ctrl+Z,
// Ctrl+Shift+Z and Ctrl+Y to the application, and its own editing history of a field is gone
// as soon as the page writes the field's value (a controlled field trimmed or recomposed from
// the store), so inputs and text areas keep their own history here: a step before every edit of
// the user's, typing grouped until the caret moves or a line ends. Editable regions
// (contenteditable) draw their own content and keep the engine's history. The shell's context
// menu reaches the same history through window.__KELBO_FIELD_EDIT__.

interface Snapshot {
  value: string;
  start: number | null;
  end: number | null;
}

interface FieldHistory {
  undo: Snapshot[];
  redo: Snapshot[];
  /** The kind of the step still open for more typing, and where its caret stopped. */
  group: string | null;
  caret: number | null;
  composing: boolean;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;
type EditCommand = "undo" | "redo";

/** Steps kept per field; the oldest go first. */
const FIELD_HISTORY_LIMIT = 200;

// Inputs that hold typed text; checkboxes, ranges, colours and the like have nothing to undo.
const TEXT_INPUT_TYPES = new Set([
  "",
  "text",
  "search",
  "url",
  "tel",
  "email",
  "password",
  "number",
]);

function textFieldOf(target: EventTarget | null): TextField | null {
  if (target instanceof HTMLTextAreaElement) return target.readOnly ? null : target;
  if (target instanceof HTMLInputElement) {
    const type = (target.getAttribute("type") ?? "").toLowerCase();
    return TEXT_INPUT_TYPES.has(type) && !target.readOnly ? target : null;
  }
  return null;
}

function editableRegionOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof HTMLElement && target.isContentEditable ? target : null;
}

/** Which typing may join the step before it; anything else is a step of its own. */
function groupOf(inputType: string): string | null {
  if (inputType === "insertText") return "type";
  if (inputType.startsWith("delete") && inputType !== "deleteByCut" && inputType !== "deleteByDrag")
    return "delete";
  return null;
}

// Number inputs have no selection; asking for it throws in some engines.
function selectionOf(field: TextField): [number | null, number | null] {
  try {
    return [field.selectionStart, field.selectionEnd];
  } catch {
    return [null, null];
  }
}

function snapshot(field: TextField): Snapshot {
  const [start, end] = selectionOf(field);
  return { value: field.value, start, end };
}

/** Puts a value back the way typing would, so that the page's own handlers see the change. */
function restore(field: TextField, to: Snapshot, command: EditCommand) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(proto.prototype, "value")?.set;
  if (setter) setter.call(field, to.value);
  else field.value = to.value;
  if (to.start !== null && to.end !== null) {
    try {
      field.setSelectionRange(to.start, to.end);
    } catch {
      // a field without a selection keeps its caret where the engine puts it
    }
  }
  const inputType = command === "undo" ? "historyUndo" : "historyRedo";
  const event =
    typeof InputEvent === "function"
      ? new InputEvent("input", { bubbles: true, inputType })
      : new Event("input", { bubbles: true });
  field.dispatchEvent(event);
}

export interface FieldEditing {
  /** Undo or redo in the focused field; false when no field has the focus. */
  run(command: EditCommand): boolean;
  /** What the focused field can undo and redo. */
  state(): { undo: boolean; redo: boolean };
  stop(): void;
}

export function installFieldHistory(doc: Document = document): FieldEditing {
  const win = doc.defaultView ?? window;
  const histories = new WeakMap<TextField, FieldHistory>();
  const historyOf = (field: TextField) => {
    let h = histories.get(field);
    if (!h) {
      h = { undo: [], redo: [], group: null, caret: null, composing: false };
      histories.set(field, h);
    }
    return h;
  };
  const push = (h: FieldHistory, s: Snapshot) => {
    h.undo.push(s);
    if (h.undo.length > FIELD_HISTORY_LIMIT) h.undo.shift();
    h.redo = [];
  };

  const step = (field: TextField, command: EditCommand): boolean => {
    const h = histories.get(field);
    const from = command === "undo" ? h?.undo : h?.redo;
    const to = command === "undo" ? h?.redo : h?.undo;
    const back = from?.pop();
    if (!h || !back || !to) return true;
    to.push(snapshot(field));
    h.group = null;
    restore(field, back, command);
    return true;
  };

  const run = (command: EditCommand): boolean => {
    const focused = doc.activeElement;
    const field = textFieldOf(focused);
    if (field) return step(field, command);
    if (editableRegionOf(focused)) {
      doc.execCommand(command);
      return true;
    }
    return false;
  };

  const state = () => {
    const focused = doc.activeElement;
    const field = textFieldOf(focused);
    if (field) {
      const h = histories.get(field);
      return { undo: !!h?.undo.length, redo: !!h?.redo.length };
    }
    if (editableRegionOf(focused))
      return { undo: doc.queryCommandEnabled("undo"), redo: doc.queryCommandEnabled("redo") };
    return { undo: false, redo: false };
  };

  const onBeforeInput = (e: InputEvent) => {
    const field = textFieldOf(e.target);
    if (!field) return;
    // the engine's own menu or a system key: the field's history answers instead
    if (e.inputType === "historyUndo" || e.inputType === "historyRedo") {
      e.preventDefault();
      step(field, e.inputType === "historyUndo" ? "undo" : "redo");
      return;
    }
    const h = historyOf(field);
    if (h.composing || e.isComposing) return;
    const kind = groupOf(e.inputType);
    const [start, end] = selectionOf(field);
    const continues = kind !== null && kind === h.group && start === end && start === h.caret;
    if (!continues) push(h, snapshot(field));
    else h.redo = [];
    h.group = kind;
  };
  const onInput = (e: Event) => {
    const field = textFieldOf(e.target);
    const h = field && histories.get(field);
    if (!field || !h) return;
    h.caret = selectionOf(field)[1];
  };
  // An input method's whole phrase is one step, taken when it starts composing.
  const onCompositionStart = (e: CompositionEvent) => {
    const field = textFieldOf(e.target);
    if (!field) return;
    const h = historyOf(field);
    push(h, snapshot(field));
    h.composing = true;
    h.group = "compose";
  };
  const onCompositionEnd = (e: CompositionEvent) => {
    const field = textFieldOf(e.target);
    const h = field && histories.get(field);
    if (!field || !h) return;
    h.composing = false;
    h.caret = selectionOf(field)[1];
  };
  const onKeyDown = (e: KeyboardEvent) => {
    // an input method's own keys while it composes are its business
    if (e.defaultPrevented || e.isComposing || e.altKey || !(e.ctrlKey || e.metaKey)) return;
    const key = e.key.toLowerCase();
    const command: EditCommand | null =
      key === "z" || e.code === "KeyZ"
        ? e.shiftKey
          ? "redo"
          : "undo"
        : (key === "y" || e.code === "KeyY") && !e.shiftKey
          ? "redo"
          : null;
    if (!command) return;
    const target = e.target;
    if (!textFieldOf(target) && !editableRegionOf(target)) return;
    e.preventDefault();
    run(command);
  };

  const hook = { run, state };
  const w = win as unknown as { __KELBO_FIELD_EDIT__?: typeof hook };
  doc.addEventListener("beforeinput", onBeforeInput, true);
  doc.addEventListener("input", onInput, true);
  doc.addEventListener("compositionstart", onCompositionStart, true);
  doc.addEventListener("compositionend", onCompositionEnd, true);
  win.addEventListener("keydown", onKeyDown, true);
  w.__KELBO_FIELD_EDIT__ = hook;
  return {
    run,
    state,
    stop() {
      doc.removeEventListener("beforeinput", onBeforeInput, true);
      doc.removeEventListener("input", onInput, true);
      doc.removeEventListener("compositionstart", onCompositionStart, true);
      doc.removeEventListener("compositionend", onCompositionEnd, true);
      win.removeEventListener("keydown", onKeyDown, true);
      if (w.__KELBO_FIELD_EDIT__ === hook) delete w.__KELBO_FIELD_EDIT__;
    },
  };
}
