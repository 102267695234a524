import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ReactFlowProvider, type NodeProps } from "@xyflow/react";
import { createAppState, useAppStore } from "../model/appStore";
import { makeNode, makeProject, type CanvasNode } from "../model/records";
import type { FlowNode } from "../view/flowMapping";
import {
  GenerationNodeCard,
  NodeActionItems,
  registerNodeComponents,
  resetNodeComponents,
} from "./nodeComponents";

const at = (type: string, id: string, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  ...makeNode(type, { x: 0, y: 0 }),
  id,
  title: id,
  ...extra,
});

function seed(nodes: CanvasNode[]) {
  const p = makeProject("卡片");
  const canvas = {
    ...p.canvases[0],
    nodes,
    edges: [{ id: "e", source: "t", sourceHandle: "out", target: "i", targetHandle: "in" }],
  };
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases: [canvas] }],
    activeProjectId: p.id,
  });
}

const cardProps = (n: CanvasNode, selected = false) =>
  ({
    id: n.id,
    data: n,
    selected,
    dragging: false,
    type: "thumb",
    positionAbsoluteX: n.position.x,
    positionAbsoluteY: n.position.y,
  }) as unknown as NodeProps<FlowNode>;

const renderCard = (n: CanvasNode, selected = false) =>
  render(
    <ReactFlowProvider>
      <GenerationNodeCard {...cardProps(n, selected)} />
    </ReactFlowProvider>,
  );

beforeEach(() => resetNodeComponents());
afterEach(() => cleanup());

describe("the minimal card", () => {
  it.each([
    {
      name: "an image, selected, with its colour override",
      node: at("image", "i", { colorOverride: "#ff0000", status: "failed", error: "坏了" }),
      selected: true,
      cls: "node type-image selected status-failed",
      color: "#ff0000",
      status: "坏了",
    },
    {
      name: "a text node with its text",
      node: at("text", "t", { params: { text: "第一幕" } }),
      selected: false,
      cls: "node type-text status-idle",
      color: "#34d399",
      status: "未运行",
    },
  ])("$name", ({ node, selected, cls, color, status }) => {
    seed([at("text", "t"), at("image", "i")]);
    const { container } = renderCard(node, selected);
    const root = container.querySelector(".node") as HTMLElement;
    expect(root.className).toBe(cls);
    expect(root.style.getPropertyValue("--node-color")).toBe(color);
    expect(container.querySelector(".node-title")!.textContent).toBe(node.id);
    expect(container.querySelector(".node-status")!.getAttribute("title")).toBe(status);
  });

  it("marks a handle that an edge uses as connected", () => {
    seed([at("text", "t"), at("image", "i")]);
    const { container } = renderCard(at("text", "t", { params: { text: "第一幕" } }));
    expect(container.querySelector(".node-preview-text.has-body")!.textContent).toBe("第一幕");
    const source = container.querySelector(".react-flow__handle.source")!;
    const target = container.querySelector(".react-flow__handle.target")!;
    expect(source.getAttribute("data-handleid")).toBe("out");
    expect(source.classList.contains("connected")).toBe(true);
    expect(target.classList.contains("connected")).toBe(false);
  });

  it("draws again for a change of the node, not for its place or measured size", () => {
    const n = at("image", "i");
    seed([n]);
    let draws = 0;
    registerNodeComponents({
      GenerationNodeCard: ({ data }) => {
        draws++;
        return <b>{String(data.title)}</b>;
      },
    });
    const view = renderCard(n);
    const again = (next: CanvasNode, selected = false) =>
      view.rerender(
        <ReactFlowProvider>
          <GenerationNodeCard {...cardProps(next, selected)} />
        </ReactFlowProvider>,
      );
    const measured = { ...n, measured: { width: 202, height: 237 } };
    const cases: [string, CanvasNode, boolean, number][] = [
      ["the same node", n, false, 1],
      ["its size written into the store", measured, false, 1],
      ["another size", { ...measured, measured: { width: 202, height: 300 } }, false, 1],
      ["a move of a drag", { ...measured, position: { x: 40, y: 8 } }, false, 1],
      ["a new title", { ...measured, title: "新" }, false, 2],
      ["selected", { ...measured, title: "新" }, true, 3],
    ];
    for (const [name, next, selected, want] of cases) {
      again(next, selected);
      expect(draws, name).toBe(want);
    }
    expect(screen.getByText("新")).toBeTruthy();
  });

  it("a registered card replaces the minimal one", () => {
    seed([at("image", "i")]);
    registerNodeComponents({
      GenerationNodeCard: ({ data }) => <b>custom {String(data.title)}</b>,
    });
    renderCard(at("image", "i"));
    expect(screen.getByText("custom i")).toBeTruthy();
  });
});

describe("the minimal node actions", () => {
  const click = (label: string, node: CanvasNode) => {
    let done = 0;
    render(<NodeActionItems node={node} onDone={() => done++} itemClass="ctx-item" />);
    const button = screen.getByText(label);
    fireEvent.click(button);
    cleanup();
    return { done, className: button.className };
  };

  it("copies, opens the properties, and marks delete as danger", () => {
    const n = at("image", "i");
    seed([n]);
    expect(click("复制", n)).toEqual({ done: 1, className: "ctx-item" });
    expect(useAppStore.getState().clipboardNode?.data.title).toBe("i");
    expect(click("属性", n).done).toBe(1);
    expect(useAppStore.getState().propsNodeId).toBe("i");
  });

  it.each([
    { name: "without history: deleted at once", artifacts: 0, nodes: [], req: null },
    {
      name: "with a history of 5: asks first",
      artifacts: 5,
      nodes: ["i"],
      req: { nodeIds: ["i"], count: 5 },
    },
  ])("delete $name", ({ artifacts, nodes, req }) => {
    const n = at("image", "i", {
      artifacts: Array.from({ length: artifacts }, (_, k) => ({ p: `a${k}.png`, t: k })),
    });
    seed([n]);
    expect(click("删除", n)).toEqual({ done: 1, className: "ctx-item danger" });
    const s = useAppStore.getState();
    expect(s.getActiveCanvas()!.nodes.map((x) => x.id)).toEqual(nodes);
    expect(s.nodeDelReq).toEqual(req);
  });
});
