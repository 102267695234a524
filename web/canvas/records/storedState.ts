import { NODE_TYPES, type Project } from "./types";

export const LOCAL_STATE_KEY = "qelvanto:v4";

function isFiniteNumber(v: unknown): boolean {
  return typeof v === "number" && Number.isFinite(v);
}

/** Whether a browser-mode record can be loaded as it is (else a fresh project is made). */
export function isValidStoredState(
  value: unknown,
): value is { projects: Project[]; activeProjectId?: unknown } {
  if (!value || typeof value !== "object") return false;
  const projects = (value as { projects?: unknown }).projects;
  if (!Array.isArray(projects) || projects.length === 0) return false;
  return projects.every((p) => {
    if (!p || typeof p !== "object") return false;
    const { canvases, activeCanvasId } = p as { canvases?: unknown; activeCanvasId?: unknown };
    if (!Array.isArray(canvases) || canvases.length === 0) return false;
    if (typeof activeCanvasId !== "string") return false;
    if (!canvases.some((c) => c && (c as { id?: unknown }).id === activeCanvasId)) return false;
    return canvases.every((c) => {
      const nodes = (c as { nodes?: unknown })?.nodes;
      if (!Array.isArray(nodes)) return false;
      return nodes.every((n) => {
        const node = n as { id?: unknown; type?: unknown; position?: { x?: unknown; y?: unknown } };
        return (
          !!node &&
          typeof node.id === "string" &&
          NODE_TYPES.includes(node.type as never) &&
          !!node.position &&
          isFiniteNumber(node.position.x) &&
          isFiniteNumber(node.position.y)
        );
      });
    });
  });
}

/** Repairs what a loaded record may lack; node revival proper belongs to the node field table. */
export function repairProject(p: Project): Project {
  return {
    ...p,
    canvases: p.canvases.map((c) => {
      const groups = Array.isArray(c.groups) ? c.groups : [];
      const groupIds = new Set(groups.map((g) => g.id));
      return {
        ...c,
        viewport: c.viewport ?? { x: 0, y: 0, zoom: 1 },
        viewportSet: !!c.viewportSet,
        groups,
        edges: Array.isArray(c.edges) ? c.edges : [],
        nodes: c.nodes.map((n) =>
          n.groupId && !groupIds.has(n.groupId) ? { ...n, groupId: null } : n,
        ),
      };
    }),
  };
}
