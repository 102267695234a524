// The seam through which the generation issues put in their own node card and node actions.
// Until they register theirs, the canvas draws every node with the minimal card.
import { createElement, memo, type ComponentType } from "react";
import type { NodeProps } from "@xyflow/react";
import { create } from "zustand";
import type { CanvasNode } from "../model/records";
import type { FlowNode } from "../view/flowMapping";
import { MinimalNodeCard } from "./MinimalNodeCard";
import { MinimalNodeActions } from "./MinimalNodeActions";
import { CardBoundary } from "./CardBoundary";
import type { CardBox } from "./handleBoxes";

export type NodeCardProps = NodeProps<FlowNode>;

export interface NodeActionItemsProps {
  node: CanvasNode;
  onDone: () => void;
  itemClass?: string;
}

export interface NodeComponents {
  GenerationNodeCard: ComponentType<NodeCardProps>;
  NodeActionItems: ComponentType<NodeActionItemsProps>;
  /** None: React Flow measures every card. */
  cardBox: CardBox | null;
}

const MINIMAL: NodeComponents = {
  GenerationNodeCard: MinimalNodeCard,
  NodeActionItems: MinimalNodeActions,
  cardBox: null,
};

const useNodeComponents = create<NodeComponents>()(() => MINIMAL);

/** Replaces some of the node components; the canvas redraws with them at once. */
export function registerNodeComponents(parts: Partial<NodeComponents>): void {
  useNodeComponents.setState(parts);
}

/** Back to the minimal components (tests). */
export function resetNodeComponents(): void {
  useNodeComponents.setState(MINIMAL, true);
}

/**
 * Whether a card would draw the same: the same props, where a node that differs only in its
 * measured size counts as the same (the card's size is its own; the store keeps the size it was
 * drawn at, and writing it there must not draw every card on view again).
 */
export function sameCardProps(a: NodeCardProps, b: NodeCardProps): boolean {
  const keys = Object.keys(a) as (keyof NodeCardProps)[];
  if (keys.length !== Object.keys(b).length) return false;
  for (const k of keys) {
    if (a[k] === b[k]) continue;
    if (k !== "data" || !a.data || !b.data) return false;
    const x = a.data as Record<string, unknown>;
    const y = b.data as Record<string, unknown>;
    for (const f of new Set([...Object.keys(x), ...Object.keys(y)]))
      if (f !== "measured" && x[f] !== y[f]) return false;
  }
  return true;
}

/**
 * The card of node type "thumb": whichever card is registered, memoised on its props, each in a
 * boundary of its own.
 */
export const GenerationNodeCard = memo(function GenerationNodeCard(props: NodeCardProps) {
  const Card = useNodeComponents((s) => s.GenerationNodeCard);
  return createElement(
    CardBoundary,
    { nodeId: props.id, record: props.data, title: props.data?.title },
    createElement(Card, props),
  );
}, sameCardProps);

/** The registered card's fixed sizes, if it tells them. */
export const useCardBox = () => useNodeComponents((s) => s.cardBox);

export function NodeActionItems(props: NodeActionItemsProps) {
  const Items = useNodeComponents((s) => s.NodeActionItems);
  return createElement(Items, props);
}
