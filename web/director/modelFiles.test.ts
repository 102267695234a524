import { renderHook, waitFor } from "@testing-library/react";
import { IDBFactory } from "fake-indexeddb";
import { readFile } from "node:fs/promises";
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { Box3, Color, Mesh, type MeshStandardMaterial, type Object3D } from "three";
import { clone as cloneSkinned } from "three/examples/jsm/utils/SkeletonUtils.js";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { writeDirectorModels } from "../tests/fixtures/make-director-models.mjs";
import { memoryDirectorFiles } from "../tests/support/memoryDirectorFiles";
import { MemoryDisk } from "../tests/support/memoryDisk";
import { desktopPage, freshStorageEachTest, phonePage } from "../tests/support/storageModes";
import { normalizeModelBox } from "./model/modelFit";

freshStorageEachTest();
// The test host's structured clone drops jsdom's blobs; Node's own survive it as a browser's do.
const Blob = NodeBlob as unknown as typeof globalThis.Blob;
const File = NodeFile as unknown as typeof globalThis.File;

// A listener where the outside-texture fixture points: it must never hear from the director.
const requests: string[] = [];
const server = createServer((req, res) => {
  requests.push(req.url ?? "");
  res.end();
});
let fixtures: Record<string, string>;
beforeAll(async () => {
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  fixtures = (await writeDirectorModels({ textureUrl: `http://127.0.0.1:${port}/texture.png` }))
    .paths;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));
const port = () => (server.address() as AddressInfo).port;

const fixture = async (name: string, type = "") =>
  new File([await readFile(fixtures[name])], name, { type });

/** The director's file modules on a fresh desktop page, with a store in memory. */
async function modules(page: () => unknown = () => desktopPage({ disk: new MemoryDisk() })) {
  page();
  const fileStore = await import("./fileStore");
  const files = memoryDirectorFiles();
  fileStore.setDirectorFileStore(files);
  return {
    files,
    fileStore,
    scene: await import("./sceneFiles"),
    local: await import("./localModelStore"),
    model: await import("./modelFiles"),
  };
}

/** A file of the given size whose bytes must never be read. */
function untouchable(name: string, size: number) {
  const file = new File([], name);
  Object.defineProperty(file, "size", { value: size });
  const reads = ["arrayBuffer", "text", "stream", "slice", "bytes"].map((m) =>
    vi.spyOn(file as unknown as Record<string, () => unknown>, m),
  );
  return { file, readsSeen: () => reads.filter((r) => r.mock.calls.length > 0).length };
}

