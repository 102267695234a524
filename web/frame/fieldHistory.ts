// Undo and redo of typing in the page's text fields. The desktop's web view leaves Ctrl+Z,
// Ctrl+Shift+Z and Ctrl+Y to the application, and its own editing history of a field is gone
// as soon as the page writes the field's value (a controlled field trimmed or recomposed from
// the store), so inputs and text areas keep their own history here: a step before every edit of
// the user's, typing grouped until the caret moves or a line ends. Editable regions
// (contenteditable) draw their own content and keep the engine's history, unless they keep one
// of their own (`registerRegionHistory`). The shell's context menu reaches the same history
// through window.__KELBO_FIELD_EDIT__.
//
// A field's history belongs to the record and field it shows, not to the element: a page that
// shows the next record in the same element (an inspector, the script of another episode, the
// panel of another card) marks the part that shows one record with `fieldRecord`, and a field
// there keeps the history of that record's field of its name, or none. And like a browser's
// own, a history ends when the page writes a value the user did not type (the store, another
// record, the other writer): its steps would put that value's predecessor back into it.

interface Snapshot {
  value: string;
  start: number | null;
  end: number | null;
}

interface FieldHistory {
  undo: Snapshot[];
  redo: Snapshot[];
  /** The value the field held after the user's last edit, as the page left it then. */
  seen: string | null;
  /** The record and field the history is of; null for a field no record part holds. */
  owner: string | null;
  /** The kind of the step still open for more typing, and where its caret stopped. */
  group: string | null;
  caret: number | null;
  composing: boolean;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;
type EditCommand = "undo" | "redo";

/** Steps kept per field; the oldest go first. */
const FIELD_HISTORY_LIMIT = 200;
/** Records' fields whose history is kept while other records are shown; the oldest go first. */
const KEPT_RECORD_FIELDS = 100;

const RECORD_ATTR = "data-field-record";

/**
 * The attribute that marks a part of the page as showing one record: its fields' histories are
 * that record's. `kind` and `id` name the record (its project, when ids may repeat across them).
 */
export function fieldRecord(...names: (string | null | undefined)[]): { [RECORD_ATTR]: string } {
  return { [RECORD_ATTR]: names.map((n) => n ?? "").join("\u0000") };
}

const fieldName = (field: Element) =>
  field.getAttribute("name") ||
  field.getAttribute("aria-label") ||
  field.getAttribute("id") ||
  null;

/**
 * The record the field shows, and the field of it, as the page marks them. A name two fields of
 * the record share names neither: each keeps its own element's history.
 */
function ownerOf(field: Element): { record: string; name: string | null } | null {
  const part = field.closest(`[${RECORD_ATTR}]`);
  if (!part) return null;
  let name = fieldName(field);
  if (name) {
    for (const other of part.querySelectorAll("input, textarea"))
      if (other !== field && fieldName(other) === name) name = null;
  }
  return { record: part.getAttribute(RECORD_ATTR) ?? "", name };
}

/**
 * An editable region that keeps its own history (its content is drawn from a text, and the
 * engine's steps would replay its nodes out of order): the keys and the context menu reach it.
 */
export interface RegionHistory {
  run(command: EditCommand): void;
  state(): { undo: boolean; redo: boolean };
}

const regionHistories = new WeakMap<HTMLElement, RegionHistory>();

/** Gives an editable region its own history; the returned function takes it away. */
export function registerRegionHistory(region: HTMLElement, history: RegionHistory): () => void {
  regionHistories.set(region, history);
  return () => {
    if (regionHistories.get(region) === history) regionHistories.delete(region);
  };
}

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

/** The region with a history of its own that holds the target, if any. */
function ownHistoryOf(target: EventTarget | null): RegionHistory | null {
  for (let at = target instanceof Element ? target : null; at; at = at.parentElement) {
    const own = at instanceof HTMLElement ? regionHistories.get(at) : undefined;
    if (own) return own;
  }
  return null;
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

/**
 * The histories of the page's fields: by record and field where the page marks them, else by
 * element. A lookup of a field gives the history of what it shows now, or none: a value the page
 * wrote since the user's last edit ends it (`typed` is the user's edit under way, not the page's).
 */
function fieldHistories() {
  const byElement = new WeakMap<TextField, FieldHistory>();
  const byRecord = new Map<string, FieldHistory>();
  const fresh = (owner: string | null, value: string): FieldHistory => ({
    undo: [],
    redo: [],
    seen: value,
    owner,
    group: null,
    caret: null,
    composing: false,
  });
  /**
   * The history of what the field shows now: its record's field, else the element's while it
   * shows the same record. A value the page wrote since the user's last edit ends it.
   */
  function historyOf(field: TextField, create: true): FieldHistory;
  function historyOf(field: TextField, create: false, typed?: boolean): FieldHistory | null;
  function historyOf(field: TextField, create: boolean, typed = false): FieldHistory | null {
    const owner = ownerOf(field);
    const key = owner?.name ? `${owner.record}\u0001${owner.name}` : null;
    let h = key ? byRecord.get(key) : byElement.get(field);
    if (h && !key && h.owner !== (owner?.record ?? null)) h = undefined;
    if (h && !typed && h.seen !== field.value && !h.composing) {
      // ended for good: a later value that happens to match brings none of it back
      if (key) byRecord.delete(key);
      else byElement.delete(field);
      h = undefined;
    }
    if (!h) {
      if (!create) return null;
      h = fresh(key ?? owner?.record ?? null, field.value);
    }
    if (key) {
      // the most recently used go last, so the oldest are dropped first
      byRecord.delete(key);
      byRecord.set(key, h);
      if (byRecord.size > KEPT_RECORD_FIELDS) byRecord.delete(byRecord.keys().next().value!);
    } else byElement.set(field, h);
    return h;
  }
  return historyOf;
}

/** Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo (by the key's place too, on any layout). */
function commandOf(e: KeyboardEvent): EditCommand | null {
  const key = e.key.toLowerCase();
  if (key === "z" || e.code === "KeyZ") return e.shiftKey ? "redo" : "undo";
  return (key === "y" || e.code === "KeyY") && !e.shiftKey ? "redo" : null;
}

export function installFieldHistory(doc: Document = document): FieldEditing {
  const win = doc.defaultView ?? window;
  const historyOf = fieldHistories();
  const push = (h: FieldHistory, s: Snapshot) => {
    h.undo.push(s);
    if (h.undo.length > FIELD_HISTORY_LIMIT) h.undo.shift();
    h.redo = [];
  };

  const step = (field: TextField, command: EditCommand): boolean => {
    const h = historyOf(field, false);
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
    const own = ownHistoryOf(focused);
    if (own) {
      own.run(command);
      return true;
    }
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
      const h = historyOf(field, false);
      return { undo: !!h?.undo.length, redo: !!h?.redo.length };
    }
    const own = ownHistoryOf(focused);
    if (own) return own.state();
    if (editableRegionOf(focused))
      return { undo: doc.queryCommandEnabled("undo"), redo: doc.queryCommandEnabled("redo") };
    return { undo: false, redo: false };
  };

  const onBeforeInput = (e: InputEvent) => {
    const field = textFieldOf(e.target);
    const history = e.inputType === "historyUndo" || e.inputType === "historyRedo";
    const own = !field && history ? ownHistoryOf(e.target) : null;
    if (own) {
      e.preventDefault();
      own.run(e.inputType === "historyUndo" ? "undo" : "redo");
      return;
    }
    if (!field) return;
    // the engine's own menu or a system key: the field's history answers instead
    if (history) {
      e.preventDefault();
      step(field, e.inputType === "historyUndo" ? "undo" : "redo");
      return;
    }
    const h = historyOf(field, true);
    if (h.composing || e.isComposing) return;
    const kind = groupOf(e.inputType);
    const [start, end] = selectionOf(field);
    const continues = kind !== null && kind === h.group && start === end && start === h.caret;
    if (!continues) push(h, snapshot(field));
    else h.redo = [];
    h.group = kind;
  };
  // The user's edit (or a step put back): the new value is the one the history stands at.
  const onInput = (e: Event) => {
    const field = textFieldOf(e.target);
    const h = field && historyOf(field, false, true);
    if (!field || !h) return;
    h.seen = field.value;
    h.caret = selectionOf(field)[1];
  };
  // After the page's own handlers: what it made of the edit at once (trimmed, recomposed) is
  // still the user's edit, not a value written over it.
  const onInputSettled = (e: Event) => {
    const field = textFieldOf(e.target);
    const h = field && historyOf(field, false, true);
    if (h) h.seen = field.value;
  };
  // An input method's whole phrase is one step, taken when it starts composing.
  const onCompositionStart = (e: CompositionEvent) => {
    const field = textFieldOf(e.target);
    if (!field) return;
    const h = historyOf(field, true);
    push(h, snapshot(field));
    h.composing = true;
    h.group = "compose";
  };
  const onCompositionEnd = (e: CompositionEvent) => {
    const field = textFieldOf(e.target);
    const h = field && historyOf(field, false, true);
    if (!field || !h) return;
    h.composing = false;
    h.seen = field.value;
    h.caret = selectionOf(field)[1];
  };
  const onKeyDown = (e: KeyboardEvent) => {
    // an input method's own keys while it composes are its business
    if (e.defaultPrevented || e.isComposing || e.altKey || !(e.ctrlKey || e.metaKey)) return;
    const command = commandOf(e);
    if (!command) return;
    const target = e.target;
    if (!textFieldOf(target) && !editableRegionOf(target) && !ownHistoryOf(target)) return;
    e.preventDefault();
    run(command);
  };

  const hook = { run, state };
  const w = win as unknown as { __KELBO_FIELD_EDIT__?: typeof hook };
  doc.addEventListener("beforeinput", onBeforeInput, true);
  doc.addEventListener("input", onInput, true);
  win.addEventListener("input", onInputSettled);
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
      win.removeEventListener("input", onInputSettled);
      doc.removeEventListener("compositionstart", onCompositionStart, true);
      doc.removeEventListener("compositionend", onCompositionEnd, true);
      win.removeEventListener("keydown", onKeyDown, true);
      if (w.__KELBO_FIELD_EDIT__ === hook) delete w.__KELBO_FIELD_EDIT__;
    },
  };
}
