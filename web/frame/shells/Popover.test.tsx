import { afterEach, describe, expect, it, vi } from "vitest";
import { useRef, useState } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Modal } from "./Modal";
import { Popover, popoverTriggerProps } from "./Popover";
import { placePopover } from "./popoverPlacement";

afterEach(cleanup);

describe("placePopover", () => {
  const vp = { width: 1000, height: 600 };
  const anchor = (left: number, top: number) => ({
    left,
    top,
    right: left + 60,
    bottom: top + 30,
  });
  it.each([
    ["below, on the anchor's left edge", anchor(100, 50), { top: 84, left: 100 }],
    ["above when only there is room", anchor(100, 500), { top: 296, left: 100 }],
    [
      "below when neither side has room but below has more",
      anchor(100, 150),
      { top: 184, left: 100 },
    ],
    ["moved back from the window's right edge", anchor(900, 50), { top: 84, left: 792 }],
    ["never past the window's left edge", anchor(2, 50), { top: 84, left: 8 }],
  ])("%s", (_n, a, want) => {
    expect(placePopover(a, 200, 200, vp)).toEqual(want);
  });
});

/** A button opening a small panel, inside a dialog when `inDialog`. */
function Opener({ inDialog = false, onDialogEscape = () => {} }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement | null>(null);
  const side = useRef<HTMLDivElement | null>(null);
  const body = (
    <>
      <button
        ref={button}
        type="button"
        onClick={() => setOpen(!open)}
        {...popoverTriggerProps("pop", open)}
      >
        opener
      </button>
      <div ref={side}>beside</div>
      <span>elsewhere</span>
      {open ? (
        <Popover
          id="pop"
          anchor={button.current}
          onClose={() => setOpen(false)}
          label="panel"
          role="group"
          keepOpenFor={() => [side.current]}
        >
          <input aria-label="first field" />
        </Popover>
      ) : null}
    </>
  );
  return inDialog ? (
    <Modal title="dialog" onClose={() => {}} onEscape={onDialogEscape}>
      {body}
    </Modal>
  ) : (
    body
  );
}

const panel = () => screen.queryByRole("group", { name: "panel" });
const opener = () => screen.getByRole("button", { name: "opener" });

describe("Popover", () => {
  it("takes the focus as it opens, gives it back to its button, and says so on the button", () => {
    render(<Opener />);
    expect(opener().getAttribute("aria-expanded")).toBe("false");
    expect(opener().hasAttribute("aria-controls")).toBe(false);
    opener().focus();
    fireEvent.click(opener());
    expect(panel()).not.toBeNull();
    expect(panel()!.getAttribute("role")).toBe("group");
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "first field" }));
    expect(opener().getAttribute("aria-expanded")).toBe("true");
    expect(opener().getAttribute("aria-controls")).toBe(panel()!.id);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(opener());
  });

  it("closes on a press outside it, not on one inside, on its button or on what it names", () => {
    render(<Opener />);
    fireEvent.click(opener());
    fireEvent.pointerDown(screen.getByRole("textbox", { name: "first field" }));
    fireEvent.pointerDown(screen.getByText("beside"));
    fireEvent.pointerDown(opener());
    expect(panel()).not.toBeNull();
    fireEvent.pointerDown(screen.getByText("elsewhere"));
    expect(panel()).toBeNull();
  });

  it("inside a dialog, Escape closes the popover and leaves the dialog open", () => {
    const dialogEscape = vi.fn();
    render(<Opener inDialog onDialogEscape={dialogEscape} />);
    fireEvent.click(opener());
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(panel()).toBeNull();
    expect(dialogEscape).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(dialogEscape).toHaveBeenCalledTimes(1);
  });

  it("lets a composing Escape through, and hears nothing once it is gone", () => {
    const onClose = vi.fn();
    const { unmount } = render(
      <Popover anchor={null} onClose={onClose} label="panel" role="group">
        <input aria-label="first field" />
      </Popover>,
    );
    fireEvent.keyDown(document.activeElement!, { key: "Escape", isComposing: true });
    expect(onClose).not.toHaveBeenCalled();
    unmount();
    fireEvent.pointerDown(document.body);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
