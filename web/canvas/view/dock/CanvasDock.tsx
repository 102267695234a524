// The zoom dock in the canvas's lower left corner: the help card, the minimap and a row of zoom,
// fit, minimap and help buttons.
import { useState } from "react";
import { useReactFlow, useReactFlowStoreApi, useViewportStore } from "@xyflow/react";
import { CircleQuestionMark, Map as MapIcon, Minus, Plus, Scan } from "lucide-react";
import { useAppStore } from "../../model/appStore";
import { activeCanvas } from "../../model/canvasChange";
import { CanvasMinimap, MinimapPlace } from "./CanvasMinimap";
import { zoomLabel } from "./minimapGeometry";
import { DOCK_TEXTS } from "./dockTexts";
import { fitPadding } from "./fitPadding";
import { fitCanvas } from "./fitCanvas";
import { useAfterFirstFrame } from "../firstFrame";
import "./dock.css";

const FIT = { padding: fitPadding(0.2), duration: 200 };

export function CanvasDock() {
  const rf = useReactFlow();
  const minimapVisible = useAppStore((s) => s.minimapVisible);
  const toggleMinimap = useAppStore((s) => s.toggleMinimap);
  const [help, setHelp] = useState(false);
  // The map draws its nodes after the canvas's first frame anyway: it comes with them, its place
  // above the bar kept meanwhile.
  const later = useAfterFirstFrame();
  const { viewportStore } = useReactFlowStoreApi();
  const fit = () => {
    const nodes = activeCanvas(useAppStore.getState())?.nodes ?? [];
    fitCanvas(rf, nodes, viewportStore.getState(), FIT);
  };
  return (
    <>
      {help ? <div className="dock-backdrop" onClick={() => setHelp(false)} /> : null}
      <div className="canvas-dock nodrag">
        {help ? (
          <div className="dock-pop help">
            <div className="dock-pop-title">{DOCK_TEXTS.helpTitle}</div>
            {DOCK_TEXTS.helpRows.map(([left, right]) => (
              <div className="dock-help-row" key={left}>
                <span>{left}</span>
                <span>{right}</span>
              </div>
            ))}
          </div>
        ) : null}
        {minimapVisible ? later ? <CanvasMinimap /> : <MinimapPlace /> : null}
        <div className="dock-bar">
          <button
            type="button"
            className="dock-btn"
            title={DOCK_TEXTS.zoomOut}
            onClick={() => void rf.zoomOut()}
          >
            <Minus size={15} />
          </button>
          <button
            type="button"
            className="dock-btn dock-zoom"
            title={DOCK_TEXTS.fitCanvas}
            onClick={fit}
          >
            <ZoomLabel />
          </button>
          <button
            type="button"
            className="dock-btn"
            title={DOCK_TEXTS.zoomIn}
            onClick={() => void rf.zoomIn()}
          >
            <Plus size={15} />
          </button>
          <button type="button" className="dock-btn" title={DOCK_TEXTS.fitView} onClick={fit}>
            <Scan size={15} />
          </button>
          <span className="dock-divider" />
          <button
            type="button"
            className={minimapVisible ? "dock-btn on" : "dock-btn"}
            title={minimapVisible ? DOCK_TEXTS.hideMap : DOCK_TEXTS.showMap}
            onClick={toggleMinimap}
          >
            <MapIcon size={15} />
          </button>
          <span className="dock-divider" />
          <button
            type="button"
            className={help ? "dock-btn on" : "dock-btn"}
            title={DOCK_TEXTS.help}
            onClick={() => setHelp((h) => !h)}
          >
            <CircleQuestionMark size={15} />
          </button>
        </div>
      </div>
    </>
  );
}

// Its own subscriber to the zoom alone: a pan does not redraw the dock.
function ZoomLabel() {
  const zoom = useViewportStore((s) => s.transform[2]);
  return <>{zoomLabel(zoom)}</>;
}
