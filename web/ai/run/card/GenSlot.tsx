// Where the focused card shows its generation panel: under the node in the canvas's pop-up layer,
// following the live node and the viewport, or enlarged over the page.
import { memo, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { useInternalNode, useViewport } from "@xyflow/react";
import type { CanvasNode } from "../../../canvas/model/records";
import { useAppStore } from "../../../canvas/model/appStore";
import { fieldRecord } from "../../../frame/fieldHistory";
import { NODE_H, NODE_W } from "../../../canvas/view/flowMapping";
import { GenerationPanel, TextGenerationPanel, type PreviewTarget } from "../panel";

const GENSLOT_GAP = 12;

export interface PanelHostProps {
  node: CanvasNode;
  expanded: boolean;
  onToggleExpand: () => void;
  onPreview: (target: PreviewTarget) => void;
}

// The slot follows every pan and zoom step; the panel inside stays as it was drawn unless its own
// props change.
const Panel = memo(function Panel(props: PanelHostProps) {
  // the panel's fields keep the typing history of this card, whichever element shows it
  const project = useAppStore((s) => s.activeProjectId);
  return (
    <div className="node-genslot-record" {...fieldRecord("node", project, props.node.id)}>
      {props.node.type === "text" ? (
        <TextGenerationPanel {...props} />
      ) : (
        <GenerationPanel {...props} />
      )}
    </div>
  );
});

/** The slot's box in the pop-up layer: centred under the node, scaled with the canvas. */
export function genSlotStyle(
  pos: { x: number; y: number },
  size: { width?: number; height?: number } | undefined,
  view: { x: number; y: number; zoom: number },
) {
  const w = size?.width || NODE_W;
  const h = size?.height || NODE_H;
  return {
    left: (pos.x + w / 2) * view.zoom + view.x,
    top: (pos.y + h) * view.zoom + view.y + GENSLOT_GAP * view.zoom,
    transform: `translateX(-50%) scale(${view.zoom})`,
    transformOrigin: "top center",
  };
}

const keep = (e: MouseEvent) => e.stopPropagation();

export function GenSlot({ layer, ...props }: PanelHostProps & { layer: Element }) {
  const live = useInternalNode(props.node.id);
  const view = useViewport();
  const pos = live?.internals.positionAbsolute ?? props.node.position;
  const size = live?.measured ?? props.node.measured;
  return createPortal(
    <div
      className="node-genslot nodrag"
      style={genSlotStyle(pos, size, view)}
      onClick={keep}
      onDoubleClick={keep}
      onContextMenu={keep}
    >
      <Panel {...props} />
    </div>,
    layer,
  );
}

export function ExpandedPanel(props: PanelHostProps) {
  return createPortal(
    <div
      className="gs-expand-overlay"
      onClick={(e) => {
        e.stopPropagation();
        if (e.target === e.currentTarget) props.onToggleExpand();
      }}
    >
      <div className="node-genslot nodrag expanded" onClick={keep}>
        <Panel {...props} />
      </div>
    </div>,
    document.body,
  );
}
