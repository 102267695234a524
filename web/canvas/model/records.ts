// The in-memory records of every project: projects, canvases, nodes, edges and groups, the node
// type registry and the node field table that decides what a node starts as, what is written
// to a canvas file and what comes back when it is read.
import { nanoid } from "nanoid";
import { defaultStudio } from "../../studio/model/studioMakers";
import type { Studio } from "../../studio/model/studioTypes";

export type NodeType = "text" | "image" | "audio" | "video";
export type MediaType = NodeType;
export type NodeStatus = "idle" | "running" | "succeeded" | "failed";
export type AssetKind = "images" | "video" | "audio" | "docs";
export type GroupKind = "normal" | "storyboard";

export interface InputHandle {
  id: string;
  label: string;
  mediaType: string;
}

export interface OutputHandle extends InputHandle {
  value: null;
}

export interface Artifact {
  p: string;
  t: number | null;
  /** A second run's result: a machine ran the same prompt again after the run had its own. */
  second?: true;
}

export type NodeOutput = string | string[] | null;

export interface CanvasNode {
  id: string;
  type: NodeType;
  title: string;
  description: string;
  position: { x: number; y: number };
  prompt: string;
  params: Record<string, unknown>;
  inputs: InputHandle[];
  outputs: OutputHandle[];
  status: NodeStatus;
  error: string | null;
  colorOverride: string | null;
  output: NodeOutput;
  artifacts: Artifact[];
  isUpload: boolean;
  groupId: string | null;
  selected: boolean;
  measured?: { width: number; height: number };
  // Run-time fields of node execution; never stored.
  progress?: unknown;
  queuePosition?: number | null;
  runInfo?: Record<string, unknown> | null;
  startedAt?: number;
  vram?: unknown;
  submitRecord?: { values: [string, string][]; time: number };
  ai?: NodeAiRecord;
}

/** The last prompt rewrite and translation of a node, kept for the page's life only. */
export interface NodeAiRecord {
  optimize?: { text: string; at: number; model: string };
  translate?: { text: string; dir: string; at: number; model: string };
}

export interface CanvasEdge {
  id: string;
  source: string;
  sourceHandle: string;
  target: string;
  targetHandle: string;
}

export interface CanvasGroup {
  id: string;
  name: string;
  kind: GroupKind;
  color: string | null;
  showIndex?: boolean;
  grid?: { cols: number; rows: number };
}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export interface Canvas {
  id: string;
  name: string;
  folder: string;
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: CanvasGroup[];
  viewport: Viewport;
  viewportSet: boolean;
}

export interface Favorite {
  path: string;
  kind: AssetKind;
  title: string;
  nodeId: string | null;
  canvasId: string | null;
  category: string;
  addedAt: number;
}

export interface AssetCategory {
  name: string;
  kind: AssetKind;
}

export interface Project {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  canvases: Canvas[];
  activeCanvasId: string;
  folders: string[];
  favorites: Favorite[];
  assetCategories: AssetCategory[];
  studio: Studio;
}

export interface NodeTypeDef {
  label: string;
  color: string;
  mediaType: MediaType;
  defaultTitle: string;
  defaultParams: () => Record<string, unknown>;
  inputs: readonly InputHandle[];
  outputs: readonly InputHandle[];
}

const IN: InputHandle = { id: "in", label: "输入", mediaType: "any" };
const OUT: InputHandle = { id: "out", label: "输出", mediaType: "any" };

function nodeType(
  label: string,
  color: string,
  mediaType: MediaType,
  defaultParams: () => Record<string, unknown>,
): NodeTypeDef {
  return {
    label,
    color,
    mediaType,
    defaultTitle: label,
    defaultParams,
    inputs: [IN],
    outputs: [OUT],
  };
}

