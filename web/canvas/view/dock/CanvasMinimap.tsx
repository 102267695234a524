// The minimap: every node and the view's rectangle drawn on one canvas element, redrawn at most
// once a frame from React Flow's stores (no React render per drag or pan step). A click centres the
// view there, a drag moves the view with the pointer, the wheel zooms about the point under it.
import { useEffect, useRef, useState } from "react";
import { useReactFlow, useReactFlowStoreApi, type Node } from "@xyflow/react";
import { NODE_TYPES, isNodeType } from "../../model/records";
import {
  MINIMAP_H,
  MINIMAP_W,
  clickViewport,
  dragViewport,
  isClick,
  minimapScene,
  wheelViewport,
  type MiniNode,
  type Projection,
  type Viewport,
} from "./minimapGeometry";

const CLICK_MS = 200;
const WHEEL_MS = 80;

function nodeColor(n: Node): string {
  const data = n.data as { colorOverride?: unknown; type?: unknown } | undefined;
  if (typeof data?.colorOverride === "string" && data.colorOverride) return data.colorOverride;
  const type = data?.type ?? n.type;
  return isNodeType(type) ? NODE_TYPES[type].color : "#777";
}

function roundRect(
  ctx: CanvasRenderingContext2D,
  x: number,
  y: number,
  w: number,
  h: number,
  r: number,
) {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

export function CanvasMinimap() {
  const { nodesStore, viewportStore } = useReactFlowStoreApi();
  const rf = useReactFlow();
  const canvas = useRef<HTMLCanvasElement | null>(null);
  // The projection last drawn: what the pointer's minimap coordinates mean.
  const proj = useRef<Projection | null>(null);
  const [dragging, setDragging] = useState(false);
  // Ends a drag still under way when the minimap goes (its window listeners with it).
  const endDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => endDrag.current?.(), []);

  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    let frame = 0;
    const draw = () => {
      frame = 0;
      const ctx = el.getContext("2d");
      if (!ctx) return;
      const dpr = window.devicePixelRatio || 1;
      if (el.width !== Math.round(MINIMAP_W * dpr)) {
        el.width = Math.round(MINIMAP_W * dpr);
        el.height = Math.round(MINIMAP_H * dpr);
      }
      const { nodeLookup } = nodesStore.getState();
      const { transform, width, height } = viewportStore.getState();
      const list: Node[] = [];
      const boxes: MiniNode[] = [];
      for (const n of nodeLookup.values()) {
        if (n.hidden) continue;
        list.push(n.internals.userNode);
        boxes.push({
          position: n.position,
          measured: n.measured,
          width: n.width,
          height: n.height,
        });
      }
      const scene = minimapScene(
        boxes,
        { x: transform[0], y: transform[1], zoom: transform[2] },
        {
          width,
          height,
        },
      );
      proj.current = scene.proj;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, MINIMAP_W, MINIMAP_H);
      ctx.fillStyle = "rgba(255,255,255,0.05)";
      roundRect(ctx, 0, 0, MINIMAP_W, MINIMAP_H, 6);
      ctx.fill();
      ctx.strokeStyle = "rgba(255,255,255,0.35)";
      ctx.lineWidth = 0.8;
      for (const { index, rect } of scene.nodes) {
        ctx.fillStyle = nodeColor(list[index]);
        roundRect(ctx, rect.x, rect.y, rect.width, rect.height, 1);
        ctx.fill();
        ctx.stroke();
      }
      if (scene.view) {
        const v = scene.view;
        ctx.fillStyle = "rgba(255,255,255,0.04)";
        ctx.strokeStyle = "rgba(255,255,255,0.55)";
        ctx.lineWidth = 1;
        roundRect(ctx, v.x, v.y, v.width, v.height, 1);
        ctx.fill();
        ctx.stroke();
      }
      el.dataset.view = scene.view
        ? [scene.view.x, scene.view.y, scene.view.width, scene.view.height]
            .map((n) => n.toFixed(2))
            .join(",")
        : "";
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(draw);
    };
    draw();
    const offNodes = nodesStore.subscribe(later);
    const offView = viewportStore.subscribe(later);
    return () => {
      offNodes();
      offView();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [nodesStore, viewportStore]);

  const local = (e: { clientX: number; clientY: number }) => {
    const r = canvas.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const area = () => {
    const { width, height } = viewportStore.getState();
    return { width, height };
  };

  // The wheel's default (scrolling the page) can only be stopped by a listener that is not passive.
  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (!proj.current) return;
      const p = local(e);
      rf.setViewport(wheelViewport(proj.current, p.x, p.y, e.deltaY, rf.getViewport()), {
        duration: WHEEL_MS,
      });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [rf]);

  const onMouseDown = (e: React.MouseEvent) => {
    if (e.button !== 0 || !proj.current) return;
    e.preventDefault();
    const press = { x: e.clientX, y: e.clientY };
    const at = local(e);
    const start: Viewport = rf.getViewport();
    const s = proj.current.s;
    const startProj = proj.current;
    setDragging(true);
    let moved = false;
    const onMove = (m: MouseEvent) => {
      const dx = m.clientX - press.x;
      const dy = m.clientY - press.y;
      if (!moved && isClick(dx, dy)) return;
      moved = true;
      rf.setViewport(dragViewport(start, s, dx, dy));
    };
    const stop = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      endDrag.current = null;
    };
    const onUp = (u: MouseEvent) => {
      stop();
      setDragging(false);
      // A release within 3 px of its press is a click.
      if (!moved || isClick(u.clientX - press.x, u.clientY - press.y)) {
        rf.setViewport(clickViewport(startProj, at.x, at.y, start, area()), { duration: CLICK_MS });
      }
    };
    endDrag.current?.();
    endDrag.current = stop;
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };

  return (
    <canvas
      ref={canvas}
      className={dragging ? "canvas-minimap dragging" : "canvas-minimap"}
      width={MINIMAP_W}
      height={MINIMAP_H}
      style={{ width: MINIMAP_W, height: MINIMAP_H }}
      onMouseDown={onMouseDown}
    />
  );
}
