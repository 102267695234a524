// A test page for the canvas menus and the dock: a small React Flow view over the main store's
// active canvas that opens the context menus the way the canvas view does (pane, node, edge, and
// a connection dropped on empty canvas), with the dock beside it in the same provider.
import "@xyflow/react/dist/style.css";
import { StrictMode, useCallback, useEffect, useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import {
  Handle,
  Position,
  ReactFlow,
  ReactFlowProvider,
  useReactFlow,
  type Edge,
  type Node,
  type NodeChangeset,
  type NodeProps,
  type OnConnectEnd,
  type ReactFlowInstance,
} from "@xyflow/react";
import { createAppState, useAppStore } from "../../../canvas/model/appStore";
import { makeNode, makeProject, mediaTypeOf, type CanvasNode } from "../../../canvas/model/records";
import { CanvasContextMenu, type MenuRecord } from "../../../canvas/view/menus/CanvasContextMenu";
import { PendingConnectionLine } from "../../../canvas/view/menus/PendingConnectionLine";
import { SnapGuideLines } from "../../../canvas/view/dock/SnapGuideLines";
import { CanvasDock } from "../../../canvas/view/dock/CanvasDock";
import { PopupMenu } from "../../../canvas/view/menus/PopupMenu";
import { MoreMenu } from "../../../canvas/view/menus/MoreMenu";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

declare global {
  interface Window {
    __store: typeof useAppStore;
    __rf: ReactFlowInstance | null;
    __guides: (v: number | null, h: number | null) => void;
    __reset: (empty?: boolean) => void;
    __popup: (pos: { x: number; y: number } | null) => void;
    __picked: string[];
  }
}
window.__store = useAppStore;
window.__rf = null;
window.__picked = [];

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

function seed(empty = false) {
  const at = (type: string, id: string, x: number, y: number): CanvasNode => ({
    ...makeNode(type, { x, y }),
    id,
    title: id,
  });
  const p = makeProject("测试");
  const canvas = {
    ...p.canvases[0],
    nodes: empty ? [] : [at("image", "A", 0, 100), at("video", "B", 500, 0)],
    edges: empty
      ? []
      : [{ id: "e1", source: "A", sourceHandle: "out", target: "B", targetHandle: "in" }],
  };
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases: [canvas] }],
    activeProjectId: p.id,
  });
}
seed();
// Each test starts from the seeded canvas at the first viewport, with nothing open.
const uiResets: (() => void)[] = [];
window.__reset = (empty) => {
  for (const r of uiResets) r();
  seed(empty);
  void window.__rf?.setViewport({ x: 100, y: 100, zoom: 1 });
};

function Expose() {
  window.__rf = useReactFlow();
  return null;
}

