import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  fieldRecord,
  installFieldHistory,
  registerRegionHistory,
  type FieldEditing,
} from "./fieldHistory";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Typing as the engine does it: beforeinput (which may be refused), the new value, then input.
function typeText(field: HTMLTextAreaElement | HTMLInputElement, text: string) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
  const set = Object.getOwnPropertyDescriptor(proto.prototype, "value")!.set!;
  for (const ch of text) {
    const inputType = ch === "\n" ? "insertLineBreak" : "insertText";
    const before = new InputEvent("beforeinput", {
      bubbles: true,
      cancelable: true,
      inputType,
      data: ch,
    });
    if (!field.dispatchEvent(before)) continue;
    const at = field.selectionStart ?? field.value.length;
    const end = field.selectionEnd ?? at;
    act(() => {
      set.call(field, field.value.slice(0, at) + ch + field.value.slice(end));
      field.setSelectionRange(at + 1, at + 1);
      field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType, data: ch }));
    });
  }
}

function backspace(field: HTMLTextAreaElement) {
  const before = new InputEvent("beforeinput", {
    bubbles: true,
    cancelable: true,
    inputType: "deleteContentBackward",
  });
  if (!field.dispatchEvent(before)) return;
  const at = field.selectionStart ?? field.value.length;
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    set.call(field, field.value.slice(0, at - 1) + field.value.slice(at));
    field.setSelectionRange(at - 1, at - 1);
    field.dispatchEvent(new InputEvent("input", { bubbles: true }));
  });
}

function press(target: Element, key: string, mods: { shift?: boolean; ctrl?: boolean } = {}) {
  const e = new KeyboardEvent("keydown", {
    key: mods.shift ? key.toUpperCase() : key,
    code: `Key${key.toUpperCase()}`,
    ctrlKey: mods.ctrl ?? true,
    shiftKey: !!mods.shift,
    bubbles: true,
    cancelable: true,
  });
  act(() => void target.dispatchEvent(e));
  return e.defaultPrevented;
}

// A controlled field the page rewrites: what is stored is trimmed and shown as stored, as the
// outline's cards do.
let stored = "";
function Rewritten() {
  const [value, setValue] = useState("");
  return (
    <textarea
      aria-label="rewritten"
      value={value}
      onChange={(e) => {
        stored = e.target.value.trimEnd();
        setValue(stored);
      }}
    />
  );
}

// One name box for whichever figure is selected, as the director's inspector shows it: the
// element stays, the record under it changes. `named` gives the box a name; without one the
// box is only known by the part it is in.
let names: Record<string, string> = {};
let show: (id: string) => void = () => {};
let writeFromElsewhere: (id: string, name: string) => void = () => {};
function NameBox({ named = true }: { named?: boolean }) {
  const [id, setId] = useState("fig1");
  const [, redraw] = useState(0);
  show = setId;
  writeFromElsewhere = (which, name) => {
    names = { ...names, [which]: name };
    redraw((n) => n + 1);
  };
  return (
    <div {...fieldRecord("figure", id)}>
      <input
        aria-label={named ? "角色名称" : undefined}
        value={names[id]}
        onChange={(e) => {
          names = { ...names, [id]: e.target.value };
          redraw((n) => n + 1);
        }}
      />
    </div>
  );
}

