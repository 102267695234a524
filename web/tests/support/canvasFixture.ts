// A known project in the main store for the editing and history tests: one active canvas
// (plus a second one) holding the given nodes, edges and groups.
import { createAppState, useAppStore } from "../../canvas/model/appStore";
import {
  makeCanvas,
  makeNode,
  makeProject,
  type Canvas,
  type CanvasEdge,
  type CanvasGroup,
  type CanvasNode,
  type Project,
} from "../../canvas/model/records";

export function node(type: string, id: string, over: Partial<CanvasNode> = {}): CanvasNode {
  return { ...makeNode(type, { x: 0, y: 0 }), id, title: id, ...over } as CanvasNode;
}

export function link(source: string, target: string, id = `${source}>${target}`): CanvasEdge {
  return { id, source, sourceHandle: "out", target, targetHandle: "in" };
}

export interface Fixture {
  nodes?: CanvasNode[];
  edges?: CanvasEdge[];
  groups?: CanvasGroup[];
}

/** Resets the store to one project whose active canvas holds the fixture; answers its ids. */
export function loadCanvas(f: Fixture = {}): {
  projectId: string;
  canvasId: string;
  otherCanvasId: string;
} {
  const project = makeProject("测试");
  const canvas: Canvas = {
    ...project.canvases[0],
    nodes: f.nodes ?? [],
    edges: f.edges ?? [],
    groups: f.groups ?? [],
  };
  const other = makeCanvas("画布 2");
  const p: Project = { ...project, canvases: [canvas, other], updatedAt: 1 };
  useAppStore.setState({ ...createAppState(), projects: [p], activeProjectId: p.id });
  return { projectId: p.id, canvasId: canvas.id, otherCanvasId: other.id };
}

export function store() {
  return useAppStore.getState();
}

export function canvas(canvasId?: string): Canvas {
  const s = store();
  const p = s.getActiveProject()!;
  return p.canvases.find((c) => c.id === (canvasId ?? p.activeCanvasId))!;
}

export function nodeOf(id: string, canvasId?: string): CanvasNode | undefined {
  return canvas(canvasId).nodes.find((n) => n.id === id);
}
