import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ReactFlowInstance } from "@xyflow/react";
import { SHORTCUTS } from "../../frame/shortcuts/shortcutTable";
import { createAppState, useAppStore } from "../model/appStore";
import { makeNode, makeProject } from "../model/records";
import { CANVAS_ACTIONS, canvasAction, runCanvasAction } from "./canvasActions";

const store = () => useAppStore.getState();

function canvasWith(selected: number, others = 0) {
  const p = makeProject("命令");
  p.canvases[0].nodes = [
    ...Array.from({ length: selected }, (_, i) => ({
      ...makeNode("image", { x: i * 300, y: 0 }),
      selected: true,
    })),
    ...Array.from({ length: others }, (_, i) => makeNode("text", { x: i * 300, y: 400 })),
  ];
  useAppStore.setState({ ...createAppState(), projects: [p], activeProjectId: p.id });
}

beforeEach(() => canvasWith(0));

describe("the canvas's command rows", () => {
  it("hold every command of the shortcut table, in its order, with its name and key", () => {
    expect(CANVAS_ACTIONS.map((a) => [a.id, a.label, a.key])).toEqual(
      SHORTCUTS.map((d) => [d.id, d.name, d.defaultKey]),
    );
  });

  it.each([
    { name: "copy without a selection leaves the key to the page", id: "copy", want: false },
    { name: "paste with an empty clipboard leaves the key", id: "paste", want: false },
    { name: "undo with no step takes the key and does nothing", id: "undo", want: true },
    { name: "redo with no step takes the key and does nothing", id: "redo", want: true },
    { name: "an id that is no command is not handled", id: "nothing", want: false },
  ])("$name", ({ id, want }) => {
    const before = store().projects;
    expect(runCanvasAction(id, {})).toBe(want);
    expect(store().projects).toBe(before);
  });

  it.each([
    { id: "group", selected: 1, toast: "请先选中至少 2 个节点" },
    { id: "ungroup", selected: 2, toast: "请先选中一个组" },
  ])("$id that cannot run takes the key and says why", ({ id, selected, toast }) => {
    canvasWith(selected);
    expect(runCanvasAction(id, {})).toBe(true);
    expect(store().toast).toBe(toast);
    expect(store().projects[0].canvases[0].groups ?? []).toHaveLength(0);
  });

  it("nothing runs without an open canvas", () => {
    useAppStore.setState({ ...createAppState(), projects: [], activeProjectId: null });
    expect(runCanvasAction("selectAll", {})).toBe(false);
  });

  it("the enabled rules follow the store", () => {
    canvasWith(2, 1);
    const s = store();
    const canvas = s.projects[0].canvases[0];
    const on = (id: string) => canvasAction(id)!.when(store(), canvas);
    expect([on("copy"), on("paste"), on("group"), on("undo")]).toEqual([true, false, true, false]);
    s.copyNode(canvas.nodes[0].id);
    expect(on("paste")).toBe(true);
  });

  it("a paste from a menu lands at the menu's point, shifted, without asking the view", () => {
    canvasWith(1);
    const first = store().projects[0].canvases[0].nodes[0];
    store().copyNode(first.id);
    const screenToFlowPosition = vi.fn();
    const rf = { screenToFlowPosition } as unknown as ReactFlowInstance;
    expect(runCanvasAction("paste", { rf, at: { x: 500, y: 300 } })).toBe(true);
    const nodes = store().projects[0].canvases[0].nodes;
    expect(nodes).toHaveLength(2);
    expect(nodes[1].position).toEqual({ x: 410, y: 280 });
    expect(screenToFlowPosition).not.toHaveBeenCalled();
  });
});
