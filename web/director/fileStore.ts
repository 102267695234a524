// Where the director's files (captures, imported models, panoramas) live. The backends (the
// browser's database and the project folder) plug in here; the scene holds only their keys.
import { dataUrlBytes } from "../canvas/storage/assets";

export interface DirectorFileStore {
  put(key: string, data: Blob): Promise<void>;
  get(key: string): Promise<Blob | null>;
  delete(key: string): Promise<void>;
  /** Every key the store holds, for clearing files no scene names any more. */
  keys(): Promise<string[]>;
}

let current: DirectorFileStore | null = null;

export const setDirectorFileStore = (store: DirectorFileStore | null) => {
  current = store;
};
export const directorFileStore = () => current;

/** A key for a new file: unique enough across captures taken in one millisecond. */
export function newStorageKey(kind: string): string {
  const random =
    globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  return `${kind}-${random}`;
}

/** A data URL's bytes and type, or null when the text is not one. */
export function decodeDataUrl(url: string): Blob | null {
  const inline = dataUrlBytes(url);
  return inline
    ? new Blob([inline.bytes], { type: inline.type || "application/octet-stream" })
    : null;
}
