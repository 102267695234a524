// The generation card's size where what the node holds does not change it: a node with nothing
// to show (no output, no text, not running, not failed, not resized) draws the head strip and
// the type glyph on the empty preview, 202 by 213 whatever its type. Worked out from the card's
// styles: a 1 px border round a 35 px head strip (8 px padding round the 18 px "more" button,
// 1 px rule) and the body (8 px padding round the 160 px high preview).
import { NODE_TYPES, isNodeType, type CanvasNode } from "../../../canvas/model/records";
import { NODE_W, hasOutput } from "../../../canvas/view/flowMapping";

export const CARD_W = NODE_W;
export const CARD_H = 213;

export function generationCardBox(n: CanvasNode): { width: number; height: number } | null {
  if (!isNodeType(n.type)) return null;
  if (n.status === "running" || n.status === "failed") return null;
  if (NODE_TYPES[n.type].mediaType === "text") {
    const text = n.params?.text;
    if ((typeof text === "string" && text) || n.params?.textSize != null) return null;
  } else if (hasOutput(n.output)) return null;
  return { width: CARD_W, height: CARD_H };
}
