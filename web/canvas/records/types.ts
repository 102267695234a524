// The records of the node canvas, as far as the frame and the store's first slice need them;
// the node field table fills in the rest.
export type NodeType = "text" | "image" | "audio" | "video";

export interface CanvasNode {
  id: string;
  type: NodeType;
  title?: string;
  position: { x: number; y: number };
  groupId?: string | null;
  [field: string]: unknown;
}

export interface CanvasEdge {
  id: string;
  source: string;
  sourceHandle?: string | null;
  target: string;
  targetHandle?: string | null;
}

export interface CanvasGroup {
  id: string;
  name: string;
  kind: "normal" | "storyboard";
  color?: string;
  [field: string]: unknown;
}

export interface Canvas {
  id: string;
  name: string;
  folder: string;
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: CanvasGroup[];
  viewport: { x: number; y: number; zoom: number };
  viewportSet?: boolean;
}

export interface Project {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  canvases: Canvas[];
  activeCanvasId: string;
  folders: string[];
  favorites: unknown[];
  assetCategories?: unknown[];
  studio?: Record<string, unknown>;
  [field: string]: unknown;
}

export const NODE_TYPES: readonly NodeType[] = ["text", "image", "audio", "video"];
