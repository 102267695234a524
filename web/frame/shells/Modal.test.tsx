import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Modal } from "./Modal";
import { openDialogCount } from "./dialogStack";
import { LAYERS } from "./layers";

afterEach(cleanup);

const overlays = () => [...document.querySelectorAll<HTMLElement>(".ui-modal-overlay")];
const escape = (target: Element = document.activeElement ?? document.body) =>
  fireEvent.keyDown(target, { key: "Escape" });

/** Two dialogs, the second opened from the first, each closing itself on Escape. */
function Nested({
  innerLevel,
  innerEscape = true,
}: {
  innerLevel?: number;
  innerEscape?: boolean;
}) {
  const [outer, setOuter] = useState(true);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOuter(true)}>
        opener
      </button>
      {outer ? (
        <Modal title="外层" onClose={() => setOuter(false)} onEscape={() => setOuter(false)}>
          <button type="button" onClick={() => setInner(true)}>
            open inner
          </button>
          {inner ? (
            <Modal
              title="内层"
              zIndex={innerLevel}
              onClose={() => setInner(false)}
              onEscape={innerEscape ? () => setInner(false) : undefined}
            >
              <input aria-label="inner field" />
            </Modal>
          ) : null}
        </Modal>
      ) : null}
    </>
  );
}

describe("Modal", () => {
  it("lays a layer over the whole window from the document body, closed only by its close button", () => {
    const onClose = vi.fn();
    const outside = vi.fn();
    const { container } = render(
      <div onClick={outside} onPointerDown={outside}>
        <Modal title="标题" onClose={onClose}>
          <p>内容</p>
        </Modal>
      </div>,
    );
    const [overlay] = overlays();
    expect(overlay.parentElement).toBe(document.body);
    expect(container.contains(overlay)).toBe(false);
    expect(overlay.style.zIndex).toBe(String(LAYERS.dialog));
    expect(screen.getByRole("dialog").textContent).toContain("标题");

    // Neither a press outside the panel nor one inside reaches the component that holds it.
    fireEvent.pointerDown(overlay);
    fireEvent.click(overlay);
    fireEvent.click(screen.getByText("内容"));
    expect(onClose).not.toHaveBeenCalled();
    expect(outside).not.toHaveBeenCalled();

    fireEvent.click(screen.getByTitle("关闭"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("takes the focus as it opens, keeps a field's that took it, and gives it back as it closes", () => {
    render(<Nested />);
    const opener = screen.getByText("opener");
    // The outer dialog opened at once: the focus is in it.
    expect(overlays()[0].contains(document.activeElement)).toBe(true);
    fireEvent.click(screen.getByText("open inner"));
    const innerField = screen.getByLabelText("inner field");
    innerField.focus();
    escape(innerField);
    expect(overlays()).toHaveLength(1);
    expect(overlays()[0].contains(document.activeElement)).toBe(true);

    escape();
    expect(overlays()).toHaveLength(0);
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).not.toBe(opener);
    escape();
    expect(document.activeElement).toBe(opener);
  });

  it("hands Escape to the top dialog only", () => {
    render(<Nested />);
    fireEvent.click(screen.getByText("open inner"));
    expect(openDialogCount()).toBe(2);

    escape();
    expect(screen.queryByText("内层")).toBeNull();
    expect(screen.getByText("外层")).toBeTruthy();

    escape();
    expect(overlays()).toHaveLength(0);
    expect(openDialogCount()).toBe(0);
  });

  it.each([
    {
      name: "a top dialog that does not close on Escape keeps the one below open",
      innerEscape: false,
      press: () => escape(),
      open: 2,
    },
    {
      name: "Escape a field inside stops is the field's",
      innerEscape: true,
      press: () => {
        const field = screen.getByLabelText("inner field");
        field.addEventListener("keydown", (e) => e.stopPropagation());
        escape(field);
      },
      open: 2,
    },
    {
      name: "Escape another handler took is not taken again",
      innerEscape: true,
      press: () => {
        const field = screen.getByLabelText("inner field");
        field.addEventListener("keydown", (e) => e.preventDefault());
        escape(field);
      },
      open: 2,
    },
    {
      name: "Escape while a text is being composed closes nothing",
      innerEscape: true,
      press: () => fireEvent.keyDown(document.body, { key: "Escape", isComposing: true }),
      open: 2,
    },
  ])("$name", ({ innerEscape, press, open }) => {
    render(<Nested innerEscape={innerEscape} />);
    fireEvent.click(screen.getByText("open inner"));
    press();
    expect(overlays()).toHaveLength(open);
  });

  it.each([
    { name: "asking for a lower level", innerLevel: LAYERS.dialog - 10 },
    { name: "asking for the same level", innerLevel: LAYERS.dialog },
  ])("a dialog opened over another stands above it when $name", ({ innerLevel }) => {
    render(<Nested innerLevel={innerLevel} />);
    fireEvent.click(screen.getByText("open inner"));
    const [outer, inner] = overlays();
    expect(Number(inner.style.zIndex)).toBeGreaterThan(Number(outer.style.zIndex));
  });

  it("a dialog opened over another at a higher level keeps the level it asked for", () => {
    render(<Nested innerLevel={LAYERS.forceUpdate} />);
    fireEvent.click(screen.getByText("open inner"));
    expect(overlays()[1].style.zIndex).toBe(String(LAYERS.forceUpdate));
  });
});