describe("typing history of text fields", () => {
  let editing: FieldEditing;
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(() => {
    editing = installFieldHistory();
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    stored = "";
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    editing.stop();
  });

  const plain = () => {
    const field = document.createElement("textarea");
    host.append(field);
    field.focus();
    return field;
  };

  it("Ctrl+Z undoes the typing; Ctrl+Shift+Z and Ctrl+Y bring it back", () => {
    const field = plain();
    typeText(field, "第一句");
    expect(press(field, "z")).toBe(true);
    expect(field.value).toBe("");
    expect(press(field, "z", { shift: true })).toBe(true);
    expect(field.value).toBe("第一句");
    press(field, "z");
    press(field, "y");
    expect(field.value).toBe("第一句");
    // nothing left to redo: the key is still the field's, and nothing changes
    expect(press(field, "y")).toBe(true);
    expect(field.value).toBe("第一句");
  });

  it("makes a step of each run of typing: a moved caret, a new line or a deletion starts one", () => {
    const field = plain();
    typeText(field, "ab\ncd");
    field.setSelectionRange(0, 0);
    typeText(field, "X");
    field.setSelectionRange(field.value.length, field.value.length);
    backspace(field);
    backspace(field);
    expect(field.value).toBe("Xab\n");
    const steps = ["Xab\ncd", "ab\ncd", "ab\n", "ab", ""];
    for (const want of steps) {
      press(field, "z");
      expect(field.value).toBe(want);
    }
    // redo walks forward again, and new typing after an undo drops what could be redone
    press(field, "z", { shift: true });
    expect(field.value).toBe("ab");
    typeText(field, "!");
    expect(editing.state()).toEqual({ undo: true, redo: false });
  });

  it("keeps the user's history in a field the page rewrites, and tells the page each step", () => {
    act(() => root.render(<Rewritten />));
    const field = host.querySelector("textarea")!;
    field.focus();
    typeText(field, "主线 ");
    expect(field.value).toBe("主线");
    typeText(field, "开始");
    expect(field.value).toBe("主线开始");
    press(field, "z");
    expect(field.value).toBe("主线");
    expect(stored).toBe("主线");
    press(field, "z");
    expect(field.value).toBe("");
    expect(stored).toBe("");
    press(field, "z", { shift: true });
    expect(stored).toBe("主线");
  });

  it("leaves the keys alone outside fields, so the canvas and the director undo their own", () => {
    const field = plain();
    typeText(field, "abc");
    const button = document.createElement("button");
    host.append(button);
    button.focus();
    expect(press(button, "z")).toBe(false);
    expect(press(document.body, "z", { shift: true })).toBe(false);
    expect(press(document.body, "z", { ctrl: false })).toBe(false);
    expect(field.value).toBe("abc");
    const range = document.createElement("input");
    range.type = "range";
    host.append(range);
    expect(press(range, "z")).toBe(false);
  });

  it("answers the shell's context menu for the focused field, and goes with its stop", () => {
    const hook = () =>
      (window as unknown as { __KELBO_FIELD_EDIT__?: { run(c: string): boolean } })
        .__KELBO_FIELD_EDIT__;
    const field = plain();
    expect(editing.state()).toEqual({ undo: false, redo: false });
    typeText(field, "abc");
    expect(editing.state()).toEqual({ undo: true, redo: false });
    expect(hook()!.run("undo")).toBe(true);
    expect(field.value).toBe("");
    expect(editing.state()).toEqual({ undo: false, redo: true });
    field.blur();
    expect(hook()!.run("redo")).toBe(false);
    editing.stop();
    expect(hook()).toBeUndefined();
    editing = installFieldHistory();
  });

  describe("a field the page shows for another record", () => {
    const box = () => {
      const field = host.querySelector("input")!;
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
      return field;
    };
    const select = (id: string) => act(() => show(id));

    it.each([
      ["named", true],
      ["known only by the part it is in", false],
    ])("a field %s: Ctrl+Z never writes one record's text into another", (_label, named) => {
      names = { fig1: "角色01", fig2: "角色02" };
      act(() => root.render(<NameBox named={named} />));
      typeText(box(), "改");
      expect(names.fig1).toBe("角色01改");
      select("fig2");
      press(box(), "z");
      expect(names).toEqual({ fig1: "角色01改", fig2: "角色02" });
      expect(editing.state()).toEqual({ undo: false, redo: false });
      select("fig1");
      press(box(), "z");
      // back on its own record, the field has that record's history again
      expect(names.fig1).toBe("角色01");
    });

    it("even when the next record holds just what was typed into the last", () => {
      names = { fig1: "角色01", fig2: "角色01改" };
      act(() => root.render(<NameBox />));
      typeText(box(), "改");
      select("fig2");
      press(box(), "z");
      expect(names).toEqual({ fig1: "角色01改", fig2: "角色01改" });
    });

    it("a value the page writes that the user did not type ends the field's history", () => {
      names = { fig1: "角色01", fig2: "角色02" };
      act(() => root.render(<NameBox />));
      const field = box();
      typeText(field, "甲");
      act(() => writeFromElsewhere("fig1", "手机改的"));
      expect(field.value).toBe("手机改的");
      expect(press(field, "z")).toBe(true);
      expect(names.fig1).toBe("手机改的");
      // new typing starts a history of its own over the new value
      typeText(box(), "乙");
      press(field, "z");
      expect(names.fig1).toBe("手机改的");
    });
  });

  it("two fields of one record under one name keep a history each", () => {
    const part = document.createElement("div");
    Object.entries(fieldRecord("shot", "s1")).forEach(([k, v]) => part.setAttribute(k, v));
    const [a, b] = [0, 1].map(() => {
      const field = document.createElement("textarea");
      field.setAttribute("aria-label", "台词");
      part.append(field);
      return field;
    });
    host.append(part);
    // the second already holds what is typed into the first
    b.value = "甲";
    a.focus();
    typeText(a, "甲");
    b.focus();
    press(b, "z");
    expect([a.value, b.value]).toEqual(["甲", "甲"]);
    a.focus();
    press(a, "z");
    expect([a.value, b.value]).toEqual(["", "甲"]);
  });

  it("sends the keys and the context menu to an editable region with a history of its own", () => {
    const region = document.createElement("div");
    region.contentEditable = "true";
    region.tabIndex = 0;
    const inner = document.createElement("span");
    region.append(inner);
    host.append(region);
    const ran: string[] = [];
    const drop = registerRegionHistory(region, {
      run: (c) => void ran.push(c),
      state: () => ({ undo: true, redo: false }),
    });
    region.focus();
    expect(press(region, "z")).toBe(true);
    expect(press(inner, "z", { shift: true })).toBe(true);
    expect(editing.state()).toEqual({ undo: true, redo: false });
    const menu = new InputEvent("beforeinput", {
      bubbles: true,
      cancelable: true,
      inputType: "historyRedo",
    });
    region.dispatchEvent(menu);
    expect([ran, menu.defaultPrevented]).toEqual([["undo", "redo", "redo"], true]);
    drop();
    press(region, "z");
    expect(ran).toHaveLength(3);
  });
});
