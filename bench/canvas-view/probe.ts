// What the driver asks of a benchmark page, on `window.__bench`: a frame meter (every animation
// frame's time while it runs, and the pointer moves it saw), the screen points to press for a
// drag and a pan, and the page's own figures (card renders, node position, viewport).
export interface FrameSummary {
  frames: number;
  moves: number;
  ms: number;
  fps: number;
  worstMs: number;
  /** Every frame's time while the meter ran, on the wall clock (ms since 1970). */
  wallStamps: number[];
}

export interface BenchPage {
  ready: boolean;
  framesStart(): void;
  framesStop(): FrameSummary;
  /** The middle of the node's head, in the page's coordinates. */
  nodePoint(id: string): [number, number] | null;
  /** A point of the empty pane near the middle of the flow area. */
  panePoint(): [number, number] | null;
  size(): [number, number];
  /** What lies on top at a point and in the middle of the flow area, for a failure's message. */
  hitText(at?: [number, number]): string;
  [more: string]: unknown;
}

declare global {
  interface Window {
    __bench: BenchPage;
  }
}

// Frames are counted from a little after the first pointer move to the last one: the gesture's
// steady part, without the press (selection, drag start) and the release.
const SETTLE_MS = 150;
let stamps: number[] = [];
let moves: number[] = [];
let running = false;
function tick(t: number) {
  stamps.push(t);
  if (running) requestAnimationFrame(tick);
}
const onMove = (e: Event) => moves.push(e.timeStamp);

function summary(): FrameSummary {
  const from = (moves[0] ?? 0) + SETTLE_MS;
  const to = moves[moves.length - 1] ?? 0;
  const list = stamps.filter((t) => t >= from && t <= to);
  const ms = list.length > 1 ? list[list.length - 1] - list[0] : 0;
  let worstMs = 0;
  for (let i = 1; i < list.length; i++) worstMs = Math.max(worstMs, list[i] - list[i - 1]);
  return {
    frames: list.length,
    moves: moves.length,
    ms,
    fps: ms > 0 ? ((list.length - 1) * 1000) / ms : 0,
    worstMs,
    wallStamps: stamps.map((t) => performance.timeOrigin + t),
  };
}

function panePoint(): [number, number] | null {
  const area = document.querySelector(".react-flow")?.getBoundingClientRect();
  if (!area) return null;
  // Rings outwards from the middle, so that a pan from there stays well inside the area.
  const cx = area.x + area.width / 2;
  const cy = area.y + area.height / 2;
  for (let r = 0; r < Math.min(area.width, area.height) / 3; r += 6)
    for (let a = 0; a < 16; a++) {
      const x = Math.round(cx + r * Math.cos((a * Math.PI) / 8));
      const y = Math.round(cy + r * Math.sin((a * Math.PI) / 8));
      const el = document.elementFromPoint(x, y);
      if (el?.classList.contains("react-flow__pane")) return [x, y];
    }
  return null;
}

// A point of the node's head where the node itself is hit (a neighbour may lie over part of it).
function nodePoint(id: string): [number, number] | null {
  const node = document.querySelector(`.react-flow__node[data-id="${id}"]`);
  const head = node?.querySelector(".node-head") ?? node;
  const r = head?.getBoundingClientRect();
  if (!r || r.width <= 0) return null;
  const y = Math.round(r.y + Math.min(r.height / 2, 12));
  for (let x = Math.round(r.x + 4); x < r.x + r.width - 4; x += 4) {
    const hit = document.elementFromPoint(x, y)?.closest<HTMLElement>(".react-flow__node");
    if (hit?.dataset.id === id) return [x, y];
  }
  return null;
}

function describe(el: Element | null): string {
  if (!el) return "nothing";
  const cls = typeof el.className === "string" ? el.className.trim().split(/\s+/).slice(0, 3).join(".") : "";
  const node = el.closest<HTMLElement>(".react-flow__node")?.dataset.id;
  return `${el.tagName.toLowerCase()}${cls ? "." + cls : ""}${node ? ` in node ${node}` : ""}`;
}

