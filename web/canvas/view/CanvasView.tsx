// The interactive graph of the active canvas. It holds no graph of its own: it draws from the
// main store and turns React Flow's change events back into store actions.
import { useCallback, useMemo, useRef, useState } from "react";
import { ReactFlow, useReactFlow, useReactFlowStoreApi, type Edge } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas, viewingOnly } from "../model/canvasChange";
import type { Canvas } from "../model/records";
import { isMobileMode } from "../../frame/runMode";
import { GenerationNodeCard } from "../nodes/nodeComponents";
import { CutEdge } from "./CutEdge";
import { DotGrid } from "./DotGrid";
import { useAfterFirstFrame } from "./firstFrame";
import { canvasPickActive, type FlowNode } from "./flowMapping";
import { MAX_ZOOM, MIN_ZOOM, useCanvasKeys } from "./keyMap";
import { FlowCulling } from "./culling";
import { TouchViewport, usePortraitPhone } from "./TouchViewport";
import { VIEW_TEXTS } from "./viewTexts";
import { GroupLayer } from "./groups/GroupLayer";
import { MultiSelectBar } from "./groups/MultiSelectBar";
import { longPressEnd, longPressMove } from "./groups/longPress";
import { CanvasContextMenu } from "./menus/CanvasContextMenu";
import { PendingConnectionLine } from "./menus/PendingConnectionLine";
import { SnapGuideLines } from "./dock/SnapGuideLines";
import { EdgeGradients } from "./EdgeGradients";
import { PickBar } from "./PickBar";
import {
  isValidConnection,
  onConnect,
  onDragOver,
  onNodeClick,
  onPaneClick,
  onPressNode,
  onSelectionEnd,
  onSelectionStart,
  useFileDrop,
} from "./paneHandlers";
import { useFlowElements } from "./useFlowElements";
import { useFlowChanges } from "./useFlowChanges";
import { useFlowMenus } from "./useFlowMenus";
import { useMountedArea } from "./useMountedArea";
import { useNodeDrag } from "./useNodeDrag";
import { useViewKeeping } from "./useViewKeeping";
import "./canvas.css";

const nodeTypes = { thumb: GenerationNodeCard };
const edgeTypes = { cut: CutEdge };
const DELETE_KEYS = ["Delete", "Backspace"];
const SNAP_GRID: [number, number] = [16, 16];
// The pan buttons are kept as the same arrays: React Flow binds its pane's wheel listener again
// whenever it is handed a new one, and the view renders at every move of a drag. A browser then
// repaints the whole canvas to find where wheel events are taken.
const PAN_ANY_BUTTON = [0, 1];
const PAN_MIDDLE_BUTTON = [1];
const CONNECTION_LINE = { stroke: "rgba(255,255,255,0.3)", strokeWidth: 1.2 };
const PRO = { hideAttribution: true };
// What React Flow is given until a canvas shown for the first time has been fitted.
const NOTHING = { nodes: [] as FlowNode[], edges: [] as Edge[] };

const useActiveCanvas = () => useAppStore((s) => activeCanvas(s));

/**
 * Inside the zone's provider React Flow takes the nodes of its props in an effect, a render after
 * its first: the window showed the empty pane for a frame and drew the cards in another task. Its
 * stores are handed the first nodes on the view's first render instead, before React Flow mounts
 * (it listens to its node stores only once mounted), as it seeds them itself when it owns the
 * provider; the props' nodes it adopts next are the very same objects.
 */
function handOverFirstNodes(
  optionsStore: ReturnType<typeof useReactFlowStoreApi>["optionsStore"],
  shown: { nodes: FlowNode[]; edges: Edge[] },
): void {
  const rf = optionsStore.getState();
  if (rf.panZoom) return;
  rf.setNodes(shown.nodes);
  rf.setEdges(shown.edges);
}

export function CanvasView() {
  const canvas = useActiveCanvas();
  if (!canvas) return null;
  return <CanvasFlow canvas={canvas} />;
}

