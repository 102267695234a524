// The floor: React Flow alone with 2,000 of its own plain nodes on the same grid and viewport as
// the canvas page, the nodes kept in component state: no store, no cards, no groups, no edges.
// "bare React Flow + grid" is the same page over React Flow's own dots background, in the view's
// gap, dot size and colours: what that background costs, beside what the view's grid does.
import "@xyflow/react/dist/style.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { Background, BackgroundVariant, ReactFlow, type Node, type NodeChangeset } from "@xyflow/react";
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

// The canvas zone's background and grid colour (canvas.css).
const ZONE = "#15161a";
const GRID = "rgba(255, 255, 255, 0.12)";

function Bare({ grid }: { grid: boolean }) {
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
      style={grid ? { background: ZONE } : undefined}
    >
      {grid ? <Background variant={BackgroundVariant.Dots} gap={16} size={1.5} color={GRID} /> : null}
    </ReactFlow>
  );
}

export function mountBare(grid: boolean) {
  const root = document.getElementById("root");
  if (root) createRoot(root).render(<Bare grid={grid} />);
  readyWhenShown(nodeId(SHOWN));
}
