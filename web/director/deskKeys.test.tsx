import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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

describe("the desk's Delete key", () => {
  function Deleting({ ask }: { ask: (loss: { cameras: number; captures: number }) => void }) {
    useDeskKeys(ask);
    return null;
  }
  const press = () => fireEvent.keyDown(document.body, { key: "Delete" });

  it("leaves the key to the page while nothing is selected", () => {
    const ask = vi.fn();
    render(<Deleting ask={ask} />);
    store().addGeometryPrimitive("box");
    store().selectObject(null);
    expect(press()).toBe(true); // not cancelled
    expect(store().project.objects.length).toBeGreaterThan(0);
    expect(ask).not.toHaveBeenCalled();
  });

  it("deletes a selected box at once and asks first for a camera", () => {
    const ask = vi.fn();
    render(<Deleting ask={ask} />);
    const box = store().addGeometryPrimitive("box");
    store().selectObject(box);
    expect(press()).toBe(false);
    expect(store().project.objects.some((o) => o.id === box)).toBe(false);

    store().addCameraShot();
    const camera = store().selectedObjectIds;
    expect(camera).toHaveLength(1);
    expect(press()).toBe(false);
    expect(ask).toHaveBeenCalledWith({ cameras: 1, captures: 0 });
    expect(store().selectedObjectIds).toEqual(camera);
  });
});
