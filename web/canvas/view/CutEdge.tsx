// The canvas's edge: React Flow's bezier curve with a wide invisible band over it. Hovering the
// band shows a round cut control at the nearest point of the curve; clicking it, or pressing
// Delete or Backspace while it shows, removes this one edge without an undo step.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  BaseEdge,
  EdgeLabelRenderer,
  getBezierPath,
  useReactFlow,
  type EdgeProps,
} from "@xyflow/react";
import { Scissors } from "lucide-react";
import { useAppStore } from "../model/appStore";
import { CONNECT_TEXTS } from "../model/actionTexts";
import { edgeBox, nearestSample, samplePath, typingTarget, type Pt } from "./cutEdge";

const CUT_HIDE_MS = 140;
const BAND_WIDTH = 18;
const CONTROL_SIZE = 18;

export function CutEdge({
  id,
  sourceX,
  sourceY,
  targetX,
  targetY,
  sourcePosition,
  targetPosition,
  markerEnd,
  style,
  selected,
}: EdgeProps) {
  const removeEdge = useAppStore((s) => s.removeEdge);
  const { screenToFlowPosition } = useReactFlow();
  const [path] = getBezierPath({
    sourceX,
    sourceY,
    sourcePosition,
    targetX,
    targetY,
    targetPosition,
  });
  const band = useRef<SVGPathElement | null>(null);
  const drawn = useRef<SVGGElement | null>(null);
  const box = edgeBox(path, BAND_WIDTH);
  // React Flow gives every edge an SVG of its own at the canvas's origin, drawing outside its box.
  // A web view that paints without compositing repaints such an SVG's whole box and overflow when
  // its path changes: from the origin to the edge, most of the window on every frame of a drag.
  // The SVG is laid over the edge instead, its drawing shifted back to canvas coordinates.
  useLayoutEffect(() => {
    const svg = drawn.current?.ownerSVGElement;
    if (!svg) return;
    svg.style.left = `${box.x}px`;
    svg.style.top = `${box.y}px`;
    svg.style.width = `${box.width}px`;
    svg.style.height = `${box.height}px`;
  }, [box.x, box.y, box.width, box.height]);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [at, setAt] = useState<Pt | null>(null);

  const cancelHide = useCallback(() => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = null;
  }, []);
  const hideSoon = useCallback(() => {
    cancelHide();
    hideTimer.current = setTimeout(() => {
      hideTimer.current = null;
      setAt(null);
    }, CUT_HIDE_MS);
  }, [cancelHide]);
  useEffect(() => cancelHide, [cancelHide]);

  const place = (e: React.PointerEvent) => {
    // The control is for a mouse hovering the edge: one that passes with a button held is a drag
    // going by (a card dragged under the edges lies beneath them), which would leave controls
    // popping up along its way. A finger is always pressed, and still gets it.
    if (e.pointerType === "mouse" && e.buttons !== 0) return;
    cancelHide();
    if (!band.current) return;
    const p = screenToFlowPosition({ x: e.clientX, y: e.clientY });
    setAt(nearestSample(samplePath(band.current), p));
  };

  const shown = at !== null;
  useEffect(() => {
    if (!shown) return;
    // Taken at the window before anything else, so the canvas's own deletion of the selection
    // never sees this key press.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Delete" && e.key !== "Backspace") return;
      if (typingTarget(e.target)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      removeEdge(id);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [shown, id, removeEdge]);

  const opacity = selected ? 0.45 : shown ? 0.3 : 0.18;
  return (
    <g ref={drawn} transform={`translate(${-box.x} ${-box.y})`}>
      <BaseEdge
        id={id}
        path={path}
        markerEnd={markerEnd}
        interactionWidth={0}
        // A highlighted edge comes with its own stroke from the canvas view.
        style={{ ...style, stroke: style?.stroke ?? `rgba(255,255,255,${opacity})` }}
      />
      <path
        ref={band}
        className="edge-cut-band"
        d={path}
        fill="none"
        stroke="transparent"
        strokeWidth={BAND_WIDTH}
        style={{ pointerEvents: "stroke", cursor: "pointer" }}
        onPointerEnter={place}
        onPointerMove={place}
        onPointerLeave={hideSoon}
      />
      {at ? (
        <EdgeLabelRenderer>
          <button
            type="button"
            className="edge-cut nodrag nopan"
            title={CONNECT_TEXTS.cutTitle}
            data-x={at.x}
            data-y={at.y}
            style={{
              position: "absolute",
              transform: `translate(-50%, -50%) translate(${at.x}px, ${at.y}px)`,
              width: CONTROL_SIZE,
              height: CONTROL_SIZE,
              padding: 0,
              borderRadius: "50%",
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
              pointerEvents: "all",
              cursor: "pointer",
            }}
            onPointerEnter={cancelHide}
            onPointerLeave={hideSoon}
            onClick={(e) => {
              e.stopPropagation();
              removeEdge(id);
            }}
          >
            <Scissors size={11} />
          </button>
        </EdgeLabelRenderer>
      ) : null}
    </g>
  );
}
