// The benchmarks' canvas: one project on the main store, showing one canvas at a set viewport.
import { createAppState, useAppStore } from "../../web/canvas/model/appStore";
import {
  makeProject,
  type CanvasEdge,
  type CanvasNode,
} from "../../web/canvas/model/records";

/** Every second node linked to its right-hand neighbour within a row of `cols`. */
export function pairEdges(
  count: number,
  cols: number,
  nodeId: (i: number) => string,
): CanvasEdge[] {
  const edges: CanvasEdge[] = [];
  for (let i = 0; i < count - 1; i += 2)
    if (i % cols < cols - 1)
      edges.push({
        id: `edge${i}`,
        source: nodeId(i),
        sourceHandle: "out",
        target: nodeId(i + 1),
        targetHandle: "in",
      });
  return edges;
}

/** Makes the store hold just this canvas, active and shown. */
export function seedCanvas(
  nodes: CanvasNode[],
  edges: CanvasEdge[],
  viewport: { x: number; y: number; zoom: number },
): void {
  const p = makeProject("基准");
  const canvas = {
    ...p.canvases[0],
    nodes,
    edges,
    viewport,
    viewportSet: true,
  };
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases: [canvas] }],
    activeProjectId: p.id,
    view: "canvas",
  });
}
