// What a node card and a node's action list are given: the seam's registered parts and the
// minimal ones it starts with take the same props.
import type { NodeProps } from "@xyflow/react";
import type { CanvasNode } from "../model/records";
import type { FlowNode } from "../view/flowMapping";

export type NodeCardProps = NodeProps<FlowNode>;

export interface NodeActionItemsProps {
  node: CanvasNode;
  onDone: () => void;
  itemClass?: string;
}
