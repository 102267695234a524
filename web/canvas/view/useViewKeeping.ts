// Where the canvas view looks: a later switch restores or fits that canvas's view, a focus request
// centres its node, the zone's size is kept for placing nodes while the view is away, and each
// canvas keeps its own viewport.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { useReactFlow, useReactFlowStoreApi, type Viewport as FlowViewport } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import { nodeSize } from "./flowMapping";
import { fitCanvas } from "./dock/fitCanvas";
import { fitPadding } from "./dock/fitPadding";
import { rememberCanvasZoneSize } from "./zoneSize";

const FIT_SWITCH = { padding: fitPadding(0.3), duration: 300, maxZoom: 1 };

/** Keeps the view in step with the canvas shown; answers the handler that stores its viewport. */
export function useViewKeeping(
  canvasId: string,
  areaRef: RefObject<HTMLDivElement | null>,
): (e: unknown, vp: FlowViewport) => void {
  const rf = useReactFlow();
  const { viewportStore } = useReactFlowStoreApi();
  const focusNodeReq = useAppStore((s) => s.focusNodeReq);

  // The size is kept for whoever lands nodes "in the middle of the view" while it is away.
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    // The observer's first report gives the size once the page has been laid out: read here,
    // it laid the canvas out before its first frame, and again for that frame.
    if (typeof ResizeObserver === "undefined") {
      rememberCanvasZoneSize(area.clientWidth, area.clientHeight);
      return;
    }
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.contentRect;
      if (box) rememberCanvasZoneSize(box.width, box.height);
    });
    observer.observe(area);
    return () => observer.disconnect();
  }, [areaRef]);

  const shownId = useRef(canvasId);
  useEffect(() => {
    if (shownId.current === canvasId) return;
    shownId.current = canvasId;
    const frame = requestAnimationFrame(() => {
      const c = activeCanvas(useAppStore.getState());
      if (!c) return;
      if (c.viewportSet) void rf.setViewport(c.viewport, { duration: 0 });
      else if (c.nodes.length > 0) fitCanvas(rf, c.nodes, viewportStore.getState(), FIT_SWITCH);
    });
    return () => cancelAnimationFrame(frame);
  }, [canvasId, rf, viewportStore]);

  useEffect(() => {
    if (!focusNodeReq) return;
    const s = useAppStore.getState();
    const n = activeCanvas(s)?.nodes.find((x) => x.id === focusNodeReq.id);
    if (n) {
      const { w, h } = nodeSize(n);
      void rf.setCenter(n.position.x + w / 2, n.position.y + h / 2, {
        zoom: rf.getZoom(),
        duration: 300,
      });
    }
    useAppStore.setState({ focusNodeReq: null });
  }, [focusNodeReq, rf]);

  return useCallback((_e: unknown, vp: FlowViewport) => {
    useAppStore.getState().setViewport({ x: vp.x, y: vp.y, zoom: vp.zoom });
  }, []);
}
