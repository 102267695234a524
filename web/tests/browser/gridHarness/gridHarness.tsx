// A test page for the canvas's dotted background: an empty React Flow pane in the canvas zone's
// colours, at the viewport the query names ("?way=old&x=37.3&y=21.7&zoom=2"), drawn either by
// React Flow's own dots background with the view's gap, size and colour ("old") or by the view's
// grid ("new"). The page answers how far two screenshots of it differ.
import "@xyflow/react/dist/style.css";
import "../../../canvas/view/canvas.css";
import { createRoot } from "react-dom/client";
import { Background, BackgroundVariant, ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { CanvasGrid } from "../../../canvas/view/CanvasGrid";

declare global {
  interface Window {
    __gridReady: boolean;
    __compareGrid: (a: string, b: string, gap: number) => Promise<Compared>;
  }
}

export type Compared = {
  ink: [number, number];
  inked: number;
  far: number;
  pixels: number;
  phase: [number, number][];
};

const q = new URLSearchParams(location.search);
const viewport = { x: Number(q.get("x")), y: Number(q.get("y")), zoom: Number(q.get("zoom")) };
const old = q.get("way") === "old";

function Pane() {
  return (
    <ReactFlowProvider>
      <div className="canvas-zone" style={{ width: 480, height: 320 }}>
        <div className="canvas-area">
          <ReactFlow
            className="canvas-flow"
            nodes={[]}
            edges={[]}
            defaultViewport={viewport}
            minZoom={0.1}
            maxZoom={8}
            proOptions={{ hideAttribution: true }}
          >
            {old ? (
              <Background
                variant={BackgroundVariant.Dots}
                gap={16}
                size={1.5}
                color="var(--grid)"
              />
            ) : (
              <CanvasGrid />
            )}
          </ReactFlow>
        </div>
      </div>
    </ReactFlowProvider>
  );
}

async function pixels(png: string): Promise<ImageData> {
  const img = new Image();
  img.src = `data:image/png;base64,${png}`;
  await img.decode();
  const canvas = document.createElement("canvas");
  canvas.width = img.width;
  canvas.height = img.height;
  const ctx = canvas.getContext("2d")!;
  ctx.drawImage(img, 0, 0);
  return ctx.getImageData(0, 0, img.width, img.height);
}

/**
 * The light above the zone's background in each picture (the dots' ink), the pixels inked in
 * either, those of them whose light is found in the other picture nowhere within a pixel (a dot
 * missing, or of another size or pitch), and where the dots lie within the gap in each.
 */
window.__compareGrid = async (a: string, b: string, gap: number) => {
  const [pa, pb] = [await pixels(a), await pixels(b)];
  const { width, height } = pa;
  const lum = (d: ImageData, x: number, y: number) => d.data[(y * width + x) * 4];
  const base = lum(pa, 0, 0) < lum(pb, 0, 0) ? lum(pa, 0, 0) : lum(pb, 0, 0);
  const ink: [number, number] = [0, 0];
  let inked = 0;
  let far = 0;
  // Whether a pixel within one of (x, y) has about this light: antialiasing moves a dot's light
  // between neighbours as it falls across pixels, a missing dot or a wrong pitch does not.
  const near = (d: ImageData, x: number, y: number, v: number) => {
    for (let dy = -1; dy <= 1; dy++)
      for (let dx = -1; dx <= 1; dx++) {
        const [nx, ny] = [x + dx, y + dy];
        if (nx >= 0 && ny >= 0 && nx < width && ny < height && Math.abs(lum(d, nx, ny) - v) <= 6)
          return true;
      }
    return false;
  };
  // Where the dots lie within the gap, on each axis: the light's mean place as an angle around
  // the gap (a dot a pixel off moves it by a pixel).
  const phase = (d: ImageData): [number, number] => {
    const sum = [0, 0, 0, 0];
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const w = Math.max(0, lum(d, x, y) - base);
        const [ax, ay] = [(2 * Math.PI * x) / gap, (2 * Math.PI * y) / gap];
        sum[0] += w * Math.cos(ax);
        sum[1] += w * Math.sin(ax);
        sum[2] += w * Math.cos(ay);
        sum[3] += w * Math.sin(ay);
      }
    const at = (c: number, s: number) =>
      ((((Math.atan2(s, c) / (2 * Math.PI)) * gap) % gap) + gap) % gap;
    return [at(sum[0], sum[1]), at(sum[2], sum[3])];
  };
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const [va, vb] = [lum(pa, x, y), lum(pb, x, y)];
      ink[0] += Math.max(0, va - base);
      ink[1] += Math.max(0, vb - base);
      if (va - base <= 4 && vb - base <= 4) continue;
      inked++;
      if (!near(pb, x, y, va) || !near(pa, x, y, vb)) far++;
    }
  return { ink, inked, far, pixels: width * height, phase: [phase(pa), phase(pb)] };
};

createRoot(document.body.appendChild(document.createElement("div"))).render(<Pane />);
// Ready once the grid has its tile (the view's grid decodes it first) and two frames are drawn.
const ready = () => {
  if (old || document.querySelector(".canvas-grid[data-tile]"))
    requestAnimationFrame(() => requestAnimationFrame(() => (window.__gridReady = true)));
  else requestAnimationFrame(ready);
};
requestAnimationFrame(ready);
