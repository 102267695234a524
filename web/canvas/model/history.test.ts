// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "./appStore";
import { followActive } from "./canvasChange";
import type { CanvasNode } from "./records";
import { canvas, loadCanvas, node, nodeOf, store } from "../../tests/support/canvasFixture";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

const steps = () => store().hist.past.length;
const prompt = (id: string) => nodeOf(id)?.prompt;
/** The node as the oldest kept step found it. */
const firstBefore = (id: string) =>
  store().hist.past[0].changes.get(`node:${id}`)?.before as CanvasNode | undefined;

describe("recording", () => {
  it("keyed edits merge while each follows the last within 1500 ms: the window slides", () => {
    loadCanvas({ nodes: [node("text", "a", { prompt: "原" })] });
    for (let i = 0; i < 5; i++) {
      store().updateNode("a", { prompt: `改${i}` });
      vi.advanceTimersByTime(1400);
    }
    expect(steps()).toBe(1);
    vi.advanceTimersByTime(100);
    store().updateNode("a", { prompt: "隔开" });
    expect(steps()).toBe(2);
    store().undo();
    store().undo();
    expect(prompt("a")).toBe("原");
  });

  it("an unkeyed record ends a merge run; edits of two nodes are two steps", () => {
    loadCanvas({ nodes: [node("text", "a"), node("text", "b")] });
    store().updateNode("a", { prompt: "1" });
    store().updateNode("b", { prompt: "1" });
    expect(steps()).toBe(2);
    store().updateNode("a", { prompt: "2" });
    store().addNode("image", { x: 0, y: 0 });
    store().updateNode("a", { prompt: "3" });
    expect(steps()).toBe(5);
  });

  it("keeps at most 50 steps, dropping the oldest", () => {
    loadCanvas({ nodes: [node("text", "a", { prompt: "0" })] });
    for (let i = 1; i <= 51; i++) {
      store().updateNode("a", { prompt: String(i) });
      vi.advanceTimersByTime(2000);
    }
    expect(steps()).toBe(50);
    expect(firstBefore("a")?.prompt).toBe("1");
    for (let i = 0; i < 60; i++) store().undo();
    expect(prompt("a")).toBe("1");
    expect(store().hist.future).toHaveLength(50);
  });

  it("a new record after an undo empties the future", () => {
    loadCanvas({ nodes: [node("text", "a")] });
    store().addNode("image", { x: 0, y: 0 });
    store().undo();
    expect(store().hist.future).toHaveLength(1);
    store().updateNode("a", { prompt: "x" });
    expect(store().hist.future).toHaveLength(0);
  });

  it("undo and redo swap the canvas, clear the selection and refresh updatedAt", () => {
    loadCanvas({ nodes: [node("text", "a")], groups: [] });
    store().addNode("image", { x: 0, y: 0 });
    useAppStore.setState({ selectedGroupId: "g" });
    vi.setSystemTime(2_000_000);
    const a = nodeOf("a");
    store().undo();
    expect(canvas().nodes.map((n) => n.id)).toEqual(["a"]);
    // The step did not change a: it keeps its object.
    expect(nodeOf("a")).toBe(a);
    expect([store().selectedNodeId, store().selectedGroupId]).toEqual([null, null]);
    expect(store().getActiveProject()!.updatedAt).toBe(2_000_000);
    store().redo();
    expect(canvas().nodes).toHaveLength(2);
    expect(store().hist.past).toHaveLength(1);
    store().redo();
    expect(canvas().nodes).toHaveLength(2);
  });
});

