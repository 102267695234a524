import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installMobileHints } from "./mobileHints";
import { PhoneHintBubble } from "./PhoneHintBubble";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it("shows the last tapped hint for 2000 ms after the last tap", () => {
  vi.useFakeTimers();
  render(
    <>
      <button title="撤销">a</button>
      <button title="重做">b</button>
      <PhoneHintBubble />
    </>,
  );
  const uninstall = installMobileHints();
  fireEvent.pointerDown(screen.getByText("a"));
  expect(screen.getByRole("status")).toHaveTextContent("撤销");
  act(() => vi.advanceTimersByTime(1500));
  fireEvent.pointerDown(screen.getByText("b"));
  act(() => vi.advanceTimersByTime(1999));
  expect(screen.getByRole("status")).toHaveTextContent("重做");
  act(() => vi.advanceTimersByTime(1));
  expect(screen.queryByRole("status")).toBeNull();
  uninstall();
});
