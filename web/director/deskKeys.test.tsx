import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/react";
import { useDeskKeys } from "./deskKeys";
import { initialDirectorState, useDirectorStore } from "./store";

const store = () => useDirectorStore.getState();
function Keys() {
  useDeskKeys(() => {});
  return (
    <div>
      <input type="range" aria-label="slider" min={0} max={3} step={0.1} defaultValue={1} />
      <input type="checkbox" aria-label="switch" />
      <input type="number" aria-label="number" />
      <input type="text" aria-label="text" />
    </div>
  );
}
beforeEach(() => useDirectorStore.setState(initialDirectorState()));
afterEach(cleanup);

describe("the desk's undo and redo keys", () => {
  it.each([
    ["a slider", "slider", true],
    ["a switch", "switch", true],
    ["a number box", "number", false],
    ["a text box", "text", false],
  ])("with the focus on %s: %s", (_, label, acts) => {
    const { getByLabelText } = render(<Keys />);
    const box = store().addGeometryPrimitive("box");
    const el = getByLabelText(label);
    el.focus();
    fireEvent.keyDown(el, { key: "z", code: "KeyZ", ctrlKey: true });
    const there = () => store().project.objects.some((o) => o.id === box);
    expect(there()).toBe(!acts);
    fireEvent.keyDown(el, { key: "y", code: "KeyY", ctrlKey: true });
    expect(there()).toBe(true);
  });
});