/** The node types in registry order (text, image, audio, video). */
export const NODE_TYPES: Readonly<Record<NodeType, NodeTypeDef>> = {
  text: nodeType("文本", "#34d399", "text", () => ({})),
  image: nodeType("图片", "#a78bfa", "image", () => ({ model: "" })),
  audio: nodeType("音频", "#fb923c", "audio", () => ({ model: "" })),
  video: nodeType("视频", "#60a5fa", "video", () => ({ model: "" })),
};

export const NODE_TYPE_IDS = Object.keys(NODE_TYPES) as NodeType[];

export function isNodeType(type: unknown): type is NodeType {
  return typeof type === "string" && Object.prototype.hasOwnProperty.call(NODE_TYPES, type);
}

/** The media type of a node type id, or undefined for an unknown one. */
export function mediaTypeOf(type: unknown): MediaType | undefined {
  return isNodeType(type) ? NODE_TYPES[type].mediaType : undefined;
}

// ---- identifiers ----

export const ID_LENGTH = 21;

/** 21 characters of the URL-safe alphabet from the platform's cryptographic random source. */
export function newId(): string {
  return nanoid(ID_LENGTH);
}

const SAFE_ID = /^[A-Za-z0-9_-]{1,64}$/;

/**
 * Ids become parts of file paths (canvas files, asset names), so loaders accept only these. Ids
 * also key maps, so no id may name a member every object has ("__proto__", "constructor"...).
 */
export function isSafeId(id: unknown): id is string {
  return isIdShaped(id) && !(id in Object.prototype);
}

/** Of the id alphabet and length: safe in a file name, though it may not be safe as a key. */
export function isIdShaped(id: unknown): id is string {
  return typeof id === "string" && SAFE_ID.test(id);
}

/** A map keyed by ids: an object without a prototype, so that no id reaches an inherited member. */
export type IdMap<T> = Record<string, T>;

export function idMap<T>(
  entries: Iterable<readonly [string, T]> | Record<string, T> = [],
): IdMap<T> {
  const map = Object.create(null) as IdMap<T>;
  const list =
    Symbol.iterator in Object(entries)
      ? (entries as Iterable<readonly [string, T]>)
      : Object.entries(entries as Record<string, T>);
  for (const [k, v] of list) map[k] = v;
  return map;
}

/** The map with one more (or a replaced) entry. */
export const withId = <T>(map: IdMap<T>, id: string, value: T): IdMap<T> =>
  idMap<T>([...Object.entries(map), [id, value]]);

/** The map without the entry. */
export const withoutId = <T>(map: IdMap<T>, id: string): IdMap<T> =>
  idMap<T>(Object.entries(map).filter(([k]) => k !== id));

// ---- the node field table ----

type Stored = Record<string, unknown>;

export interface NodeField {
  key: keyof CanvasNode & string;
  init?: (def: NodeTypeDef) => unknown;
  save?: (node: CanvasNode) => unknown;
  revive?: (stored: Stored, def: NodeTypeDef) => unknown;
  /** false: never written. */
  persist?: boolean;
}

const isText = (v: unknown): v is string => typeof v === "string";
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);

// Stored values reach the cards as React children and attributes: every field is taken only in
// its own type, whatever a file holds.
const textOr = <T>(v: unknown, fallback: T): string | T => (isText(v) ? v : fallback);

function copyInputs(list: readonly InputHandle[]): InputHandle[] {
  return list.map((h) => ({
    id: h.id,
    label: textOr(h.label, ""),
    mediaType: textOr(h.mediaType, "any") as InputHandle["mediaType"],
  }));
}

function copyOutputs(list: readonly InputHandle[]): OutputHandle[] {
  return list.map((h) => ({ ...copyInputs([h])[0], value: null }));
}

/** A stored error: its text; a thrown record's message; nothing else. */
function errorText(v: unknown): string | null {
  if (isText(v)) return v;
  if (isPlainObject(v) && isText(v.message)) return v.message;
  return null;
}

/** A node's output: one text, or a list of texts. */
function outputValue(v: unknown): string | string[] | null {
  if (isText(v)) return v;
  if (Array.isArray(v)) return v.filter(isText);
  return null;
}