describe("importing a model file", () => {
  it.each([
    ["Chair.FBX", "fbx", "Chair"],
    ["desk.obj", "obj", "desk"],
    ["robot.v2.GLB", "glb", "robot.v2"],
  ])("%s imports as %s named %s", async (fileName, format, name) => {
    const t = await modules();
    const stored = await t.scene.storeModelFile(new File(["bytes"], fileName));
    expect(stored).toEqual({
      id: stored.storageKey,
      fileName,
      name,
      url: `director-asset://local/${stored.storageKey}`,
      storageKey: stored.storageKey,
      byteLength: 5,
      modelFormat: format,
    });
    expect(await t.files.files.get(stored.storageKey)?.text()).toBe("bytes");
  });

  it.each([
    ["chair.fbx.zip", "当前仅支持 FBX / OBJ / GLB 模型文件"],
    ["chair.gltf", "当前仅支持 FBX / OBJ / GLB 模型文件"],
    ["chair", "当前仅支持 FBX / OBJ / GLB 模型文件"],
  ])("%s is refused before anything is stored", async (fileName, text) => {
    const t = await modules();
    await expect(t.scene.storeModelFile(new File(["x"], fileName))).rejects.toThrow(text);
    expect(t.files.files.size).toBe(0);
  });

  it.each([
    ["desktop", 300 * 2 ** 20, "模型文件过大（上限 256 MB），请精简后再导入"],
    ["phone", 65 * 2 ** 20, "模型文件过大（手机端上限 64 MB），请在电脑端导入"],
  ] as const)(
    "on the %s a file of %d bytes is refused with no read seen",
    async (mode, size, text) => {
      const t = await modules(mode === "phone" ? () => phonePage() : undefined);
      const big = untouchable("huge.glb", size);
      await expect(t.scene.storeModelFile(big.file)).rejects.toThrow(text);
      expect(big.readsSeen()).toBe(0);
      expect(t.files.files.size).toBe(0);
    },
  );

  it("with neither a folder nor IndexedDB the import fails instead of inlining the file", async () => {
    const t = await modules();
    t.fileStore.setDirectorFileStore(null);
    const local = t.local.createLocalModelStore(undefined);
    await expect(t.scene.storeModelFile(new File(["x"], "a.glb"), { local })).rejects.toThrow(
      "当前浏览器不支持大型本地模型存储",
    );
    t.fileStore.setDirectorFileStore(t.scene.sceneFileStore(null, local));
    await expect(t.scene.storeModelFile(new File(["x"], "a.glb"), { local })).rejects.toThrow(
      "当前浏览器不支持大型本地模型存储",
    );
  });

  it("a library model placed in a scene with a folder has its file copied there first", async () => {
    const disk = new MemoryDisk();
    const dir = "/home/user/Kelbo/月光";
    disk.mkdirp(dir);
    const t = await modules(() => desktopPage({ disk }));
    const local = t.local.createLocalModelStore(new IDBFactory());
    t.fileStore.setDirectorFileStore(null);
    t.scene.followSceneFolder(dir);
    const stored = await t.scene.storeModelFile(new File(["glb"], "Lamp.glb"), {
      toLibrary: true,
      local,
    });
    expect(disk.exists(`${dir}/director/files`)).toBe(false);
    const asset = {
      ...stored,
      kind: "prop" as const,
      sourceType: "model" as const,
      assetSource: "local" as const,
    };
    await t.scene.placeLibraryModel(asset, local);
    expect(disk.text(`${dir}/director/files/${stored.storageKey}.glb`)).toBe("glb");
    // still in the library, which outlives the project
    expect(await (await local.get(stored.storageKey))?.text()).toBe("glb");
  });

  it("placing a library model through the store copies its file into the scene's folder", async () => {
    const disk = new MemoryDisk();
    const dir = "/home/user/Kelbo/月光";
    disk.mkdirp(dir);
    vi.stubGlobal("indexedDB", new IDBFactory());
    try {
      const t = await modules(() => desktopPage({ disk }));
      const { useDirectorStore, libraryCopiesSettled } = await import("./store");
      t.fileStore.setDirectorFileStore(null);
      t.scene.followSceneFolder(dir);
      const stored = await t.scene.storeModelFile(new File(["glb"], "Lamp.glb"), {
        toLibrary: true,
      });
      const input = { ...stored, kind: "prop" as const, assetSource: "library" as const };
      // kept in the library alone: nothing goes to the folder
      useDirectorStore.getState().addImportedAsset({ ...input, addToScene: false });
      await libraryCopiesSettled();
      expect(disk.exists(`${dir}/director/files`)).toBe(false);
      useDirectorStore.getState().addImportedAsset(input);
      await libraryCopiesSettled();
      expect(disk.text(`${dir}/director/files/${stored.storageKey}.glb`)).toBe("glb");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("a model placed just before another scene comes up is copied into the scene it was placed in", async () => {
    const disk = new MemoryDisk();
    const [here, there] = ["/home/user/Kelbo/月光", "/home/user/Kelbo/星光"];
    disk.mkdirp(here);
    disk.mkdirp(there);
    vi.stubGlobal("indexedDB", new IDBFactory());
    try {
      const t = await modules(() => desktopPage({ disk }));
      const { useDirectorStore, libraryCopiesSettled } = await import("./store");
      t.fileStore.setDirectorFileStore(null);
      t.scene.followSceneFolder(here);
      const stored = await t.scene.storeModelFile(new File(["glb"], "Lamp.glb"), {
        toLibrary: true,
      });
      const id = useDirectorStore
        .getState()
        .addImportedAsset({ ...stored, kind: "prop", assetSource: "local", addToScene: false })!;
      useDirectorStore.getState().addObjectFromAsset(id);
      t.scene.followSceneFolder(there);
      await libraryCopiesSettled();
      expect(disk.text(`${here}/director/files/${stored.storageKey}.glb`)).toBe("glb");
      expect(disk.exists(`${there}/director/files`)).toBe(false);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("a scene with a folder keeps its imports there", async () => {
    const disk = new MemoryDisk();
    const dir = "/home/user/Kelbo/月光";
    disk.mkdirp(dir);
    const t = await modules(() => desktopPage({ disk }));
    t.fileStore.setDirectorFileStore(null);
    t.scene.followSceneFolder(dir);
    const stored = await t.scene.storeModelFile(new File(["obj"], "box.obj"));
    expect(disk.text(`${dir}/director/files/${stored.storageKey}.obj`)).toBe("obj");
  });
});

describe("the object URL and parse of a stored file", () => {
  it("two users of one key share one URL and one parse; the last to go revokes it", async () => {
    const t = await modules();
    t.files.files.set("k1", await fixture("box.obj"));
    let made = 0;
    const create = vi.fn(() => `blob:test/${++made}`);
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke });

    const record = { storageKey: "k1", url: "director-asset://local/k1" };
    const a = renderHook(() => t.model.useAssetObjectUrl(record));
    const b = renderHook(() => t.model.useAssetObjectUrl({ url: record.url }));
    await waitFor(() => expect(a.result.current).toBe("blob:test/1"));
    await waitFor(() => expect(b.result.current).toBe("blob:test/1"));
    expect(create).toHaveBeenCalledTimes(1);
    const first = await t.model.loadAssetModel("k1", "obj");
    expect(await t.model.loadAssetModel("k1", "obj")).toBe(first);

    a.unmount();
    expect(revoke).not.toHaveBeenCalled();
    b.unmount();
    expect(revoke).toHaveBeenCalledWith("blob:test/1");

    t.model.acquireAsset("k1");
    expect(await t.model.loadAssetModel("k1", "obj")).not.toBe(first);
    t.model.releaseAsset("k1");
  });

  it("a record without a key is used through its URL; a missing file gives no URL", async () => {
    const t = await modules();
    Object.assign(URL, { createObjectURL: vi.fn(() => "blob:never"), revokeObjectURL: vi.fn() });
    const plain = renderHook(() => t.model.useAssetObjectUrl({ url: "data:,x" }));
    expect(plain.result.current).toBe("data:,x");
    t.model.acquireAsset("gone");
    expect(await t.model.assetObjectUrl("gone")).toBeNull();
    t.model.releaseAsset("gone");
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  // The scene inspector's panorama and the capture thumbnails show what this gives.
  it.each([
    ["an outside address", () => `http://127.0.0.1:${port()}/pano.jpg`, undefined],
    ["a protocol-relative one", () => `//127.0.0.1:${port()}/pano.jpg`, undefined],
    ["an object URL of another session", () => "blob:http://localhost/0b5e", undefined],
    ["a file: path", () => "file:///etc/passwd", undefined],
    ["inline data", () => "data:image/png;base64,AA", "data:image/png;base64,AA"],
  ])("a scene's %s without a stored file is shown as %s", async (_name, url, want) => {
    const t = await modules();
    const seen = requests.length;
    const hook = renderHook(() => t.model.useAssetObjectUrl({ url: url() }));
    expect(hook.result.current).toBe(want);
    expect(requests.length).toBe(seen);
  });

  it("preloadAsset settles once the file is parsed and holds it until released", async () => {
    const t = await modules();
    t.files.files.set("k2", await fixture("prop.glb"));
    const release = await t.model.preloadAsset("k2", "prop.glb");
    const held = await t.model.loadAssetModel("k2", "glb");
    expect(held.scene.children.length).toBeGreaterThan(0);
    release();
    t.model.acquireAsset("k2");
    expect(await t.model.loadAssetModel("k2", "glb")).not.toBe(held);
    t.model.releaseAsset("k2");
  });

  it("a file naming an outside texture loads without it and sends nothing", async () => {
    const t = await modules();
    // jsdom decodes no pictures; a browser's bitmap decoding stands in, so the loader takes
    // its fetch path, which would reach the listener if the address were let through.
    vi.stubGlobal("createImageBitmap", async () => ({ width: 1, height: 1, close() {} }));
    const loaded = await t.model.parseModelFile(await fixture("outside-texture.glb"), "glb");
    vi.unstubAllGlobals();
    let meshes = 0;
    loaded.scene.traverse((n) => {
      if (n instanceof Mesh) meshes++;
    });
    expect(meshes).toBe(1);
    expect(requests).toEqual([]);
  });

  it.each([
    ["glb", "glTF? no"],
    ["fbx", "not an fbx file"],
  ] as const)("a damaged %s file is a clear error", async (format, bytes) => {
    const t = await modules();
    await expect(t.model.parseModelFile(new Blob([bytes]), format)).rejects.toThrow(
      `模型文件无法读取（${format.toUpperCase()}）`,
    );
  });

  it.each([
    ["a glb cut off", "glb", async () => (await fixture("prop.glb")).slice(0, 300), "文件不完整"],
    [
      "a page named .glb",
      "glb",
      async () => new Blob(["<html>not a model</html>"]),
      "文件内容不是 GLB 模型",
    ],
  ] as const)("%s says what is wrong in Chinese", async (_, format, file, reason) => {
    const t = await modules();
    const error = await t.model.parseModelFile(await file(), format).then(
      () => null,
      (e: Error) => e,
    );
    expect(error?.message).toMatch(
      new RegExp(`^模型文件无法读取（${format.toUpperCase()}）：${reason}`),
    );
    // the parser's own (English) words stay in the log
    expect(error?.message).not.toMatch(/[a-z]{3,}/);
  });

  it.each([
    ["Length out of range of buffer", "文件不完整"],
    ["RangeError: Offset is outside the bounds of the DataView", "文件不完整"],
    ["JSON Parse error: Unrecognized token '<'", "文件内容不是 GLB 模型"],
    ["THREE.FBXLoader: Unknown format.", "文件内容不是 GLB 模型"],
    ["THREE.FBXLoader: FBX version not supported, FileVersion: 6100", "不支持这个版本的 GLB 文件"],
    ["THREE.GLTFLoader: Legacy binary file detected.", "不支持这个版本的 GLB 文件"],
    ["something nobody foresaw", "文件内容无法解析"],
  ])("the parser's %j reads as %s", async (message, reason) => {
    const t = await modules();
    expect(t.model.modelReadReason(new Error(message), "glb")).toMatch(new RegExp(`^${reason}`));
  });
});

describe("placing and tinting a loaded model", () => {
  it("a model 0.5 × 4 × 1 shows at scale 0.5 standing on the origin, centred over it", async () => {
    const t = await modules();
    const { scene } = await t.model.parseModelFile(await fixture("box.obj"), "obj");
    const placed = normalizeModelBox(new Box3().setFromObject(scene));
    expect(placed.scale).toBe(0.5);
    scene.scale.setScalar(placed.scale);
    scene.position.fromArray(placed.position);
    scene.updateMatrixWorld(true);
    const box = new Box3().setFromObject(scene);
    expect(box.min.y).toBeCloseTo(0, 9);
    expect(box.max.y).toBeCloseTo(2, 9);
    expect((box.min.x + box.max.x) / 2).toBeCloseTo(0, 9);
    expect((box.min.z + box.max.z) / 2).toBeCloseTo(0, 9);
  });

  it.each([
    ["an empty box", new Box3(), { position: [0, 0, 0], scale: 1 }],
    [
      "a flat point",
      { min: { x: 1, y: 2, z: 3 }, max: { x: 1, y: 2, z: 3 } },
      { position: [-1, -2, -3], scale: 1 },
    ],
    [
      "a 4 unit cube at size 1",
      { min: { x: 0, y: 0, z: 0 }, max: { x: 4, y: 4, z: 4 } },
      { position: [-0.5, 0, -0.5], scale: 0.25 },
      1,
    ],
  ])("%s", (_name, box, want, size = 2) => {
    expect(normalizeModelBox(box, size)).toEqual(want);
  });

  const colours = (root: Object3D) => {
    const out: string[] = [];
    root.traverse((n) => {
      if (n instanceof Mesh) {
        for (const m of [n.material].flat() as MeshStandardMaterial[]) {
          out.push(`${m.name}:${m.color.r},${m.color.g},${m.color.b}`);
        }
      }
    });
    return out;
  };

  it.each(["#FFFFFF", "#ffffff", null])(
    "tinting red and then %s gives the model's own colours exactly, on its own copies",
    async (back) => {
      const t = await modules();
      const tint = await import("./modelTint");
      const { scene } = await t.model.parseModelFile(await fixture("prop.glb"), "glb");
      const own = colours(scene);
      const shown = cloneSkinned(scene);
      tint.tintModel(shown, "#ff0000");
      expect(colours(shown)).not.toEqual(own);
      expect(colours(scene)).toEqual(own);
      shown.traverse((n) => {
        if (!(n instanceof Mesh)) return;
        const hsl = { h: 0, s: 0, l: 0 };
        (n.material as MeshStandardMaterial).color.getHSL(hsl);
        expect(hsl.h).toBeCloseTo(0, 6);
        expect(hsl.s).toBeCloseTo(1, 6);
        expect(n.userData.directorTintMaterialIsolated).toBe(true);
        expect((n.material as MeshStandardMaterial).userData.directorTintOriginalColor).toMatch(
          /^[0-9a-f]{6}$/,
        );
      });
      tint.tintModel(shown, back);
      expect(colours(shown)).toEqual(own);
    },
  );

  it("the blend keeps the tint's hue with the base's lightness folded in", async () => {
    const tint = await import("./modelTint");
    const m = new Mesh(undefined, undefined);
    const material = m.material as MeshStandardMaterial;
    material.color = new Color().setHSL(0.3, 0.5, 0.5);
    tint.tintModel(m, new Color().setHSL(0.6, 0.02, 0.5).getStyle());
    const hsl = { h: 0, s: 0, l: 0 };
    (m.material as MeshStandardMaterial).color.getHSL(hsl);
    expect(hsl.h).toBeCloseTo(0.6, 1);
    expect(hsl.s).toBeCloseTo(0.08, 2);
    expect(hsl.l).toBeCloseTo(0.5 * (0.55 + 0.5 * 0.9), 2);
  });

  it("releaseTint disposes the copies and not the parse's materials", async () => {
    const t = await modules();
    const tint = await import("./modelTint");
    const { scene } = await t.model.parseModelFile(await fixture("prop.glb"), "glb");
    const shown = cloneSkinned(scene);
    tint.tintModel(shown, "#00ff00");
    const disposed: string[] = [];
    const listen = (root: Object3D, who: string) =>
      root.traverse((n) => {
        if (n instanceof Mesh)
          for (const m of [n.material].flat())
            m.addEventListener("dispose", () => disposed.push(who));
      });
    listen(scene, "parse");
    listen(shown, "copy");
    tint.releaseTint(shown);
    expect(disposed).toEqual(["copy", "copy"]);
  });
});
