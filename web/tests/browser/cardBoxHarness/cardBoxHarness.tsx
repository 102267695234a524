// A test page for the cards' precomputed sizes: the generation card drawn by React Flow for a
// node of every kind, none of them given a size or handles, so that React Flow measures each
// card itself; the page answers both that measurement and what the canvas view would have
// given React Flow instead.
import "@xyflow/react/dist/style.css";
import "../../../frame/frame.css";
import "../../../canvas/view/canvas.css";
import { createRoot } from "react-dom/client";
import { ReactFlow, useReactFlow, type NodeChangeset, type ReactFlowInstance } from "@xyflow/react";
import { useState } from "react";
import { makeNode, type CanvasNode } from "../../../canvas/model/records";
import { GenerationNodeCard } from "../../../canvas/nodes/nodeComponents";
import { installCard } from "../../../ai/run/card/install";
import { generationCardBox } from "../../../ai/run/card/cardBox";
import { toFlowNode, type FlowNode, type NodeContext } from "../../../canvas/view/flowMapping";
import { fillPageSeams } from "../../support/bootSeams";

declare global {
  interface Window {
    __boxes: () => unknown[] | null;
  }
}

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();
installCard();

const picture = (w: number, h: number) =>
  "data:image/svg+xml;utf8," +
  encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}"/>`);
const PICTURE = picture(64, 40);

function node(type: string, id: string, i: number, more: Partial<CanvasNode> = {}): CanvasNode {
  return {
    ...makeNode(type, { x: (i % 4) * 300, y: Math.floor(i / 4) * 400 }),
    id,
    title: id,
    ...more,
  };
}

const base = makeNode("video", { x: 0, y: 0 });
const NODES: CanvasNode[] = [
  node("text", "text", 0),
  node("image", "image", 1),
  node("video", "video", 2),
  node("audio", "audio", 3),
  node("image", "image-done", 4, { status: "succeeded", prompt: "p", artifacts: [] }),
  node("video", "many-handles", 5, {
    inputs: [0, 1, 2].map((k) => ({ ...base.inputs[0], id: `in${k}` })),
    outputs: [0, 1].map((k) => ({ ...base.outputs[0], id: `out${k}` })),
  }),
  node("text", "text-long", 6, { params: { text: "很长的一段文字。".repeat(40) } }),
  node("image", "image-output", 7, { output: PICTURE, status: "succeeded" }),
  node("image", "image-running", 8, { status: "running" }),
  node("text", "text-failed", 9, { status: "failed", error: "出错了" }),
  node("text", "text-short", 10, {
    params: { text: "第 12 段文字：镜头从远处推近，街道上的灯一盏盏亮起。" },
  }),
  // Six lines, the most that are counted as fitting: scripts mixed on a line, a line that wraps.
  node("text", "text-six-lines", 11, {
    params: {
      text: "Scene 1 — 夜，街道\nWWWWWWWWWWWWWW\n镜头从远处推近，街道上的灯一盏盏亮起\n“走吧。”",
    },
  }),
  node("text", "text-heading", 12, { params: { text: "# 第一场\n夜" } }),
  // One picture: its shape sizes the card (square, a height in fractions of a pixel, past the
  // tallest the preview draws). Several pictures, and one that cannot be read, are measured.
  node("image", "picture-square", 13, { output: picture(64, 64), status: "succeeded" }),
  node("image", "picture-tall", 14, { output: [picture(300, 400)], status: "succeeded" }),
  node("image", "picture-capped", 15, { output: picture(100, 1000), status: "succeeded" }),
  node("image", "picture-grid", 16, { output: [PICTURE, PICTURE], status: "succeeded" }),
  node("image", "picture-broken", 17, {
    output: "data:image/png;base64,AAAA",
    status: "succeeded",
  }),
];

const PLAIN: NodeContext = {
  storyboard: { members: new Set(), corners: new Map() },
  longPressId: null,
  selectedGroupId: null,
  refPick: null,
  groupAddPick: null,
};

let rf: ReactFlowInstance<FlowNode> | null = null;
function Instance() {
  rf = useReactFlow<FlowNode>();
  return null;
}

window.__boxes = () => {
  if (!rf) return null;
  const out = [];
  for (const n of NODES) {
    const live = rf.getInternalNode(n.id);
    const hb = live?.internals.handleBounds;
    if (!live?.measured.width || !hb) return null;
    const given = toFlowNode(n, { ...PLAIN, cardBox: generationCardBox });
    const handles = [...(hb.target ?? []), ...(hb.source ?? [])].map((h) => ({
      id: h.id,
      type: h.type,
      position: h.position,
      x: h.x,
      y: h.y,
      width: h.width,
      height: h.height,
    }));
    out.push({
      id: n.id,
      measured: { width: live.measured.width, height: live.measured.height },
      handles,
      given: given.handles ? { measured: given.measured, handles: given.handles } : null,
    });
  }
  return out;
};

const nodeTypes = { thumb: GenerationNodeCard };

function Page() {
  const [nodes, setNodes] = useState(() => NODES.map((n) => toFlowNode(n, PLAIN)));
  const onNodesChange = (changes: NodeChangeset<FlowNode>) => setNodes((l) => changes.applyTo(l));
  return (
    <div className="canvas-zone">
      <ReactFlow<FlowNode>
        nodes={nodes}
        nodeTypes={nodeTypes}
        onNodesChange={onNodesChange}
        defaultViewport={{ x: 20, y: 20, zoom: 0.5 }}
        minZoom={0.1}
        proOptions={{ hideAttribution: true }}
      >
        <Instance />
      </ReactFlow>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Page />);
