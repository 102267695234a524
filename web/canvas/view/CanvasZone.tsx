// The canvas zone of the editor: one React Flow provider around the view, the zoom dock beside
// it (once the first cards are painted) and the layer that node cards draw their pop-ups into.
import { ReactFlowProvider } from "@xyflow/react";
import { CanvasView } from "./CanvasView";
import { CanvasDock } from "./dock/CanvasDock";
import { useAfterFirstFrame } from "./afterFirstFrame";
import "@xyflow/react/dist/style.css";
import "./canvas.css";

export function CanvasZone() {
  const chrome = useAfterFirstFrame();
  return (
    <ReactFlowProvider>
      <div className="canvas-zone">
        <CanvasView />
        {chrome ? <CanvasDock /> : null}
        <div className="node-pop-layer" />
      </div>
    </ReactFlowProvider>
  );
}
