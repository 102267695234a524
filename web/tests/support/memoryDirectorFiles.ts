// Unit tests only: the director's file store in memory, with every call counted.
import type { DirectorFileStore } from "../../director/fileStore";

export function memoryDirectorFiles() {
  const files = new Map<string, Blob>();
  const store: DirectorFileStore & { files: Map<string, Blob>; deleted: string[] } = {
    files,
    deleted: [],
    async put(key, data) {
      files.set(key, data);
    },
    async get(key) {
      return files.get(key) ?? null;
    },
    async keys() {
      return [...files.keys()];
    },
    async delete(key) {
      store.deleted.push(key);
      files.delete(key);
    },
  };
  return store;
}
