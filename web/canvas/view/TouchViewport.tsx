// Touch panning and pinching on the rotated phone. The page is turned by 90 degrees there, and
// React Flow's own gestures would move the canvas sideways, so its drag panning and pinch are off
// and the fingers are read here: screen (dx, dy) is the canvas's (dy, -dx).
import { useEffect, useState } from "react";
import { useOptionsStore, useReactFlow } from "@xyflow/react";
import { isMobileMode } from "../../frame/runMode";
import { listenOnWindow } from "../../frame/windowListeners";
import { MAX_ZOOM, MIN_ZOOM } from "./keyMap";

const PORTRAIT = "(orientation: portrait)";

function portraitNow(): boolean {
  return (
    isMobileMode() && typeof window.matchMedia === "function" && window.matchMedia(PORTRAIT).matches
  );
}

/** Phone mode on an upright screen, following the orientation live. */
export function usePortraitPhone(): boolean {
  const [on, setOn] = useState(portraitNow);
  useEffect(() => {
    if (!isMobileMode() || typeof window.matchMedia !== "function") return;
    const mq = window.matchMedia(PORTRAIT);
    const update = () => setOn(portraitNow());
    mq.addEventListener("change", update);
    return () => mq.removeEventListener("change", update);
  }, []);
  return on;
}

const NOT_PANE =
  ".react-flow__node, .react-flow__panel, .react-flow__minimap, .react-flow__controls, " +
  ".react-flow__handle, .nodrag";

function onPane(target: EventTarget | null, root: Element | null): boolean {
  const el = target as Element | null;
  if (!el || !root || typeof el.closest !== "function" || !root.contains(el)) return false;
  return !el.closest(NOT_PANE);
}

export function turnedPan(
  start: { x: number; y: number },
  dx: number,
  dy: number,
): { x: number; y: number } {
  return { x: start.x + dy, y: start.y - dx };
}

export function pinchZoom(startZoom: number, startDist: number, dist: number): number {
  if (!(startDist > 0)) return startZoom;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, (startZoom * dist) / startDist));
}

type Gesture =
  | { kind: "pan"; id: number; x: number; y: number; vp: { x: number; y: number } }
  | { kind: "pinch"; dist: number; zoom: number };

const distance = (a: Touch, b: Touch) => Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);

export function TouchViewport() {
  const rf = useReactFlow();
  const domNode = useOptionsStore((s) => s.domNode);
  useEffect(() => {
    let g: Gesture | null = null;
    const root = () => domNode;
    const panFrom = (t: Touch): Gesture => {
      const vp = rf.getViewport();
      return {
        kind: "pan",
        id: t.identifier,
        x: t.clientX,
        y: t.clientY,
        vp: { x: vp.x, y: vp.y },
      };
    };
    const onStart = (e: TouchEvent) => {
      if (!g) {
        if (e.touches.length !== 1 || !onPane(e.target, root())) return;
        g = panFrom(e.touches[0]);
      } else if (e.touches.length >= 2) {
        g = { kind: "pinch", dist: distance(e.touches[0], e.touches[1]), zoom: rf.getZoom() };
      }
      own(e);
    };
    const onMove = (e: TouchEvent) => {
      if (!g) return;
      own(e);
      if (g.kind === "pan") {
        const pan = g;
        const t = Array.from(e.touches).find((x) => x.identifier === pan.id);
        if (!t) return;
        const at = turnedPan(pan.vp, t.clientX - pan.x, t.clientY - pan.y);
        void rf.setViewport({ ...at, zoom: rf.getZoom() }, { duration: 0 });
      } else if (e.touches.length >= 2) {
        const zoom = pinchZoom(g.zoom, g.dist, distance(e.touches[0], e.touches[1]));
        void rf.zoomTo(zoom, { duration: 0 });
      }
    };
    const onEnd = (e: TouchEvent) => {
      if (!g) return;
      own(e);
      if (e.touches.length === 0) g = null;
      else if (e.touches.length === 1) g = panFrom(e.touches[0]);
    };
    // Taken before the pane's own zoom handling, which would otherwise run its touch gestures
    // from a transform of its own alongside this one.
    const own = (e: TouchEvent) => {
      e.preventDefault();
      e.stopPropagation();
    };
    return listenOnWindow(
      { touchstart: onStart, touchmove: onMove, touchend: onEnd, touchcancel: onEnd },
      { passive: false, capture: true },
    );
  }, [rf, domNode]);
  return null;
}
