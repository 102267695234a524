// Where a card's connection handles lie, as React Flow measures them: one target per input on
// the left, one source per output on the right, spread evenly down the card (see NodeHandles).
import { Position, type NodeHandle as FlowHandle } from "@xyflow/react";
import type { CanvasNode } from "../model/records";

/**
 * The card's size for a node whose card does not depend on what the node holds, or null: such a
 * node is given to React Flow already measured, so that opening a canvas of thousands of nodes
 * mounts only the cards on view. A box marked `current` is what the card draws now, whatever
 * size the node was measured at before.
 */
export type CardBox = (
  node: CanvasNode,
) => { width: number; height: number; current?: boolean } | null;

// A handle's box: 10 px inside a 2 px border (".node .react-flow__handle"), centred on the card's
// padding edge; the card's own border is 1 px (".node").
const HANDLE_BOX = 14;
const CARD_BORDER = 1;

/** Where `at` (0 to 1) puts a handle down the card: its place among the side's handles. */
export const handleAt = (i: number, count: number) => (i + 1) / (count + 1);

/** A length as the browser lays it out: cut down to its unit of 1/64 px. */
export const layoutPx = (px: number) => Math.floor(px * 64) / 64;

/**
 * The handles as React Flow measures them on a card of `size` (relative to the card's corner,
 * canvas units): given with a node, they let React Flow place its edges without mounting and
 * measuring the card first.
 */
export function cardHandles(
  node: Pick<CanvasNode, "inputs" | "outputs">,
  size: { width: number; height: number },
): FlowHandle[] {
  const half = HANDLE_BOX / 2;
  const inner = size.height - 2 * CARD_BORDER;
  const side = (type: "source" | "target", list: readonly { id: string }[]) =>
    list.map((h, i) => ({
      id: h.id,
      type,
      position: type === "target" ? Position.Left : Position.Right,
      x: type === "target" ? CARD_BORDER - half : size.width - CARD_BORDER - half,
      y: CARD_BORDER + layoutPx(handleAt(i, list.length) * inner) - half,
      width: HANDLE_BOX,
      height: HANDLE_BOX,
    }));
  return [...side("target", node.inputs ?? []), ...side("source", node.outputs ?? [])];
}
