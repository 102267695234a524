// The canvas zone of the editor: one React Flow provider around the view, the zoom dock beside
// it and the layer that node cards draw their pop-ups into.
import { ReactFlowProvider } from "@xyflow/react";
import { CanvasView } from "./CanvasView";
import "@xyflow/react/dist/style.css";
import "./canvas.css";

// The dock lands with the minimap; until then the zone has none.
const CanvasDock = () => null;

export function CanvasZone() {
  return (
    <ReactFlowProvider>
      <div className="canvas-zone">
        <CanvasView />
        <CanvasDock />
        <div className="node-pop-layer" />
      </div>
    </ReactFlowProvider>
  );
}
