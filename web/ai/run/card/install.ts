// The card's part of boot: every canvas node is drawn with the generation card.
import { registerNodeComponents } from "../../../canvas/nodes/nodeComponents";
import { generationCardBox } from "./cardBox";
import { GenerationNodeCard } from "./GenerationNodeCard";
import { onPictureShapes } from "./pictureShapes";

export function installCard(): void {
  registerNodeComponents({ GenerationNodeCard });
  registerCardBoxes();
}

/**
 * Gives the canvas the card's sizes. Pictures whose shapes came in change the boxes of their
 * cards: a new box function has the view map its nodes again.
 */
function registerCardBoxes(): void {
  registerNodeComponents({ cardBox: generationCardBox });
  onPictureShapes(() => registerNodeComponents({ cardBox: (n) => generationCardBox(n) }));
}
