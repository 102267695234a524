// The canvas zone of the editor: one React Flow provider around the view, the zoom dock beside
// it and the layer that node cards draw their pop-ups into.
import { ReactFlowProvider } from "@xyflow/react";
import { CanvasView } from "./CanvasView";
import { CanvasDock } from "./dock/CanvasDock";
import "@xyflow/react/dist/style.css";
import "./canvas.css";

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