function handlesUsable(v: unknown): v is InputHandle[] {
  return Array.isArray(v) && v.length > 0 && v.every((h) => isPlainObject(h) && isText(h.id));
}

function savedStatus(status: unknown): NodeStatus {
  if (status === "running") return "idle";
  return status === "idle" || status === "succeeded" || status === "failed" ? status : "idle";
}

function hasOutput(output: unknown): boolean {
  if (Array.isArray(output)) return output.some((p) => isText(p) && p !== "");
  return isText(output) && output !== "";
}

/** A clean artifact list: empty entries dropped, plain paths turned into records. */
function cleanArtifacts(list: unknown): Artifact[] {
  if (!Array.isArray(list)) return [];
  const out: Artifact[] = [];
  for (const entry of list) {
    if (isText(entry)) {
      if (entry !== "") out.push({ p: entry, t: null });
    } else if (isPlainObject(entry) && isText(entry.p) && entry.p !== "") {
      const t = isFiniteNumber(entry.t) ? entry.t : null;
      out.push(entry.second === true ? { p: entry.p, t, second: true } : { p: entry.p, t });
    }
  }
  return out;
}

function outputPaths(output: unknown): string[] {
  if (Array.isArray(output)) return output.filter((p): p is string => isText(p) && p !== "");
  return isText(output) && output !== "" ? [output] : [];
}

export const NODE_FIELDS: readonly NodeField[] = [
  { key: "id", save: (n) => n.id, revive: (s) => s.id },
  { key: "type", save: (n) => n.type, revive: (s) => s.type },
  {
    key: "title",
    init: (d) => d.defaultTitle,
    save: (n) => (isText(n.title) ? n.title : ""),
    revive: (s, d) => (isText(s.title) ? s.title : d.defaultTitle),
  },
  {
    key: "description",
    init: () => "",
    save: (n) => textOr(n.description, ""),
    revive: (s) => textOr(s.description, ""),
  },
  {
    key: "position",
    init: () => ({ x: 0, y: 0 }),
    save: (n) => ({
      x: isFiniteNumber(n.position?.x) ? n.position.x : 0,
      y: isFiniteNumber(n.position?.y) ? n.position.y : 0,
    }),
    revive: (s) => {
      const p = isPlainObject(s.position) ? s.position : {};
      return { x: isFiniteNumber(p.x) ? p.x : 0, y: isFiniteNumber(p.y) ? p.y : 0 };
    },
  },
  {
    key: "prompt",
    init: () => "",
    save: (n) => (isText(n.prompt) ? n.prompt : ""),
    revive: (s) => (isText(s.prompt) ? s.prompt : ""),
  },
  {
    key: "params",
    init: (d) => d.defaultParams(),
    save: (n) => (isPlainObject(n.params) ? n.params : {}),
    revive: (s, d) => (isPlainObject(s.params) ? s.params : d.defaultParams()),
  },
  {
    key: "inputs",
    init: (d) => copyInputs(d.inputs),
    save: (n) => copyInputs(Array.isArray(n.inputs) ? n.inputs : []),
    revive: (s, d) => copyInputs(handlesUsable(s.inputs) ? s.inputs : d.inputs),
  },
  {
    key: "outputs",
    init: (d) => copyOutputs(d.outputs),
    save: (n) => copyOutputs(Array.isArray(n.outputs) ? n.outputs : []),
    revive: (s, d) =>
      handlesUsable(s.outputs)
        ? s.outputs.map((h) => ({
            ...copyInputs([h])[0],
            value: textOr((h as unknown as Stored).value, null),
          }))
        : copyOutputs(d.outputs),
  },
  {
    key: "status",
    init: () => "idle",
    save: (n) => savedStatus(n.status),
    revive: (s) => savedStatus(s.status),
  },
  {
    key: "error",
    init: () => null,
    save: (n) => errorText(n.error),
    revive: (s) => errorText(s.error),
  },
  {
    key: "colorOverride",
    init: () => null,
    save: (n) => textOr(n.colorOverride, null),
    revive: (s) => textOr(s.colorOverride, null),
  },
  {
    key: "output",
    init: () => null,
    save: (n) => outputValue(n.output),
    revive: (s) => outputValue(s.output),
  },
  {
    key: "artifacts",
    init: () => [],
    save: (n) => {
      if (Array.isArray(n.artifacts) && n.artifacts.length > 0) return cleanArtifacts(n.artifacts);
      // An image node's output may be a list: each of its paths is one artifact, since an
      // artifact's path is one text.
      return outputPaths(n.output).map((p) => ({ p, t: null }));
    },
    revive: (s) => cleanArtifacts(s.artifacts),
  },
  {
    key: "isUpload",
    init: () => false,
    save: (n) => n.isUpload === true,
    revive: (s, d) => {
      if (s.isUpload !== undefined && s.isUpload !== null) return s.isUpload === true;
      const promptBlank = !(isText(s.prompt) && s.prompt.trim() !== "");
      return d.mediaType !== "text" && hasOutput(s.output) && promptBlank;
    },
  },
  {
    key: "groupId",
    init: () => null,
    save: (n) => textOr(n.groupId, null),
    revive: (s) => textOr(s.groupId, null),
  },
  { key: "selected", init: () => false, persist: false, revive: () => false },
  { key: "measured", persist: false, revive: () => undefined },
];

