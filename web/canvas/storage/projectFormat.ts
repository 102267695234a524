// The two JSON file kinds of a project folder: "project.json" and "canvases/<id>.json". The same
// normalising rules run when writing and when reading, so that what is written reads back equal.
import {
  defaultAssetCategories,
  isIdShaped,
  isSafeId,
  newId,
  reviveNode,
  saveNode,
  type AssetCategory,
  type AssetKind,
  type Canvas,
  type CanvasEdge,
  type CanvasNode,
  type CanvasGroup,
  type Favorite,
  type Project,
} from "../model/records";
import { normalizeStudio } from "../../studio/model/studioRecord";
import { DEFAULT_CANVAS_NAME, UNNAMED_GROUP, UNNAMED_PROJECT } from "./storageTexts";

const SCHEMA_VERSION = 1;
export const PROJECT_FILE = "project.json";

type Stored = Record<string, unknown>;

const isObject = (v: unknown): v is Stored => !!v && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isBlank = (v: string) => v.trim() === "";
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * The only canvas file names a project file may point at. A canvas whose id is a name every
 * object has is still read from its file; it gets a new id, and a file under it, when loaded.
 */
export const canvasFileOf = (id: string) => `canvases/${id}.json`;
export function isCanvasFile(file: unknown): file is string {
  const m = isText(file) ? /^canvases\/([^/]+)\.json$/.exec(file) : null;
  return !!m && isIdShaped(m[1]);
}

/**
 * A canvas entry of the project file whose canvas could not be read. It stays on the loaded
 * project (never in a file of its own) and is written back in its place, after the canvas
 * `after` (null: first), so that a canvas cut off for a while is not dropped for good.
 */
export interface UnreadableCanvas {
  entry: Stored;
  after: string | null;
}

export type LoadedProject = Project & { unreadableCanvases?: UnreadableCanvas[] };

// ---- normalised records ----

function storyboardGrid(v: unknown): { cols: number; rows: number } | undefined {
  if (!isObject(v) || !finite(v.cols) || !finite(v.rows) || v.cols < 1 || v.rows < 1)
    return undefined;
  return { cols: v.cols, rows: v.rows };
}

function normalizeGroup(g: unknown): CanvasGroup | null {
  if (!isObject(g) || !isText(g.id)) return null;
  const kind = g.kind === "storyboard" ? "storyboard" : "normal";
  const out: CanvasGroup = {
    id: g.id,
    name: isText(g.name) && !isBlank(g.name) ? g.name : UNNAMED_GROUP,
    kind,
    color: isText(g.color) ? g.color : null,
    showIndex: g.showIndex === true,
  };
  const grid = kind === "storyboard" ? storyboardGrid(g.grid) : undefined;
  if (grid) out.grid = grid;
  return out;
}

function normalizeFavorite(f: unknown, now = Date.now()): Favorite | null {
  if (!isObject(f) || !isText(f.path)) return null;
  return {
    path: f.path,
    kind: (isText(f.kind) ? f.kind : "images") as AssetKind,
    title: isText(f.title) ? f.title : "",
    nodeId: isText(f.nodeId) ? f.nodeId : null,
    canvasId: isText(f.canvasId) ? f.canvasId : null,
    category: isText(f.category) ? f.category : "",
    addedAt: finite(f.addedAt) ? f.addedAt : now,
  };
}

export function normalizeFavorites(list: unknown, now = Date.now()): Favorite[] {
  if (!Array.isArray(list)) return [];
  return list.map((f) => normalizeFavorite(f, now)).filter((f): f is Favorite => f !== null);
}

export function normalizeAssetCategories(list: unknown): AssetCategory[] {
  if (!Array.isArray(list)) return [];
  const out: AssetCategory[] = [];
  for (const entry of list) {
    let cat: AssetCategory | null = null;
    if (isText(entry) && !isBlank(entry)) cat = { name: entry.trim(), kind: "images" };
    else if (isObject(entry) && isText(entry.name) && !isBlank(entry.name) && isText(entry.kind))
      cat = { name: entry.name.trim(), kind: entry.kind as AssetKind };
    if (cat && !out.some((c) => c.kind === cat.kind && c.name === cat.name)) out.push(cat);
  }
  return out;
}

