// The canvas view of the program on the main store, showing one canvas of 2,000 nodes (or as many
// as the query asks for): the four node types in turn, an edge for every second node, three groups
// and a storyboard of eight pictures (those whose nodes are on the canvas), at the viewport
// the bare page shows too. The nodes are drawn with the generation card, as in the program, behind
// a wrapper that counts its renders per node.
import "./shell";
import "../../web/frame/frame.css";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { useAppStore } from "../../web/canvas/model/appStore";
import { CanvasZone } from "../../web/canvas/view/CanvasZone";
import { COLS, DRAGGED, NODE_COUNT, SHOWN, VIEWPORT, nodeId } from "./layout";
import { benchNodes } from "./seedNodes";
import { countCardRenders } from "./countedCard";
import { pairEdges, seedCanvas } from "./seedCanvas";
import { drawnViewport, installProbe, markPhase, readyWhenShown } from "./probe";

function seed() {
  const nodes = benchNodes();
  seedCanvas(nodes, pairEdges(NODE_COUNT, COLS, nodeId), VIEWPORT);
  // The groups through the store's own action, which lays the storyboard out on its grid. A
  // canvas read from its file records no undo step: nor does this one (the history is cleared
  // once the groups are in).
  const s = () => useAppStore.getState();
  // Groups whose nodes lie beyond a smaller canvas are left out.
  const there = (ids: string[]) => ids.filter((id) => Number(id.replace(/\D/g, "")) < NODE_COUNT);
  const block = (row: number, col: number, cols: number, rows: number) =>
    there(Array.from({ length: rows * cols }, (_, k) => nodeId((row + Math.floor(k / cols)) * COLS + col + (k % cols))));
  const board = there(Array.from({ length: 8 }, (_, k) => nodeId(4 * COLS + 5 + 4 * k)));
  for (const [ids, name] of [
    [block(0, 8, 3, 2), "一组"],
    [block(1, 13, 2, 2), "二组"],
    [block(20, 20, 4, 3), "三组"],
  ] as const)
    if (ids.length >= 2) s().createGroup("normal", ids, name);
  if (board.length >= 2) s().createGroup("storyboard", board, "分镜");
  s().selectGroup(null);
  s().selectNode(null);
  useAppStore.setState({ hist: { past: [], future: [] }, toast: null });
}
seed();
markPhase("seeded");

const renders = countCardRenders();

const dragged = nodeId(DRAGGED);
const bench = installProbe({
  dragged,
  nodePosition: (id: string) => useAppStore.getState().getActiveCanvas()?.nodes.find((n) => n.id === id)?.position ?? null,
  viewport: drawnViewport,
  unselect: () => useAppStore.getState().selectNodesByIds([]),
  renders: () => {
    const others: Record<string, number> = {};
    let otherRenders = 0;
    for (const [id, n] of renders)
      if (id !== dragged) {
        others[id] = n;
        otherRenders += n;
      }
    return { dragged: renders.get(dragged) ?? 0, otherRenders, otherCards: Object.keys(others).length, others };
  },
});
const start = bench.framesStart;
bench.framesStart = () => {
  renders.clear();
  start();
};

const root = document.getElementById("root");
if (root) createRoot(root).render(createElement(CanvasZone));
readyWhenShown(nodeId(SHOWN));