/** Node keys whose change alone is not an edit of the user's work (no undo step). */
export const RUNTIME_NODE_KEYS: ReadonlySet<string> = new Set([
  "status",
  "output",
  "artifacts",
  "error",
  "progress",
  "queuePosition",
  "runInfo",
  "startedAt",
  "selected",
  "measured",
  "vram",
  "submitRecord",
  "ai",
]);

export const MEDIA_KIND_BY_EXT: Readonly<Record<string, NodeType>> = {
  png: "image",
  jpg: "image",
  jpeg: "image",
  webp: "image",
  gif: "image",
  bmp: "image",
  mp4: "video",
  webm: "video",
  mov: "video",
  mkv: "video",
  mp3: "audio",
  wav: "audio",
  ogg: "audio",
  m4a: "audio",
  flac: "audio",
};

export const DEFAULT_ASSET_CATEGORIES: Readonly<Record<AssetKind, readonly string[]>> = {
  images: ["角色", "场景", "道具"],
  audio: ["台词", "音乐", "音效"],
  video: [],
  docs: [],
};

export const DEFAULT_PROJECT_NAME = "未命名项目";
export const FIRST_CANVAS_NAME = "画布 1";

export const UNKNOWN_NODE_TYPE = "未知节点类型: ";

/** A new node of the type at the position; throws for a type outside the registry. */
export function makeNode(
  type: string,
  position: { x: number; y: number } = { x: 0, y: 0 },
): CanvasNode {
  if (!isNodeType(type)) throw new Error(UNKNOWN_NODE_TYPE + type);
  const def = NODE_TYPES[type];
  const node: Record<string, unknown> = { id: newId(), type };
  for (const field of NODE_FIELDS) {
    if (field.key === "id" || field.key === "type" || !field.init) continue;
    node[field.key] = field.init(def);
  }
  node.position = position;
  return node as unknown as CanvasNode;
}

/** The stored form of a node: the lasting fields only, in table order. */
export function saveNode(node: CanvasNode): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const field of NODE_FIELDS) {
    if (field.persist === false || !field.save) continue;
    out[field.key] = field.save(node);
  }
  return out;
}

/** A node from its stored form, repaired field by field; null without a text id or a known type. */
export function reviveNode(stored: unknown): CanvasNode | null {
  if (!isPlainObject(stored) || !isText(stored.id) || !isNodeType(stored.type)) return null;
  const def = NODE_TYPES[stored.type];
  const node: Record<string, unknown> = {};
  for (const field of NODE_FIELDS) {
    let value: unknown;
    if (field.revive) value = field.revive(stored, def);
    else if (stored[field.key] !== undefined && stored[field.key] !== null)
      value = stored[field.key];
    else value = field.init?.(def);
    if (value !== undefined) node[field.key] = value;
  }
  return node as unknown as CanvasNode;
}

