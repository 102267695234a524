// A test page for the canvas's dot grid: React Flow over its own dots background, as a bare
// React Flow page draws it on the zone's colour, beside React Flow over the view's tiled grid in
// the zone's own elements and style; both empty, the same size, at the viewport of the query
// (`?x=&y=&zoom=`). The test takes a screenshot of each pane and hands the pair back to the page,
// which answers how far their pixels differ.
import "@xyflow/react/dist/style.css";
import "../../../canvas/view/canvas.css";
import { createRoot } from "react-dom/client";
import {
  Background,
  BackgroundVariant,
  ReactFlow,
  type ReactFlowInstance,
  type Viewport,
} from "@xyflow/react";
import { DotGrid } from "../../../canvas/view/DotGrid";

/** How a pair of screenshots differs. */
interface GridDiff {
  /** The largest difference of a channel at one pixel, 0 to 255. */
  maxDiff: number;
  /** Pixels brighter than the zone's colour, in the reference and in ours. */
  inked: [number, number];
  /** The dots' light summed over the picture (each pixel's green above the zone's). */
  ink: [number, number];
  pixels: number;
}

declare global {
  interface Window {
    __ready: () => boolean;
    __view: (viewport: Viewport) => void;
    __compareGrid: (reference: string, ours: string) => Promise<GridDiff>;
  }
}

/** Where each pane lies on the page, CSS px (whole pixels at any device pixel ratio). */
const PANE = { width: 320, height: 240, left: [0, 400], top: 0 } as const;
// The canvas zone's colour and the grid's (canvas.css), as the bare reference page gives them.
const ZONE = "#15161a";
const GRID = "rgba(255, 255, 255, 0.12)";
const ZONE_GREEN = 0x16;

const q = new URLSearchParams(location.search);
const start: Viewport = {
  x: Number(q.get("x") ?? 0),
  y: Number(q.get("y") ?? 0),
  zoom: Number(q.get("zoom") ?? 1),
};
const flows: ReactFlowInstance[] = [];
const PRO = { hideAttribution: true };

const paneStyle = (i: 0 | 1) =>
  ({
    position: "absolute",
    left: PANE.left[i],
    top: PANE.top,
    width: PANE.width,
    height: PANE.height,
  }) as const;

function Panes() {
  const keep = (rf: ReactFlowInstance) => void flows.push(rf);
  return (
    <>
      <div style={paneStyle(0)} data-testid="reference">
        <ReactFlow
          nodes={[]}
          defaultViewport={start}
          minZoom={0.1}
          maxZoom={8}
          proOptions={PRO}
          onInit={keep}
          style={{ background: ZONE }}
        >
          <Background variant={BackgroundVariant.Dots} gap={16} size={1.5} color={GRID} />
        </ReactFlow>
      </div>
      <div style={paneStyle(1)} data-testid="ours">
        <div className="canvas-zone">
          <div className="canvas-area">
            <ReactFlow
              className="canvas-flow"
              nodes={[]}
              defaultViewport={start}
              minZoom={0.1}
              maxZoom={8}
              proOptions={PRO}
              onInit={keep}
            >
              <DotGrid gap={16} size={1.5} />
            </ReactFlow>
          </div>
        </div>
      </div>
    </>
  );
}

createRoot(document.getElementById("root")!).render(<Panes />);

window.__ready = () =>
  flows.length === 2 &&
  !!document.querySelector<HTMLElement>("[data-testid=canvas-grid]")?.style.backgroundImage &&
  !!document.querySelector("[data-testid=reference] pattern");

window.__view = (viewport) => {
  for (const rf of flows) void rf.setViewport(viewport);
};

async function pixels(png: string): Promise<ImageData> {
  const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext("2d")!;
  ctx.drawImage(bitmap, 0, 0);
  return ctx.getImageData(0, 0, bitmap.width, bitmap.height);
}

window.__compareGrid = async (reference, ours) => {
  const [a, b] = await Promise.all([pixels(reference), pixels(ours)]);
  if (a.width !== b.width || a.height !== b.height)
    throw new Error(`sizes differ: ${a.width}x${a.height}, ${b.width}x${b.height}`);
  const out: GridDiff = { maxDiff: 0, inked: [0, 0], ink: [0, 0], pixels: a.width * a.height };
  for (let i = 0; i < a.data.length; i += 4) {
    let diff = 0;
    for (let c = 0; c < 3; c++) diff = Math.max(diff, Math.abs(a.data[i + c] - b.data[i + c]));
    out.maxDiff = Math.max(out.maxDiff, diff);
    const lit = [a.data[i + 1] - ZONE_GREEN, b.data[i + 1] - ZONE_GREEN];
    for (const k of [0, 1] as const) {
      if (lit[k] > 0) {
        out.inked[k]++;
        out.ink[k] += lit[k];
      }
    }
  }
  return out;
};
