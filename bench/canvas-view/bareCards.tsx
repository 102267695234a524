// "Bare cards": the bare React Flow page drawing each node as the generation card draws it at
// rest (its markup and its styles, on the canvas zone's background), but static: no store, no
// hooks, no dock, no grid, no edges, no groups. The view's figures against this page are the
// view's own cost; this page's against bare React Flow are what a card costs to paint.
import "@xyflow/react/dist/style.css";
import "../../web/frame/frame.css";
import "../../web/canvas/view/canvas.css";
import "../../web/ai/run/card/card.css";
import { memo, useState } from "react";
import { createRoot } from "react-dom/client";
import { Handle, Position, ReactFlow, type Node, type NodeChangeset, type NodeProps } from "@xyflow/react";
import { Image as ImageIcon, MoreHorizontal, Music, Type, Video } from "lucide-react";
import { NODE_TYPES, isNodeType, type CanvasNode } from "../../web/canvas/model/records";
import { StaticIcon } from "../../web/canvas/nodes/StaticIcon";
import { handleAt } from "../../web/canvas/nodes/handleBoxes";
import { NODE_TEXTS } from "../../web/canvas/nodes/nodeTexts";
import { TextPreview } from "../../web/ai/run/card/TextPreview";
import { CARD_TEXTS } from "../../web/ai/run/card/texts";
import { COLS, DRAGGED, NODE_COUNT, SHOWN, VIEWPORT, nodeId } from "./layout";
import { benchNodes } from "./seedNodes";
import { pairEdges } from "./seedCanvas";
import { drawnViewport, installProbe, readyWhenShown } from "./probe";

type CardNode = Node<{ node: CanvasNode }, "thumb">;

const ICONS = { image: ImageIcon, video: Video, audio: Music, text: Type } as const;
const icon = (mediaType: string, size: number, onePath = false) => (
  <StaticIcon icon={ICONS[mediaType as keyof typeof ICONS] ?? Type} size={size} onePath={onePath} />
);
const statusTitle = (status: string) =>
  status === "succeeded" ? NODE_TEXTS.statusTitle.succeeded : NODE_TEXTS.statusTitle.idle;

// The handles the view marks "connected": those its edges use.
const used = new Set(
  pairEdges(NODE_COUNT, COLS, nodeId).flatMap((e) => [
    `${e.source}\u0000${e.sourceHandle}`,
    `${e.target}\u0000${e.targetHandle}`,
  ]),
);

const Card = memo(function Card({ data }: NodeProps<CardNode>) {
  const n = data.node;
  const def = isNodeType(n.type) ? NODE_TYPES[n.type] : null;
  const mediaType = def?.mediaType ?? "text";
  const color = n.colorOverride || def?.color || "#888";
  const status = n.status || "idle";
  const text = typeof n.params?.text === "string" ? n.params.text : "";
  const output = typeof n.output === "string" ? n.output : "";
  const side = (list: { id: string }[], type: "source" | "target") =>
    list.map((h, i) => (
      <Handle
        key={h.id}
        id={h.id}
        type={type}
        position={type === "target" ? Position.Left : Position.Right}
        className={used.has(`${n.id}\u0000${h.id}`) ? "connected" : undefined}
        style={{ top: `${handleAt(i, list.length) * 100}%` }}
      />
    ));
  let body;
  if (mediaType === "text")
    body = text ? (
      <div className="node-preview node-preview-text has-body">
        <TextPreview text={text} />
      </div>
    ) : (
      <div className="node-preview node-preview-text">
        <span className="node-preview-icon glyph" style={{ color }}>
          {icon("text", 22, true)}
        </span>
        <span className="node-preview-hint">{CARD_TEXTS.editHint}</span>
      </div>
    );
  else
    body = output ? (
      <div className="node-preview has-output">
        <img className="node-preview-img" src={output} alt={n.prompt} draggable={false} />
      </div>
    ) : (
      <div className="node-preview">
        <span className="node-preview-icon glyph" style={{ color }}>
          {icon(mediaType, 22, true)}
        </span>
      </div>
    );
  return (
    <div className={`node type-${n.type} status-${status}`} style={{ "--node-color": color } as React.CSSProperties}>
      <div className="node-head">
        <span className="node-icon" style={{ color }}>
          {icon(mediaType, 13)}
        </span>
        <span className="node-title" title={NODE_TEXTS.renameTip}>
          {n.title}
        </span>
        <span className={`node-status ${status}`} title={statusTitle(status)} />
        <button type="button" className="node-more nodrag" title={CARD_TEXTS.more}>
          <StaticIcon icon={MoreHorizontal} size={14} />
        </button>
      </div>
      <div className="node-body">
        {body}
        {mediaType === "text" && text ? (
          <div className="node-resize-handle nodrag nopan" title={CARD_TEXTS.resizeTip}>
            <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
              <path d="M9 3 L3 9 M9 6 L6 9 M9 8.5 L8.5 9" />
            </svg>
          </div>
        ) : null}
        {side(n.inputs ?? [], "target")}
        {side(n.outputs ?? [], "source")}
      </div>
    </div>
  );
});

// The node type the view gives its cards, for the styles React Flow's wrapper gets by it.
const NODE_TYPES_DRAWN = { thumb: Card };
const start: CardNode[] = benchNodes().map((node) => ({
  id: node.id,
  type: "thumb",
  position: node.position,
  data: { node },
}));
// Kept as one array, as on the bare page.
const PAN_ON_DRAG = [1];
let current = start;
let setCurrent: ((nodes: CardNode[]) => void) | null = null;

installProbe({
  dragged: nodeId(DRAGGED),
  nodePosition: (id: string) => current.find((n) => n.id === id)?.position ?? null,
  viewport: drawnViewport,
  unselect: () => setCurrent?.(current.map((n) => (n.selected ? { ...n, selected: false } : n))),
});

function BareCards() {
  const [nodes, setNodes] = useState(start);
  current = nodes;
  setCurrent = setNodes;
  const onNodesChange = (changes: NodeChangeset<CardNode>) => setNodes((list) => changes.applyTo(list));
  return (
    <div className="canvas-zone">
      <ReactFlow
        className="canvas-flow"
        nodes={nodes}
        nodeTypes={NODE_TYPES_DRAWN}
        onNodesChange={onNodesChange}
        defaultViewport={VIEWPORT}
        minZoom={0.1}
        maxZoom={8}
        panOnDrag={PAN_ON_DRAG}
        proOptions={{ hideAttribution: true }}
      />
    </div>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<BareCards />);
readyWhenShown(nodeId(SHOWN));