// ---- makers ----

export function makeCanvas(name: string = FIRST_CANVAS_NAME): Canvas {
  return {
    id: newId(),
    name,
    folder: "",
    nodes: [],
    edges: [],
    groups: [],
    viewport: { x: 0, y: 0, zoom: 1 },
    viewportSet: false,
  };
}

export function defaultAssetCategories(): AssetCategory[] {
  const out: AssetCategory[] = [];
  for (const kind of ["images", "audio"] as const) {
    for (const name of DEFAULT_ASSET_CATEGORIES[kind]) out.push({ name, kind });
  }
  return out;
}

/** The project's category list, or the default one when it has none worth keeping. */
export function ensureAssetCategories(project: {
  assetCategories?: unknown;
  favorites?: unknown;
}): AssetCategory[] {
  const list = project.assetCategories;
  if (!Array.isArray(list)) return defaultAssetCategories();
  const hasFavorites = Array.isArray(project.favorites) && project.favorites.length > 0;
  if (list.length === 0 && !hasFavorites) return defaultAssetCategories();
  return list as AssetCategory[];
}

export function makeProject(name: string = DEFAULT_PROJECT_NAME): Project {
  const canvas = makeCanvas(FIRST_CANVAS_NAME);
  const now = Date.now();
  return {
    id: newId(),
    name,
    createdAt: now,
    updatedAt: now,
    canvases: [canvas],
    activeCanvasId: canvas.id,
    folders: [],
    favorites: [],
    assetCategories: defaultAssetCategories(),
    studio: defaultStudio(),
  };
}

// ---- titles ----

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** The base alone, or the base, a blank and the next free number (at least `minimum`). */
export function uniqueTitle(
  base: string,
  titles: readonly (string | null | undefined)[],
  minimum = 0,
): string {
  const pattern = new RegExp(`^${escapeRegExp(base)}(?:\\s+(\\d+))?$`);
  let highest = -1;
  for (const title of titles) {
    const m = pattern.exec((title ?? "").trim());
    if (m) highest = Math.max(highest, m[1] === undefined ? 0 : Number(m[1]));
  }
  const n = Math.max(highest + 1, minimum);
  return n === 0 ? base : `${base} ${n}`;
}

export function nextNodeTitle(type: string, canvas: Canvas | null | undefined): string {
  const base = isNodeType(type) ? NODE_TYPES[type].defaultTitle : type;
  const same = (canvas?.nodes ?? []).filter((n) => n.type === type);
  return uniqueTitle(
    base,
    same.map((n) => n.title),
    same.length,
  );
}

// ---- shared functions over the records ----

/** The texts of the node's upstream sources (audio excepted), once each, in edge order. */
export function upstreamText(canvas: Canvas | null | undefined, nodeId: string): string {
  if (!canvas) return "";
  const byId = new Map(canvas.nodes.map((n) => [n.id, n]));
  const seen = new Set<string>();
  const texts: string[] = [];
  for (const edge of canvas.edges) {
    if (edge.target !== nodeId || seen.has(edge.source)) continue;
    seen.add(edge.source);
    const source = byId.get(edge.source);
    if (!source || mediaTypeOf(source.type) === "audio") continue;
    const own = source.type === "text" ? source.params?.text : undefined;
    const text = isText(own) && own !== "" ? own : source.prompt;
    if (isText(text) && text.trim() !== "") texts.push(text.trim());
  }
  return texts.join("\n\n");
}

/**
 * The list cleaned, followed by one entry per new path, all stamped with the same time and
 * marked when they are a second run's result.
 */
