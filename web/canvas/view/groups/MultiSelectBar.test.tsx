// The selection bar with the real store: it follows the viewport without reading its own box at
// each pan or zoom step, and a bar not shown does not render at them.
import { Profiler } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { ReactFlowProvider } from "@xyflow/react";
import { createAppState, useAppStore } from "../../model/appStore";
import { makeNode, makeProject } from "../../model/records";
import { FlowStores, panAndZoom } from "../../../tests/support/flowViewport";
import { MultiSelectBar } from "./MultiSelectBar";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the selection bar", () => {
  const seed = (selected: number) => {
    const p = makeProject("选择");
    const nodes = ["a", "b"].map((id, i) => ({
      ...makeNode("image", { x: i * 300, y: 0 }),
      id,
      selected: i < selected,
    }));
    useAppStore.setState({
      ...createAppState(),
      projects: [{ ...p, canvases: [{ ...p.canvases[0], nodes, edges: [] }] }],
      activeProjectId: p.id,
    });
  };

  it.each([
    ["one node selected", 1, false],
    ["the bar held back during a marquee", 2, true],
  ])("renders nothing at a pan or zoom step while not shown: %s", (_, selected, hidden) => {
    seed(selected);
    let commits = 0;
    const view = render(
      <ReactFlowProvider>
        <FlowStores />
        <Profiler id="bar" onRender={() => commits++}>
          <MultiSelectBar hidden={hidden} />
        </Profiler>
      </ReactFlowProvider>,
    );
    expect(view.container.querySelector(".multi-select-bar")).toBeNull();
    const before = commits;
    panAndZoom();
    expect(commits).toBe(before);
  });

  it("moves with a pan or zoom step without reading its size", () => {
    seed(2);
    const view = render(
      <ReactFlowProvider>
        <FlowStores />
        <MultiSelectBar hidden={false} />
      </ReactFlowProvider>,
    );
    const bar = () => view.container.querySelector<HTMLElement>(".multi-select-bar")!;
    expect(bar()).not.toBeNull();
    const reads = vi.spyOn(HTMLElement.prototype, "offsetWidth", "get");
    const before = bar().style.cssText;
    panAndZoom();
    expect(bar().style.cssText).not.toBe(before);
    expect(reads).not.toHaveBeenCalled();
  });
});
