// The minimap: every node and the view's rectangle drawn on one canvas element, redrawn at most
// once a frame from the store's nodes and React Flow's viewport (no React render per drag or pan
// step), the moves of a node drag and of a pan by the pointer once they are still (see `hold`).
// A click centres the view there, a drag moves the view with the pointer, the wheel zooms about
// the point under it.
import { useEffect, useRef, useState } from "react";
import { useReactFlow, useReactFlowStoreApi } from "@xyflow/react";
import { useAppStore } from "../../model/appStore";
import { activeCanvas } from "../../model/canvasChange";
import { NODE_TYPES, isNodeType, type CanvasNode } from "../../model/records";
import {
  MINIMAP_H,
  MINIMAP_W,
  clickViewport,
  dragViewport,
  isClick,
  miniView,
  minimapScene,
  wheelViewport,
  type Projection,
  type Rect,
  type Viewport,
} from "./minimapGeometry";
import { nodeDragging, onNodeDraggingChange } from "./nodeDrag";

const CLICK_MS = 200;
const WHEEL_MS = 80;

function nodeColor(n: CanvasNode): string {
  if (typeof n.colorOverride === "string" && n.colorOverride) return n.colorOverride;
  return isNodeType(n.type) ? NODE_TYPES[n.type].color : "#777";
}

const NO_NODES: CanvasNode[] = [];
const canvasNodes = (): readonly CanvasNode[] =>
  activeCanvas(useAppStore.getState())?.nodes ?? NO_NODES;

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

interface Drawn {
  rect: { x: number; y: number; width: number; height: number };
  color: string;
}

/** The background and the nodes, in order; the layer takes the nodes left out of it from here. */
function drawBoard(ctx: CanvasRenderingContext2D, dpr: number) {
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, MINIMAP_W, MINIMAP_H);
  ctx.fillStyle = "rgba(255,255,255,0.05)";
  roundRect(ctx, 0, 0, MINIMAP_W, MINIMAP_H, 6);
  ctx.fill();
}

function drawNodes(
  ctx: CanvasRenderingContext2D,
  nodes: readonly Drawn[],
  skip?: ReadonlySet<number>,
) {
  ctx.strokeStyle = "rgba(255,255,255,0.35)";
  ctx.lineWidth = 0.8;
  nodes.forEach(({ rect, color }, i) => {
    if (skip?.has(i)) return;
    ctx.fillStyle = color;
    roundRect(ctx, rect.x, rect.y, rect.width, rect.height, 1);
    ctx.fill();
    ctx.stroke();
  });
}

const sameDrawn = (a: Drawn, b: Drawn) =>
  a.color === b.color &&
  a.rect.x === b.rect.x &&
  a.rect.y === b.rect.y &&
  a.rect.width === b.rect.width &&
  a.rect.height === b.rect.height;

/**
 * The background and the nodes drawn once into a canvas of their own, which each frame copies:
 * drawing two thousand small boxes every frame of a pan or a drag took a web view that paints
 * without a GPU about a fifth of its frame. Nodes that move (those of a drag) are left out of the
 * layer and drawn over it each frame; once the map has been still a moment, it is drawn whole
 * again, in order.
 */
class NodeLayer {
  private canvas: HTMLCanvasElement | null = null;
  private nodes: Drawn[] = [];
  private moving = new Set<number>();
  private scale = 0;

  /** Draws the board and the nodes onto `ctx`, from the layer where it still shows them. */
  paint(ctx: CanvasRenderingContext2D, dpr: number, nodes: Drawn[], whole: boolean) {
    let changed = this.changedSince(nodes, dpr);
    // Most of the map changed (another canvas, a drag of most nodes): nothing to keep.
    if (whole || (changed && changed.size * 4 > nodes.length)) changed = null;
    if (changed === null || [...changed].some((i) => !this.moving.has(i))) {
      this.moving = changed ?? new Set();
      this.nodes = nodes;
      this.scale = dpr;
      this.redraw(ctx.canvas.width, ctx.canvas.height, dpr);
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    if (this.canvas) ctx.drawImage(this.canvas, 0, 0);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    drawNodes(
      ctx,
      nodes.filter((_, i) => this.moving.has(i)),
    );
    return this.moving.size > 0;
  }

  /** The nodes drawn differently from the layer's, or null when the layer cannot serve at all. */
  private changedSince(nodes: Drawn[], dpr: number): Set<number> | null {
    if (!this.canvas || dpr !== this.scale || nodes.length !== this.nodes.length) return null;
    const changed = new Set<number>();
    if (nodes === this.nodes) return changed;
    for (let i = 0; i < nodes.length; i++) if (!sameDrawn(nodes[i], this.nodes[i])) changed.add(i);
    return changed;
  }

  private redraw(width: number, height: number, dpr: number) {
    if (!this.canvas) this.canvas = document.createElement("canvas");
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    const ctx = this.canvas.getContext("2d");
    if (!ctx) return;
    drawBoard(ctx, dpr);
    drawNodes(ctx, this.nodes, this.moving);
  }
}

// How long the map stays still, once no node is dragged, before the nodes left out of its layer
// are drawn into it again.
const SETTLE_MS = 250;
// How long a change made under the pointer (moved nodes, a panned view) waits for the next one
// before the map shows it, and at most.
const STILL_MS = 120;
const HELD_MAX_MS = 1000;

export function CanvasMinimap() {
  const { viewportStore } = useReactFlowStoreApi();
  const rf = useReactFlow();
  const canvas = useRef<HTMLCanvasElement | null>(null);
  // The projection last drawn: what the pointer's minimap coordinates mean.
  const proj = useRef<Projection | null>(null);
  const [dragging, setDragging] = useState(false);
  // Ends a drag still under way when the minimap goes (its window listeners with it).
  const endDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => endDrag.current?.(), []);

