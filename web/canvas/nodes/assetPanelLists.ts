// The asset panel's lists as pure functions of the project, the scan and the panel's filters:
// display names, search, the dead favourites, which paths a move takes and which nodes a
// deletion hurts.
import type { Asset } from "../storage/assets";
import type { AssetKind, CanvasNode, Favorite, Project } from "../model/records";
import { ASSET_PANEL_TEXTS } from "./mediaTexts";

export const ALL_CATEGORIES = "__all__";

export interface AssetItem {
  path: string;
  kind: AssetKind;
  fileName: string;
  titleSeg: string | null;
  nodeId: string | null;
  canvasId: string | null;
  display: string;
  haystack: string;
  dead: boolean;
  addedAt?: number;
  /** The favourite's stored title (favourites only). */
  storedTitle?: string;
}

export interface NodeRef {
  title: string;
  canvasId: string;
}

const URL_PATH = /^(https?:|data:|blob:)/;
export const isUrlPath = (path: string) => URL_PATH.test(path);

/** Every node of every canvas of the project, by id. */
export function nodeIndex(project: Project | null | undefined): Map<string, NodeRef> {
  const out = new Map<string, NodeRef>();
  for (const c of project?.canvases ?? [])
    for (const n of c.nodes ?? []) out.set(n.id, { title: n.title ?? "", canvasId: c.id });
  return out;
}

const lastPart = (path: string) => path.slice(path.lastIndexOf("/") + 1);

function named(
  base: Omit<AssetItem, "display" | "haystack">,
  nodes: ReadonlyMap<string, NodeRef>,
): AssetItem {
  const current = base.nodeId ? nodes.get(base.nodeId)?.title : undefined;
  const display =
    current || base.titleSeg || base.storedTitle || base.fileName || ASSET_PANEL_TEXTS.unnamed;
  const haystack = [display, base.titleSeg ?? "", base.storedTitle ?? ""].join("\n").toLowerCase();
  return { ...base, display, haystack };
}

/** The "资产" list: the scanned files of the kind, file names descending. */
export function assetItems(
  scanned: readonly Asset[],
  kind: AssetKind,
  nodes: ReadonlyMap<string, NodeRef>,
): AssetItem[] {
  return scanned
    .filter((a) => a.kind === kind)
    .map((a) =>
      named(
        {
          path: a.path,
          kind: a.kind,
          fileName: a.fileName,
          titleSeg: a.titleSeg,
          nodeId: a.nodeId,
          canvasId: a.canvasId,
          dead: false,
        },
        nodes,
      ),
    )
    .sort((a, b) => (a.fileName < b.fileName ? 1 : a.fileName > b.fileName ? -1 : 0));
}

export interface FavoriteFilter {
  kind: AssetKind;
  category: string;
  /** The page works on a project folder. */
  disk: boolean;
  /** The finished scan, or null while it runs. */
  scanned: readonly Asset[] | null;
}

/** The "收藏" list: the kind's favourites in the category, newest first, the vanished ones dead. */
export function favoriteItems(
  favorites: readonly Favorite[] | null | undefined,
  filter: FavoriteFilter,
  nodes: ReadonlyMap<string, NodeRef>,
): AssetItem[] {
  const onDisk = filter.disk && filter.scanned ? new Set(filter.scanned.map((a) => a.path)) : null;
  return (Array.isArray(favorites) ? favorites : [])
    .filter((f) => !!f && typeof f.path === "string" && f.kind === filter.kind)
    .filter((f) => filter.category === ALL_CATEGORIES || (f.category ?? "") === filter.category)
    .map((f) =>
      named(
        {
          path: f.path,
          kind: f.kind,
          fileName: lastPart(f.path),
          titleSeg: null,
          nodeId: f.nodeId ?? null,
          canvasId: f.canvasId ?? null,
          storedTitle: f.title ?? "",
          addedAt: f.addedAt,
          dead: !!onDisk && !isUrlPath(f.path) && !onDisk.has(f.path),
        },
        nodes,
      ),
    )
    .sort((a, b) => (Number(b.addedAt) || 0) - (Number(a.addedAt) || 0));
}

export function searchItems(items: readonly AssetItem[], query: string): AssetItem[] {
  const q = query.trim().toLowerCase();
  return q ? items.filter((i) => i.haystack.includes(q)) : [...items];
}

/** The paths a category move takes: the whole selection when the item is part of a larger one. */
export function movePaths(selected: ReadonlySet<string>, path: string): string[] {
  return selected.size > 1 && selected.has(path) ? [...selected] : [path];
}

const outputsOf = (n: CanvasNode): string[] => {
  const out = Array.isArray(n.output) ? n.output : [n.output];
  const artifacts = (Array.isArray(n.artifacts) ? n.artifacts : []).map((a) =>
    typeof a === "string" ? a : a?.p,
  );
  return [...out, ...artifacts].filter((p): p is string => typeof p === "string" && p !== "");
};

/** How many nodes of the project hold one of the paths as output or in their history. */
export function nodesUsing(project: Project | null | undefined, paths: readonly string[]): number {
  const wanted = new Set(paths);
  let n = 0;
  for (const c of project?.canvases ?? [])
    for (const node of c.nodes ?? []) if (outputsOf(node).some((p) => wanted.has(p))) n++;
  return n;
}

const PICK_KIND: Readonly<Record<string, AssetKind>> = {
  image: "images",
  video: "video",
  audio: "audio",
};

/** The kind a panel opens on: the pending asset pick's media, else images. */
export const initialKind = (pickKind: string | null | undefined): AssetKind =>
  (pickKind && PICK_KIND[pickKind]) || "images";

const KIND_WORD: Readonly<Record<string, string>> = { image: "图片", video: "视频", audio: "音频" };

/** The toast of a reference pick that found no item of its media type. */
export const pickMissText = (pickKind: string) =>
  ASSET_PANEL_TEXTS.pickKind(KIND_WORD[pickKind] ?? ASSET_PANEL_TEXTS.otherKind);

/** The media type of an asset kind, as reference picks name them. */
export const mediaOfKind = (kind: AssetKind): string | null =>
  kind === "images" ? "image" : kind === "video" ? "video" : kind === "audio" ? "audio" : null;
