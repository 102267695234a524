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
    __ready: boolean;
    __compare: (a: string, b: string) => Promise<Compared>;
  }
}

export type Compared = { ink: [number, number]; inked: number; far: number; pixels: number };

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
 * either, and those of them whose light differs between the two: a dot missing, moved by a pixel
 * or of another size.
 */
window.__compare = async (a, b) => {
  const [pa, pb] = [await pixels(a), await pixels(b)];
  const { width, height } = pa;
  const lum = (d: ImageData, x: number, y: number) => d.data[(y * width + x) * 4];
  const base = lum(pa, 0, 0) < lum(pb, 0, 0) ? lum(pa, 0, 0) : lum(pb, 0, 0);
  const ink: [number, number] = [0, 0];
  let inked = 0;
  let far = 0;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const [va, vb] = [lum(pa, x, y), lum(pb, x, y)];
      ink[0] += Math.max(0, va - base);
      ink[1] += Math.max(0, vb - base);
      if (va - base <= 4 && vb - base <= 4) continue;
      inked++;
      if (Math.abs(va - vb) > 4) far++;
    }
  return { ink, inked, far, pixels: width * height };
};

createRoot(document.body.appendChild(document.createElement("div"))).render(<Pane />);
requestAnimationFrame(() => requestAnimationFrame(() => (window.__ready = true)));
