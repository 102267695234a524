// The inspector's fields stay in their element while the selection moves from one object to the
// next; their typing histories go with the object: Ctrl+Z in the next figure's name box never
// renames it after the last one, and the last one's own typing is still its to undo.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { installFieldHistory, type FieldEditing } from "../../frame/fieldHistory";
import { initialDirectorState, useDirectorStore } from "../store";
import { CharacterInspector } from "./CharacterInspector";

vi.mock("../modelFiles", () => ({ useAssetObjectUrl: () => undefined }));

const store = () => useDirectorStore.getState();
const nameOf = (id: string) => store().project.objects.find((o) => o.id === id)!.name;

let editing: FieldEditing;
beforeEach(() => {
  useDirectorStore.setState(initialDirectorState());
  editing = installFieldHistory();
});
afterEach(() => {
  cleanup();
  editing.stop();
});

/** Types at the end of the field as the web view does: beforeinput, the new value, input. */
function typeAtEnd(field: HTMLInputElement, text: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  field.focus();
  for (const ch of text) {
    const init = { bubbles: true, inputType: "insertText", data: ch };
    field.dispatchEvent(new InputEvent("beforeinput", { ...init, cancelable: true }));
    act(() => {
      set.call(field, field.value + ch);
      field.setSelectionRange(field.value.length, field.value.length);
      field.dispatchEvent(new InputEvent("input", init));
    });
  }
}

const undo = (field: HTMLElement) =>
  act(() => {
    field.focus();
    field.dispatchEvent(
      new KeyboardEvent("keydown", { key: "z", code: "KeyZ", ctrlKey: true, bubbles: true }),
    );
  });

it.each([
  ["another name", (first: string) => `${first}改过`],
  // the next figure already bears just the name the last one was typed to
  ["the very name typed for the first", (first: string) => `${first}X`],
])("Ctrl+Z in the next figure's name box leaves it (%s)", (_label, nameFor) => {
  const one = store().addPresetCharacter();
  const two = store().addPresetCharacter();
  const first = nameOf(one);
  store().updateObjectName(two, nameFor(first));
  const second = nameOf(two);
  act(() => store().selectObject(one));
  render(<CharacterInspector />);
  const box = () => screen.getByRole("textbox", { name: "角色名称" }) as HTMLInputElement;
  const element = box();
  typeAtEnd(box(), "X");
  expect(nameOf(one)).toBe(`${first}X`);

  act(() => store().selectObject(two));
  expect(box()).toBe(element);
  undo(box());
  expect([nameOf(one), nameOf(two)]).toEqual([`${first}X`, second]);
  expect(editing.state()).toEqual({ undo: false, redo: false });

  act(() => store().selectObject(one));
  undo(box());
  expect([nameOf(one), nameOf(two)]).toEqual([first, second]);
});

it("a name the scene's own undo puts back ends the box's history of the name typed over", () => {
  const one = store().addPresetCharacter();
  act(() => store().selectObject(one));
  render(<CharacterInspector />);
  const box = screen.getByRole("textbox", { name: "角色名称" }) as HTMLInputElement;
  typeAtEnd(box, "X");
  expect(nameOf(one)).toMatch(/X$/);
  box.blur();
  act(() => store().updateObjectName(one, "别处改的"));
  undo(box);
  expect(nameOf(one)).toBe("别处改的");
});
