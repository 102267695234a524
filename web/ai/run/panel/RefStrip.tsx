// The reference strip of the panel's top bar: per kind the upstream slots, the node's own slots
// and the add slot, scrolled by arrows when it overflows, reordered by a long press.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { ChevronLeft, ChevronRight, Plus, X } from "lucide-react";
import { useAppStore } from "../../../canvas/model/appStore";
import type { Canvas, CanvasNode } from "../../../canvas/model/records";
import { RefThumb } from "../promptEditor";
import type { MediaKind } from "../references";
import type { PreviewTarget } from "./types";
import {
  dropIndex,
  edgeRank,
  movedRefParams,
  removedRefParams,
  type StripGroup,
} from "./panelModel";
import { PANEL_TEXTS as T } from "./texts";
import { LAYERS } from "../../../frame/shells/layers";

const LONG_PRESS_MS = 250;
const SCROLL_STEP = 160;

interface Press {
  kind: MediaKind;
  index: number;
  upstream: boolean;
}

interface Drag extends Press {
  startX: number;
  startY: number;
  currentX: number;
  currentY: number;
  width: number;
  height: number;
  src: string;
}

export interface RefStripProps {
  node: CanvasNode;
  canvas: Canvas;
  groups: StripGroup[];
  expanded: boolean;
  onPreview: (target: PreviewTarget) => void;
  onAdd: (kind: MediaKind, slot: HTMLElement) => void;
}

const slotKey = (p: Press | null) => (p ? `${p.kind}:${p.upstream ? "u" : "o"}:${p.index}` : "");

