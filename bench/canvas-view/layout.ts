// The canvas both benchmark pages show: 2,000 nodes on a grid (or as many as the page's query
// `nodes` asks for), seen at half size from its top left corner, so that a screenful of cards is on
// view and the rest lies beyond the window.
const query = new URLSearchParams(location.search);
export const NODE_COUNT = Number(query.get("nodes")) || 2000;
export const COLS = 50;
export const PITCH_X = 260;
export const PITCH_Y = 340;
// A page asked for `zoom` shows the canvas at that zoom instead (the grid's screenshots).
export const VIEWPORT = { x: 40, y: 40, zoom: Number(query.get("zoom")) || 0.5 };
/** The node that is dragged: on view, in no group, with nothing selected before the drag. A
 * canvas of one or two rows drags the fourth node of its first row. */
export const DRAGGED = NODE_COUNT > 2 * COLS + 3 ? 2 * COLS + 3 : Math.min(3, NODE_COUNT - 1);
/** The node whose first drawing marks the page open: the dragged one, or the first node on a
 * canvas too small to hold it. */
export const SHOWN = NODE_COUNT > DRAGGED ? DRAGGED : 0;

export const nodeId = (i: number) => `bench${String(i).padStart(4, "0")}`;
export const positionOf = (i: number) => ({ x: (i % COLS) * PITCH_X, y: Math.floor(i / COLS) * PITCH_Y });