describe("grouping steps", () => {
  it("a batch is one step however many steps its changes would take, nested batches too", () => {
    loadCanvas({ nodes: [node("text", "a")] });
    const answer = store().batch(() => {
      store().addNode("image", { x: 0, y: 0 });
      store().batch(() => store().addNode("video", { x: 0, y: 0 }));
      store().updateNode("a", { prompt: "改" });
      return 7;
    });
    expect([answer, steps(), canvas().nodes.length]).toEqual([7, 1, 3]);
    store().undo();
    expect([canvas().nodes.map((n) => n.id), prompt("a")]).toEqual([["a"], ""]);
  });

  it("a batch that throws ends: the next change is a step of its own", () => {
    loadCanvas({ nodes: [node("text", "a")] });
    expect(() =>
      store().batch(() => {
        store().updateNode("a", { prompt: "半路" });
        throw new Error("坏");
      }),
    ).toThrow("坏");
    store().addNode("image", { x: 0, y: 0 });
    expect(steps()).toBe(2);
    store().undo();
    store().undo();
    expect(prompt("a")).toBe("");
  });

  it("tick batches of one task are one step; the next task's is another", async () => {
    loadCanvas({ nodes: [node("text", "a"), node("text", "b")] });
    store().batch(() => store().deleteNode("a"), { tick: true });
    store().batch(() => store().deleteNode("b"), { tick: true });
    expect(steps()).toBe(1);
    await Promise.resolve();
    store().batch(() => store().addNode("image", { x: 0, y: 0 }), { tick: true });
    expect(steps()).toBe(2);
  });

  it.each([
    ["kept", true, 1],
    ["dropped", false, 0],
  ])("a held step %s at the gesture's end", (_name, keep, left) => {
    loadCanvas({ nodes: [node("text", "a", { position: { x: 0, y: 0 } })] });
    store().holdStep();
    store().setNodes(canvas().nodes.map((n) => ({ ...n, position: { x: 90, y: 0 } })));
    expect(steps()).toBe(0);
    store().settleStep(keep);
    expect([steps(), store()._histPending]).toEqual([left, null]);
    store().undo();
    expect(nodeOf("a")!.position.x).toBe(keep ? 0 : 90);
  });

  it("a kept held step ends a merge run, empties the future and keeps the limit", () => {
    loadCanvas({ nodes: [node("text", "a", { prompt: "0" })] });
    for (let i = 1; i <= 50; i++) {
      store().updateNode("a", { prompt: String(i) });
      vi.advanceTimersByTime(2000);
    }
    const drag = (x: number) => {
      store().holdStep();
      store().setNodes(canvas().nodes.map((n) => ({ ...n, position: { x, y: 0 } })));
      store().settleStep(true);
    };
    drag(90);
    expect([steps(), store()._histMerge, firstBefore("a")?.prompt]).toEqual([50, null, "1"]);
    store().undo();
    drag(120);
    expect(store().hist.future).toHaveLength(0);
    // A gesture that changed nothing is no step.
    store().holdStep();
    store().settleStep(true);
    expect(steps()).toBe(50);
    store().undo();
    expect(nodeOf("a")!.position.x).toBe(0);
  });
});

describe("scope of the history", () => {
  it("is emptied by a canvas switch: after switching away and back undo does nothing", () => {
    const { otherCanvasId, canvasId } = loadCanvas({ nodes: [node("text", "a")] });
    store().addNode("image", { x: 0, y: 0 });
    store().holdStep();
    const sw = (id: string) =>
      useAppStore.setState((s) =>
        followActive(s, { projects: s.projects.map((p) => ({ ...p, activeCanvasId: id })) }),
      );
    sw(otherCanvasId);
    expect([steps(), store()._histMerge, store()._histPending]).toEqual([0, null, null]);
    sw(canvasId);
    store().undo();
    expect(canvas().nodes).toHaveLength(2);
  });

  it("is emptied when the active project changes", () => {
    const { projectId } = loadCanvas({ nodes: [node("text", "a")] });
    store().addNode("image", { x: 0, y: 0 });
    useAppStore.setState((s) => followActive(s, { activeProjectId: "another" }));
    expect(steps()).toBe(0);
    useAppStore.setState({ activeProjectId: projectId });
    store().addNode("image", { x: 0, y: 0 });
    expect(steps()).toBe(1);
    useAppStore.setState((s) => followActive(s, { activeProjectId: null }));
    expect(steps()).toBe(0);
  });

  it("is kept by focusNode on the active canvas and emptied by focusNode to another", () => {
    const { otherCanvasId, canvasId } = loadCanvas({ nodes: [node("text", "a")] });
    store().addNode("image", { x: 0, y: 0 });
    store().focusNode(canvasId, "a");
    expect(steps()).toBe(1);
    store().focusNode(otherCanvasId, "x");
    expect(steps()).toBe(0);
  });
});

describe("run results survive undo", () => {
  it("an edit, then a result landing, then undo: the edit is gone, the result stays", () => {
    loadCanvas({ nodes: [node("image", "a", { prompt: "原" })] });
    store().updateNode("a", { prompt: "改" });
    store().updateNode("a", {
      status: "succeeded",
      output: "assets/c/images/r.png",
      artifacts: [{ p: "assets/c/images/r.png", t: 5 }],
      runInfo: { phase: "done" },
    });
    expect(steps()).toBe(1);
    store().undo();
    expect(nodeOf("a")).toMatchObject({
      prompt: "原",
      status: "succeeded",
      output: "assets/c/images/r.png",
      artifacts: [{ p: "assets/c/images/r.png", t: 5 }],
      runInfo: { phase: "done" },
    });
    store().redo();
    expect(nodeOf("a")).toMatchObject({ prompt: "改", output: "assets/c/images/r.png" });
  });

  it("a node that is no longer on the canvas comes back as it was snapshotted", () => {
    loadCanvas({ nodes: [node("image", "a", { output: "old.png" })] });
    store().deleteNode("a");
    store().undo();
    expect(nodeOf("a")?.output).toBe("old.png");
  });
});

