import { IDBFactory } from "fake-indexeddb";
// The test host's structured clone drops jsdom's blobs; Node's own survive it as a browser's do.
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { describe, expect, it } from "vitest";
import { failingIndexedDb } from "../tests/support/failingIndexedDb";
import { MemoryDisk } from "../tests/support/memoryDisk";
import { freshStorageEachTest, pageOn } from "../tests/support/storageModes";
import type { DirectorFileStore } from "./fileStore";

freshStorageEachTest();
const Blob = NodeBlob as unknown as typeof globalThis.Blob;
const File = NodeFile as unknown as typeof globalThis.File;

interface Backend {
  name: string;
  make(): Promise<{ store: DirectorFileStore; onDisk?: () => string[] }>;
}

const folderBackend = (mode: "desktop" | "phone"): Backend => ({
  name: `the project folder (${mode})`,
  async make() {
    const disk = new MemoryDisk();
    const page = pageOn(mode, disk);
    const { createFolderFileStore } = await import("./folderFileStore");
    const files = `${page.dir}/director/files`;
    return {
      store: createFolderFileStore(page.folder),
      onDisk: () =>
        disk.exists(files)
          ? disk
              .list(files)
              .map((e) => e.name)
              .sort()
          : [],
    };
  },
});

const backends: Backend[] = [
  {
    name: "the browser's database",
    async make() {
      const { createLocalModelStore } = await import("./localModelStore");
      return { store: createLocalModelStore(new IDBFactory()) };
    },
  },
  folderBackend("desktop"),
  folderBackend("phone"),
];

const model = (text: string, name = "Chair.glb") =>
  new File([text], name, { type: "model/gltf-binary" });
const textOf = async (blob: Blob | null) => (blob ? await blob.text() : null);

describe.each(backends)("the director's files in $name", (backend) => {
  it("keeps a file under its key and reads it back", async () => {
    const { store } = await backend.make();
    await store.put("k1", model("glTF bytes"));
    const back = await store.get("k1");
    expect(await textOf(back)).toBe("glTF bytes");
    expect(back!.type).toBe("model/gltf-binary");
  });

  it("a key that holds nothing reads as null", async () => {
    const { store } = await backend.make();
    expect(await store.get("missing")).toBeNull();
    await store.put("k1", model("a"));
    expect(await store.get("k2")).toBeNull();
  });

  it("saving under a key again replaces the file", async () => {
    const { store, onDisk } = await backend.make();
    await store.put("k1", model("old", "a.obj"));
    await store.put("k1", model("new", "a.glb"));
    expect(await textOf(await store.get("k1"))).toBe("new");
    if (onDisk) expect(onDisk()).toEqual(["k1.glb"]);
  });

  it("removes a file, and removing a missing one is no failure", async () => {
    const { store } = await backend.make();
    await store.put("k1", model("a"));
    await store.put("k2", model("b"));
    await store.delete("k1");
    await store.delete("k1");
    expect(await store.get("k1")).toBeNull();
    expect(await textOf(await store.get("k2"))).toBe("b");
  });

  it("lists the keys it holds", async () => {
    const { store } = await backend.make();
    expect(await store.keys()).toEqual([]);
    await store.put("capture-1", new Blob(["png"], { type: "image/png" }));
    await store.put("model-2", model("glb"));
    expect((await store.keys()).sort()).toEqual(["capture-1", "model-2"]);
  });
});

describe("the project folder's files", () => {
  it("are named <key>.<ending> under director/files", async () => {
    const { store, onDisk } = await folderBackend("desktop").make();
    await store.put("m1", model("x", "Chair.FBX"));
    await store.put("c1", new Blob(["png"], { type: "image/png" }));
    await store.put("u1", new Blob(["?"]));
    expect(onDisk!()).toEqual(["c1.png", "m1.fbx", "u1.bin"]);
  });

  it.each(["../scene", "a/b", "", ".hidden"])(
    "refuse the key %j, which is no plain name",
    async (key) => {
      const { store, onDisk } = await folderBackend("desktop").make();
      await expect(store.put(key, model("x"))).rejects.toThrow(`导演台文件名无效：${key}`);
      expect(await store.get(key)).toBeNull();
      expect(onDisk!()).toEqual([]);
    },
  );
});

describe("the browser's database", () => {
  it("keeps the record's details", async () => {
    const { createLocalModelStore } = await import("./localModelStore");
    const store = createLocalModelStore(new IDBFactory());
    const saved = await store.save(new File(["12345"], "Chair.FBX"));
    expect(saved.key).toMatch(/^[0-9a-f-]{36}$/);
    const record = await store.read(saved.key);
    expect(record).toMatchObject({
      key: saved.key,
      fileName: "Chair.FBX",
      mimeType: "application/octet-stream",
      byteLength: 5,
    });
    expect(record!.updatedAt).toBeGreaterThan(0);
  });

  it("without IndexedDB saving fails and reading finds nothing", async () => {
    const { createLocalModelStore } = await import("./localModelStore");
    const store = createLocalModelStore(undefined);
    expect(store.isAvailable).toBe(false);
    await expect(store.save(model("x"))).rejects.toThrow("当前浏览器不支持大型本地模型存储");
    expect(await store.read("k")).toBeNull();
  });

  it.each([
    ["a request error without its own error", "request", null, "本地模型存储失败"],
    ["a request error", "request", "QuotaExceededError", "QuotaExceededError"],
    ["an aborted transaction", "abort", null, "本地模型存储已中止"],
    ["an aborted transaction with its error", "abort", "AbortError", "AbortError"],
    ["a transaction error", "transaction", null, "本地模型存储失败"],
  ] as const)("%s fails the operation with its text", async (_name, failure, errorName, text) => {
    const { createLocalModelStore } = await import("./localModelStore");
    const error = errorName ? new DOMException(errorName, errorName) : null;
    const store = createLocalModelStore(failingIndexedDb(failure, error));
    await expect(store.save(model("x"))).rejects.toThrow(text);
    await expect(store.read("k")).rejects.toThrow(text);
  });
});
