// The card's part of boot: every canvas node is drawn with the generation card.
import { registerNodeComponents } from "../../../canvas/nodes/nodeComponents";
import { generationCardBox } from "./cardBox";
import { GenerationNodeCard } from "./GenerationNodeCard";

export function installCard(): void {
  registerNodeComponents({ GenerationNodeCard, cardBox: generationCardBox });
}
