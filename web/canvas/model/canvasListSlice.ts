// The canvases of the active project and their folders, the favourite asset files and their
// categories, asset files placed on the canvas, and asset files deleted for good. A change of
// the active canvas goes through `followActive`, which empties the undo history.
import type { AppState, StoreGet, StoreSet } from "./storeTypes";
import { activeCanvas, findProject, followActive, mapNodes } from "./canvasChange";
import { deleteAssetFiles, KIND_DIR_MEDIA, MEDIA_KIND_DIR } from "../storage/assets";
import { addNodeBatch } from "./nodeBatch";
import { isDiskMode } from "../storage/modeFlags";
import {
  makeCanvas,
  mediaTypeOf,
  type Artifact,
  type AssetKind,
  type CanvasNode,
  type Favorite,
  type NodeType,
  type Project,
} from "./records";

export interface AssetPick {
  path: string;
  kind: AssetKind | string;
  title?: string;
}

interface FavoriteLike {
  path?: string;
  kind?: AssetKind | string;
  title?: string;
  nodeId?: string | null;
  canvasId?: string | null;
}

export interface CanvasListActions {
  addCanvas: (folder?: string) => void;
  switchCanvas: (canvasId: string) => void;
  deleteCanvas: (canvasId: string) => void;
  renameCanvas: (canvasId: string, name: string) => void;
  setCanvasFolder: (canvasId: string, folder: string) => void;
  addCanvasFolder: (name: string) => void;
  deleteCanvasFolder: (name: string) => void;
  toggleFavorite: (nodeId: string) => void;
  removeFavorites: (paths: string[]) => void;
  toggleFavoritePath: (record: FavoriteLike) => void;
  setFavoriteCategory: (paths: string[], category: string) => void;
  addAssetCategory: (name: string, kind: AssetKind) => void;
  renameAssetCategory: (kind: AssetKind, oldName: string, newName: string) => void;
  deleteAssetCategory: (kind: AssetKind, name: string) => void;
  addAssetsToCanvas: (picks: AssetPick[], position?: { x: number; y: number }) => number;
  deleteAssetsPermanent: (paths: string[]) => Promise<number>;
}

declare module "./storeTypes" {
  interface StoreSlices {
    canvasList: CanvasListActions;
  }
}

const CANVAS_NAME_BASE = "画布";
const UNTITLED = "未命名";
const PLACE_COLS = 4;
const PLACE_DX = 240;
const PLACE_DY = 280;

const MEDIA_OF_KIND = KIND_DIR_MEDIA as Readonly<Partial<Record<string, NodeType>>>;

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