function hitText(at?: [number, number]): string {
  const area = document.querySelector(".react-flow")?.getBoundingClientRect();
  const parts = [];
  if (at) parts.push(`at (${at[0]}, ${at[1]}) ${describe(document.elementFromPoint(at[0], at[1]))}`);
  if (area) {
    const middle = document.elementFromPoint(area.x + area.width / 2, area.y + area.height / 2);
    parts.push(`in the middle ${describe(middle)}`);
  }
  return parts.join("; ");
}

/**
 * React Flow's wrapper of a node by its classes, then each element of the node's card as tag,
 * classes, inline style and title, in document order, with the texts: what "bare cards" must
 * draw as the view's card does at rest.
 */
function cardMarkup(id: string): string {
  const wrapper = document.querySelector(`.react-flow__node[data-id="${id}"]`);
  const node = wrapper?.querySelector(".node");
  if (!wrapper || !node) return "";
  // React Flow's wrapper by its classes only: its style holds the node's place.
  const out = [[...wrapper.classList].sort().join(".")];
  const walk = (el: Element, depth: number) => {
    const cls = [...el.classList].sort();
    const text = [...el.childNodes]
      .filter((c) => c.nodeType === Node.TEXT_NODE)
      .map((c) => c.textContent)
      .join("");
    out.push(
      `${" ".repeat(depth)}${el.tagName.toLowerCase()}.${cls.join(".")} ${el.getAttribute("style") ?? ""} ${el.getAttribute("title") ?? ""} ${text}`,
    );
    for (const c of el.children) walk(c, depth + 1);
  };
  walk(node, 0);
  return out.join("\n");
}

export function installProbe(extra: Record<string, unknown>): BenchPage {
  window.__bench = {
    ready: false,
    framesStart() {
      stamps = [];
      moves = [];
      running = true;
      window.addEventListener("pointermove", onMove, { capture: true, passive: true });
      requestAnimationFrame(tick);
    },
    framesStop() {
      running = false;
      window.removeEventListener("pointermove", onMove, { capture: true });
      return summary();
    },
    nodePoint,
    panePoint,
    cardMarkup,
    hitText,
    size: () => [window.innerWidth, window.innerHeight],
    ...extra,
  };
  return window.__bench;
}

// Where an opening's time goes, in ms from the start of the page's load: the page's script
// running (its modules loaded and evaluated), its root rendered, the shown node in the document
// (React's first commit) and in a frame. Kept before the probe is installed.
const phases: Record<string, number> = { script: performance.now() };

/** Notes the time of an opening's step (see `phases`). */
export function markPhase(name: string) {
  phases[name] = performance.now();
}

/** Marks the page ready once the flow area shows the node with the given id. */
export function readyWhenShown(id: string) {
  markPhase("rendered");
  const shown = () => document.querySelector(`.react-flow__node[data-id="${id}"]`);
  const watch = new MutationObserver(() => {
    if (!shown()) return;
    markPhase("committed");
    watch.disconnect();
  });
  watch.observe(document.body, { childList: true, subtree: true });
  const check = () => {
    if (shown()) {
      watch.disconnect();
      window.__bench.phases = phases;
      // From the start of the page's load to the first frame that shows the node.
      window.__bench.openedMs = performance.now();
      window.__bench.ready = true;
    }
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}

/** The viewport as React Flow has drawn it: [x, y, zoom] from the viewport element's transform. */
export function drawnViewport(): [number, number, number] | null {
  const t = document.querySelector<HTMLElement>(".react-flow__viewport")?.style.transform ?? "";
  const m = /translate\(([-\d.e]+)px,\s*([-\d.e]+)px\)\s*scale\(([-\d.e]+)\)/.exec(t);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}