export const normalizeFolders = (list: unknown): string[] =>
  Array.isArray(list) ? list.filter((f): f is string => isText(f) && !isBlank(f)) : [];

function storedEdge(e: CanvasEdge) {
  return {
    id: e.id,
    source: e.source,
    sourceHandle: e.sourceHandle,
    target: e.target,
    targetHandle: e.targetHandle,
  };
}

// ---- writing ----

export function canvasEntry(canvas: Canvas): Stored {
  const entry: Stored = { id: canvas.id, name: canvas.name, file: canvasFileOf(canvas.id) };
  if (isText(canvas.folder) && canvas.folder !== "") entry.folder = canvas.folder;
  return entry;
}

/** The canvas entries in canvas order, with the unreadable ones back in their places. */
function canvasEntries(project: LoadedProject): Stored[] {
  const entries = project.canvases.map(canvasEntry);
  const ids = project.canvases.map((c) => c.id);
  for (const u of project.unreadableCanvases ?? []) {
    const at = u.after === null ? 0 : ids.indexOf(u.after) + 1 || ids.length;
    entries.splice(at, 0, u.entry);
    ids.splice(at, 0, String(u.entry.id));
  }
  return entries;
}

export function projectFileRecord(project: LoadedProject): Stored {
  return {
    schemaVersion: SCHEMA_VERSION,
    id: project.id,
    name: project.name,
    createdAt: project.createdAt,
    updatedAt: project.updatedAt,
    activeCanvasId: project.activeCanvasId,
    folders: normalizeFolders(project.folders),
    favorites: normalizeFavorites(project.favorites),
    assetCategories: normalizeAssetCategories(project.assetCategories),
    studio: normalizeStudio(project.studio),
    canvases: canvasEntries(project),
  };
}

// A node's stored form, kept per node object: the store replaces a node object whenever it
// changes, so a canvas written again after one edit stores that one node anew, not all of them.
// The forms are shared between the records made of one node: nobody changes one in place.
const storedNodes = new WeakMap<CanvasNode, Stored>();
function storedNode(node: CanvasNode): Stored {
  let stored = storedNodes.get(node);
  if (!stored) storedNodes.set(node, (stored = saveNode(node)));
  return stored;
}

export function canvasFileRecord(canvas: Canvas): Stored {
  const v = canvas.viewport;
  return {
    schemaVersion: SCHEMA_VERSION,
    id: canvas.id,
    name: canvas.name,
    viewport: isObject(v) ? { x: v.x, y: v.y, zoom: v.zoom } : { x: 0, y: 0, zoom: 1 },
    viewportSet: canvas.viewportSet === true,
    nodes: canvas.nodes.map(storedNode),
    edges: canvas.edges.map(storedEdge),
    groups: canvas.groups.map(normalizeGroup).filter((g) => g !== null),
  };
}

// ---- reading ----

/**
 * Ids become parts of file names (canvas files, asset names): every id read that is not safe
 * gets a new one, and what names it (edges, group members) follows.
 */
function withSafeCanvasIds(canvas: Canvas): Canvas {
  const nodeIds = new Map<string, string>();
  const groupIds = new Map<string, string>();
  for (const n of canvas.nodes) if (!isSafeId(n.id)) nodeIds.set(n.id, newId());
  for (const g of canvas.groups) if (!isSafeId(g.id)) groupIds.set(g.id, newId());
  const edgesUnsafe = canvas.edges.some((e) => !isSafeId(e.id));
  if (isSafeId(canvas.id) && nodeIds.size === 0 && groupIds.size === 0 && !edgesUnsafe)
    return canvas;
  const node = (id: string) => nodeIds.get(id) ?? id;
  return {
    ...canvas,
    id: isSafeId(canvas.id) ? canvas.id : newId(),
    nodes: canvas.nodes.map((n) => ({
      ...n,
      id: node(n.id),
      groupId: n.groupId ? (groupIds.get(n.groupId) ?? n.groupId) : n.groupId,
    })),
    edges: canvas.edges.map((e) => ({
      ...e,
      id: isSafeId(e.id) ? e.id : newId(),
      source: node(e.source),
      target: node(e.target),
    })),
    groups: canvas.groups.map((g) => ({ ...g, id: groupIds.get(g.id) ?? g.id })),
  };
}

