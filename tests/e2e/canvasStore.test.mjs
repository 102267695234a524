// The main application store in the real program's web view: a project put in the store is
// edited through the store's own actions (nodes added and linked, a prompt changed), undone and
// redone, and a node run goes through the generation seam: the default leaves it failed with
// its text until a runner is registered.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startDesktop, startSession } from "./harness.mjs";
import { pageBundle, web } from "./pageBundle.mjs";

const storeBundle = () =>
  pageBundle(
    `export { useAppStore } from "${web("canvas/model/appStore")}";
     export { makeProject } from "${web("canvas/model/records")}";
     export { registerGeneration, RUN_NOT_CONNECTED, runContext } from "${web("canvas/model/generationSeam")}";`,
    "KelboCanvas",
  );

describe("the canvas store in the real program", () => {
  let bundle;
  let desktop;
  let session;

  before(async () => {
    bundle = await storeBundle();
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("edits, undoes and redoes a canvas, and runs a node through the generation seam", async () => {
    const r = await session.run(
      `const K = new Function(args[0] + "; return KelboCanvas;")();
       const st = () => K.useAppStore.getState();
       const canvas = () => st().getActiveCanvas();
       const view = () => {
         const c = canvas();
         return {
           nodes: c.nodes.map((n) => ({ type: n.type, title: n.title, prompt: n.prompt, status: n.status })),
           edges: c.edges.map((e) => [e.source, e.sourceHandle, e.target, e.targetHandle]),
         };
       };
       const project = K.makeProject("月下");
       K.useAppStore.setState({ projects: [project], activeProjectId: project.id, view: "canvas" });

       st().addNode("text", { x: 0, y: 0 });
       const text = st().selectedNodeId;
       st().addNode("image", { x: 400, y: 0 });
       const image = st().selectedNodeId;
       st().linkNodes(text, image);
       st().updateNode(text, { prompt: "一只猫" });
       st().updateNode(text, { prompt: "一只猫在月下" });
       const edited = view();
       const steps = st().hist.past.length;
       st().undo();
       const undoneOnce = view();
       st().undo();
       const undoneTwice = view();
       st().redo();
       st().redo();
       const redone = view();

       await st().runNode(image);
       const node = () => canvas().nodes.find((n) => n.id === image);
       const byDefault = { status: node().status, error: node().error };

       const calls = [];
       const restore = K.registerGeneration({
         runNode: async (store, id, options) => {
           calls.push({ id, options: options ?? null });
           const target = K.runContext(store, options);
           store.getState().updateNode(id, { status: "running", error: null }, target);
           await new Promise((r) => setTimeout(r, 10));
           store.getState().updateNode(id, { status: "succeeded", output: "kelbo-e2e://cat.png" }, target);
         },
       });
       let registered;
       try {
         await st().runNode(image, { projectId: project.id });
         registered = { status: node().status, error: node().error, output: node().output };
       } finally {
         restore();
       }
       // A run's result records no undo step, and an undo keeps it.
       const stepsAfterRuns = st().hist.past.length;
       st().undo();
       const afterUndo = { prompt: canvas().nodes.find((n) => n.id === text).prompt, status: node().status, output: node().output };
       await st().runNode(image);
       const restored = { status: node().status, error: node().error };
       return {
         text, image, canvasId: project.activeCanvasId, projectId: project.id,
         edited, steps, undoneOnce, undoneTwice, redone,
         notConnected: K.RUN_NOT_CONNECTED, byDefault, calls, registered, stepsAfterRuns, afterUndo, restored,
       };`,
      bundle,
    );

    const link = [[r.text, "out", r.image, "in"]];
    const nodes = (prompt) => [
      { type: "text", title: "文本", prompt, status: "idle" },
      { type: "image", title: "图片", prompt: "", status: "idle" },
    ];
    assert.deepEqual(r.edited, { nodes: nodes("一只猫在月下"), edges: link });
    // Two nodes, a link, and one step for the run of prompt edits of one node.
    assert.equal(r.steps, 4);
    assert.deepEqual(r.undoneOnce, { nodes: nodes(""), edges: link });
    assert.deepEqual(r.undoneTwice, { nodes: nodes(""), edges: [] });
    assert.deepEqual(r.redone, r.edited);

    assert.equal(r.notConnected, "节点生成尚未接入");
    assert.deepEqual(r.byDefault, { status: "failed", error: "节点生成尚未接入" });
    assert.deepEqual(r.calls, [{ id: r.image, options: { projectId: r.projectId } }]);
    assert.deepEqual(r.registered, { status: "succeeded", error: null, output: "kelbo-e2e://cat.png" });
    assert.equal(r.stepsAfterRuns, r.steps);
    assert.deepEqual(r.afterUndo, { prompt: "", status: "succeeded", output: "kelbo-e2e://cat.png" });
    // With the runner taken back, the default answers again.
    assert.deepEqual(r.restored, { status: "failed", error: "节点生成尚未接入" });
  });
});