export function appendArtifacts(
  list: unknown,
  paths: readonly string[],
  second = false,
): Artifact[] {
  const t = Date.now();
  return [
    ...cleanArtifacts(list),
    ...paths
      .filter((p) => isText(p) && p !== "")
      .map((p): Artifact => (second ? { p, t, second: true } : { p, t })),
  ];
}

export function getNodeArtifacts(
  state: { projects: Project[]; activeProjectId: string | null },
  nodeId: string,
  target?: { projectId?: string; canvasId?: string },
): Artifact[] | undefined {
  const projectId = target?.projectId ?? state.activeProjectId;
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return undefined;
  const canvasId = target?.canvasId ?? project.activeCanvasId;
  const canvas = project.canvases.find((c) => c.id === canvasId);
  return canvas?.nodes.find((n) => n.id === nodeId)?.artifacts;
}

// ---- ids from outside ----

/**
 * The canvas with every node id that is unsafe as a file-name part replaced by a new id, and
 * the edges that name it following; the same object when every id is safe.
 */
export function withSafeNodeIds(canvas: Canvas): Canvas {
  const renamed = new Map<string, string>();
  for (const n of canvas.nodes) if (!isSafeId(n.id)) renamed.set(n.id, newId());
  if (renamed.size === 0) return canvas;
  const map = (id: string) => renamed.get(id) ?? id;
  return {
    ...canvas,
    nodes: canvas.nodes.map((n) => (renamed.has(n.id) ? { ...n, id: map(n.id) } : n)),
    edges: canvas.edges.map((e) =>
      renamed.has(e.source) || renamed.has(e.target)
        ? { ...e, source: map(e.source), target: map(e.target) }
        : e,
    ),
  };
}

/**
 * The project with unsafe project, canvas and node ids replaced by new ones; the active canvas,
 * the edges and the favourites that name a renamed id follow it. The same object when all are safe.
 */
export function withSafeIds(project: Project): Project {
  const canvasIds = new Map<string, string>();
  for (const c of project.canvases) if (!isSafeId(c.id)) canvasIds.set(c.id, newId());
  const nodeIds = new Map<string, string>();
  const canvases = project.canvases.map((c) => {
    const safe = withSafeNodeIds(c);
    safe.nodes.forEach((n, i) => {
      if (n !== c.nodes[i] && n.id !== c.nodes[i].id) nodeIds.set(c.nodes[i].id, n.id);
    });
    const id = canvasIds.get(c.id);
    return id ? { ...safe, id } : safe;
  });
  const projectSafe = isSafeId(project.id);
  const changed = canvases.some((c, i) => c !== project.canvases[i]);
  if (projectSafe && !changed) return project;
  const favorites = Array.isArray(project.favorites)
    ? project.favorites.map((f) => {
        const canvasId = f.canvasId && canvasIds.get(f.canvasId);
        const nodeId = f.nodeId && nodeIds.get(f.nodeId);
        return canvasId || nodeId
          ? { ...f, canvasId: canvasId || f.canvasId, nodeId: nodeId || f.nodeId }
          : f;
      })
    : project.favorites;
  return {
    ...project,
    id: projectSafe ? project.id : newId(),
    canvases,
    activeCanvasId: canvasIds.get(project.activeCanvasId) ?? project.activeCanvasId,
    favorites,
  };
}

// ---- JSON in local storage and user files ----

/** Writes the value's JSON text under the key; false (and a console line) when that fails. */
export function saveJSON(key: string, value: unknown): boolean {
  try {
    localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch (error) {
    console.error("保存失败", error);
    return false;
  }
}

/** The parsed value under the key; null when absent or empty, or (with a console line) unreadable. */
export function loadJSON<T = unknown>(key: string): T | null {
  try {
    const text = localStorage.getItem(key);
    if (!text) return null;
    return JSON.parse(text) as T;
  } catch (error) {
    console.error("加载失败", error);
    return null;
  }
}

/** The parsed content of a user-chosen file; rejects with the read or the parse error. */
export async function readJSONFile(file: Blob): Promise<unknown> {
  const text = await file.text();
  return JSON.parse(text);
}
