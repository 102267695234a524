import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useAppStore } from "../canvas/model/appStore";
import { AppFrame } from "./AppFrame";

vi.mock("./frameJobs", () => ({ startFrameJobs: () => () => {} }));
vi.mock("../frame/update/ForceUpdateDialog", () => ({
  ForceUpdateDialog: () => {
    throw new Error("dialog broke");
  },
}));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it("the forced-update dialog sits between the corner toasts and the central toast", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  useAppStore.setState({ storageReady: true, toast: "已保存" });
  render(<AppFrame />);
  const card = screen.getByText("更新对话框加载失败").closest(".ui-error-layer")!;
  const after = (a: Element, b: Element) =>
    !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
  expect(after(document.querySelector(".corner-toasts")!, card)).toBe(true);
  expect(after(card, screen.getByText("已保存"))).toBe(true);
});

it("the central toast is its message alone, closed at once by its close button", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  useAppStore.setState({ storageReady: true, toast: null });
  render(<AppFrame />);
  act(() => useAppStore.getState().showToast("文件内容不是文本"));
  const toast = screen.getByRole("status");
  expect(toast.textContent).toBe("文件内容不是文本");
  fireEvent.click(screen.getByRole("button", { name: "关闭" }));
  expect(screen.queryByText("文件内容不是文本")).toBeNull();
  expect(useAppStore.getState().toast).toBeNull();
});
