// The floor: React Flow alone with 2,000 of its own plain nodes on the same grid and viewport as
// the canvas page, the nodes kept in component state: no store, no cards, no groups, no edges.
import "@xyflow/react/dist/style.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { ReactFlow, type Node, type NodeChangeset } from "@xyflow/react";
import { DRAGGED, NODE_COUNT, SHOWN, VIEWPORT, nodeId, positionOf } from "./layout";
import { drawnViewport, installProbe, readyWhenShown } from "./probe";

const start: Node[] = Array.from({ length: NODE_COUNT }, (_, i) => ({
  id: nodeId(i),
  position: positionOf(i),
  data: { label: `节点 ${i + 1}` },
}));
// Kept as one array: React Flow binds its pane's wheel listener again for each new one, and this
// page renders at every move of a drag (Chromium then repaints every node at each move).
const PAN_ON_DRAG = [1];
let current = start;
let setCurrent: ((nodes: Node[]) => void) | null = null;

installProbe({
  dragged: nodeId(DRAGGED),
  nodePosition: (id: string) => current.find((n) => n.id === id)?.position ?? null,
  viewport: drawnViewport,
  unselect: () => setCurrent?.(current.map((n) => (n.selected ? { ...n, selected: false } : n))),
});

function Bare() {
  const [nodes, setNodes] = useState(start);
  current = nodes;
  setCurrent = setNodes;
  const onNodesChange = (changes: NodeChangeset) => setNodes((list) => changes.applyTo(list));
  return (
    <ReactFlow
      nodes={nodes}
      onNodesChange={onNodesChange}
      defaultViewport={VIEWPORT}
      minZoom={0.1}
      maxZoom={8}
      panOnDrag={PAN_ON_DRAG}
      proOptions={{ hideAttribution: true }}
    />
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Bare />);
readyWhenShown(nodeId(SHOWN));
