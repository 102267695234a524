// Where the store's file actions meet the asset files of a project folder: landing uploaded
// bytes, resolving a stored value for display, deleting files, downloading a result URL and the
// file-title rule. The asset module registers its implementations here; until it does, every
// writer fails honestly, so imports keep their data URL fallbacks and nothing is deleted.
import { sanitizeDirName } from "../storage/paths";

export interface StoredFile {
  name: string;
  bytes: Uint8Array;
}

export interface SaveFileBytesArgs {
  projectDir: string;
  canvasId: string;
  nodeId: string;
  title: string;
  files: StoredFile[];
  mediaType: string;
}

export interface AssetFiles {
  /** Stored relative paths, one per file that landed (failed files are missing). */
  saveFileBytes(args: SaveFileBytesArgs): Promise<string[]>;
  /** A URL the page can display for a stored value. */
  resolveAssetUrl(projectDir: string | null | undefined, value: string): Promise<string>;
  /** The relative paths that were really removed. */
  deleteAssetFiles(projectDir: string, paths: string[]): Promise<string[]>;
  downloadAssetBytes(url: string): Promise<Uint8Array>;
  sanitizeFileTitle(title: unknown): string;
}

export const ASSETS_NOT_CONNECTED = "素材文件尚未接入";

const UNNAMED_TITLE = "未命名";
const UNNAMED_DIR = sanitizeDirName("");

const DEFAULTS: AssetFiles = {
  saveFileBytes: async () => {
    throw new Error(ASSETS_NOT_CONNECTED);
  },
  resolveAssetUrl: async (_dir, value) => value,
  deleteAssetFiles: async () => [],
  downloadAssetBytes: async () => {
    throw new Error(ASSETS_NOT_CONNECTED);
  },
  sanitizeFileTitle: (title) => {
    const name = sanitizeDirName(title);
    return (name === UNNAMED_DIR ? UNNAMED_TITLE : name).slice(0, 24);
  },
};

let current: AssetFiles = { ...DEFAULTS };

export function assetFiles(): AssetFiles {
  return current;
}

/** Replaces some implementations; answers the function that puts the previous ones back. */
export function registerAssetFiles(parts: Partial<AssetFiles>): () => void {
  const before = current;
  current = { ...current, ...parts };
  return () => {
    current = before;
  };
}
