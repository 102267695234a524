// A test page for the cut edge: a React Flow area over the main store's active canvas, with
// the cut edge as the only edge type, nodes with the left input and right output ports, and
// the canvas's own Delete handling of the selection (one undo step, then the removal).
import "@xyflow/react/dist/style.css";
import { StrictMode, useMemo } from "react";
import { createRoot } from "react-dom/client";
import {
  Handle,
  Position,
  ReactFlow,
  type Edge,
  type EdgeChangeset,
  type Node,
  type NodeChangeset,
  type NodeProps,
} from "@xyflow/react";
import { createAppState, useAppStore } from "../../../canvas/model/appStore";
import { makeNode, makeProject, type CanvasNode } from "../../../canvas/model/records";
import { CutEdge } from "../../../canvas/view/CutEdge";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

declare global {
  interface Window {
    __store: typeof useAppStore;
  }
}
window.__store = useAppStore;

function Card({ data }: NodeProps) {
  return (
    <div style={{ width: 160, height: 80, background: "#333", color: "#fff" }}>
      <Handle type="target" position={Position.Left} id="in" />
      {String(data.title)}
      <Handle type="source" position={Position.Right} id="out" />
    </div>
  );
}

const nodeTypes = { card: Card };
const edgeTypes = { cut: CutEdge };

function seed() {
  const at = (type: string, id: string, x: number, y: number): CanvasNode => ({
    ...makeNode(type, { x, y }),
    id,
    title: id,
  });
  const p = makeProject("测试");
  const canvas = {
    ...p.canvases[0],
    nodes: [at("image", "A", 0, 100), at("video", "B", 500, 0), at("video", "C", 500, 300)],
    edges: [
      { id: "e1", source: "A", sourceHandle: "out", target: "B", targetHandle: "in" },
      { id: "e2", source: "A", sourceHandle: "out", target: "C", targetHandle: "in" },
    ],
  };
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases: [canvas] }],
    activeProjectId: p.id,
  });
}
seed();

// One key press removes nodes and their edges in two change calls: one undo step for both.
const PRESS_STEP = { tick: true };

function Harness() {
  const canvas = useAppStore((s) => s.getActiveCanvas());
  const nodes: Node[] = useMemo(
    () =>
      (canvas?.nodes ?? []).map((n) => ({
        id: n.id,
        type: "card",
        position: n.position,
        selected: n.selected,
        measured: n.measured,
        data: { title: n.title },
      })),
    [canvas?.nodes],
  );
  const edges: Edge[] = useMemo(
    () => (canvas?.edges ?? []).map((e) => ({ ...e, type: "cut", style: { strokeWidth: 1.2 } })),
    [canvas?.edges],
  );
  const onNodesChange = (changes: NodeChangeset) => {
    const s = useAppStore.getState();
    const current = s.getActiveCanvas();
    if (!current) return;
    const removed = changes.getByType("remove").map((c) => c.id);
    if (removed.length) {
      s.batch(() => {
        for (const id of removed) s.deleteNode(id);
      }, PRESS_STEP);
      return;
    }
    const flow = changes.applyTo(nodes);
    s.setNodes(
      current.nodes.map((n) => {
        const f = flow.find((x) => x.id === n.id);
        if (!f) return n;
        const measured =
          f.measured?.width && f.measured?.height
            ? { width: f.measured.width, height: f.measured.height }
            : n.measured;
        return { ...n, position: f.position, selected: !!f.selected, measured };
      }),
    );
  };
  const onEdgesChange = (changes: EdgeChangeset) => {
    const removed = changes.getByType("remove").map((c) => c.id);
    if (removed.length === 0) return;
    const s = useAppStore.getState();
    s.batch(() => {
      for (const id of removed) s.removeEdge(id);
    }, PRESS_STEP);
  };
  return (
    <ReactFlow
      nodes={nodes}
      edges={edges}
      nodeTypes={nodeTypes}
      edgeTypes={edgeTypes}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      deleteKeyCode={["Delete", "Backspace"]}
      defaultViewport={{ x: 100, y: 100, zoom: 1 }}
    />
  );
}

const root = document.getElementById("root");
if (root)
  createRoot(root).render(
    <StrictMode>
      <Harness />
    </StrictMode>,
  );
