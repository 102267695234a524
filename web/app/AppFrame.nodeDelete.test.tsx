import { afterEach, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useAppStore } from "../canvas/model/appStore";
import { canvas, loadCanvas, node, store } from "../tests/support/canvasFixture";
import { AppFrame } from "./AppFrame";

vi.mock("./frameJobs", () => ({ startFrameJobs: () => () => {} }));

afterEach(() => cleanup());

function ask() {
  loadCanvas({
    nodes: [
      node("image", "a", { groupId: "g" }),
      node("image", "b", { groupId: "g" }),
      node("text", "c"),
    ],
    groups: [{ id: "g", name: "编组", kind: "normal", color: null }],
  });
  useAppStore.setState({
    storageReady: true,
    selectedGroupId: "g",
    nodeDelReq: { nodeIds: ["a", "b"], count: 3 },
  });
  render(<AppFrame />);
  expect(
    screen.getByText("删除这 2 个节点？共有 3 条生成历史，删除后历史记录将一并清除。"),
  ).toBeTruthy();
}

it("confirming deletes the nodes as one undo step and prunes the group they emptied", () => {
  ask();
  fireEvent.click(screen.getByText("删除 2 个节点"));
  expect(canvas().nodes.map((n) => n.id)).toEqual(["c"]);
  expect(canvas().groups).toEqual([]);
  expect(store().selectedGroupId).toBeNull();
  expect(store().nodeDelReq).toBeNull();
  expect(store().hist.past).toHaveLength(1);
  store().undo();
  expect(canvas().nodes.map((n) => n.id)).toEqual(["a", "b", "c"]);
});

it("cancelling only closes the question", () => {
  ask();
  fireEvent.click(screen.getByText("取消"));
  expect(store().nodeDelReq).toBeNull();
  expect(canvas().nodes).toHaveLength(3);
  expect(store().hist.past).toHaveLength(0);
});
