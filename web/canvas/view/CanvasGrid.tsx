// The canvas's dotted background: dots of size 1.5 every 16 canvas units in the colour --grid,
// drawn where React Flow's own dots background draws them (the same tile, the same offset), but
// as the pane's CSS background: one small tile the web view repeats, scaled by its size and moved
// by its position. React Flow's background is an SVG pattern it renders again at every frame of
// a pan; a web view painting without a GPU then spent about as long on the dots as on the
// rest of the frame. The viewport reaches this layer through the store's subscription, not a
// render: a pan changes two style values and nothing else.
import { useEffect, useRef } from "react";
import { useReactFlowStoreApi } from "@xyflow/react";

export const GRID_GAP = 16;
export const GRID_DOT = 1.5;

/** The tile, one dot in its top left corner, in the given colour (any CSS colour). */
export function gridTile(color: string): string {
  const r = GRID_DOT / 2;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${GRID_GAP}" height="${GRID_GAP}" ` +
    `viewBox="0 0 ${GRID_GAP} ${GRID_GAP}"><circle cx="${r}" cy="${r}" r="${r}" ` +
    `style="fill:${color}"/></svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

/**
 * The tile's size and position on screen for a viewport transform [x, y, zoom]: React Flow's
 * pattern starts at the transform's offset modulo the gap, shifted back by half a gap.
 */
export function gridPlacement([x, y, zoom]: readonly number[]): { size: string; position: string } {
  const gap = GRID_GAP * zoom || 1;
  return {
    size: `${gap}px ${gap}px`,
    position: `${(x % gap) - gap / 2}px ${(y % gap) - gap / 2}px`,
  };
}

export function CanvasGrid() {
  const { viewportStore } = useReactFlowStoreApi();
  const ref = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const color =
      getComputedStyle(el).getPropertyValue("--grid").trim() || "rgba(255,255,255,0.12)";
    el.style.backgroundImage = gridTile(color);
    let zoom = NaN;
    const place = ({ transform }: { transform: readonly number[] }) => {
      const { size, position } = gridPlacement(transform);
      if (transform[2] !== zoom) {
        zoom = transform[2];
        el.style.backgroundSize = size;
      }
      el.style.backgroundPosition = position;
    };
    place(viewportStore.getState());
    return viewportStore.subscribe(place);
  }, [viewportStore]);
  return <div ref={ref} className="react-flow__background canvas-grid" data-testid="canvas-grid" />;
}
