// The canvas of the cards benchmark: 200 nodes on a grid, seen at half size from its top left
// corner, so that about a third of them is on view; the 20 that run are on view, in its top left.
export { PITCH_X, PITCH_Y, VIEWPORT } from "../canvas-view/layout";
import { PITCH_X, PITCH_Y } from "../canvas-view/layout";

export const NODE_COUNT = 200;
export const COLS = 20;
/** The nodes that run: four rows of five. */
export const RUNNING = Array.from({ length: 20 }, (_, k) => Math.floor(k / 5) * COLS + (k % 5));

export const nodeId = (i: number) => `card${String(i).padStart(3, "0")}`;
export const positionOf = (i: number) => ({ x: (i % COLS) * PITCH_X, y: Math.floor(i / COLS) * PITCH_Y });