function View() {
  const canvas = useAppStore((s) => s.getActiveCanvas());
  const { screenToFlowPosition } = useReactFlow();
  const [menu, setMenu] = useState<MenuRecord | null>(null);
  const [line, setLine] = useState<{
    from: { x: number; y: number };
    to: { x: number; y: number };
  } | null>(null);
  const [guides, setGuides] = useState<{ v: number | null; h: number | null }>({
    v: null,
    h: null,
  });
  window.__guides = (v, h) => setGuides({ v, h });
  useEffect(() => {
    const r = () => {
      setMenu(null);
      setLine(null);
      setGuides({ v: null, h: null });
    };
    uiResets.push(r);
    return () => void uiResets.splice(uiResets.indexOf(r), 1);
  }, []);
  const nodes: Node[] = useMemo(
    () =>
      (canvas?.nodes ?? []).map((n) => ({
        id: n.id,
        type: "card",
        position: n.position,
        selected: n.selected,
        measured: n.measured,
        data: n as unknown as Record<string, unknown>,
      })),
    [canvas?.nodes],
  );
  const edges: Edge[] = useMemo(() => canvas?.edges ?? [], [canvas?.edges]);
  const onNodesChange = (changes: NodeChangeset) => {
    const s = useAppStore.getState();
    const current = s.getActiveCanvas();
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
        return { ...n, position: f.position, selected: !!f.selected, measured };
      }),
    );
  };
  const close = useCallback(() => {
    setMenu(null);
    setLine(null);
  }, []);
  const clearLine = useCallback(() => setLine(null), []);
  const onConnectEnd: OnConnectEnd = (event, state) => {
    if (state.isValid || !state.fromNode || !state.fromHandle) return;
    const point = "changedTouches" in event ? event.changedTouches[0] : event;
    const flowPos = screenToFlowPosition({ x: point.clientX, y: point.clientY });
    const node = state.fromNode;
    const direction = state.fromHandle.type === "source" ? "source" : "target";
    const mediaType = mediaTypeOf((node.data as { type?: string }).type) ?? "any";
    const w = node.measured?.width ?? 200;
    const h = node.measured?.height ?? 100;
    const fromX = direction === "source" ? node.position.x + w : node.position.x;
    setLine({ from: { x: fromX, y: node.position.y + h / 2 }, to: flowPos });
    setMenu({
      x: point.clientX,
      y: point.clientY,
      kind: "pane",
      flowPos,
      compat: { mediaType, direction },
      from: { nodeId: node.id, handleId: state.fromHandle.id ?? "out", direction, mediaType },
    });
  };
  return (
    <ReactFlow
      nodes={nodes}
      edges={edges}
      nodeTypes={nodeTypes}
      onNodesChange={onNodesChange}
      minZoom={0.1}
      maxZoom={8}
      defaultViewport={{ x: 100, y: 100, zoom: 1 }}
      onConnectEnd={onConnectEnd}
      onPaneContextMenu={(e) => {
        e.preventDefault();
        const flowPos = screenToFlowPosition({ x: e.clientX, y: e.clientY });
        setMenu({ x: e.clientX, y: e.clientY, kind: "pane", flowPos });
      }}
      onNodeContextMenu={(e, n) => {
        e.preventDefault();
        useAppStore.getState().selectNode(n.id);
        setMenu({ x: e.clientX, y: e.clientY, kind: "node", nodeId: n.id });
      }}
      onEdgeContextMenu={(e, edge) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY, kind: "edge", edgeId: edge.id });
      }}
    >
      <SnapGuideLines v={guides.v} h={guides.h} />
      <PendingConnectionLine line={line} onClear={clearLine} />
      <CanvasContextMenu menu={menu} onClose={close} />
    </ReactFlow>
  );
}

const ITEMS = ["一", "二", "三", "四", "五"].map((label, i) => ({
  label,
  danger: i === 4,
  disabled: i === 3,
  tip: i === 3 ? "不可用" : undefined,
  onClick: () => window.__picked.push(label),
}));

// A popup opened at a point the test names, and a "⋯" button in the top right corner.
function Popups() {
  const [pos, setPos] = useState<{ x: number; y: number } | null>(null);
  window.__popup = setPos;
  useEffect(() => {
    const r = () => setPos(null);
    uiResets.push(r);
    return () => void uiResets.splice(uiResets.indexOf(r), 1);
  }, []);
  return (
    <>
      <PopupMenu
        open={!!pos}
        pos={pos ?? { x: 0, y: 0 }}
        items={ITEMS}
        onClose={() => setPos(null)}
      />
      <div style={{ position: "absolute", right: 20, top: 20, zIndex: 30 }}>
        <MoreMenu items={ITEMS.slice(0, 2)} className="harness-more" />
      </div>
    </>
  );
}

function Harness() {
  return (
    <ReactFlowProvider>
      <Expose />
      <div style={{ position: "relative", width: "100%", height: "100%" }}>
        <View />
        <CanvasDock />
        <Popups />
      </div>
    </ReactFlowProvider>
  );
}

const root = document.getElementById("root");
if (root)
  createRoot(root).render(
    <StrictMode>
      <Harness />
    </StrictMode>,
  );