function CanvasFlow({ canvas }: { canvas: Canvas }) {
  const rf = useReactFlow();
  const interactionMode = useAppStore((s) => s.interactionMode);
  // A version opened to look at is moved about and zoomed, never edited.
  const viewOnly = useAppStore(viewingOnly);
  const snapEnabled = useAppStore((s) => s.snapEnabled);
  const selecting = useAppStore((s) => s.selecting);
  const portraitPhone = usePortraitPhone();
  const phone = isMobileMode();
  const [spaceHeld, setSpaceHeld] = useState(false);
  const lastMouse = useRef<{ x: number; y: number } | null>(null);
  const areaRef = useRef<HTMLDivElement | null>(null);

  // The first-show memo: the canvas's stored viewport, and whether it is fitted. React Flow fits
  // when its nodes are first measured: a canvas shown empty would be fitted around the first node
  // added to it, moving the view away from where the user clicked.
  const [memo] = useState(() => ({
    viewport: canvas.viewportSet ? canvas.viewport : null,
    fit: !canvas.viewportSet && canvas.nodes.length > 0,
  }));

  const elements = useFlowElements(canvas);
  const area = useMountedArea(memo);
  const { optionsStore } = useReactFlowStoreApi();
  const culling = useMemo(() => new FlowCulling(), []);
  // A canvas shown for the first time has its first area once it has been fitted.
  const shown = memo.fit && !area ? NOTHING : culling.apply(elements.nodes, elements.edges, area);
  useState(() => handOverFirstNodes(optionsStore, shown));

  const onMoveEnd = useViewKeeping(canvas.id, areaRef);
  const changes = useFlowChanges(elements.cache, elements.contextRef);
  const drag = useNodeDrag(changes.moves);
  const menus = useFlowMenus();
  const onDrop = useFileDrop();
  const picking = canvasPickActive(elements);
  const later = useAfterFirstFrame();

  useCanvasKeys({ rf, areaRef, lastMouse, setSpaceHeld });
  const onPaneMouseMove = useCallback((e: React.MouseEvent) => {
    lastMouse.current = { x: e.clientX, y: e.clientY };
  }, []);

  const panOnDrag = portraitPhone
    ? false
    : interactionMode === "pan" || spaceHeld
      ? PAN_ANY_BUTTON
      : PAN_MIDDLE_BUTTON;
  const selectionOnDrag = !portraitPhone && interactionMode === "select" && !spaceHeld && !picking;

  const classes = ["canvas-flow", picking && !spaceHeld ? "sb-picking" : ""]
    .filter(Boolean)
    .join(" ");

  return (
    <div
      className="canvas-area"
      ref={areaRef}
      onMouseMove={(e) => (lastMouse.current = { x: e.clientX, y: e.clientY })}
      onPointerDownCapture={onPressNode}
      onPointerMoveCapture={longPressMove}
      onPointerUpCapture={longPressEnd}
      onPointerCancelCapture={longPressEnd}
    >
      <ReactFlow<FlowNode, Edge>
        className={classes}
        nodes={shown.nodes}
        edges={shown.edges}
        nodeTypes={nodeTypes}
        edgeTypes={edgeTypes}
        onNodesChange={changes.onNodesChange}
        onEdgesChange={changes.onEdgesChange}
        onBeforeDelete={changes.onBeforeDelete}
        onNodeDragStart={drag.onNodeDragStart}
        onNodeDrag={drag.onNodeDrag}
        onNodeDragStop={drag.onNodeDragStop}
        onNodeClick={onNodeClick}
        onNodeContextMenu={menus.onNodeContextMenu}
        onEdgeContextMenu={menus.onEdgeContextMenu}
        onPaneContextMenu={menus.onPaneContextMenu}
        onPaneClick={onPaneClick}
        onPaneMouseMove={onPaneMouseMove}
        onMoveEnd={onMoveEnd}
        onConnect={onConnect}
        onConnectEnd={menus.onConnectEnd}
        isValidConnection={isValidConnection}
        onSelectionStart={onSelectionStart}
        onSelectionEnd={onSelectionEnd}
        onDragOver={onDragOver}
        onDrop={onDrop}
        minZoom={MIN_ZOOM}
        maxZoom={MAX_ZOOM}
        defaultViewport={memo.viewport ?? undefined}
        snapToGrid={snapEnabled}
        snapGrid={SNAP_GRID}
        deleteKeyCode={viewOnly ? null : DELETE_KEYS}
        nodesDraggable={!viewOnly}
        nodesConnectable={!viewOnly}
        disableKeyboardA11y
        connectionLineStyle={CONNECTION_LINE}
        panOnDrag={panOnDrag}
        selectionOnDrag={selectionOnDrag}
        zoomOnPinch={!portraitPhone}
        zoomOnDoubleClick={!phone}
        proOptions={PRO}
      >
        <DotGrid gap={16} size={1.5} />
        <EdgeGradients gradients={elements.gradients} />
        <GroupLayer />
        {later ? (
          <>
            <MultiSelectBar hidden={selecting} />
            <SnapGuideLines v={drag.guides.v} h={drag.guides.h} />
            <PendingConnectionLine line={menus.pendingLine} onClear={menus.clearLine} />
          </>
        ) : null}
        {portraitPhone ? <TouchViewport /> : null}
      </ReactFlow>
      {later ? <CanvasContextMenu menu={menus.menu} onClose={menus.closeMenu} /> : null}
      {canvas.nodes.length === 0 ? (
        <div className="canvas-empty-hint">
          <div>{VIEW_TEXTS.emptyTitle}</div>
          <div>{VIEW_TEXTS.emptyHint}</div>
        </div>
      ) : null}
      {picking ? <PickBar spaceHeld={spaceHeld} /> : null}
    </div>
  );
}
