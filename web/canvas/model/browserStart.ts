// The projects of browser mode at start: the whole list lives in local storage under one key.
// A record that cannot be loaded as it is gives one fresh project; a loadable one is repaired.
import { normalizeStudio } from "../../studio/model/studioRecord";
import {
  ensureAssetCategories,
  isNodeType,
  loadJSON,
  makeProject,
  reviveNode,
  withSafeIds,
  type Canvas,
  type CanvasNode,
  type Project,
} from "./records";

export const LOCAL_STATE_KEY = "qelvanto:v4";

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object";

/** Whether a browser-mode record can be loaded (else a fresh project is made). */
function isValidStoredState(
  value: unknown,
): value is { projects: Project[]; activeProjectId?: unknown } {
  if (!isObject(value)) return false;
  const projects = value.projects;
  if (!Array.isArray(projects) || projects.length === 0) return false;
  return projects.every((p) => {
    if (!isObject(p)) return false;
    const { canvases, activeCanvasId } = p;
    if (!Array.isArray(canvases) || canvases.length === 0) return false;
    if (typeof activeCanvasId !== "string") return false;
    if (!canvases.some((c) => isObject(c) && c.id === activeCanvasId)) return false;
    return canvases.every((c) => {
      const nodes = isObject(c) ? c.nodes : undefined;
      if (!Array.isArray(nodes)) return false;
      return nodes.every((n) => {
        if (!isObject(n) || typeof n.id !== "string" || !isNodeType(n.type)) return false;
        const pos = n.position;
        return isObject(pos) && isFiniteNumber(pos.x) && isFiniteNumber(pos.y);
      });
    });
  });
}

function repairCanvas(c: Canvas): Canvas {
  const groups = Array.isArray(c.groups) ? c.groups : [];
  const groupIds = new Set(groups.map((g) => g.id));
  const nodes = c.nodes
    .map((n) => reviveNode(n))
    .filter((n): n is CanvasNode => n !== null)
    .map((n) => (n.groupId != null && !groupIds.has(n.groupId) ? { ...n, groupId: null } : n));
  return {
    ...c,
    viewport: c.viewport ?? { x: 0, y: 0, zoom: 1 },
    viewportSet: !!c.viewportSet,
    groups,
    edges: Array.isArray(c.edges) ? c.edges : [],
    nodes,
  };
}

function repairStoredProject(p: Project): Project {
  return withSafeIds({
    ...p,
    assetCategories: ensureAssetCategories(p),
    studio: normalizeStudio(p.studio),
    canvases: p.canvases.map(repairCanvas),
  });
}

export interface BrowserProjects {
  projects: Project[];
  activeProjectId: string | null;
}

/** The projects and the active project of browser mode, read from local storage. */
export function loadBrowserProjects(): BrowserProjects {
  const stored = loadJSON<unknown>(LOCAL_STATE_KEY);
  if (isValidStoredState(stored)) {
    const active = stored.activeProjectId;
    let activeProjectId = typeof active === "string" ? active : null;
    const projects = stored.projects.map((p) => {
      const repaired = repairStoredProject(p);
      // A renamed project stays the open one.
      if (repaired.id !== p.id && p.id === activeProjectId) activeProjectId = repaired.id;
      return repaired;
    });
    return { projects, activeProjectId };
  }
  const fresh = makeProject();
  return { projects: [fresh], activeProjectId: fresh.id };
}
