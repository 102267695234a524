// Where the director's files (captures, imported models, panoramas) live. The backends (the
// browser's database and the project folder) plug in here; the scene holds only their keys.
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
  const m = /^data:([^;,]*)(;base64)?,(.*)$/s.exec(url);
  if (!m) return null;
  try {
    const type = m[1] || "application/octet-stream";
    if (m[2]) {
      const bin = atob(m[3]);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return new Blob([bytes], { type });
    }
    return new Blob([decodeURIComponent(m[3])], { type });
  } catch {
    return null;
  }
}
