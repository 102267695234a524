// How the store's actions change one canvas: only the changed project, canvas and nodes get
// new objects, everything else keeps its identity (subscribers and the canvas view compare by
// identity), and any change of the active project or canvas empties the undo history.
import type { AppState } from "./storeTypes";
import type { Canvas, CanvasNode, Project } from "./records";

export interface CanvasTarget {
  projectId?: string | null;
  canvasId?: string | null;
}

export function findProject(s: AppState, projectId?: string | null): Project | undefined {
  const id = projectId ?? s.activeProjectId;
  return s.projects.find((p) => p.id === id);
}

export function findCanvas(s: AppState, target?: CanvasTarget): Canvas | null {
  const project = findProject(s, target?.projectId);
  if (!project) return null;
  const id = target?.canvasId ?? project.activeCanvasId;
  return project.canvases.find((c) => c.id === id) ?? null;
}

export function activeCanvas(s: AppState): Canvas | null {
  return findCanvas(s);
}

/** Whether the project on screen is a version opened only to look at. */
export function viewingOnly(s: Pick<AppState, "activeProjectId" | "viewOnlyProjects">): boolean {
  return !!s.activeProjectId && !!s.viewOnlyProjects[s.activeProjectId];
}

/** The active project's folder, when it has one: where its stored outputs' paths lead. */
export function activeProjectDir(s: AppState): string | undefined {
  return s.activeProjectId ? s.projectDirs[s.activeProjectId] : undefined;
}

/**
 * Where the pictures of the project on screen are read from: its own folder, or for a version
 * opened only to look at, the folder of the project it is a version of (its stored paths lead
 * there). For showing only: nothing writes through it.
 */
export function shownProjectDir(s: AppState): string | undefined {
  const id = s.activeProjectId;
  if (!id) return undefined;
  const real = s.viewOnlyProjects[id];
  return s.projectDirs[id] ?? (real ? s.projectDirs[real] : undefined);
}

/**
 * The state change that puts fn's canvas in place of the target canvas; nothing when there is
 * no such canvas or fn answers the canvas itself. `touch` refreshes the project's `updatedAt`.
 */
export function changeCanvas(
  s: AppState,
  fn: (c: Canvas) => Canvas,
  touch: boolean,
  target?: CanvasTarget,
): Partial<AppState> {
  const project = findProject(s, target?.projectId);
  if (!project) return {};
  const canvasId = target?.canvasId ?? project.activeCanvasId;
  const canvas = project.canvases.find((c) => c.id === canvasId);
  if (!canvas) return {};
  const next = fn(canvas);
  if (next === canvas) return {};
  const changed: Project = {
    ...project,
    canvases: project.canvases.map((c) => (c === canvas ? next : c)),
    updatedAt: touch ? Date.now() : project.updatedAt,
  };
  return { projects: s.projects.map((p) => (p === project ? changed : p)) };
}

/** The node list with fn applied to each node; the same list when no node changed. */
export function mapNodes(nodes: CanvasNode[], fn: (n: CanvasNode) => CanvasNode): CanvasNode[] {
  let changed = false;
  const next = nodes.map((n) => {
    const m = fn(n);
    if (m !== n) changed = true;
    return m;
  });
  return changed ? next : nodes;
}

/** A node with `selected` set, the same object when it already is. */
export function withSelected(n: CanvasNode, selected: boolean): CanvasNode {
  return !!n.selected === selected ? n : { ...n, selected };
}

export const EMPTY_HISTORY: Pick<AppState, "hist" | "_histMerge" | "_histPending"> = {
  hist: { past: [], future: [] },
  _histMerge: null,
  _histPending: null,
};

function activeKey(projects: Project[], activeProjectId: string | null): string {
  const p = projects.find((x) => x.id === activeProjectId);
  return p ? `${p.id}\u0000${p.activeCanvasId}` : "";
}

/**
 * The patch, plus an emptied undo history when it moves the active project or canvas: the
 * history's snapshots belong to one canvas and must never land on another. Every action that
 * can change what is active (here and in the canvas and project actions) passes through it.
 */
export function followActive(s: AppState, patch: Partial<AppState>): Partial<AppState> {
  const before = activeKey(s.projects, s.activeProjectId);
  const nextId = "activeProjectId" in patch ? (patch.activeProjectId ?? null) : s.activeProjectId;
  const after = activeKey(patch.projects ?? s.projects, nextId);
  // Moving between two ids that name no project still leaves the canvas the history was for.
  const moved = before !== after || nextId !== s.activeProjectId;
  return moved ? { ...patch, ...EMPTY_HISTORY } : patch;
}

/** Structural equality of plain JSON-like values. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) {
    return typeof a === "number" && typeof b === "number" && Number.isNaN(a) && Number.isNaN(b);
  }
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  const rb = b as Record<string, unknown>;
  const ra = a as Record<string, unknown>;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(rb, k) && sameValue(ra[k], rb[k]));
}