describe("the other side's change of a record a step holds", () => {
  const drag = (x: number) => {
    store().holdStep();
    store().setNodes(
      canvas().nodes.map((n) => (n.id === "a" ? { ...n, position: { x, y: 0 } } : n)),
    );
    store().settleStep(true);
  };
  const theirs = (patch: Partial<CanvasNode>) =>
    store().applyUnrecorded(() =>
      store().setNodes(canvas().nodes.map((n) => (n.id === "a" ? { ...n, ...patch } : n))),
    );

  it.each<[string, Partial<CanvasNode>, { x: number; title: string }, string | null]>([
    [
      "another field: the drag goes back, their title stays",
      { title: "手机改的" },
      { x: 0, title: "手机改的" },
      null,
    ],
    [
      "the same field: the card stays where they put it, and a line says so",
      { position: { x: 300, y: 0 } },
      { x: 300, title: "卡" },
      "1 处已在别处改过（另一端或工作室），撤销时保留了现在的内容",
    ],
  ])("%s", (_label, patch, after, told) => {
    loadCanvas({ nodes: [node("text", "a", { title: "卡", position: { x: 0, y: 0 } })] });
    useAppStore.setState({ toast: null });
    drag(90);
    theirs(patch);
    store().undo();
    const n = nodeOf("a")!;
    expect([n.position.x, n.title, store().toast]).toEqual([after.x, after.title, told]);
  });
});

describe("clipboard", () => {
  it("copies a node without its place, identity and run state", () => {
    loadCanvas({
      nodes: [
        node("image", "a", {
          position: { x: 100, y: 200 },
          status: "failed",
          error: "坏了",
          output: "o.png",
          artifacts: [{ p: "o.png", t: 1 }],
          runInfo: { phase: "failed" },
          progress: 0.2,
          queuePosition: 3,
          startedAt: 9,
          selected: true,
          groupId: "g",
          submitRecord: { values: [], time: 1 },
        }),
      ],
    });
    store().copyNode("a");
    const clip = store().clipboardNode!;
    for (const key of [
      "id",
      "position",
      "selected",
      "status",
      "error",
      "startedAt",
      "runInfo",
      "progress",
      "queuePosition",
      "measured",
    ]) {
      expect(clip.data).not.toHaveProperty(key);
    }
    expect(clip.data).toMatchObject({
      output: "o.png",
      groupId: "g",
      submitRecord: { values: [], time: 1 },
    });
    expect(clip.srcPos).toEqual({ x: 100, y: 200 });
    store().copyNode("missing");
    expect(store().clipboardNode).toBe(clip);
  });

  it.each<[string, ({ x?: number; y?: number } | undefined)[], { x: number; y: number }[]]>([
    [
      "twice without a position",
      [undefined, undefined],
      [
        { x: 132, y: 232 },
        { x: 132, y: 232 },
      ],
    ],
    ["near the source", [{ x: 110, y: 210 }], [{ x: 142, y: 242 }]],
    ["30 units right of it", [{ x: 130, y: 200 }], [{ x: 130, y: 200 }]],
    ["with a coordinate that is not finite", [{ x: NaN, y: 5 }], [{ x: 132, y: 232 }]],
  ])("pastes %s", (_name, positions, expected) => {
    loadCanvas({
      nodes: [
        node("image", "a", { position: { x: 100, y: 200 }, status: "running", output: "o.png" }),
      ],
    });
    store().copyNode("a");
    for (const p of positions) store().pasteNode(p);
    const pasted = canvas().nodes.slice(1);
    expect(pasted.map((n) => n.position)).toEqual(expected);
    const last = pasted[pasted.length - 1];
    expect(last).toMatchObject({
      status: "idle",
      error: null,
      selected: true,
      output: "o.png",
      title: "a",
    });
    expect(last.id).not.toBe("a");
    expect(store().selectedNodeId).toBe(last.id);
    expect(nodeOf("a")?.selected).toBe(false);
    expect(steps()).toBe(positions.length);
  });

  it("survives switching canvases and pastes nothing without a clipboard", () => {
    const { otherCanvasId } = loadCanvas({ nodes: [node("text", "a")] });
    store().pasteNode();
    expect(steps()).toBe(0);
    store().copyNode("a");
    store().focusNode(otherCanvasId, "none");
    store().pasteNode({ x: 300, y: 2 });
    expect(canvas().nodes.map((n) => n.position)).toEqual([{ x: 300, y: 2 }]);
  });
});
