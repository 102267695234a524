// The part of the canvas whose cards are mounted. It is worked out from the stored viewport and
// the zone's last size before React Flow has measured the pane, so that the first frame mounts
// only what is on view, and again at each viewport change that leaves the area. A canvas shown for
// the first time is fitted around its nodes once the pane has a size, and shows nothing until then.
import { useEffect, useRef, useState } from "react";
import { useReactFlow, useReactFlowStoreApi } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import type { Viewport } from "../model/records";
import { cullArea, nextCullArea, viewRect, type Rect } from "./culling";
import { fitCanvas } from "./dock/fitCanvas";
import { fitPadding } from "./dock/fitPadding";
import { lastCanvasZoneSize } from "./zoneSize";

const FIT_FIRST = { padding: fitPadding(0.3), maxZoom: 1 };

type ViewState = { transform: readonly number[]; width: number; height: number };

/** The first-show memo: the canvas's stored viewport, or whether it is to be fitted. */
export type FirstShow = { viewport: Viewport | null; fit: boolean };

export function useMountedArea(memo: FirstShow): Rect | null {
  const rf = useReactFlow();
  const { viewportStore, optionsStore } = useReactFlowStoreApi();
  const [area, setArea] = useState<Rect | null>(() => {
    if (!memo.viewport) return null;
    const { width, height } = lastCanvasZoneSize();
    const { x, y, zoom } = memo.viewport;
    return nextCullArea(null, viewRect([x, y, zoom], width, height), 0);
  });
  const mountedArea = useRef(area);
  const fitPending = useRef(memo.fit);
  const grown = useRef(false);
  useEffect(() => {
    // The first fit waits for the pane's size and React Flow's zoom, which sets its first view
    // just after it is published: the fit follows in a microtask. The view it sets comes back
    // through `follow` with the area around it.
    let fitQueued = false;
    let live = true;
    const fitFirst = () => {
      if (!fitPending.current || fitQueued) return;
      const { width, height } = viewportStore.getState();
      if (!(width > 0 && height > 0) || !optionsStore.getState().panZoom) return;
      fitQueued = true;
      queueMicrotask(() => {
        if (!live) return;
        fitPending.current = false;
        const c = activeCanvas(useAppStore.getState());
        if (c) fitCanvas(rf, c.nodes, viewportStore.getState(), FIT_FIRST);
        follow(viewportStore.getState());
      });
    };
    // The first area is the view alone, so that the canvas opens as fast as what is on screen
    // lets it; the margin is mounted in the task after the first frame of cards has been drawn.
    let frame = 0;
    let grow: ReturnType<typeof setTimeout> | 0 = 0;
    const growArea = () => {
      grow = 0;
      const { transform, width, height } = viewportStore.getState();
      const now = viewRect(transform, width, height);
      if (!now) return;
      mountedArea.current = cullArea(now);
      setArea(mountedArea.current);
    };
    const follow = (s: ViewState) => {
      fitFirst();
      if (fitPending.current) return;
      const view = viewRect(s.transform, s.width, s.height);
      const first = mountedArea.current === null;
      const next = nextCullArea(mountedArea.current, view, first ? 0 : undefined);
      if (next !== mountedArea.current) {
        mountedArea.current = next;
        setArea(next);
      }
      if (next && !grown.current) {
        grown.current = true;
        frame = requestAnimationFrame(() => {
          frame = 0;
          grow = setTimeout(growArea, 0);
        });
      }
    };
    follow(viewportStore.getState());
    const offView = viewportStore.subscribe(follow);
    const offOptions = optionsStore.subscribe(
      () => fitPending.current && follow(viewportStore.getState()),
    );
    return () => {
      live = false;
      if (frame || grow) grown.current = false;
      if (frame) cancelAnimationFrame(frame);
      if (grow) clearTimeout(grow);
      offView();
      offOptions();
    };
  }, [viewportStore, optionsStore, rf]);
  return area;
}
