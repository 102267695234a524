import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ConfirmDialog } from "./ConfirmDialog";
import { Modal } from "./Modal";

afterEach(cleanup);

const backdrop = () => document.querySelector<HTMLElement>(".ui-confirm-backdrop");

function renderQuestion(props: Partial<Parameters<typeof ConfirmDialog>[0]> = {}) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const view = render(
    // The question's holder is a small box in a corner: the backdrop is the page's all the same.
    <div className="corner-notice" style={{ position: "fixed", right: 0, bottom: 0, width: 200 }}>
      <ConfirmDialog open onConfirm={onConfirm} onCancel={onCancel} {...props}>
        删除这个项目？
      </ConfirmDialog>
    </div>,
  );
  return { onConfirm, onCancel, ...view };
}

describe("ConfirmDialog", () => {
  it("renders nothing while closed", () => {
    render(
      <ConfirmDialog open={false} onConfirm={() => {}} onCancel={() => {}}>
        问题
      </ConfirmDialog>,
    );
    expect(backdrop()).toBeNull();
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("puts its backdrop over the whole page, outside the box that holds it", () => {
    const { container } = renderQuestion();
    const layer = backdrop()!;
    expect(layer.parentElement).toBe(document.body);
    expect(container.contains(layer)).toBe(false);
    expect(screen.getByRole("alertdialog").textContent).toContain("删除这个项目？");
  });

  it.each([
    {
      name: "the cancel button",
      act: () => fireEvent.click(screen.getByText("取消")),
      want: "cancel",
    },
    {
      name: "the confirm button",
      act: () => fireEvent.click(screen.getByText("确认")),
      want: "confirm",
    },
    { name: "a click on the backdrop", act: () => fireEvent.click(backdrop()!), want: "cancel" },
    {
      name: "a click inside the box",
      act: () => fireEvent.click(screen.getByText("删除这个项目？")),
      want: "none",
    },
    {
      name: "Escape",
      act: () => fireEvent.keyDown(document.body, { key: "Escape" }),
      want: "cancel",
    },
  ])("$name answers $want", ({ act, want }) => {
    const { onConfirm, onCancel } = renderQuestion();
    act();
    expect(onCancel).toHaveBeenCalledTimes(want === "cancel" ? 1 : 0);
    expect(onConfirm).toHaveBeenCalledTimes(want === "confirm" ? 1 : 0);
  });

  it("shows the given texts, the warning and the danger colour", () => {
    renderQuestion({ confirmText: "删除", cancelText: "保留", warning: "不可撤销", danger: true });
    expect(screen.getByText("删除").className).toContain("ui-btn-danger");
    expect(screen.getByText("保留")).toBeTruthy();
    expect(screen.getByText("不可撤销").className).toBe("ui-confirm-warning");
  });

  it("asked from a dialog: stands above it, takes Escape and the focus, and gives the focus back", () => {
    const closeDialog = vi.fn();
    function Asking() {
      const [asking, setAsking] = useState(false);
      return (
        <Modal title="资产" onClose={closeDialog} onEscape={closeDialog}>
          <button type="button" onClick={() => setAsking(true)}>
            删除
          </button>
          <ConfirmDialog open={asking} onConfirm={() => {}} onCancel={() => setAsking(false)}>
            确定删除？
          </ConfirmDialog>
        </Modal>
      );
    }
    render(<Asking />);
    const ask = screen.getByText("删除");
    ask.focus();
    fireEvent.click(ask);
    const layer = backdrop()!;
    const modal = document.querySelector<HTMLElement>(".ui-modal-overlay")!;
    expect(Number(layer.style.zIndex)).toBeGreaterThan(Number(modal.style.zIndex));
    expect(layer.contains(document.activeElement)).toBe(true);

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(backdrop()).toBeNull();
    expect(closeDialog).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(ask);

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(closeDialog).toHaveBeenCalledTimes(1);
  });
});
