// The canvas's dot grid: one tile of dots (gridTile.ts) repeated as the pane's background. A pan
// only moves the background's position, written straight to the element from React Flow's
// viewport store: no render, and nothing for the web view to draw but a copied image.
import { useLayoutEffect, useRef } from "react";
import { useReactFlowStoreApi } from "@xyflow/react";
import { drawTile, gridTile, tilePlacement, type GridTile } from "./gridTile";

// A zoom that has not come to rest shows the last tile scaled: a new tile is drawn once the zoom
// has stayed this long.
const SETTLE_MS = 120;
// Tiles kept by zoom, for a zoom that comes back (the dock's steps, a fit and back).
const KEPT = 4;

interface Drawn {
  tile: GridTile;
  url: string;
}

/** The tile bitmap as an image address; null where the page cannot draw one. */
function tileImage(tile: GridTile, colour: string): string | null {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = tile.pixels;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  drawTile(ctx, tile, colour);
  return canvas.toDataURL("image/png");
}

/** Keeps the element's background at the viewport: `show` at each of its changes, `stop` at the end. */
function gridPainter(el: HTMLElement, gap: number, size: number) {
  // The colour is the style's (the zone's grid variable), read once: the tiles are drawn in it.
  const colour =
    getComputedStyle(el).getPropertyValue("--grid").trim() || "rgba(255, 255, 255, 0.12)";
  const ratio = window.devicePixelRatio || 1;
  const kept = new Map<number, Drawn>();
  let shown: Drawn | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let last: readonly number[] = [0, 0, 1];

  const tileFor = (zoom: number): Drawn | null => {
    const known = kept.get(zoom);
    if (known) return known;
    const tile = gridTile(gap, size, zoom, ratio);
    const url = tileImage(tile, colour);
    if (!url) return null;
    if (kept.size >= KEPT) kept.delete(kept.keys().next().value as number);
    const drawn = { tile, url };
    kept.set(zoom, drawn);
    return drawn;
  };
  const place = () => {
    if (!shown) return;
    const at = tilePlacement(shown.tile, last);
    el.style.backgroundSize = `${at.size}px ${at.size}px`;
    el.style.backgroundPosition = `${at.x}px ${at.y}px`;
  };
  const adopt = (drawn: Drawn | null) => {
    if (!drawn || drawn === shown) return;
    shown = drawn;
    el.style.backgroundImage = `url("${drawn.url}")`;
  };
  const settle = () => {
    timer = null;
    adopt(tileFor(last[2]));
    place();
  };
  return {
    show(transform: readonly number[]) {
      last = transform;
      const zoom = transform[2];
      if (!shown || kept.has(zoom)) adopt(tileFor(zoom));
      else if (shown.tile.zoom !== zoom) {
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(settle, SETTLE_MS);
      }
      place();
    },
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

/** React Flow's dots background, drawn as a repeated tile: the same dots at every zoom. */
export function DotGrid({ gap, size }: { gap: number; size: number }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const { viewportStore } = useReactFlowStoreApi();
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let painter: ReturnType<typeof gridPainter> | null = null;
    // Started in the first frame's own callbacks, before it is drawn: the grid is there when the
    // canvas first shows, and reading the colour then takes the style the frame works out anyway
    // (read in the commit, it worked the whole page's style out once more).
    const frame = requestAnimationFrame(() => {
      painter = gridPainter(el, gap, size);
      painter.show(viewportStore.getState().transform);
    });
    const unsubscribe = viewportStore.subscribe((s, prev) => {
      if (s.transform !== prev.transform) painter?.show(s.transform);
    });
    return () => {
      cancelAnimationFrame(frame);
      unsubscribe();
      painter?.stop();
    };
  }, [viewportStore, gap, size]);
  return <div ref={ref} className="canvas-grid" data-testid="canvas-grid" aria-hidden="true" />;
}