export function createCanvasListSlice(set: StoreSet, get: StoreGet): CanvasListActions {
  /** Puts fn's project in place of the active one; `touch` refreshes its `updatedAt`. */
  const onProject = (
    fn: (p: Project, s: AppState) => Project | null,
    touch: boolean,
    extra: Partial<AppState> = {},
  ) =>
    set((s) => {
      const project = findProject(s);
      if (!project) return {};
      const next = fn(project, s);
      if (!next || next === project) return {};
      const changed = touch ? { ...next, updatedAt: Date.now() } : next;
      return followActive(s, {
        ...extra,
        projects: s.projects.map((p) => (p === project ? changed : p)),
      });
    });

  const favoritesChange = (fn: (list: Favorite[]) => Favorite[] | null, touch: boolean) =>
    onProject((p) => {
      const list = Array.isArray(p.favorites) ? p.favorites : [];
      const next = fn(list);
      return next ? { ...p, favorites: next } : null;
    }, touch);

  return {
    addCanvas: (folder) =>
      onProject(
        (p) => {
          const canvas = {
            ...makeCanvas(`${CANVAS_NAME_BASE} ${p.canvases.length + 1}`),
            folder: folder ?? "",
          };
          return { ...p, canvases: [...p.canvases, canvas], activeCanvasId: canvas.id };
        },
        false,
        { selectedNodeId: null, selectedGroupId: null },
      ),

    switchCanvas: (canvasId) =>
      onProject(
        (p) =>
          p.canvases.some((c) => c.id === canvasId) && p.activeCanvasId !== canvasId
            ? { ...p, activeCanvasId: canvasId }
            : null,
        false,
        { selectedNodeId: null, selectedGroupId: null },
      ),

    deleteCanvas: (canvasId) =>
      set((s) => {
        const project = findProject(s);
        if (!project || project.canvases.length <= 1) return {};
        if (!project.canvases.some((c) => c.id === canvasId)) return {};
        const canvases = project.canvases.filter((c) => c.id !== canvasId);
        const wasActive = project.activeCanvasId === canvasId;
        const next = {
          ...project,
          canvases,
          activeCanvasId: wasActive ? canvases[0].id : project.activeCanvasId,
        };
        const extra = wasActive ? { selectedNodeId: null, selectedGroupId: null } : {};
        return followActive(s, {
          ...extra,
          projects: s.projects.map((p) => (p === project ? next : p)),
        });
      }),

    renameCanvas: (canvasId, name) =>
      onProject(
        (p) =>
          p.canvases.some((c) => c.id === canvasId)
            ? { ...p, canvases: p.canvases.map((c) => (c.id === canvasId ? { ...c, name } : c)) }
            : null,
        false,
      ),

    setCanvasFolder: (canvasId, folder) =>
      onProject(
        (p) =>
          p.canvases.some((c) => c.id === canvasId)
            ? {
                ...p,
                canvases: p.canvases.map((c) =>
                  c.id === canvasId ? { ...c, folder: folder ?? "" } : c,
                ),
              }
            : null,
        true,
      ),

    addCanvasFolder: (name) =>
      onProject((p) => {
        const trimmed = typeof name === "string" ? name.trim() : "";
        const folders = Array.isArray(p.folders) ? p.folders : [];
        if (!trimmed || folders.includes(trimmed)) return null;
        return { ...p, folders: [...folders, trimmed] };
      }, true),

    deleteCanvasFolder: (name) =>
      onProject((p) => {
        const folders = Array.isArray(p.folders) ? p.folders : [];
        const canvases = p.canvases.map((c) => (c.folder === name ? { ...c, folder: "" } : c));
        return { ...p, folders: folders.filter((f) => f !== name), canvases };
      }, true),

    toggleFavorite: (nodeId) =>
      favoritesChange((list) => {
        const project = findProject(get());
        if (!project) return null;
        for (const c of project.canvases) {
          const n = c.nodes.find((x) => x.id === nodeId);
          if (!n) continue;
          const path = firstOutput(n);
          const media = mediaTypeOf(n.type);
          const kind = media && media !== "text" ? MEDIA_KIND_DIR[media] : undefined;
          if (!path || !kind) return null;
          if (list.some((f) => f.path === path)) return list.filter((f) => f.path !== path);
          // The favourite names the canvas the node is on, which need not be the open one.
          const fav: Favorite = {
            path,
            kind,
            title: n.title || "",
            nodeId,
            canvasId: c.id,
            category: "",
            addedAt: Date.now(),
          };
          return [...list, fav];
        }
        return null;
      }, true),

    removeFavorites: (paths) => {
      const listed = new Set(Array.isArray(paths) ? paths : []);
      favoritesChange((list) => list.filter((f) => !listed.has(f.path)), true);
    },

    toggleFavoritePath: (record) => {
      if (!record?.path) return;
      const path = record.path;
      favoritesChange((list) => {
        if (list.some((f) => f.path === path)) return list.filter((f) => f.path !== path);
        const fav: Favorite = {
          path,
          kind: (record.kind as AssetKind) || "images",
          title: record.title || "",
          nodeId: record.nodeId ?? null,
          canvasId: record.canvasId ?? findProject(get())?.activeCanvasId ?? null,
          category: "",
          addedAt: Date.now(),
        };
        return [...list, fav];
      }, true);
    },

    setFavoriteCategory: (paths, category) => {
      const listed = new Set(Array.isArray(paths) ? paths : []);
      favoritesChange(
        (list) => list.map((f) => (listed.has(f.path) ? { ...f, category: category ?? "" } : f)),
        true,
      );
    },

    addAssetCategory: (name, kind) =>
      onProject((p) => {
        const trimmed = typeof name === "string" ? name.trim() : "";
        const list = Array.isArray(p.assetCategories) ? p.assetCategories : [];
        if (!trimmed || list.some((c) => c.name === trimmed && c.kind === kind)) return null;
        return { ...p, assetCategories: [...list, { name: trimmed, kind }] };
      }, true),

    renameAssetCategory: (kind, oldName, newName) =>
      onProject((p) => {
        const name = typeof newName === "string" ? newName.trim() : "";
        const list = Array.isArray(p.assetCategories) ? p.assetCategories : [];
        if (!name || name === oldName) return null;
        if (!list.some((c) => c.name === oldName && c.kind === kind)) return null;
        if (list.some((c) => c.name === name && c.kind === kind)) return null;
        const favorites = (Array.isArray(p.favorites) ? p.favorites : []).map((f) =>
          f.kind === kind && f.category === oldName ? { ...f, category: name } : f,
        );
        return {
          ...p,
          assetCategories: list.map((c) =>
            c.name === oldName && c.kind === kind ? { ...c, name } : c,
          ),
          favorites,
        };
      }, true),

    deleteAssetCategory: (kind, name) =>
      onProject((p) => {
        const list = Array.isArray(p.assetCategories) ? p.assetCategories : [];
        const favorites = (Array.isArray(p.favorites) ? p.favorites : []).map((f) =>
          f.kind === kind && f.category === name ? { ...f, category: "" } : f,
        );
        return {
          ...p,
          assetCategories: list.filter((c) => !(c.name === name && c.kind === kind)),
          favorites,
        };
      }, true),

    addAssetsToCanvas: (picks, position) => {
      let corner = position;
      if (!corner) {
        const vp = activeCanvas(get())?.viewport ?? { x: 0, y: 0, zoom: 1 };
        const zoom = vp.zoom || 1;
        corner = {
          x: (-vp.x + window.innerWidth / 2) / zoom - 240,
          y: (-vp.y + window.innerHeight / 2) / zoom - 140,
        };
      }
      const at = corner;
      const kept = (Array.isArray(picks) ? picks : []).filter((p) => p && MEDIA_OF_KIND[p.kind]);
      const batch = addNodeBatch(
        set,
        get,
        kept.map((p, i) => ({
          type: MEDIA_OF_KIND[p.kind]!,
          position: placeAt(at, i),
          title: p.title || UNTITLED,
          output: p.path,
          isUpload: true,
        })),
      );
      return batch ? batch.ids.length : 0;
    },

    deleteAssetsPermanent: async (paths) => {
      const s = get();
      const projectId = s.activeProjectId;
      const dir = projectId ? s.projectDirs[projectId] : undefined;
      const list = Array.isArray(paths)
        ? paths.filter((p) => typeof p === "string" && p !== "")
        : [];
      if (!isDiskMode() || !projectId || !dir || list.length === 0) return 0;
      const removed = new Set(await deleteAssetFiles(dir, list));
      if (removed.size === 0) return 0;
      set((st) => {
        const project = st.projects.find((p) => p.id === projectId);
        if (!project) return {};
        const favorites = (Array.isArray(project.favorites) ? project.favorites : []).filter(
          (f) => !removed.has(f.path),
        );
        const canvases = project.canvases.map((c) => {
          const nodes = mapNodes(c.nodes, (n) => withoutFiles(n, removed));
          return nodes === c.nodes ? c : { ...c, nodes };
        });
        const next = { ...project, favorites, canvases, updatedAt: Date.now() };
        return { projects: st.projects.map((p) => (p === project ? next : p)) };
      });
      get().bumpAssets();
      return removed.size;
    },
  };
}
