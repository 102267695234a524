// The minimap's geometry: node boxes, the visible rectangle, the world bounds shown, the
// projection between canvas and minimap, and the viewports that its click, drag and wheel ask for.
export const MINIMAP_W = 168;
export const MINIMAP_H = 126;
const MINI_NODE_W = 200;
const MINI_NODE_H = 120;
const MINI_MIN_NODE = 3;
const MINI_MIN_VIEW = 4;
const MARGIN = 0.08;
const FALLBACK = { x: -1000, y: -600, width: 2000, height: 1200 };
const ZOOM_MIN = 0.1;
const ZOOM_MAX = 8;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}
export interface Area {
  width: number;
  height: number;
}
export interface MiniNode {
  position?: { x: number; y: number } | null;
  measured?: { width?: number; height?: number } | null;
  width?: number | null;
  height?: number | null;
}

const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** Position plus size: measured, else declared, else 200 × 120; nodes without a position are skipped. */
export function nodeBox(n: MiniNode): Rect | null {
  const p = n.position;
  if (!p || !finite(p.x) || !finite(p.y)) return null;
  const width = positive(n.measured?.width)
    ? n.measured!.width!
    : positive(n.width)
      ? n.width
      : MINI_NODE_W;
  const height = positive(n.measured?.height)
    ? n.measured!.height!
    : positive(n.height)
      ? n.height
      : MINI_NODE_H;
  return { x: p.x, y: p.y, width, height };
}

/** The part of the canvas on screen, in canvas units; null without a usable area or zoom. */
export function visibleRect(vp: Viewport, area: Area): Rect | null {
  if (!positive(area.width) || !positive(area.height) || !positive(vp.zoom)) return null;
  return {
    x: -vp.x / vp.zoom,
    y: -vp.y / vp.zoom,
    width: area.width / vp.zoom,
    height: area.height / vp.zoom,
  };
}

/** What the minimap shows: the nodes (at least the area's size around their centre), else the view. */
export function worldBounds(boxes: readonly Rect[], visible: Rect | null, area: Area): Rect {
  let b: Rect | null = null;
  if (boxes.length > 0) {
    let l = Infinity;
    let t = Infinity;
    let r = -Infinity;
    let btm = -Infinity;
    for (const n of boxes) {
      l = Math.min(l, n.x);
      t = Math.min(t, n.y);
      r = Math.max(r, n.x + n.width);
      btm = Math.max(btm, n.y + n.height);
    }
    b = { x: l, y: t, width: r - l, height: btm - t };
    if (positive(area.width) && positive(area.height)) {
      // A lone small node is shown at a moderate scale, not blown up to fill the map.
      const cx = b.x + b.width / 2;
      const cy = b.y + b.height / 2;
      const w = Math.max(b.width, area.width);
      const h = Math.max(b.height, area.height);
      b = { x: cx - w / 2, y: cy - h / 2, width: w, height: h };
    }
  } else if (visible) {
    b = visible;
  }
  if (!b || !positive(b.width) || !positive(b.height) || !finite(b.x) || !finite(b.y)) {
    b = FALLBACK;
  }
  const mx = b.width * MARGIN;
  const my = b.height * MARGIN;
  return { x: b.x - mx, y: b.y - my, width: b.width + 2 * mx, height: b.height + 2 * my };
}

export interface Projection {
  s: number;
  /** Where the bounds' top-left corner lands in the minimap. */
  ox: number;
  oy: number;
  left: number;
  top: number;
}

export function projection(bounds: Rect): Projection {
  let s = Math.min(MINIMAP_W / bounds.width, MINIMAP_H / bounds.height);
  if (!positive(s)) s = 1;
  return {
    s,
    ox: (MINIMAP_W - bounds.width * s) / 2,
    oy: (MINIMAP_H - bounds.height * s) / 2,
    left: bounds.x,
    top: bounds.y,
  };
}

export function toMini(p: Projection, x: number, y: number): { x: number; y: number } {
  return { x: p.ox + (x - p.left) * p.s, y: p.oy + (y - p.top) * p.s };
}

export function fromMini(p: Projection, mx: number, my: number): { x: number; y: number } {
  return { x: p.left + (mx - p.ox) / p.s, y: p.top + (my - p.oy) / p.s };
}

