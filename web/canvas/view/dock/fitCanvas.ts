// Fits the view around a canvas's nodes, as read from the store: the view gives React Flow only
// the nodes near what is on screen, so its own fit would see those alone.
import {
  getViewportForBounds,
  type ReactFlowInstance,
  type Rect,
  type Viewport,
} from "@xyflow/react";
import type { CanvasNode } from "../../model/records";
import { nodeSize } from "../flowMapping";
import { MAX_ZOOM, MIN_ZOOM } from "../zoomLimits";

export interface FitOptions {
  /** As React Flow reads it: pixels, or a share of the view in percent (see `fitPadding`). */
  padding: number | `${number}%`;
  maxZoom?: number;
  duration?: number;
}

type Placed = Pick<CanvasNode, "position" | "measured">;

/** The box around the nodes at the sizes they are drawn at, or null without any. */
export function nodesBounds(nodes: readonly Placed[]): Rect | null {
  if (nodes.length === 0) return null;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const n of nodes) {
    const { w, h } = nodeSize(n);
    x0 = Math.min(x0, n.position.x);
    y0 = Math.min(y0, n.position.y);
    x1 = Math.max(x1, n.position.x + w);
    y1 = Math.max(y1, n.position.y + h);
  }
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/** The viewport that shows these nodes whole in a pane of this size, or null without any. */
function fitViewport(
  nodes: readonly Placed[],
  size: { width: number; height: number },
  { padding, maxZoom = MAX_ZOOM }: FitOptions,
): Viewport | null {
  const bounds = nodesBounds(nodes);
  if (!bounds || !(size.width > 0 && size.height > 0)) return null;
  return getViewportForBounds(bounds, size.width, size.height, MIN_ZOOM, maxZoom, padding);
}

/** Moves the view to show these nodes whole; without any it stays. */
export function fitCanvas(
  rf: Pick<ReactFlowInstance, "setViewport">,
  nodes: readonly Placed[],
  size: { width: number; height: number },
  options: FitOptions,
): void {
  const vp = fitViewport(nodes, size, options);
  if (vp) void rf.setViewport(vp, options.duration ? { duration: options.duration } : undefined);
}
