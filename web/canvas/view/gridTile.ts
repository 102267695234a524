// The canvas's dot grid as one small bitmap repeated over the pane. Drawn as an SVG pattern (React
// Flow's dots background), the web view drew every dot again at each frame of a pan when it paints
// without compositing; a repeated image is copied instead, and a pan only moves where it starts.
// The dots fall where React Flow's dots background draws them: a dot of `size` flow units every
// `gap` units, each centred half a gap less half a dot before the multiples of `gap`.

/** One tile of the grid, drawn for a zoom: `count` × `count` dots in a square of `size` px. */
export interface GridTile {
  zoom: number;
  /** The tile's side in CSS px: `count` gaps. */
  size: number;
  /** Its side in the bitmap's pixels (the side times the device pixel ratio, rounded). */
  pixels: number;
  count: number;
  /** The gap and the dot's radius at the tile's zoom, px. */
  gap: number;
  radius: number;
  /** Where the first dot's centre lies from the tile's corner, px, on both axes. */
  offset: number;
}

// The tile's side, px: at least this, so that the painter copies long runs of it, and at most
// that (and at most so many gaps, few enough dots to draw at once), among which the side closest
// to a whole number of device pixels is taken, so that the image is copied unscaled.
const MIN_SIDE = 256;
const MAX_SIDE = 1024;
const MAX_COUNT = 64;
const WHOLE = 0.01;

const fract = (x: number) => x - Math.floor(x);
const mod = (x: number, m: number) => ((x % m) + m) % m;

/**
 * The tile for a zoom: as many gaps as make its side, between the two bounds, closest to a whole
 * number of device pixels.
 * The first dot lies as far past a whole pixel as React Flow's dots do from a whole-pixel pan, so
 * that at rest the copied dots cover the very pixels the pattern's did.
 */
export function gridTile(gap: number, dotSize: number, zoom: number, pixelRatio = 1): GridTile {
  // React Flow's own floor for a zoom that makes the gap vanish.
  const scaledGap = gap * zoom || 1;
  const radius = (dotSize * zoom) / 2;
  const fewest = Math.max(1, Math.ceil(MIN_SIDE / scaledGap));
  const most = Math.max(fewest, Math.min(MAX_COUNT, Math.floor(MAX_SIDE / scaledGap)));
  let count = fewest;
  let best = Infinity;
  for (let n = fewest; n <= most; n++) {
    const side = n * scaledGap * pixelRatio;
    const off = Math.abs(side - Math.round(side));
    if (off < best - 1e-9) [best, count] = [off, n];
    if (off < WHOLE) break;
  }
  const size = count * scaledGap;
  return {
    zoom,
    size,
    pixels: Math.max(1, Math.round(size * pixelRatio)),
    count,
    gap: scaledGap,
    radius,
    offset: Math.floor(scaledGap / 2) + fract(radius - scaledGap / 2),
  };
}

/**
 * Where the tile is placed (its background position, px) for a viewport `[x, y, zoom]`. A tile
 * drawn for another zoom is shown scaled to this one (`scale`) until its own is drawn.
 */
export function tilePlacement(tile: GridTile, [x, y, zoom]: readonly number[]) {
  const scale = zoom / tile.zoom;
  const size = tile.size * scale;
  // A dot's centre on screen, as the pattern places it: half a gap back, half a dot on.
  const first = tile.radius * scale - (tile.gap * scale) / 2 - tile.offset * scale;
  return { size, x: mod(x + first, size), y: mod(y + first, size) };
}

/** Draws the tile's dots in `colour` on a transparent bitmap of `tile.pixels` square. */
export function drawTile(ctx: CanvasRenderingContext2D, tile: GridTile, colour: string): void {
  const k = tile.pixels / tile.size;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, tile.pixels, tile.pixels);
  ctx.setTransform(k, 0, 0, k, 0, 0);
  ctx.fillStyle = colour;
  ctx.beginPath();
  // One more dot each side: a dot across the tile's edge is drawn whole where the tiles meet.
  for (let i = -1; i <= tile.count; i++)
    for (let j = -1; j <= tile.count; j++) {
      const cx = tile.offset + i * tile.gap;
      const cy = tile.offset + j * tile.gap;
      ctx.moveTo(cx + tile.radius, cy);
      ctx.arc(cx, cy, tile.radius, 0, 2 * Math.PI);
    }
  ctx.fill();
}