/** A node as drawn: never thinner than 3 px. */
function miniNodeRect(p: Projection, box: Rect): Rect {
  const at = toMini(p, box.x, box.y);
  return {
    x: at.x,
    y: at.y,
    width: Math.max(MINI_MIN_NODE, box.width * p.s),
    height: Math.max(MINI_MIN_NODE, box.height * p.s),
  };
}

function clampSpan(start: number, end: number, size: number): [number, number] {
  const a = Math.min(Math.max(start, 0), size);
  const b = Math.min(Math.max(end, 0), size);
  if (b - a >= MINI_MIN_VIEW) return [a, b - a];
  const mid = (Math.min(start, size) + Math.max(end, 0)) / 2;
  const from = Math.min(Math.max(mid - MINI_MIN_VIEW / 2, 0), size - MINI_MIN_VIEW);
  return [from, MINI_MIN_VIEW];
}

/** The view's rectangle in the minimap, kept inside it and at least 4 px on each side. */
function miniViewRect(p: Projection, visible: Rect): Rect {
  const a = toMini(p, visible.x, visible.y);
  const b = toMini(p, visible.x + visible.width, visible.y + visible.height);
  const [x, width] = clampSpan(a.x, b.x, MINIMAP_W);
  const [y, height] = clampSpan(a.y, b.y, MINIMAP_H);
  return { x, y, width, height };
}

/** The view's rectangle in the minimap under `p`, or null without a usable area or zoom. */
export function miniView(p: Projection, vp: Viewport, area: Area): Rect | null {
  const visible = visibleRect(vp, area);
  return visible ? miniViewRect(p, visible) : null;
}

/**
 * Everything the minimap draws, from React Flow's nodes, viewport and area. `followsView` tells
 * whether the projection and the nodes' rectangles depend on the viewport: only with no node to
 * show, when the map shows the view itself. Otherwise a new viewport moves the view's rectangle
 * alone (`miniView`).
 */
export function minimapScene(nodes: readonly MiniNode[], vp: Viewport, area: Area) {
  const boxes: Rect[] = [];
  const drawn: number[] = [];
  nodes.forEach((n, i) => {
    const b = nodeBox(n);
    if (b) {
      boxes.push(b);
      drawn.push(i);
    }
  });
  const proj = projection(worldBounds(boxes, visibleRect(vp, area), area));
  return {
    proj,
    nodes: boxes.map((b, i) => ({ index: drawn[i], rect: miniNodeRect(proj, b) })),
    view: miniView(proj, vp, area),
    followsView: boxes.length === 0,
  };
}

/** A click centres the view on the canvas point under the pointer, keeping the zoom. */
export function clickViewport(p: Projection, mx: number, my: number, vp: Viewport, area: Area) {
  const c = fromMini(p, mx, my);
  return { x: area.width / 2 - c.x * vp.zoom, y: area.height / 2 - c.y * vp.zoom, zoom: vp.zoom };
}

/** A drag moves the view's rectangle with the pointer. */
export function dragViewport(start: Viewport, s: number, dx: number, dy: number): Viewport {
  return {
    x: start.x - (dx / s) * start.zoom,
    y: start.y - (dy / s) * start.zoom,
    zoom: start.zoom,
  };
}

const clampZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

/** The wheel zooms about the canvas point under the pointer, which stays where it is on screen. */
export function wheelViewport(p: Projection, mx: number, my: number, deltaY: number, vp: Viewport) {
  const c = fromMini(p, mx, my);
  const zoom = clampZoom(vp.zoom * (deltaY > 0 ? 0.9 : 1.1));
  return { x: vp.x - c.x * (zoom - vp.zoom), y: vp.y - c.y * (zoom - vp.zoom), zoom };
}

/** A release this close to its press is a click, not a drag. */
const CLICK_SLOP_PX = 3;
export const isClick = (dx: number, dy: number) => Math.hypot(dx, dy) <= CLICK_SLOP_PX;

/** The dock's zoom button: the zoom in percent. */
export const zoomLabel = (zoom: number) => `${Math.round(zoom * 100)}%`;