function storedViewport(v: unknown): Canvas["viewport"] {
  if (!isObject(v)) return { x: 0, y: 0, zoom: 1 };
  return {
    x: finite(v.x) ? v.x : 0,
    y: finite(v.y) ? v.y : 0,
    zoom: finite(v.zoom) && v.zoom > 0 ? v.zoom : 1,
  };
}

/** A canvas from a stored canvas file and its project-file entry; null when it is none. */
export function canvasFromFile(
  stored: unknown,
  entry: Stored = {},
  /** Revives a node; a merge gives back its own node objects for the records it kept. */
  revive: (stored: unknown) => CanvasNode | null = reviveNode,
): Canvas | null {
  if (!isObject(stored) || !isText(stored.id)) return null;
  const nodes = (Array.isArray(stored.nodes) ? stored.nodes : [])
    .map((n) => revive(n))
    .filter((n): n is NonNullable<typeof n> => n !== null);
  const nodeIds = new Set(nodes.map((n) => n.id));
  // Only the format's edge fields, in their types: other keys would reach React Flow's edge
  // props (attributes, styles) as they were stored.
  const edges = (Array.isArray(stored.edges) ? stored.edges : [])
    .filter(
      (e): e is Stored =>
        isObject(e) &&
        isText(e.source) &&
        isText(e.target) &&
        nodeIds.has(e.source) &&
        nodeIds.has(e.target),
    )
    .map((e): CanvasEdge => ({
      id: isText(e.id) ? e.id : "",
      source: e.source as string,
      sourceHandle: isText(e.sourceHandle) ? e.sourceHandle : "out",
      target: e.target as string,
      targetHandle: isText(e.targetHandle) ? e.targetHandle : "in",
    }));
  const groups = (Array.isArray(stored.groups) ? stored.groups : [])
    .map(normalizeGroup)
    .filter((g): g is CanvasGroup => g !== null);
  const groupIds = new Set(groups.map((g) => g.id));
  const v = stored.viewport;
  return withSafeCanvasIds({
    id: stored.id,
    name: isText(stored.name) ? stored.name : DEFAULT_CANVAS_NAME,
    folder: isText(entry.folder) ? entry.folder : "",
    nodes: nodes.map((n) => (n.groupId && !groupIds.has(n.groupId) ? { ...n, groupId: null } : n)),
    edges,
    groups,
    viewport: storedViewport(v),
    viewportSet: !!stored.viewportSet,
  });
}

export const isProjectFile = (data: unknown): data is Stored =>
  isObject(data) && isText(data.id) && Array.isArray(data.canvases);

/** The project's own keys from its file, around the canvases already loaded. */
export function projectFromFile(
  data: Stored,
  canvases: Canvas[],
  unreadable: UnreadableCanvas[],
  now = Date.now(),
): LoadedProject {
  const favorites = normalizeFavorites(data.favorites, now);
  const categories = normalizeAssetCategories(data.assetCategories);
  const keepDefault =
    !Array.isArray(data.assetCategories) ||
    (data.assetCategories.length === 0 && favorites.length === 0);
  const stamp = (v: unknown) => (finite(v) && v !== 0 ? v : now);
  const project: LoadedProject = {
    id: isSafeId(data.id) ? (data.id as string) : newId(),
    name: isText(data.name) ? data.name : UNNAMED_PROJECT,
    createdAt: stamp(data.createdAt),
    updatedAt: stamp(data.updatedAt),
    canvases,
    activeCanvasId: canvases.some((c) => c.id === data.activeCanvasId)
      ? (data.activeCanvasId as string)
      : canvases[0].id,
    folders: normalizeFolders(data.folders),
    favorites,
    assetCategories: keepDefault ? defaultAssetCategories() : categories,
    studio: normalizeStudio(data.studio),
  };
  if (unreadable.length > 0) project.unreadableCanvases = unreadable;
  return project;
}
