// The reference strip's reordering by a long press: the press is taken on the window, before
// anything under the panel can claim the pointer; after a moment the slot follows the pointer,
// and where it is let go the references move, upstream edges and the node's own alike.
import { useEffect, useRef, useState, type RefObject } from "react";
import { useAppStore } from "../../../canvas/model/appStore";
import { listenOnWindow } from "../../../frame/windowListeners";
import type { Canvas, CanvasNode } from "../../../canvas/model/records";
import type { MediaKind } from "../references";
import { dropIndex, edgeRank, movedRefParams, type StripGroup } from "./panelModel";

const LONG_PRESS_MS = 250;

export interface Press {
  kind: MediaKind;
  index: number;
  upstream: boolean;
}

export interface Drag extends Press {
  startX: number;
  startY: number;
  currentX: number;
  currentY: number;
  width: number;
  height: number;
  src: string;
}

export const slotKey = (p: Press | null) =>
  p ? `${p.kind}:${p.upstream ? "u" : "o"}:${p.index}` : "";

/** Moves the dragged reference to where it was let go. */
function applyDrop(d: Drag, n: CanvasNode, c: Canvas, gs: StripGroup[]) {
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
}

export function useRefReorder(
  scroller: RefObject<HTMLDivElement | null>,
  live: RefObject<{ node: CanvasNode; canvas: Canvas; groups: StripGroup[] }>,
) {
  const [press, setPress] = useState<Press | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  // The click that ends a drag must not open a preview.
  const swallowClick = useRef(false);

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
      applyDrop(d, n, c, gs);
    };

    const startDrag = () => {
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
      timer = setTimeout(startDrag, LONG_PRESS_MS);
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
    const stop = listenOnWindow(
      { pointerdown: onDown, pointermove: onMove, pointerup: onUp, pointercancel: onUp },
      true,
    );
    return () => {
      stop();
      if (dragging) document.body.style.cursor = cursor;
      if (timer) clearTimeout(timer);
    };
  }, [scroller, live]);

  /** A slot's click, unless it is the one that ended a drag. */
  const clicked = (open: () => void) => () => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    open();
  };

  return { press, drag, clicked };
}
