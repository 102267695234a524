import { afterEach, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { VolumeSlider } from "./VolumeSlider";

afterEach(cleanup);

// A bar 80 px wide starting at x = 20.
function renderBar(value = 0.5, width = 80) {
  const onChange = vi.fn();
  const onCardPress = vi.fn();
  render(
    <div onPointerDown={onCardPress}>
      <VolumeSlider className="trim-volume" label="音量" value={value} onChange={onChange} />
    </div>,
  );
  const bar = screen.getByRole("slider", { name: "音量" });
  bar.getBoundingClientRect = () => ({ left: 20, width }) as DOMRect;
  let captured = false;
  bar.setPointerCapture = () => void (captured = true);
  bar.hasPointerCapture = () => captured;
  return { bar, onChange, onCardPress, release: () => (captured = false) };
}

it.each([
  { at: 20, width: 80, want: 0 },
  { at: 60, width: 80, want: 0.5 },
  { at: 100, width: 80, want: 1 },
  { at: 47, width: 80, want: 0.34 },
  { at: -50, width: 80, want: 0 },
  { at: 400, width: 80, want: 1 },
  { at: 60, width: 0, want: 0 },
])("a press at x=$at on a bar $width px wide sets $want", ({ at, width, want }) => {
  const { bar, onChange } = renderBar(0.5, width);
  fireEvent.pointerDown(bar, { clientX: at, pointerId: 1 });
  expect(onChange).toHaveBeenLastCalledWith(want);
});

it("follows a drag only while it holds the pointer, and keeps the press from the card under it", () => {
  const { bar, onChange, onCardPress, release } = renderBar();
  fireEvent.pointerMove(bar, { clientX: 40, pointerId: 1 });
  expect(onChange).not.toHaveBeenCalled();
  fireEvent.pointerDown(bar, { clientX: 40, pointerId: 1 });
  fireEvent.pointerMove(bar, { clientX: 80, pointerId: 1 });
  expect(onChange.mock.calls).toEqual([[0.25], [0.75]]);
  expect(onCardPress).not.toHaveBeenCalled();
  release();
  fireEvent.pointerMove(bar, { clientX: 90, pointerId: 1 });
  expect(onChange).toHaveBeenCalledTimes(2);
});

it("shows the value as a percentage and as the filled part", () => {
  const { bar } = renderBar(0.37);
  expect(bar.getAttribute("aria-valuenow")).toBe("37");
  expect(bar.querySelector<HTMLElement>(".trim-volume-fill")!.style.width).toBe("37%");
});
