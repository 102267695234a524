// The canvas's dotted background: dots of size 1.5 every 16 canvas units in the colour --grid,
// drawn where React Flow's own dots background draws them (the same tile, the same offset), but
// as the pane's CSS background: one small bitmap tile the web view repeats, scaled by its size
// and moved by its position. React Flow's background is an SVG pattern it renders again at every frame of
// a pan; a web view painting without a GPU then spent about as long on the dots as on the
// rest of the frame. The viewport reaches this layer through the store's subscription, not a
// render: a pan changes two style values and nothing else.
import { useEffect, useRef } from "react";
import { useReactFlowStoreApi } from "@xyflow/react";

export const GRID_GAP = 16;
export const GRID_DOT = 1.5;

/** The tile as an SVG: one dot in its top left corner, where React Flow's pattern puts it. */
export function gridTileSvg(color: string): string {
  const r = GRID_DOT / 2;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${GRID_GAP}" height="${GRID_GAP}" ` +
    `viewBox="0 0 ${GRID_GAP} ${GRID_GAP}"><circle cx="${r}" cy="${r}" r="${r}" ` +
    `style="fill:${color}"/></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

/**
 * The tile as a bitmap of `px` device pixels a side, the SVG drawn by the web view at that size
 * (so its dot has the antialiasing of React Flow's own). A bitmap, not the SVG itself: the web
 * view keeps a decoded bitmap and repeats it, where an SVG background is drawn again at every
 * paint, and a pan paints every frame.
 */
export async function gridTile(color: string, px: number): Promise<string> {
  const img = new Image();
  img.src = gridTileSvg(color);
  await img.decode();
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = px;
  const ctx = canvas.getContext("2d");
  if (!ctx) return "";
  ctx.drawImage(img, 0, 0, px, px);
  return canvas.toDataURL("image/png");
}

/**
 * The tile's size and position on screen for a viewport transform [x, y, zoom]: React Flow's
 * pattern starts at the transform's offset modulo the gap, shifted back by half a gap. The
 * position is kept to whole device pixels: a bitmap placed between pixels is resampled, which
 * spreads and dims its dot, where the SVG pattern draws the dot sharp wherever it falls.
 */
export function gridPlacement(
  [x, y, zoom]: readonly number[],
  dpr = 1,
): { size: string; position: string } {
  const gap = GRID_GAP * zoom || 1;
  const snap = (v: number) => Math.round(((v % gap) - gap / 2) * dpr) / dpr;
  return { size: `${gap}px ${gap}px`, position: `${snap(x)}px ${snap(y)}px` };
}

// Tiles made so far, by colour and side in device pixels: a zoom back and forth makes none again.
const tiles = new Map<string, Promise<string>>();
const TILES_KEPT = 32;

function tileFor(color: string, px: number): Promise<string> {
  const key = `${color} ${px}`;
  let url = tiles.get(key);
  if (url === undefined) {
    url = gridTile(color, px).catch(() => "");
    if (tiles.size >= TILES_KEPT) tiles.delete(tiles.keys().next().value as string);
    tiles.set(key, url);
  }
  return url;
}

/** How long the zoom rests before the tile is drawn again at its new size. */
const RETILE_MS = 120;

export function CanvasGrid() {
  const { viewportStore } = useReactFlowStoreApi();
  const ref = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const color =
      getComputedStyle(el).getPropertyValue("--grid").trim() || "rgba(255,255,255,0.12)";
    let zoom = NaN;
    let shownPx = 0;
    let timer: ReturnType<typeof setTimeout> | 0 = 0;
    let live = true;
    // While a zoom goes on the tile last drawn is scaled to the new gap; once it rests, the tile
    // is drawn at its new size and put in place when decoded, so that no frame lacks the dots.
    const tilePx = () => Math.max(1, Math.round(GRID_GAP * zoom * (window.devicePixelRatio || 1)));
    const retile = () => {
      timer = 0;
      const px = tilePx();
      if (px === shownPx) return;
      void tileFor(color, px).then(async (url) => {
        if (!url) return;
        const img = new Image();
        img.src = url;
        await img.decode().catch(() => {});
        if (!live || px !== tilePx()) return;
        shownPx = px;
        el.style.backgroundImage = `url("${url}")`;
        el.dataset.tile = String(px);
      });
    };
    const place = ({ transform }: { transform: readonly number[] }) => {
      const { size, position } = gridPlacement(transform, window.devicePixelRatio || 1);
      if (transform[2] !== zoom) {
        const first = Number.isNaN(zoom);
        zoom = transform[2];
        el.style.backgroundSize = size;
        if (timer) clearTimeout(timer);
        if (first) retile();
        else timer = setTimeout(retile, RETILE_MS);
      }
      el.style.backgroundPosition = position;
    };
    place(viewportStore.getState());
    const off = viewportStore.subscribe(place);
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
      off();
    };
  }, [viewportStore]);
  return <div ref={ref} className="react-flow__background canvas-grid" data-testid="canvas-grid" />;
}
