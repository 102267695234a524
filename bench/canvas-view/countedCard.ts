// The real generation card behind a copy of its memo wrapper with the same comparison, so that
// it renders exactly when the real one would, counting each render per node.
import { registerNodeComponents, type NodeCardProps } from "../../web/canvas/nodes/nodeComponents";
import { GenerationNodeCard } from "../../web/ai/run/card/GenerationNodeCard";
import { installCard } from "../../web/ai/run/card/install";

/** Registers the counting card (with the card's sizes, as the program's boot does); answers the live count of renders per node id. */
export function countCardRenders(): Map<string, number> {
  const renders = new Map<string, number>();
  const real = GenerationNodeCard as unknown as { type: (p: NodeCardProps) => unknown };
  const Counted = {
    ...(GenerationNodeCard as object),
    type: function CountedCard(props: NodeCardProps) {
      renders.set(props.id, (renders.get(props.id) ?? 0) + 1);
      return real.type(props);
    },
  } as unknown as typeof GenerationNodeCard;
  // The boot's own install (the card and its sizes), then the counting card in the card's place.
  installCard();
  registerNodeComponents({ GenerationNodeCard: Counted });
  return renders;
}
