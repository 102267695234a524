// The project's list rules as functions of the project: its canvases and their folders, the
// favourite asset files and their categories, and results whose files were deleted. Each answers
// null (or the same project) when the change does nothing.
import { MEDIA_KIND_DIR } from "../storage/assets";
import { mapNodes } from "./canvasChange";
import {
  makeCanvas,
  mediaTypeOf,
  type Artifact,
  type AssetKind,
  type CanvasNode,
  type Favorite,
  type Project,
} from "./records";

export interface FavoriteLike {
  path?: string;
  kind?: AssetKind | string;
  title?: string;
  nodeId?: string | null;
  canvasId?: string | null;
}

const CANVAS_NAME_BASE = "画布";
const PLACE_COLS = 4;
const PLACE_DX = 240;
const PLACE_DY = 280;

const listOf = <T>(v: T[] | undefined | null): T[] => (Array.isArray(v) ? v : []);
const trimmed = (name: unknown) => (typeof name === "string" ? name.trim() : "");

/** The n-th spot of a block of 4 columns starting at the corner. */
export function placeAt(corner: { x: number; y: number }, i: number): { x: number; y: number } {
  return {
    x: corner.x + (i % PLACE_COLS) * PLACE_DX,
    y: corner.y + Math.floor(i / PLACE_COLS) * PLACE_DY,
  };
}

function firstOutput(n: CanvasNode): string {
  const v = Array.isArray(n.output) ? n.output[0] : n.output;
  return typeof v === "string" ? v : "";
}

function artifactPath(a: Artifact | string | null | undefined): string {
  if (typeof a === "string") return a;
  return a && typeof a.p === "string" ? a.p : "";
}

/** A new canvas numbered by the count, in the folder, made the active one. */
export function withNewCanvas(p: Project, folder: string | undefined): Project {
  const canvas = {
    ...makeCanvas(`${CANVAS_NAME_BASE} ${p.canvases.length + 1}`),
    folder: folder ?? "",
  };
  return { ...p, canvases: [...p.canvases, canvas], activeCanvasId: canvas.id };
}

export function withCanvasShown(p: Project, canvasId: string): Project | null {
  return p.canvases.some((c) => c.id === canvasId) && p.activeCanvasId !== canvasId
    ? { ...p, activeCanvasId: canvasId }
    : null;
}

/** The project without the canvas; its last canvas is never deleted. */
export function withoutCanvas(
  p: Project,
  canvasId: string,
): { project: Project; wasActive: boolean } | null {
  if (p.canvases.length <= 1 || !p.canvases.some((c) => c.id === canvasId)) return null;
  const canvases = p.canvases.filter((c) => c.id !== canvasId);
  const wasActive = p.activeCanvasId === canvasId;
  const activeCanvasId = wasActive ? canvases[0].id : p.activeCanvasId;
  return { project: { ...p, canvases, activeCanvasId }, wasActive };
}

/** The canvas changed by `fn`; null when the project has no such canvas. */
export function withCanvasChanged(
  p: Project,
  canvasId: string,
  fn: (c: Project["canvases"][number]) => Project["canvases"][number],
): Project | null {
  if (!p.canvases.some((c) => c.id === canvasId)) return null;
  return { ...p, canvases: p.canvases.map((c) => (c.id === canvasId ? fn(c) : c)) };
}

export function withFolderAdded(p: Project, name: string): Project | null {
  const folder = trimmed(name);
  const folders = listOf(p.folders);
  if (!folder || folders.includes(folder)) return null;
  return { ...p, folders: [...folders, folder] };
}

/** The folder gone, its canvases left ungrouped. */
export function withoutFolder(p: Project, name: string): Project {
  const canvases = p.canvases.map((c) => (c.folder === name ? { ...c, folder: "" } : c));
  return { ...p, folders: listOf(p.folders).filter((f) => f !== name), canvases };
}

/**
 * The favourites with the node's output added or, when it is one already, removed. A text node,
 * or one without output, changes nothing. The favourite names the canvas the node is on, which
 * need not be the open one.
 */
