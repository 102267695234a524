// The seam through which the generation issues put in their own node card and node actions.
// Until they register theirs, the canvas draws every node with the minimal card.
import { createElement, memo, type ComponentType } from "react";
import { create } from "zustand";
import { MinimalNodeCard } from "./MinimalNodeCard";
import { MinimalNodeActions } from "./MinimalNodeActions";
import { CardBoundary } from "./CardBoundary";
import type { CardBox } from "./handleBoxes";
import type { NodeActionItemsProps, NodeCardProps } from "./nodeCardProps";

export type { NodeActionItemsProps, NodeCardProps };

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

// What a card does not draw: where its node is on the canvas (React Flow places the card) and
// the size the store keeps it measured at (the card's size is its own). Its parts that need the
// node's place read React Flow's node.
const UNDRAWN_PROPS: ReadonlySet<string> = new Set(["positionAbsoluteX", "positionAbsoluteY"]);
const UNDRAWN_FIELDS: ReadonlySet<string> = new Set(["position", "measured"]);

/**
 * Whether a card would draw the same: the same props but for what it does not draw. A node that
 * is dragged, moved by an arrangement or given its measured size in the store is not drawn again
 * (the dragged card was drawn on every move of a drag).
 */
function sameCardProps(a: NodeCardProps, b: NodeCardProps): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof NodeCardProps>;
  for (const k of keys) {
    if (a[k] === b[k] || UNDRAWN_PROPS.has(k)) continue;
    if (k !== "data" || !a.data || !b.data) return false;
    const x = a.data as Record<string, unknown>;
    const y = b.data as Record<string, unknown>;
    for (const f of new Set([...Object.keys(x), ...Object.keys(y)]))
      if (!UNDRAWN_FIELDS.has(f) && x[f] !== y[f]) return false;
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
