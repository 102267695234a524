// The page's own database for the director's files: the "我的模型" library and the files of
// scenes without a project folder. Each operation opens the database, runs one transaction and
// closes it again, so no connection stays open to block another tab's upgrade.
import type { DirectorFileStore } from "./fileStore";

export const LOCAL_MODEL_DB = "corvane-3d-director-assets";
export const LOCAL_MODEL_OBJECT_STORE = "binary-assets";

export const LOCAL_STORE_TEXTS = {
  unavailable: "当前浏览器不支持大型本地模型存储",
  failed: "本地模型存储失败",
  aborted: "本地模型存储已中止",
} as const;

export interface StoredModelRecord {
  key: string;
  blob: Blob;
  fileName: string;
  mimeType: string;
  byteLength: number;
  updatedAt: number;
}

export interface LocalModelStore extends DirectorFileStore {
  readonly isAvailable: boolean;
  save(file: Blob, key?: string): Promise<StoredModelRecord>;
  read(key: string): Promise<StoredModelRecord | null>;
  remove(key: string): Promise<void>;
}

const randomKey = () =>
  globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(36).slice(2)}`;

const fileNameOf = (file: Blob) =>
  typeof (file as File).name === "string" ? (file as File).name : "";

export function createLocalModelStore(
  factory: IDBFactory | undefined = globalThis.indexedDB,
): LocalModelStore {
  const unavailable = () => new Error(LOCAL_STORE_TEXTS.unavailable);

  const open = () =>
    new Promise<IDBDatabase>((resolve, reject) => {
      if (!factory) return reject(unavailable());
      let request: IDBOpenDBRequest;
      try {
        request = factory.open(LOCAL_MODEL_DB, 1);
      } catch (error) {
        return reject(error);
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(LOCAL_MODEL_OBJECT_STORE)) {
          db.createObjectStore(LOCAL_MODEL_OBJECT_STORE, { keyPath: "key" });
        }
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error ?? new Error(LOCAL_STORE_TEXTS.failed));
      request.onblocked = () => reject(new Error(LOCAL_STORE_TEXTS.failed));
    });

  /** One transaction whose request's result is handed back once the transaction completes. */
  async function run<T>(
    mode: IDBTransactionMode,
    body: (store: IDBObjectStore) => IDBRequest<T>,
  ): Promise<T> {
    const db = await open();
    try {
      return await new Promise<T>((resolve, reject) => {
        let result: T;
        const tx = db.transaction(LOCAL_MODEL_OBJECT_STORE, mode);
        tx.oncomplete = () => resolve(result);
        tx.onabort = () => reject(tx.error ?? new Error(LOCAL_STORE_TEXTS.aborted));
        tx.onerror = () => reject(tx.error ?? new Error(LOCAL_STORE_TEXTS.failed));
        const request = body(tx.objectStore(LOCAL_MODEL_OBJECT_STORE));
        request.onsuccess = () => {
          result = request.result;
        };
        request.onerror = (event) => {
          // The request's own error is the clearer one; the transaction's follows it.
          event.stopPropagation?.();
          reject(request.error ?? new Error(LOCAL_STORE_TEXTS.failed));
        };
      });
    } finally {
      db.close();
    }
  }

  const store: LocalModelStore = {
    isAvailable: Boolean(factory),
    async save(file, key = randomKey()) {
      if (!factory) throw unavailable();
      const record: StoredModelRecord = {
        key,
        blob: file,
        fileName: fileNameOf(file),
        mimeType: file.type || "application/octet-stream",
        byteLength: file.size,
        updatedAt: Date.now(),
      };
      await run("readwrite", (s) => s.put(record));
      return record;
    },
    async read(key) {
      if (!factory) return null;
      const found = await run<unknown>("readonly", (s) => s.get(key));
      return isRecord(found) ? found : null;
    },
    async remove(key) {
      if (!factory) return;
      await run("readwrite", (s) => s.delete(key));
    },
    async put(key, data) {
      await store.save(data, key);
    },
    async get(key) {
      return (await store.read(key))?.blob ?? null;
    },
    delete(key) {
      return store.remove(key);
    },
    async keys() {
      if (!factory) return [];
      const keys = await run("readonly", (s) => s.getAllKeys());
      return keys.filter((k): k is string => typeof k === "string");
    },
  };
  return store;
}

function isRecord(value: unknown): value is StoredModelRecord {
  const r = value as StoredModelRecord | null;
  // A blob read back may be of another realm than the page's Blob (workers, test hosts).
  const blob = r?.blob as { size?: unknown; arrayBuffer?: unknown } | undefined;
  return (
    typeof r?.key === "string" &&
    typeof blob?.size === "number" &&
    typeof blob.arrayBuffer === "function"
  );
}

let pageStore: LocalModelStore | null = null;
/** The page's one database store, made when first asked for. */
export function localModelStore(): LocalModelStore {
  pageStore ??= createLocalModelStore();
  return pageStore;
}