export function toggledNodeFavorite(
  project: Project,
  list: Favorite[],
  nodeId: string,
  now: number,
): Favorite[] | null {
  for (const c of project.canvases) {
    const n = c.nodes.find((x) => x.id === nodeId);
    if (!n) continue;
    const path = firstOutput(n);
    const media = mediaTypeOf(n.type);
    const kind = media && media !== "text" ? MEDIA_KIND_DIR[media] : undefined;
    if (!path || !kind) return null;
    if (list.some((f) => f.path === path)) return list.filter((f) => f.path !== path);
    const fav: Favorite = {
      path,
      kind,
      title: n.title || "",
      nodeId,
      canvasId: c.id,
      category: "",
      addedAt: now,
    };
    return [...list, fav];
  }
  return null;
}

/** The favourites with the file added or, when it is one already, removed. */
export function toggledPathFavorite(
  list: Favorite[],
  record: FavoriteLike & { path: string },
  shownCanvasId: string | null,
  now: number,
): Favorite[] {
  const path = record.path;
  if (list.some((f) => f.path === path)) return list.filter((f) => f.path !== path);
  const fav: Favorite = {
    path,
    kind: (record.kind as AssetKind) || "images",
    title: record.title || "",
    nodeId: record.nodeId ?? null,
    canvasId: record.canvasId ?? shownCanvasId,
    category: "",
    addedAt: now,
  };
  return [...list, fav];
}

export function withCategoryAdded(p: Project, name: string, kind: AssetKind): Project | null {
  const category = trimmed(name);
  const list = listOf(p.assetCategories);
  if (!category || list.some((c) => c.name === category && c.kind === kind)) return null;
  return { ...p, assetCategories: [...list, { name: category, kind }] };
}

/** The category renamed, with its favourites, only to a name its kind has free. */
export function withCategoryRenamed(
  p: Project,
  kind: AssetKind,
  oldName: string,
  newName: string,
): Project | null {
  const name = trimmed(newName);
  const list = listOf(p.assetCategories);
  if (!name || name === oldName) return null;
  if (!list.some((c) => c.name === oldName && c.kind === kind)) return null;
  if (list.some((c) => c.name === name && c.kind === kind)) return null;
  const favorites = listOf(p.favorites).map((f) =>
    f.kind === kind && f.category === oldName ? { ...f, category: name } : f,
  );
  return {
    ...p,
    assetCategories: list.map((c) => (c.name === oldName && c.kind === kind ? { ...c, name } : c)),
    favorites,
  };
}

/** The category gone; its favourites stay, without a category. */
export function withoutCategory(p: Project, kind: AssetKind, name: string): Project {
  const favorites = listOf(p.favorites).map((f) =>
    f.kind === kind && f.category === name ? { ...f, category: "" } : f,
  );
  return {
    ...p,
    assetCategories: listOf(p.assetCategories).filter((c) => !(c.name === name && c.kind === kind)),
    favorites,
  };
}

/** The node without the removed files among its results; the same object when none was. */
function withoutFiles(n: CanvasNode, removed: ReadonlySet<string>): CanvasNode {
  const list = Array.isArray(n.artifacts) ? n.artifacts : [];
  const artifacts = list.filter((a) => !removed.has(artifactPath(a)));
  const current = firstOutput(n);
  const outputGone = current !== "" && removed.has(current);
  if (artifacts.length === list.length && !outputGone) return n;
  const next: CanvasNode = { ...n, artifacts };
  if (outputGone) {
    const first = artifacts.length ? artifactPath(artifacts[0]) : "";
    next.output = first || null;
  }
  return next;
}

/** The project without the deleted files: not among its favourites, nor any node's results. */
export function withoutAssetFiles(p: Project, removed: ReadonlySet<string>, now: number): Project {
  const favorites = listOf(p.favorites).filter((f) => !removed.has(f.path));
  const canvases = p.canvases.map((c) => {
    const nodes = mapNodes(c.nodes, (n) => withoutFiles(n, removed));
    return nodes === c.nodes ? c : { ...c, nodes };
  });
  return { ...p, favorites, canvases, updatedAt: now };
}
