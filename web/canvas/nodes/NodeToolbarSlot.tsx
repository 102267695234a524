// Where a card shows its toolbar: above the node in the canvas's pop-up layer, following the
// live node and the viewport, while it is the one focused node. The card's own operations
// (frame capture from its player, copying a text node's text) are made here.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type RefObject,
} from "react";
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
const TOOLBAR_GAP = 10;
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

/**
 * How far the toolbar, `width` wide on screen and centred at `centre`, moves sideways to lie
 * whole inside a layer whose inside (its margins off) is `room` wide from the margin.
 */
function toolbarShift(centre: number, width: number, room: number): number {
  if (room <= 0 || width <= 0) return 0;
  const left = centre - width / 2;
  if (width >= room || left < EDGE_MARGIN) return EDGE_MARGIN - left;
  if (left + width > EDGE_MARGIN + room) return EDGE_MARGIN + room - (left + width);
  return 0;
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
  // The toolbar's own width and the layer's, read when either may have changed (the toolbar's
  // content, a resize), never on a pan or zoom step: the slot follows each of those, and reading
  // a box there made every frame of a pan lay the page out again.
  const [widths, setWidths] = useState({ slot: 0, layer: 0 });
  const shift = toolbarShift(centre, widths.slot * zoom, widths.layer - 2 * EDGE_MARGIN);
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
  const copyOwn = useCallback(async () => {
    const text = typeof node.params?.text === "string" ? node.params.text : "";
    if (!text || !(await copyText(text))) return;
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  }, [node]);
  const onCopy = props.onCopy ?? copyOwn;
  const copiedShown = props.onCopy ? !!props.copied : copied;
  const onOpenReader = props.onOpenReader;

  // Drawn again only when what it shows changes, not at each step of a pan that moves the slot.
  const toolbar = useMemo(() => {
    if (!isNodeType(node.type)) return null;
    const def = NODE_TYPES[node.type];
    return (
      <NodeToolbar
        data={node}
        def={def}
        color={node.colorOverride || def.color}
        updateNode={useAppStore.getState().updateNode}
        videoRef={videoRef}
        captureFrame={capture}
        outputSrc={outputSrc}
        onOpenReader={onOpenReader}
        onCopy={() => void onCopy()}
        copied={copiedShown}
        live={liveNodes}
      />
    );
  }, [node, videoRef, capture, outputSrc, onOpenReader, onCopy, copiedShown, liveNodes]);

  const measureWidths = useCallback(() => {
    const slot = slotRef.current;
    if (!slot || !layer) return;
    const next = { slot: slot.offsetWidth, layer: layer.clientWidth };
    setWidths((prev) => (prev.slot === next.slot && prev.layer === next.layer ? prev : next));
  }, [layer]);
  // Before the first paint of new content, so that it is never drawn at the old shift; other size
  // changes (a font coming in, the window resized) are reported by the observer.
  useLayoutEffect(measureWidths, [measureWidths, toolbar]);
  useEffect(() => {
    const slot = slotRef.current;
    if (!slot || !layer || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measureWidths);
    observer.observe(slot);
    observer.observe(layer);
    return () => observer.disconnect();
  }, [layer, measureWidths]);

  if (!toolbar) return null;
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
