import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { Message } from "./messageFormat";
import { MessageCenter } from "./MessageCenter";
import { MessageToast } from "./MessageToast";
import { useMessageStore } from "./useMessageStore";

const openExternal = vi.hoisted(() => vi.fn(async () => {}));
vi.mock("../shells/openExternal", () => ({ openExternal }));

const message = (id: number, extra: Partial<Message> = {}): Message => ({
  id,
  title: `标题 ${id}`,
  body: `正文 ${id}`,
  linkUrl: "",
  level: "info",
  createdAt: "",
  read: false,
  ...extra,
});

const initial = useMessageStore.getState();
beforeEach(() => useMessageStore.setState(initial, true));
afterEach(() => {
  cleanup();
  openExternal.mockClear();
  window.getSelection()?.removeAllRanges();
});

describe("MessageToast", () => {
  it("查看 opens the centre at once, while the read mark is still on its way", () => {
    const markRead = vi.fn(() => new Promise<void>(() => {})); // the server never answers
    const openCenter = vi.fn(async () =>
      useMessageStore.setState({ centerOpen: true, toast: null }),
    );
    useMessageStore.setState({ toast: message(42), markRead, openCenter });
    render(<MessageToast />);
    fireEvent.click(screen.getByText("查看"));
    expect(markRead).toHaveBeenCalledWith(42);
    expect(openCenter).toHaveBeenCalledTimes(1);
    expect(markRead.mock.invocationCallOrder[0]).toBeLessThan(
      openCenter.mock.invocationCallOrder[0],
    );
    expect(screen.queryByText("查看")).toBeNull();
  });
});

describe("MessageCenter rows", () => {
  function renderCenter() {
    const markRead = vi.fn(async () => {});
    useMessageStore.setState({
      centerOpen: true,
      items: [message(1, { linkUrl: "https://example.com/a" }), message(2, { read: true })],
      markRead,
    });
    render(<MessageCenter />);
    const row = (id: number) => document.querySelector(`.msg-row[data-id="${id}"]`)!;
    return { row, markRead };
  }

  it.each([
    ["its head", ".msg-row-head"],
    ["its body", ".msg-body-full"],
  ])("a click on %s closes the open row", (_n, part) => {
    const { row } = renderCenter();
    fireEvent.click(row(1).querySelector(".msg-row-head")!);
    expect(row(1)).toHaveClass("open");
    fireEvent.click(row(1).querySelector(part)!);
    expect(row(1)).not.toHaveClass("open");
  });

  it("opening a closed row by its body marks it read; another row's click moves the open one", () => {
    const { row, markRead } = renderCenter();
    fireEvent.click(row(1).querySelector(".msg-body-clamped")!);
    expect(row(1)).toHaveClass("open");
    expect(markRead).toHaveBeenCalledWith(1);
    fireEvent.click(row(2));
    expect(row(2)).toHaveClass("open");
    expect(row(1)).not.toHaveClass("open");
    expect(markRead).toHaveBeenCalledTimes(1); // row 2 was read already
  });

  it("查看详情 opens the link and keeps the row open; selecting text of the body keeps it open", () => {
    const { row } = renderCenter();
    fireEvent.click(row(1));
    fireEvent.click(screen.getByText("查看详情"));
    expect(openExternal).toHaveBeenCalledWith("https://example.com/a");
    expect(row(1)).toHaveClass("open");
    const body = row(1).querySelector(".msg-body-full")!;
    window.getSelection()!.selectAllChildren(body);
    fireEvent.click(body);
    expect(row(1)).toHaveClass("open");
  });
});
