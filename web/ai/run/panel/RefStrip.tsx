// The reference strip of the panel's top bar: per kind the upstream slots, the node's own slots
// and the add slot, scrolled by arrows when it overflows, reordered by a long press.
import { useEffect, useRef, useState } from "react";
import { ChevronLeft, ChevronRight, Plus } from "lucide-react";
import { useAppStore } from "../../../canvas/model/appStore";
import type { Canvas, CanvasNode } from "../../../canvas/model/records";
import type { MediaKind } from "../references";
import type { PreviewTarget } from "./types";
import { removedRefParams, type StripGroup } from "./panelModel";
import { DragGhost, RefSlot } from "./RefSlot";
import { PANEL_TEXTS as T } from "./texts";
import { slotKey, useRefReorder, type Press } from "./useRefReorder";

const SCROLL_STEP = 160;

export interface RefStripProps {
  node: CanvasNode;
  canvas: Canvas;
  groups: StripGroup[];
  expanded: boolean;
  onPreview: (target: PreviewTarget) => void;
  onAdd: (kind: MediaKind, slot: HTMLElement) => void;
}

/** A group's slots in order: the upstream references, then the node's own. */
function slotsOf(g: StripGroup, node: CanvasNode) {
  const { label, unit } = g.def;
  const s = useAppStore.getState;
  return [
    ...g.ups.map((u, i) => ({
      press: { kind: g.kind, index: i, upstream: true },
      src: u.src,
      title: T.upstreamSlot(label, u.title),
      clearTitle: T.clearUpstream(label),
      unsent: false,
      preview: { path: u.src, title: T.upstreamPreview(label), type: g.kind },
      onClear: () => s().deleteEdge(u.edgeId),
    })),
    ...g.locals.map((src, i) => ({
      press: { kind: g.kind, index: i, upstream: false },
      src,
      title: g.ownSent ? T.ownSlot(label, i + 1) : T.ownUnsent(label, unit, i + 1),
      clearTitle: T.clearOwn(label),
      unsent: !g.ownSent,
      preview: { path: src, title: T.ownPreview(label, i + 1), type: g.kind },
      onClear: () => s().updateNode(node.id, { params: removedRefParams(node, g.kind, i) }),
    })),
  ];
}

export function RefStrip({ node, canvas, groups, expanded, onPreview, onAdd }: RefStripProps) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const [overflow, setOverflow] = useState(false);
  const live = useRef({ node, canvas, groups });
  live.current = { node, canvas, groups };
  const { press, drag, clicked } = useRefReorder(scroller, live);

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

  const scroll = (dx: number) => scroller.current?.scrollBy?.({ left: dx, behavior: "smooth" });
  const slotState = (p: Press) => ({
    ...p,
    pressed: slotKey(press) === slotKey(p),
    dragging: slotKey(drag) === slotKey(p),
  });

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
              {slotsOf(g, node).map(({ press: p, preview, ...slot }) => (
                <RefSlot
                  key={slotKey(p)}
                  {...slotState(p)}
                  {...slot}
                  onOpen={clicked(() => onPreview(preview))}
                />
              ))}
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
      {drag ? <DragGhost drag={drag} /> : null}
    </>
  );
}
