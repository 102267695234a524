// Undo and redo in the prompt editor through the page's editing keys, as a person types: each
// character at the caret (beforeinput, the text, input), Enter as the editor takes it, a chip
// through the @ picker, a paste the editor translates.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useAppStore } from "../../../canvas/model/appStore";
import { installFieldHistory, type FieldEditing } from "../../../frame/fieldHistory";
import { PromptEditor, type PromptEditorProps } from "./PromptEditor";
import { insertTextAtCaret } from "./caret";
import { serializePrompt } from "./chips";
import type { PanelRef } from "./refKinds";

const refs: PanelRef[] = [{ kind: "image", n: 1, perType: 1, src: "assets/a.png", name: "猫" }];

let writes: Record<string, string[]>;
let editing: FieldEditing;
beforeEach(() => {
  writes = {};
  useAppStore.setState({
    activeProjectId: "p1",
    updateNode: (id: string, patch: { prompt?: string }) =>
      void (writes[id] ??= []).push(patch.prompt ?? ""),
  } as never);
  editing = installFieldHistory();
});
afterEach(() => {
  cleanup();
  editing.stop();
});

function mount(extra: Partial<PromptEditorProps> = {}) {
  const view = render(
    <PromptEditor
      nodeId="n1"
      prompt=""
      refs={refs}
      skills={[]}
      skillNames={[]}
      dialect={{ image: "图{n}" }}
      {...extra}
    />,
  );
  const el = view.container.querySelector<HTMLDivElement>(".gs-prompt-ce")!;
  // the test's document gives an editable region no focus of its own
  el.tabIndex = 0;
  el.focus();
  return { el, view };
}

function caretAtEnd(el: HTMLElement) {
  const r = document.createRange();
  r.selectNodeContents(el);
  r.collapse(false);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(r);
}

/** Types at the caret; "⏎" is Enter. */
function type(el: HTMLElement, text: string) {
  for (const ch of text) {
    if (ch === "⏎") {
      fireEvent.keyDown(el, { key: "Enter" });
      continue;
    }
    const init = { bubbles: true, inputType: "insertText", data: ch };
    el.dispatchEvent(new InputEvent("beforeinput", { ...init, cancelable: true }));
    insertTextAtCaret(el, ch);
    act(() => void el.dispatchEvent(new InputEvent("input", init)));
  }
}

function press(el: HTMLElement, shift = false) {
  const e = new KeyboardEvent("keydown", {
    key: shift ? "Z" : "z",
    code: "KeyZ",
    ctrlKey: true,
    shiftKey: shift,
    bubbles: true,
    cancelable: true,
  });
  act(() => void el.dispatchEvent(e));
}

/** What the editor shows and what the card got last: they must be one text. */
const shown = (el: HTMLElement, node = "n1") => {
  const text = serializePrompt(el);
  expect(writes[node]?.at(-1) ?? "").toBe(text);
  return text;
};

describe("the prompt editor's undo and redo", () => {
  it.each([
    ["ab⏎cd", ["ab\n", "ab", ""]],
    ["abc海边⏎def", ["abc海边\n", "abc海边", ""]],
  ])("%s goes back a step at a time and comes back whole", (typed, back) => {
    const { el } = mount();
    type(el, typed);
    const full = typed.replace("⏎", "\n");
    expect(shown(el)).toBe(full);
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      press(el);
      seen.push(shown(el));
    }
    expect(seen).toEqual(back);
    const forward: string[] = [];
    for (let i = 0; i < 3; i++) {
      press(el, true);
      forward.push(shown(el));
    }
    expect(forward).toEqual([...back.slice(0, -1).reverse(), full]);
    // nothing more to redo; typing goes on at the caret the last step left
    press(el, true);
    type(el, "!");
    expect(shown(el)).toBe(`${full}!`);
  });

  it("typing after an undo goes in where the caret was, and drops what could be redone", () => {
    const { el } = mount();
    type(el, "ab⏎cd");
    press(el);
    expect(shown(el)).toBe("ab\n");
    type(el, "X");
    expect(shown(el)).toBe("ab\nX");
    expect(editing.state()).toEqual({ undo: true, redo: false });
  });

  it("a chip chosen from the picker is one step, and comes back as a chip", () => {
    const { el } = mount({ prompt: "看" });
    caretAtEnd(el);
    type(el, "@");
    fireEvent.click(screen.getByRole("button", { name: /@1 · 猫/ }));
    expect(shown(el)).toBe("看@1 ");
    press(el);
    expect(shown(el)).toBe("看@");
    press(el);
    expect(shown(el)).toBe("看");
    press(el, true);
    press(el, true);
    expect(shown(el)).toBe("看@1 ");
    expect(el.querySelectorAll(".gs-chip")).toHaveLength(1);
  });

  it("a paste the editor translates is one step", () => {
    const { el } = mount({ prompt: "看" });
    caretAtEnd(el);
    fireEvent.paste(el, { clipboardData: { getData: () => "图1和海" } });
    expect(shown(el)).toBe("看@1和海");
    press(el);
    expect(shown(el)).toBe("看");
  });

  it("a history is its card's: another card's editor has none, the same card's takes it up", () => {
    const first = mount({ nodeId: "n1" });
    type(first.el, "甲");
    first.view.unmount();
    const other = mount({ nodeId: "n2", prompt: "乙" });
    press(other.el);
    expect(serializePrompt(other.el)).toBe("乙");
    expect(writes.n2).toBeUndefined();
    other.view.unmount();
    const again = mount({ nodeId: "n1", prompt: "甲" });
    press(again.el);
    expect(shown(again.el)).toBe("");
    again.view.unmount();
    // a prompt changed elsewhere meanwhile: the old steps would put the old text back
    const changed = mount({ nodeId: "n1", prompt: "手机改的" });
    press(changed.el, true);
    press(changed.el);
    expect(serializePrompt(changed.el)).toBe("手机改的");
  });
});
