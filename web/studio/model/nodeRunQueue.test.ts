import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { registerGeneration } from "../../canvas/model/generationSeam";
import { loadCanvas, node, store } from "../../tests/support/canvasFixture";
import { enqueueNodeRuns, type NodeRunEntry, type NodeRunOutcome } from "./nodeRunQueue";

// Each run takes its scripted end from the queue of its node; a run that is held waits for
// its release, so a test can act while it is under way.
type End = "succeeded" | "failed" | "idle" | "held";
let script: Record<string, End[]>;
let started: string[];
let release: Map<string, () => void>;
let undo: () => void;

beforeEach(() => {
  script = {};
  started = [];
  release = new Map();
  undo = registerGeneration({
    async runNode(s, nodeId, options) {
      const project = s
        .getState()
        .projects.find((p) => p.id === (options?.projectId ?? s.getState().activeProjectId));
      const target = {
        projectId: project!.id,
        canvasId: options?.canvasId ?? project!.activeCanvasId,
      };
      started.push(nodeId);
      s.getState().updateNode(nodeId, { status: "running", error: null, output: null }, target);
      let end = script[nodeId]?.shift() ?? "succeeded";
      if (end === "held") {
        await new Promise<void>((ok) => release.set(nodeId, ok));
        end = script[nodeId]?.shift() ?? "succeeded";
      }
      const patch =
        end === "succeeded"
          ? { status: "succeeded" as const, output: `${nodeId}.png` }
          : end === "failed"
            ? { status: "failed" as const, error: `${nodeId} 出错` }
            : { status: "idle" as const };
      s.getState().updateNode(nodeId, patch, target);
    },
  });
});
afterEach(() => undo());

function setup(ids = ["a", "b", "c", "d"]) {
  const fx = loadCanvas({ nodes: ids.map((id) => node("image", id)) });
  const entry = (nodeId: string, label = nodeId): NodeRunEntry => ({
    projectId: fx.projectId,
    canvasId: fx.canvasId,
    nodeId,
    label,
  });
  const outcomes: Array<[string, NodeRunOutcome]> = [];
  const onDone = (e: NodeRunEntry, o: NodeRunOutcome) => void outcomes.push([e.nodeId, o]);
  return { ...fx, entry, outcomes, onDone };
}

describe("the studio's node-run queue", () => {
  it("runs two lists given at once one node at a time, in call order", async () => {
    const q = setup();
    const order: string[] = [];
    const first = enqueueNodeRuns([q.entry("a"), q.entry("b")], { onDone: q.onDone }).then(() =>
      order.push(`first done before ${started.length} runs`),
    );
    const second = enqueueNodeRuns([q.entry("c"), q.entry("d")], { onDone: q.onDone });
    await Promise.all([first, second]);
    expect(started).toEqual(["a", "b", "c", "d"]);
    expect(order).toEqual(["first done before 2 runs"]);
    expect(q.outcomes.map(([id, o]) => [id, o.status])).toEqual([
      ["a", "succeeded"],
      ["b", "succeeded"],
      ["c", "succeeded"],
      ["d", "succeeded"],
    ]);
    expect(q.outcomes[0][1]).toEqual({ status: "succeeded", output: "a.png" });
  });

  it.each<[string, End[], NodeRunOutcome, string[]]>([
    [
      "fails once, then succeeds",
      ["failed", "succeeded"],
      { status: "succeeded", output: "a.png" },
      ["「S01·首帧」失败，自动重试 1/1"],
    ],
    [
      "fails twice",
      ["failed", "failed"],
      { status: "failed", error: "a 出错" },
      ["「S01·首帧」失败，自动重试 1/1"],
    ],
    ["is stopped", ["idle"], { status: "stopped", error: "已停止" }, []],
  ])("a node that %s reports once", async (_, ends, outcome, toasts) => {
    const q = setup();
    script.a = ends;
    const shown: string[] = [];
    const off = useAppStore.subscribe((s, before) => {
      if (s.toast && s.toast !== before.toast) shown.push(s.toast);
    });
    await enqueueNodeRuns([q.entry("a", "S01·首帧")], { retry: 1, onDone: q.onDone });
    off();
    expect(q.outcomes).toEqual([["a", outcome]]);
    expect(shown).toEqual(toasts);
  });

  it("a canvas switch before its turn makes an orphan that never runs; a deleted node is skipped", async () => {
    const q = setup();
    script.a = ["held"];
    const run = enqueueNodeRuns([q.entry("a"), q.entry("b")], { onDone: q.onDone });
    await vi.waitFor(() => expect(release.has("a")).toBe(true));
    store().switchCanvas(q.otherCanvasId);
    release.get("a")!();
    await run;
    expect(started).toEqual(["a"]);
    expect(q.outcomes[1]).toEqual(["b", { status: "orphan", error: "画布已切换，任务已取消" }]);
    store().switchCanvas(q.canvasId);
    await enqueueNodeRuns([q.entry("gone"), { ...q.entry("b"), canvasId: "nope" }], {
      onDone: q.onDone,
    });
    expect(q.outcomes.slice(2).map(([, o]) => o)).toEqual([
      { status: "failed", error: "节点已删除，任务跳过" },
      { status: "failed", error: "画布不存在，任务跳过" },
    ]);
  });

  it("an empty list resolves at once to an empty list", async () => {
    const onDone = vi.fn();
    await expect(enqueueNodeRuns([], { onDone })).resolves.toEqual([]);
    await expect(enqueueNodeRuns(null as never, { onDone })).resolves.toEqual([]);
    expect(onDone).not.toHaveBeenCalled();
  });

  it("a throwing onDone is logged and every other entry still runs and reports", async () => {
    const q = setup();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const seen: string[] = [];
    await enqueueNodeRuns([q.entry("a", "S01"), q.entry("b")], {
      onDone: (e) => {
        seen.push(e.nodeId);
        if (e.nodeId === "a") throw new Error("写回出错");
      },
    });
    expect(seen).toEqual(["a", "b"]);
    expect(warn).toHaveBeenCalledWith("[studio] 任务结果写回失败", "S01", expect.any(Error));
    await enqueueNodeRuns([q.entry("c")], { onDone: q.onDone });
    expect(q.outcomes).toHaveLength(1);
  });

  it("a run that ends after a project switch lands in the project that queued it", async () => {
    const q = setup();
    const other = { ...store().getActiveProject()!, id: "p-other", name: "另一个" };
    useAppStore.setState((s) => ({ projects: [...s.projects, other] }));
    script.a = ["held"];
    const run = enqueueNodeRuns([q.entry("a"), q.entry("b")], {
      onDone: (e, o) => {
        if (o.status === "succeeded")
          store().updateStudioOf(e.projectId, (st) => ({
            creativeDraft: `${st.creativeDraft}${e.nodeId}:${o.output};`,
          }));
        q.onDone(e, o);
      },
    });
    await vi.waitFor(() => expect(release.has("a")).toBe(true));
    useAppStore.setState({ activeProjectId: "p-other" });
    release.get("a")!();
    await run;
    const byId = (id: string) => store().projects.find((p) => p.id === id)!;
    expect(byId(q.projectId).studio.creativeDraft).toBe("a:a.png;");
    expect(byId("p-other").studio.creativeDraft).toBe("");
    expect(q.outcomes.map(([id, o]) => [id, o.status])).toEqual([
      ["a", "succeeded"],
      ["b", "orphan"],
    ]);
  });
});
