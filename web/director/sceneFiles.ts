// Which store holds a scene's files. A scene whose project has a folder keeps them there (users
// keep and move the folder, and a scene pointing into this web view's database would open
// elsewhere without its models); otherwise the browser's database. The "我的模型" library
// outlives projects and always lives in the database. Reads try the scene's store first.
import { isRemoteFileMode } from "../canvas/storage/modeFlags";
import { directorFileStore, setDirectorFileStore, type DirectorFileStore } from "./fileStore";
import { createFolderFileStore } from "./folderFileStore";
import { LOCAL_STORE_TEXTS, localModelStore, type LocalModelStore } from "./localModelStore";
import { assetUrl, type DirectorAsset } from "./model/records";

export const IMPORT_TEXTS = {
  unsupported: "当前仅支持 FBX / OBJ / GLB 模型文件",
  tooLarge: "模型文件过大（上限 256 MB），请精简后再导入",
  tooLargePhone: "模型文件过大（手机端上限 64 MB），请在电脑端导入",
} as const;

/** The check holds the whole file in memory several times over. */
export const MODEL_FILE_LIMIT = 256 * 1024 * 1024;
/** On the phone a file reaches the folder through the data service's body limit. */
export const PHONE_MODEL_FILE_LIMIT = 64 * 1024 * 1024;

export type ModelFormat = "fbx" | "obj" | "glb";

export interface StoredModelFile {
  id: string;
  fileName: string;
  name: string;
  url: string;
  storageKey: string;
  byteLength: number;
  modelFormat: ModelFormat;
}

export interface SceneFileStore extends DirectorFileStore {
  /** The project folder the scene's files go to, or null for the browser's database. */
  readonly folder: string | null;
}

const routed = new WeakSet<DirectorFileStore>();

export function sceneFileStore(
  folder: string | null,
  local: LocalModelStore = localModelStore(),
): SceneFileStore {
  const own: DirectorFileStore | null = folder ? createFolderFileStore(folder) : local;
  const store: SceneFileStore = {
    folder,
    async put(key, data) {
      if (!folder && !local.isAvailable) throw new Error(LOCAL_STORE_TEXTS.unavailable);
      await own!.put(key, data);
    },
    async get(key) {
      const found = await own!.get(key).catch(() => null);
      if (found || !folder) return found;
      return local.get(key);
    },
    delete: (key) => own!.delete(key),
    keys: () => own!.keys(),
  };
  routed.add(store);
  return store;
}

/**
 * The store the scene of that folder will use, before it is on the stage (its inline files are
 * stored while the scene on the stage still uses the current one).
 */
export function sceneStoreFor(folder: string | null): DirectorFileStore | null {
  const current = directorFileStore();
  if (current && !routed.has(current)) return current;
  if (current && (current as SceneFileStore).folder === folder) return current;
  return sceneFileStore(folder);
}

/**
 * Points the director's file store at the folder of the scene being opened. A store a test or
 * an embedding page registered itself is left alone.
 */
export function followSceneFolder(folder: string | null): void {
  const current = directorFileStore();
  if (current && !routed.has(current)) return;
  if (current && (current as SceneFileStore).folder === folder) return;
  setDirectorFileStore(sceneFileStore(folder));
}

export function modelFormatOf(fileName: string): ModelFormat | null {
  const m = /\.(fbx|obj|glb)$/i.exec(fileName);
  return m ? (m[1].toLowerCase() as ModelFormat) : null;
}

/** Refuses, before any read, a file the import could not hold in memory. */
export function checkModelFileSize(file: Blob): void {
  const phone = isRemoteFileMode();
  if (file.size > (phone ? PHONE_MODEL_FILE_LIMIT : MODEL_FILE_LIMIT)) {
    throw new Error(phone ? IMPORT_TEXTS.tooLargePhone : IMPORT_TEXTS.tooLarge);
  }
}

const randomKey = () =>
  globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(36).slice(2)}`;

// An import names its stored file in its scene only when it lands, which may be after that
// scene's project was opened again (and its unnamed files dropped): the files this page stored
// are never taken for unused while it lives.
const storedHere = new Set<string>();
export const storedByThisPage = (key: string) => storedHere.has(key);

/**
 * Imports one model file: into the scene's store (the one it was picked for, when given), or
 * with `toLibrary` into the browser's database. Without any store the import fails: a data URL
 * would fill the scene's snapshot.
 */
export async function storeModelFile(
  file: File,
  options: {
    toLibrary?: boolean;
    local?: LocalModelStore;
    /** The store of the scene the file was picked for (null: none); else the stage's now. */
    store?: DirectorFileStore | null;
  } = {},
): Promise<StoredModelFile> {
  const modelFormat = modelFormatOf(file.name);
  if (!modelFormat) throw new Error(IMPORT_TEXTS.unsupported);
  checkModelFileSize(file);
  const local = options.local ?? localModelStore();
  const scene = options.store !== undefined ? options.store : directorFileStore();
  const store = options.toLibrary ? local : (scene ?? local);
  if (store === local && !local.isAvailable) throw new Error(LOCAL_STORE_TEXTS.unavailable);
  const key = randomKey();
  storedHere.add(key);
  await store.put(key, file);
  return {
    id: key,
    fileName: file.name,
    name: file.name.replace(/\.(fbx|obj|glb)$/i, ""),
    url: assetUrl(key),
    storageKey: key,
    byteLength: file.size,
    modelFormat,
  };
}

/**
 * Before a library model goes into a scene kept in a folder, its file is copied there, so that
 * the folder holds everything its scene names.
 */
export async function placeLibraryModel(
  asset: DirectorAsset,
  local: LocalModelStore = localModelStore(),
  store: DirectorFileStore | null = directorFileStore(),
): Promise<DirectorAsset> {
  const key = asset.storageKey;
  if (!key || !store || store === local || !(store as SceneFileStore).folder) return asset;
  if ((await store.keys()).includes(key)) return asset;
  const blob = await local.get(key);
  if (!blob) return asset;
  // The folder names the file by its ending, which the database keeps only in the record.
  const named = (blob as File).name
    ? blob
    : new File([await blob.arrayBuffer()], asset.fileName || `${key}.bin`, { type: blob.type });
  await store.put(key, named);
  return asset;
}