  useMinimapDrawing(canvas, proj, viewportStore);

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

/** The map's box as it stands before its first drawing: the same place and ground. */
export function MinimapPlace() {
  return <div className="canvas-minimap" style={{ width: MINIMAP_W, height: MINIMAP_H }} />;
}

/**
 * Draws the map whenever the canvas's nodes or its view change, into `canvas`, and keeps in
 * `proj` the projection last drawn.
 */
function useMinimapDrawing(
  canvas: { current: HTMLCanvasElement | null },
  proj: { current: Projection | null },
  viewportStore: ReturnType<typeof useReactFlowStoreApi>["viewportStore"],
) {
  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    let frame = 0;
    // The first draw, held until the frame after the map came (see below).
    let first: ReturnType<typeof setTimeout> | 0 = 0;
    let settle: ReturnType<typeof setTimeout> | 0 = 0;
    let whole = true;
    const layer = new NodeLayer();
    // The nodes as last drawn, for the area they were projected into: while no node changes, a
    // new viewport (a pan, a zoom) moves the view's rectangle only.
    let nodesDirty = true;
    let kept: { width: number; height: number; proj: Projection; drawn: Drawn[] } | null = null;
    const draw = () => {
      frame = 0;
      first = 0;
      const ctx = el.getContext("2d");
      if (!ctx) return;
      const dpr = window.devicePixelRatio || 1;
      if (el.width !== Math.round(MINIMAP_W * dpr)) {
        el.width = Math.round(MINIMAP_W * dpr);
        el.height = Math.round(MINIMAP_H * dpr);
      }
      const { transform, width, height } = viewportStore.getState();
      const vp = { x: transform[0], y: transform[1], zoom: transform[2] };
      let drawn: Drawn[];
      let view: Rect | null;
      if (nodesDirty || !kept || kept.width !== width || kept.height !== height) {
        // From the store: React Flow holds only the nodes near the view.
        const list = canvasNodes();
        const scene = minimapScene(list, vp, { width, height });
        drawn = scene.nodes.map(({ index, rect }) => ({ rect, color: nodeColor(list[index]) }));
        kept = scene.followsView ? null : { width, height, proj: scene.proj, drawn };
        nodesDirty = false;
        proj.current = scene.proj;
        view = scene.view;
      } else {
        drawn = kept.drawn;
        proj.current = kept.proj;
        view = miniView(kept.proj, vp, { width, height });
      }
      const partial = layer.paint(ctx, dpr, drawn, whole);
      whole = false;
      if (settle) clearTimeout(settle);
      // Not while a drag goes on: its nodes stay out of the layer until it ends (drawn whole
      // again on each hold, the map took two full draws a second of a long drag).
      settle =
        partial && !nodeDragging()
          ? setTimeout(() => {
              settle = 0;
              whole = true;
              later();
            }, SETTLE_MS)
          : 0;
      if (view) {
        ctx.fillStyle = "rgba(255,255,255,0.04)";
        ctx.strokeStyle = "rgba(255,255,255,0.55)";
        ctx.lineWidth = 1;
        roundRect(ctx, view.x, view.y, view.width, view.height, 1);
        ctx.fill();
        ctx.stroke();
      }
      el.dataset.view = view
        ? [view.x, view.y, view.width, view.height].map((n) => n.toFixed(2)).join(",")
        : "";
    };
    const later = () => {
      if (held) clearTimeout(held);
      held = 0;
      heldSince = 0;
      if (!frame && !first) frame = requestAnimationFrame(draw);
    };
    // A web view that paints without compositing repaints one box around everything that changed
    // in a frame: a node dragged across the canvas, or the cards of a pan, and the map in its
    // corner made that most of the window, every frame. So while nodes are dragged or the pane is
    // panned by the pointer the map shows the change once it has been still a moment, and at
    // least once a second; every other change (the map's own drag among them) at the next frame.
    let held: ReturnType<typeof setTimeout> | 0 = 0;
    let heldSince = 0;
    const hold = () => {
      if (frame) return;
      const now = performance.now();
      if (!heldSince) heldSince = now;
      if (held) clearTimeout(held);
      held = setTimeout(later, Math.max(0, Math.min(STILL_MS, heldSince + HELD_MAX_MS - now)));
    };
    const nodesChanged = () => {
      nodesDirty = true;
      if (nodeDragging()) hold();
      else later();
    };
    // The pan's end is a change of its own: the view as it rests is drawn at the next frame.
    const viewChanged = (s: { paneDragging: boolean }) => {
      if (s.paneDragging) hold();
      else later();
    };
    // The map comes with the canvas, whose first frame of cards follows in the next task: drawing
    // two thousand nodes here, before it, held that frame back by 12 to 40 ms. The first draw
    // waits until the next frame has been painted, every change meanwhile drawn with it.
    frame = requestAnimationFrame(() => {
      first = setTimeout(draw, 0);
    });
    let shownNodes = canvasNodes();
    const offNodes = useAppStore.subscribe(() => {
      const next = canvasNodes();
      if (next === shownNodes) return;
      shownNodes = next;
      nodesChanged();
    });
    const offView = viewportStore.subscribe(viewChanged);
    const offDrag = onNodeDraggingChange(later);
    return () => {
      offNodes();
      offView();
      offDrag();
      if (frame) cancelAnimationFrame(frame);
      if (first) clearTimeout(first);
      if (settle) clearTimeout(settle);
      if (held) clearTimeout(held);
    };
  }, [canvas, proj, viewportStore]);
}
