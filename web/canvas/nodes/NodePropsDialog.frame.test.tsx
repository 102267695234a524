import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { loadCanvas, node } from "../../tests/support/canvasFixture";
import { useAppStore } from "../model/appStore";
import { AppFrame } from "../../app/AppFrame";

vi.mock("../../app/frameJobs", () => ({ startFrameJobs: () => () => {} }));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it("the frame shows the dialog while a node id is set, a fresh one for each id", () => {
  loadCanvas({ nodes: [node("image", "a", { title: "甲" }), node("image", "b", { title: "乙" })] });
  useAppStore.setState({ storageReady: true });
  render(<AppFrame />);
  expect(screen.queryByText("属性")).toBeNull();
  act(() => useAppStore.getState().setPropsNode("a"));
  const first = screen.getByRole("dialog");
  expect(screen.getByTitle("甲")).toBeInTheDocument();
  act(() => useAppStore.getState().setPropsNode("b"));
  expect(screen.getByTitle("乙")).toBeInTheDocument();
  expect(screen.getByRole("dialog")).not.toBe(first);
  act(() => useAppStore.getState().setPropsNode(null));
  expect(screen.queryByText("属性")).toBeNull();
});