export function RefStrip({ node, canvas, groups, expanded, onPreview, onAdd }: RefStripProps) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const [overflow, setOverflow] = useState(false);
  const [hover, setHover] = useState("");
  const [press, setPress] = useState<Press | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const live = useRef({ node, canvas, groups });
  live.current = { node, canvas, groups };
  // The click that ends a drag must not open a preview.
  const swallowClick = useRef(false);

  const slotCount = groups.reduce((n, g) => n + g.ups.length + g.locals.length + 1, 0);
  const hasGroups = groups.length > 0;
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setOverflow(el.scrollWidth - el.clientWidth > 1);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [slotCount, hasGroups, expanded]);

  // The press is taken on the window, before anything under the panel can claim the pointer.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let pressed: (Press & { el: HTMLElement; src: string }) | null = null;
    let dragging: Drag | null = null;
    let at = { x: 0, y: 0 };
    let cursor = "";

    const end = (apply: boolean) => {
      if (timer) clearTimeout(timer);
      timer = null;
      const d = dragging;
      pressed = null;
      dragging = null;
      setPress(null);
      setDrag(null);
      if (!d) return;
      document.body.style.cursor = cursor;
      swallowClick.current = true;
      if (!apply) return;
      const { node: n, canvas: c, groups: gs } = live.current;
      const g = gs.find((x) => x.kind === d.kind);
      if (!g) return;
      const count = d.upstream ? g.ups.length : g.locals.length;
      const to = dropIndex(d.index, d.currentX - d.startX, d.width, count);
      if (to === d.index) return;
      const s = useAppStore.getState();
      if (d.upstream) {
        const from = edgeRank(c, n.id, d.kind, g.ups[d.index].edgeId);
        const dest = edgeRank(c, n.id, d.kind, g.ups[to].edgeId);
        if (from >= 0 && dest >= 0) s.reorderUpstreamRefs(n.id, d.kind, from, dest);
      } else {
        s.updateNode(n.id, { params: movedRefParams(n, d.kind, d.index, to) });
      }
    };

    const onDown = (e: PointerEvent) => {
      swallowClick.current = false;
      if (e.button !== 0) return;
      const el = (e.target as Element | null)?.closest?.<HTMLElement>(".gs-ref-slot.has-img");
      if (!el || !scroller.current?.contains(el)) return;
      const kind = el.dataset.refKind as MediaKind;
      const index = Number(el.dataset.refIndex);
      const upstream = el.dataset.refUp === "1";
      const g = live.current.groups.find((x) => x.kind === kind);
      const src = (upstream ? g?.ups[index]?.src : g?.locals[index]) ?? "";
      pressed = { kind, index, upstream, el, src };
      at = { x: e.clientX, y: e.clientY };
      setPress({ kind, index, upstream });
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (!pressed) return;
        const r = pressed.el.getBoundingClientRect();
        dragging = {
          kind: pressed.kind,
          index: pressed.index,
          upstream: pressed.upstream,
          startX: at.x,
          startY: at.y,
          currentX: at.x,
          currentY: at.y,
          width: r.width,
          height: r.height,
          src: pressed.src,
        };
        cursor = document.body.style.cursor;
        document.body.style.cursor = "grabbing";
        setDrag(dragging);
      }, LONG_PRESS_MS);
    };
    const onMove = (e: PointerEvent) => {
      if (!pressed) return;
      at = { x: e.clientX, y: e.clientY };
      if (!dragging) return;
      dragging = { ...dragging, currentX: e.clientX, currentY: e.clientY };
      setDrag(dragging);
    };
    const onUp = () => {
      if (pressed) end(true);
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("pointermove", onMove, true);
    window.addEventListener("pointerup", onUp, true);
    window.addEventListener("pointercancel", onUp, true);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("pointermove", onMove, true);
      window.removeEventListener("pointerup", onUp, true);
      window.removeEventListener("pointercancel", onUp, true);
      if (dragging) document.body.style.cursor = cursor;
      if (timer) clearTimeout(timer);
    };
  }, []);

  const clicked = (open: () => void) => () => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    open();
  };

  const slot = (
    g: StripGroup,
    p: Press,
    src: string,
    title: string,
    preview: PreviewTarget,
    clearTitle: string,
    clear: () => void,
    unsent = false,
  ) => {
    const key = slotKey(p);
    const wrapClass = [
      "gs-ref-slot-wrap",
      slotKey(press) === key ? "pressed" : "",
      slotKey(drag) === key ? "dragging" : "",
    ]
      .filter(Boolean)
      .join(" ");
    return (
      <div
        key={key}
        className={wrapClass}
        onPointerEnter={() => setHover(key)}
        onPointerLeave={() => setHover((h) => (h === key ? "" : h))}
      >
        <button
          type="button"
          className={`gs-ref-slot has-img nodrag${unsent ? " unsent" : ""}`}
          data-ref-kind={g.kind}
          data-ref-up={p.upstream ? "1" : undefined}
          data-ref-index={p.index}
          title={title}
          onClick={clicked(() => onPreview(preview))}
        >
          <RefThumb src={src} kind={g.kind} />
        </button>
        <button
          type="button"
          className={`gs-ref-clear nodrag${hover === key ? " visible" : ""}`}
          title={clearTitle}
          onClick={(e) => {
            e.stopPropagation();
            clear();
          }}
        >
          <X size={10} />
        </button>
      </div>
    );
  };

  const s = useAppStore.getState;
  const scroll = (dx: number) => scroller.current?.scrollBy?.({ left: dx, behavior: "smooth" });

  return (
    <>
      {overflow ? (
        <button
          type="button"
          className="gs-ref-arrow nodrag left"
          title={T.scrollLeft}
          onClick={() => scroll(-SCROLL_STEP)}
        >
          <ChevronLeft size={14} />
        </button>
      ) : null}
      <div className="gs-ref-scroller" ref={scroller}>
        {groups.map((g) => {
          const { label, unit } = g.def;
          return (
            <div key={g.kind} className="gs-ref-group" data-kind={g.kind}>
              {g.ups.map((u, i) =>
                slot(
                  g,
                  { kind: g.kind, index: i, upstream: true },
                  u.src,
                  T.upstreamSlot(label, u.title),
                  { path: u.src, title: T.upstreamPreview(label), type: g.kind },
                  T.clearUpstream(label),
                  () => s().deleteEdge(u.edgeId),
                ),
              )}
              {g.locals.map((src, i) =>
                slot(
                  g,
                  { kind: g.kind, index: i, upstream: false },
                  src,
                  g.ownSent ? T.ownSlot(label, i + 1) : T.ownUnsent(label, unit, i + 1),
                  { path: src, title: T.ownPreview(label, i + 1), type: g.kind },
                  T.clearOwn(label),
                  () => s().updateNode(node.id, { params: removedRefParams(node, g.kind, i) }),
                  !g.ownSent,
                ),
              )}
              {g.hasRoom ? (
                <button
                  type="button"
                  className="gs-ref-slot nodrag"
                  data-ref-kind={g.kind}
                  title={T.addSlot(label, g.max, unit)}
                  onClick={(e) => onAdd(g.kind, e.currentTarget)}
                >
                  <Plus size={14} />
                </button>
              ) : null}
            </div>
          );
        })}
      </div>
      {overflow ? (
        <button
          type="button"
          className="gs-ref-arrow nodrag right"
          title={T.scrollRight}
          onClick={() => scroll(SCROLL_STEP)}
        >
          <ChevronRight size={14} />
        </button>
      ) : null}
      {drag
        ? createPortal(
            <div
              className="gs-ref-ghost"
              style={{
                position: "fixed",
                left: drag.currentX - drag.width / 2,
                top: drag.currentY - drag.height / 2,
                width: drag.width,
                height: drag.height,
                transform: "rotate(-2deg)",
                opacity: 0.95,
                boxShadow: "0 8px 20px rgba(0, 0, 0, 0.45)",
                zIndex: LAYERS.dragGhost,
                pointerEvents: "none",
              }}
            >
              <RefThumb src={drag.src} kind={drag.kind} />
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
