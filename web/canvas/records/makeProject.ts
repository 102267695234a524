import { nanoid } from "nanoid";
import type { Canvas, Project } from "./types";

export const DEFAULT_PROJECT_NAME = "未命名项目";

export function makeCanvas(name: string, folder = ""): Canvas {
  return {
    id: nanoid(),
    name,
    folder,
    nodes: [],
    edges: [],
    groups: [],
    viewport: { x: 0, y: 0, zoom: 1 },
    viewportSet: false,
  };
}

export function makeProject(name = DEFAULT_PROJECT_NAME): Project {
  const canvas = makeCanvas("画布 1");
  const now = Date.now();
  return {
    id: nanoid(),
    name,
    createdAt: now,
    updatedAt: now,
    canvases: [canvas],
    activeCanvasId: canvas.id,
    folders: [],
    favorites: [],
  };
}
