// The canvases of the active project and their folders, the favourite asset files and their
// categories, asset files placed on the canvas, and asset files deleted for good. A change of
// the active canvas goes through `followActive`, which empties the undo history. The rules of
// each change are in `canvasListOps.ts`; here they meet the store.
import type { AppState, StoreGet, StoreSet } from "./storeTypes";
import { activeCanvas, findProject, followActive } from "./canvasChange";
import { deleteAssetFiles, KIND_DIR_MEDIA } from "../storage/assets";
import { addNodeBatch } from "./nodeBatch";
import { isDiskMode } from "../storage/modeFlags";
import type { AssetKind, Favorite, NodeType, Project } from "./records";
import {
  placeAt,
  toggledNodeFavorite,
  toggledPathFavorite,
  withCanvasChanged,
  withCanvasShown,
  withCategoryAdded,
  withCategoryRenamed,
  withFolderAdded,
  withNewCanvas,
  withoutAssetFiles,
  withoutCanvas,
  withoutCategory,
  withoutFolder,
  type FavoriteLike,
} from "./canvasListOps";

export interface AssetPick {
  path: string;
  kind: AssetKind | string;
  title?: string;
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

const UNTITLED = "未命名";
const NO_SELECTION = { selectedNodeId: null, selectedGroupId: null };
const MEDIA_OF_KIND = KIND_DIR_MEDIA as Readonly<Partial<Record<string, NodeType>>>;

type ProjectChange = (
  fn: (p: Project, s: AppState) => Project | null,
  touch: boolean,
  extra?: Partial<AppState>,
) => void;

/** Puts fn's project in place of the active one; `touch` refreshes its `updatedAt`. */
const onProjectOf =
  (set: StoreSet): ProjectChange =>
  (fn, touch, extra = {}) =>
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

const pathSet = (paths: string[]) => new Set(Array.isArray(paths) ? paths : []);

function canvasActions(set: StoreSet) {
  const onProject = onProjectOf(set);
  return {
    addCanvas: (folder?: string) => onProject((p) => withNewCanvas(p, folder), false, NO_SELECTION),
    switchCanvas: (canvasId: string) =>
      onProject((p) => withCanvasShown(p, canvasId), false, NO_SELECTION),
    deleteCanvas: (canvasId: string) =>
      set((s) => {
        const project = findProject(s);
        const gone = project && withoutCanvas(project, canvasId);
        if (!gone) return {};
        return followActive(s, {
          ...(gone.wasActive ? NO_SELECTION : {}),
          projects: s.projects.map((p) => (p === project ? gone.project : p)),
        });
      }),
    renameCanvas: (canvasId: string, name: string) =>
      onProject((p) => withCanvasChanged(p, canvasId, (c) => ({ ...c, name })), false),
    setCanvasFolder: (canvasId: string, folder: string) =>
      onProject(
        (p) => withCanvasChanged(p, canvasId, (c) => ({ ...c, folder: folder ?? "" })),
        true,
      ),
    addCanvasFolder: (name: string) => onProject((p) => withFolderAdded(p, name), true),
    deleteCanvasFolder: (name: string) => onProject((p) => withoutFolder(p, name), true),
  } satisfies Partial<CanvasListActions>;
}

function favoriteActions(set: StoreSet, get: StoreGet) {
  const onProject = onProjectOf(set);
  const favoritesChange = (fn: (list: Favorite[]) => Favorite[] | null, touch: boolean) =>
    onProject((p) => {
      const list = Array.isArray(p.favorites) ? p.favorites : [];
      const next = fn(list);
      return next ? { ...p, favorites: next } : null;
    }, touch);
  return {
    toggleFavorite: (nodeId: string) =>
      favoritesChange((list) => {
        const project = findProject(get());
        return project ? toggledNodeFavorite(project, list, nodeId, Date.now()) : null;
      }, true),
    removeFavorites: (paths: string[]) => {
      const listed = pathSet(paths);
      favoritesChange((list) => list.filter((f) => !listed.has(f.path)), true);
    },
    toggleFavoritePath: (record: FavoriteLike) => {
      if (!record?.path) return;
      const path = record.path;
      favoritesChange((list) => {
        const shown = findProject(get())?.activeCanvasId ?? null;
        return toggledPathFavorite(list, { ...record, path }, shown, Date.now());
      }, true);
    },
    setFavoriteCategory: (paths: string[], category: string) => {
      const listed = pathSet(paths);
      favoritesChange(
        (list) => list.map((f) => (listed.has(f.path) ? { ...f, category: category ?? "" } : f)),
        true,
      );
    },
    addAssetCategory: (name: string, kind: AssetKind) =>
      onProject((p) => withCategoryAdded(p, name, kind), true),
    renameAssetCategory: (kind: AssetKind, oldName: string, newName: string) =>
      onProject((p) => withCategoryRenamed(p, kind, oldName, newName), true),
    deleteAssetCategory: (kind: AssetKind, name: string) =>
      onProject((p) => withoutCategory(p, kind, name), true),
  } satisfies Partial<CanvasListActions>;
}

function assetActions(set: StoreSet, get: StoreGet) {
  return {
    addAssetsToCanvas: (picks: AssetPick[], position?: { x: number; y: number }) => {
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
    deleteAssetsPermanent: async (paths: string[]) => {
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
        const next = withoutAssetFiles(project, removed, Date.now());
        return { projects: st.projects.map((p) => (p === project ? next : p)) };
      });
      get().bumpAssets();
      return removed.size;
    },
  } satisfies Partial<CanvasListActions>;
}

export function createCanvasListSlice(set: StoreSet, get: StoreGet): CanvasListActions {
  return { ...canvasActions(set), ...favoriteActions(set, get), ...assetActions(set, get) };
}
