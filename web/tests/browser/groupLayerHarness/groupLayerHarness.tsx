// A test page for the group layer: a React Flow area over the main store's active canvas with
// the group layer and the selection bar as its children, and the canvas view's drag protocol
// (the drag's undo step, then the membership rules; the long press on the cards).
import "@xyflow/react/dist/style.css";
import { StrictMode, useMemo, useRef } from "react";
import { createRoot } from "react-dom/client";
import {
  ReactFlow,
  ReactFlowProvider,
  type Node,
  type NodeChangeset,
  type NodeProps,
} from "@xyflow/react";
import { createAppState, useAppStore } from "../../../canvas/model/appStore";
import { activeCanvas } from "../../../canvas/model/canvasChange";
import { makeNode, makeProject, type CanvasNode } from "../../../canvas/model/records";
import { GroupLayer } from "../../../canvas/view/groups/GroupLayer";
import { MultiSelectBar } from "../../../canvas/view/groups/MultiSelectBar";
import { membershipOnDragStop } from "../../../canvas/view/groups/membership";
import {
  longPressEnd,
  longPressMove,
  longPressStart,
  noteDragStart,
  useLongPress,
} from "../../../canvas/view/groups/longPress";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

declare global {
  interface Window {
    __store: typeof useAppStore;
  }
}
window.__store = useAppStore;

function Card({ id, data }: NodeProps) {
  const image = data.type === "image";
  return (
    <div
      style={{
        width: image ? 202 : 160,
        height: image ? 202 : 100,
        background: "#333",
        color: "#fff",
      }}
      onPointerDown={(e) => longPressStart(e, { id })}
      onPointerMove={(e) => longPressMove(e)}
      onPointerUp={() => longPressEnd()}
      onPointerCancel={() => longPressEnd()}
    >
      {String(data.title)}
    </div>
  );
}
const nodeTypes = { card: Card };

function seed() {
  const at = (type: string, id: string, x: number, y: number, groupId: string | null = null) =>
    ({ ...makeNode(type, { x, y }), id, title: id, groupId }) as CanvasNode;
  const p = makeProject("测试");
  const canvas = {
    ...p.canvases[0],
    nodes: [
      at("text", "A", 0, 0, "G"),
      at("text", "B", 300, 0, "G"),
      at("text", "F", 0, 420),
      at("image", "I1", 700, 0, "S"),
      at("image", "I2", 902, 0, "S"),
      at("image", "I3", 1104, 0, "S"),
      at("text", "X", 0, 700),
      at("text", "Y", 300, 760),
    ],
    groups: [
      { id: "G", name: "编组", kind: "normal" as const, color: null },
      { id: "S", name: "分镜组", kind: "storyboard" as const, color: null },
    ],
  };
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases: [canvas] }],
    activeProjectId: p.id,
  });
}
seed();

function Harness() {
  const canvas = useAppStore((s) => activeCanvas(s));
  const lifted = useLongPress((s) => s.nodeId);
  const nodes: Node[] = useMemo(
    () =>
      (canvas?.nodes ?? []).map((n) => ({
        id: n.id,
        type: "card",
        position: n.position,
        selected: n.selected,
        measured: n.measured,
        className: n.id === lifted ? "node-lp" : undefined,
        zIndex: n.selected ? 1000 : n.id === lifted ? 1500 : 2,
        data: { title: n.title, type: n.type },
      })),
    [canvas?.nodes, lifted],
  );
  const selecting = useAppStore((s) => s.selecting);
  const dragStart = useRef<{ x: number; y: number } | null>(null);

  const onNodesChange = (changes: NodeChangeset) => {
    const s = useAppStore.getState();
    const current = activeCanvas(s);
    if (!current) return;
    const flow = changes.applyTo(nodes);
    s.setNodes(
      current.nodes.map((n) => {
        const f = flow.find((x) => x.id === n.id);
        if (!f) return n;
        const measured =
          f.measured?.width && f.measured?.height
            ? { width: f.measured.width, height: f.measured.height }
            : n.measured;
        const same =
          f.position.x === n.position.x &&
          f.position.y === n.position.y &&
          !!f.selected === !!n.selected &&
          measured?.width === n.measured?.width &&
          measured?.height === n.measured?.height;
        return same ? n : { ...n, position: f.position, selected: !!f.selected, measured };
      }),
    );
  };
  return (
    <ReactFlow
      nodes={nodes}
      edges={[]}
      nodeTypes={nodeTypes}
      onNodesChange={onNodesChange}
      defaultViewport={{ x: 60, y: 90, zoom: 0.6 }}
      onPaneClick={() => {
        useAppStore.getState().selectNode(null);
        useAppStore.getState().selectGroup(null);
      }}
      onSelectionStart={() => useAppStore.getState().setSelecting(true)}
      onSelectionEnd={() => useAppStore.getState().setSelecting(false)}
      onNodeDragStart={(_e, node) => {
        dragStart.current = { ...node.position };
        noteDragStart(node.id);
        useAppStore.getState().holdStep();
      }}
      onNodeDragStop={(_e, node, dragged) => {
        longPressEnd();
        const s = useAppStore.getState();
        const start = dragStart.current ?? node.position;
        dragStart.current = null;
        const c = activeCanvas(s)!;
        const cur = c.nodes.find((n) => n.id === node.id)!.position;
        s.settleStep(Math.abs(cur.x - start.x) > 2 || Math.abs(cur.y - start.y) > 2);
        const ids = new Set((dragged.length ? dragged : [node]).map((n) => n.id));
        const storeDragged = c.nodes.filter((n) => ids.has(n.id));
        membershipOnDragStop(
          storeDragged.find((n) => n.id === node.id)!,
          start,
          storeDragged,
        );
      }}
    >
      <GroupLayer />
      <MultiSelectBar hidden={selecting} />
    </ReactFlow>
  );
}

const root = document.getElementById("root");
if (root)
  createRoot(root).render(
    <StrictMode>
      <ReactFlowProvider>
        <Harness />
      </ReactFlowProvider>
    </StrictMode>,
  );
