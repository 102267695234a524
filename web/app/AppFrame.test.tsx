import { afterEach, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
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
