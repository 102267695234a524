import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { TooltipLayer } from "./TooltipLayer";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const bubble = () => document.querySelector(".ui-tooltip");

function hover(el: Element) {
  fireEvent.pointerOver(el);
  act(() => vi.advanceTimersByTime(120));
}

function renderRow(childTitle: string | null) {
  render(
    <>
      <div data-testid="row" title="整行说明">
        <span data-testid="child" {...(childTitle === null ? {} : { title: childTitle })}>
          child
        </span>
      </div>
      <TooltipLayer />
    </>,
  );
  return { row: screen.getByTestId("row"), child: screen.getByTestId("child") };
}

describe("TooltipLayer", () => {
  it.each([
    ["no title of its own shows the row's bubble", null, "整行说明"],
    ["its own title shows its own bubble", "按钮说明", "按钮说明"],
    ["an empty title shows no bubble at all", "", null],
  ])("an element inside a titled row with %s", (_n, childTitle, shown) => {
    const { row, child } = renderRow(childTitle);
    hover(child);
    expect(bubble()?.textContent ?? null).toBe(shown);
    // The row keeps its title unless its own bubble is the one showing.
    expect(row.getAttribute("title")).toBe(shown === "整行说明" ? null : "整行说明");
  });

  it("moving from the titled row onto a child with an empty title hides the bubble and gives the row its title back", () => {
    const { row, child } = renderRow("");
    hover(row);
    expect(bubble()?.textContent).toBe("整行说明");
    expect(row.hasAttribute("title")).toBe(false);
    fireEvent.pointerOut(row, { relatedTarget: child });
    hover(child);
    expect(bubble()).toBeNull();
    expect(row.getAttribute("title")).toBe("整行说明");
    expect(child.getAttribute("title")).toBe("");
  });

  it("a bubble goes when its button leaves the page without a pointerout", async () => {
    function Sender() {
      const [sent, setSent] = useState(false);
      return sent ? (
        <p>已发送</p>
      ) : (
        <button title="发送想法" onClick={() => setSent(true)}>
          发送
        </button>
      );
    }
    render(
      <>
        <Sender />
        <TooltipLayer />
      </>,
    );
    const button = screen.getByRole("button", { name: "发送" });
    hover(button);
    expect(bubble()?.textContent).toBe("发送想法");
    // as a key press does: the button goes, no pointer event comes
    act(() => button.click());
    await act(async () => {});
    expect(screen.getByText("已发送")).toBeInTheDocument();
    expect(bubble()).toBeNull();
  });

  it("a press on the titled element hides its bubble", () => {
    const { row } = renderRow(null);
    hover(row);
    expect(bubble()?.textContent).toBe("整行说明");
    fireEvent.pointerDown(row);
    expect(bubble()).toBeNull();
    expect(row.getAttribute("title")).toBe("整行说明");
  });
});
