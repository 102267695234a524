// Where a card shows its toolbar: above the node in the canvas's pop-up layer, following the
// live node and the viewport, while it is the one focused node. The card's own operations
// (frame capture from its player, copying a text node's text) are made here.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useInternalNode, useReactFlow, useViewport } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import { NODE_TYPES, isNodeType, type CanvasNode } from "../model/records";
import { useResolvedSrc } from "../storage/useResolvedSrc";
import { captureFrame, firstOutputOf, type CaptureMode, type LiveNodes } from "./mediaTools";
import { NodeToolbar } from "./NodeToolbar";
import { copyText } from "./NodeToolbarRules";
import { PLACE_NODE_W } from "./placeBesideNode";
import type { VideoPlayerHandle } from "./VideoPlayer";

/** Room between the toolbar's bottom edge and the node's top, in canvas pixels. */
export const TOOLBAR_GAP = 10;
const EDGE_MARGIN = 8;
const COPIED_MS = 1500;

export interface NodeToolbarSlotProps {
  node: CanvasNode;
  selected: boolean;
  dragging: boolean;
  /** An element of the card: the pop-up layer is looked up from it. */
  anchor: RefObject<HTMLElement | null>;
  videoRef: RefObject<VideoPlayerHandle | null>;
  /** The card's chosen output; the node's first output when not given. */
  outputSrc?: string;
  onOpenReader?: () => void;
  /** A card that copies the text itself (its reader shares the copied state) hands both. */
  onCopy?: () => void;
  copied?: boolean;
}

/** Whether the card is the one focused node: selected alone, no box selection, no group, no drag. */
export function useToolbarShown(selected: boolean, dragging: boolean): boolean {
  return useAppStore((s) => {
    if (!selected || dragging || s.selecting || s.selectedGroupId) return false;
    let count = 0;
    for (const n of activeCanvas(s)?.nodes ?? []) if (n.selected && ++count > 1) return false;
    return true;
  });
}

export function NodeToolbarSlot(props: NodeToolbarSlotProps) {
  const shown = useToolbarShown(props.selected, props.dragging);
  return shown ? <ShownSlot {...props} /> : null;
}

function ShownSlot(props: NodeToolbarSlotProps) {
  const { node, anchor, videoRef } = props;
  const firstSrc = useResolvedSrc(props.outputSrc === undefined ? firstOutputOf(node) : "");
  const outputSrc = props.outputSrc ?? firstSrc;
  const [layer, setLayer] = useState<Element | null>(null);
  // The slot's own mark in the card: the card's ref is not attached yet when this mounts.
  const markRef = useRef<HTMLSpanElement>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useInternalNode(node.id);
  const { x: vx, y: vy, zoom } = useViewport();
  const rf = useReactFlow();

  // Centred over the node, but moved sideways as far as needed to stay whole inside the canvas:
  // the toolbar is wider than a card, and a card near the edge would cut it off. The shift is
  // worked out from the centre the node gives, never from where the shifted toolbar was drawn.
  const pos = live?.internals.positionAbsolute ?? node.position;
  const nodeWidth = live?.measured?.width || node.measured?.width || PLACE_NODE_W;
  const centre = (pos.x + nodeWidth / 2) * zoom + vx;
  const slotRef = useRef<HTMLDivElement>(null);
  const [shift, setShift] = useState(0);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- measures the drawn toolbar after every render; setShift keeps the old value when it did not move
  useLayoutEffect(() => {
    const el = slotRef.current;
    const room = (layer?.clientWidth ?? 0) - 2 * EDGE_MARGIN;
    const w = (el?.offsetWidth ?? 0) * zoom;
    let next = 0;
    if (el && room > 0 && w > 0) {
      const left = centre - w / 2;
      if (w >= room || left < EDGE_MARGIN) next = EDGE_MARGIN - left;
      else if (left + w > EDGE_MARGIN + room) next = EDGE_MARGIN + room - (left + w);
    }
    setShift((prev) => (Math.abs(next - prev) < 0.5 ? prev : next));
  });
  useLayoutEffect(() => {
    const from = markRef.current ?? anchor.current;
    setLayer(from?.closest(".canvas-zone")?.querySelector(".node-pop-layer") ?? null);
  }, [anchor]);
  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const liveNodes: LiveNodes = useCallback(
    () =>
      rf.getNodes().map((n) => ({ id: n.id, position: n.position, measured: n.measured as never })),
    [rf],
  );
  const capture = useCallback(
    (mode: CaptureMode) =>
      void captureFrame(mode, { node, video: videoRef.current?.video, live: liveNodes }),
    [node, videoRef, liveNodes],
  );
  const onCopy = async () => {
    const text = typeof node.params?.text === "string" ? node.params.text : "";
    if (!text || !(await copyText(text))) return;
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  if (!isNodeType(node.type)) return null;
  const def = NODE_TYPES[node.type];
  const toolbar = (
    <NodeToolbar
      data={node}
      def={def}
      color={node.colorOverride || def.color}
      updateNode={useAppStore.getState().updateNode}
      videoRef={videoRef}
      captureFrame={capture}
      outputSrc={outputSrc}
      onOpenReader={props.onOpenReader}
      onCopy={props.onCopy ?? (() => void onCopy())}
      copied={props.onCopy ? !!props.copied : copied}
      live={liveNodes}
    />
  );
  const mark = <span ref={markRef} hidden />;
  if (!layer)
    return (
      <>
        {mark}
        <div className="node-floatbar-slot nodrag">{toolbar}</div>
      </>
    );
  const style = {
    left: centre + shift,
    // Hung by its bottom edge: a taller toolbar (another font, a wrapped label) grows upwards
    // instead of over the node's title strip.
    top: pos.y * zoom + vy - TOOLBAR_GAP * zoom,
    transform: `translate(-50%, -100%) scale(${zoom})`,
    transformOrigin: "bottom center",
  };
  return (
    <>
      {mark}
      {createPortal(
        <div ref={slotRef} className="node-floatbar-slot nodrag" style={style}>
          {toolbar}
        </div>,
        layer,
      )}
    </>
  );
}
