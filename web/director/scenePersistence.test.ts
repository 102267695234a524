import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryDirectorFiles } from "../tests/support/memoryDirectorFiles";
import { MemoryDisk } from "../tests/support/memoryDisk";
import { desktopPage, freshStorageEachTest } from "../tests/support/storageModes";
import type { EditorSnapshot } from "./model/records";

const DIR = "/home/user/Kelbo/月光";
const OTHER = "/home/user/Kelbo/星光";
const FILE = `${DIR}/director/scene.json`;
const CACHE = "corvane-3d-director-desk-demo:p1";

freshStorageEachTest();

/** A desktop page on the disk with the director's modules loaded afresh. */
async function page(disk = new MemoryDisk()) {
  disk.mkdirp(DIR);
  disk.mkdirp(OTHER);
  const shell = desktopPage({ disk });
  const persistence = await import("./scenePersistence");
  const { useDirectorStore } = await import("./store");
  const fileStore = await import("./fileStore");
  const files = memoryDirectorFiles();
  fileStore.setDirectorFileStore(files);
  const stop = persistence.installScenePersistence();
  stops.push(stop);
  const store = () => useDirectorStore.getState();
  const sceneWrites = () =>
    shell
      .fsCalls()
      .filter((c) => c.startsWith("write_text_file_if ") && c.endsWith("director/scene.json"))
      .length;
  const read = (path = FILE) =>
    JSON.parse(disk.readText(path)) as EditorSnapshot & { savedAt: number };
  return { disk, shell, persistence, store, files, sceneWrites, read };
}
const stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
});

/** A stored scene whose one character stands at x. */
async function sceneAt(x: number, savedAt: number) {
  const { createDefaultProject, defaultEditorSnapshot } = await import("./model/project");
  const s = defaultEditorSnapshot(createDefaultProject());
  s.project.objects[0].transform.position = [x, 0, 0];
  return JSON.stringify({ ...s, savedAt });
}
const characterX = (s: { project: { objects: { transform: { position: number[] } }[] } }) =>
  s.project.objects[0].transform.position[0];

describe("opening the scene of a project", () => {
  it.each([
    ["the file is newer", 1, 200, 2, 100, 1],
    ["the cache is newer", 1, 100, 2, 200, 2],
  ])("%s: it wins", async (_name, fileX, fileAt, cacheX, cacheAt, want) => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    disk.put(FILE, await sceneAt(fileX, fileAt));
    localStorage.setItem(CACHE, await sceneAt(cacheX, cacheAt));
    const t = await page(disk);
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect(characterX(t.store())).toBe(want);
  });

  it.each([
    ["a damaged file falls back to its .bak", true, true, 3],
    ["then to the cache", false, true, 2],
    ["then to the default scene", false, false, 0],
  ])("%s", async (_name, withBak, withCache, want) => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    disk.put(FILE, "{ damaged");
    if (withBak) disk.put(`${FILE}.bak`, await sceneAt(3, 50));
    if (withCache) localStorage.setItem(CACHE, await sceneAt(2, 10));
    const t = await page(disk);
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect(characterX(t.store())).toBe(want);
  });

  it("reopening the live scene keeps it and its history", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    t.store().addPresetCharacter();
    const project = t.store().project;
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect(t.store().project).toBe(project);
    expect(t.store().undoStack).toHaveLength(1);
  });

  it("captures and assets held as data URLs come back as file-store keys; the file holds no data URL", async () => {
    const { createDefaultProject, defaultEditorSnapshot } = await import("./model/project");
    const s = defaultEditorSnapshot(createDefaultProject()) as unknown as {
      project: Record<string, never> & { cameras: Record<string, unknown>[]; assets: unknown[] };
    };
    const png = "data:image/png;base64,iVBORw0KGgo=";
    s.project.cameras[0].captures = [
      { id: "cam_1-capture-01", index: 1, name: "机位01-截图01", dataUrl: png },
    ];
    s.project.cameras[0].lastCaptureUrl = png;
    s.project.assets = [
      {
        id: "asset_1",
        kind: "panorama",
        sourceType: "image",
        fileName: "sky.jpg",
        name: "天空",
        url: "data:image/jpeg;base64,/9j/",
        assetSource: "local",
      },
    ];
    localStorage.setItem(CACHE, JSON.stringify(s));
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    const camera = t.store().project.cameras[0];
    const key = camera.captures[0].storageKey;
    expect(camera.captures[0].url).toBe(`director-asset://local/${key}`);
    expect(camera.lastCaptureUrl).toBe(camera.captures[0].url);
    expect(t.store().project.assets[0].url).toMatch(/^director-asset:\/\/local\//);
    expect(await t.files.files.get(key)!.text()).toContain("PNG");
    await t.persistence.flushScene();
    expect(t.disk.readText(FILE)).not.toContain("data:");
    expect(localStorage.getItem(CACHE)).not.toContain("data:");
  });
});

describe("writing the scene", () => {
  it("50 edits in 200 ms make one write, a second later, of the last state", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    const before = t.sceneWrites();
    vi.useFakeTimers();
    for (let i = 1; i <= 50; i++) {
      t.store().updateObjectTransform("char_default_a", { position: [i, 0, 0] });
      await vi.advanceTimersByTimeAsync(4);
    }
    expect(t.sceneWrites()).toBe(before);
    await vi.advanceTimersByTimeAsync(1000);
    vi.useRealTimers();
    await t.persistence.flushScene();
    expect(t.sceneWrites()).toBe(before + 1);
    expect(characterX(t.read())).toBe(50);
    expect(characterX(JSON.parse(localStorage.getItem(CACHE)!))).toBe(50);
  });

  it("a write pending at a project change lands in the first project", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    t.store().updateObjectTransform("char_default_a", { position: [7, 0, 0] });
    await t.store().openScopedScene(null, { id: "p2", dir: OTHER });
    await t.persistence.flushScene();
    expect(characterX(t.read())).toBe(7);
    expect(characterX(t.read(`${OTHER}/director/scene.json`))).toBe(0);
    expect(characterX(t.store())).toBe(0);
  });

  it("a scene changed elsewhere since it was read is kept beside as a conflict copy", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    const theirs = await sceneAt(9, Date.now());
    t.disk.put(FILE, theirs);
    t.store().updateObjectTransform("char_default_a", { position: [1, 0, 0] });
    await t.persistence.flushScene();
    const copies = t.disk
      .list(`${DIR}/director`)
      .map((e) => e.name)
      .filter((n) => /^scene\.conflict-\d{8}-\d{6}\.json$/.test(n));
    expect(copies).toHaveLength(1);
    expect(t.disk.readText(`${DIR}/director/${copies[0]}`)).toBe(theirs);
    expect(characterX(t.read())).toBe(1);
  });

  it("a failed file write sets the error text, keeps the state, and the next good write clears it", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    t.shell.failNext("write_text_file_if", "磁盘已满");
    t.store().updateObjectTransform("char_default_a", { position: [4, 0, 0] });
    await t.persistence.flushScene();
    expect(t.store().persistenceError).toBe("导演台场景保存失败：磁盘已满");
    expect(characterX(t.store())).toBe(4);
    await t.persistence.flushScene();
    expect(t.store().persistenceError).toBeNull();
    expect(characterX(t.read())).toBe(4);
  });
});

describe("a scene without a project folder", () => {
  beforeEach(() => {
    vi.resetModules();
    delete window.__KELBO_IPC__;
    window.history.replaceState(null, "", "/?instanceId=%20a1%20");
  });

  it("is the local snapshot under the instance; over quota the text is set and the state kept", async () => {
    const { useDirectorStore } = await import("./store");
    const persistence = await import("./scenePersistence");
    stops.push(persistence.installScenePersistence());
    const store = () => useDirectorStore.getState();
    store().addGeometryPrimitive("box");
    await persistence.flushScene();
    expect(
      JSON.parse(localStorage.getItem("corvane-3d-director-desk-demo:a1")!).project.objects,
    ).toHaveLength(3);
    const full = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    store().addGeometryPrimitive("sphere");
    await persistence.flushScene();
    expect(store().persistenceError).toBe("本地存储空间已满，导演台场景未能保存");
    expect(store().project.objects).toHaveLength(4);
    full.mockRestore();
    await persistence.flushScene();
    expect(store().persistenceError).toBeNull();
    expect(
      JSON.parse(localStorage.getItem("corvane-3d-director-desk-demo:a1")!).project.objects,
    ).toHaveLength(4);
  });
});

describe("the snapshot under a scope", () => {
  it("is saved under the scope's key, loaded back, and a refused write throws", async () => {
    const persistence = await import("./scenePersistence");
    const { createDefaultProject, defaultEditorSnapshot } = await import("./model/project");
    persistence.setSceneStorageScope("  b2 ");
    const snapshot = {
      ...defaultEditorSnapshot(createDefaultProject()),
      viewMode: "camera" as const,
    };
    persistence.saveEditorSnapshot(snapshot);
    expect(localStorage.getItem("corvane-3d-director-desk-demo:b2")).toContain(
      '"viewMode": "camera"',
    );
    expect(persistence.loadEditorSnapshot({ scope: "b2" })!.viewMode).toBe("camera");
    expect(persistence.loadEditorSnapshot({ scope: "b3" })).toBeNull();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => persistence.saveEditorSnapshot(snapshot)).toThrow("full");
    persistence.resetScenePersistenceForTests();
  });
});

describe("a browser page going away", () => {
  beforeEach(() => {
    vi.resetModules();
    delete window.__KELBO_IPC__;
    window.history.replaceState(null, "", "/");
  });
  it("writes the pending scene to its cache at once", async () => {
    const { useDirectorStore } = await import("./store");
    const persistence = await import("./scenePersistence");
    stops.push(persistence.installScenePersistence());
    vi.useFakeTimers();
    useDirectorStore.getState().addGeometryPrimitive("cone");
    expect(localStorage.getItem("corvane-3d-director-desk-demo")).toBeNull();
    window.dispatchEvent(new Event("pagehide"));
    const cached = JSON.parse(localStorage.getItem("corvane-3d-director-desk-demo")!);
    expect(cached.project.objects.map((o: { id: string }) => o.id)).toContain("geo_cone_1");
    vi.useRealTimers();
    await persistence.flushScene();
  });
});

describe("deleting a project", () => {
  it("removes director/, its local snapshot and the files its scene alone holds", async () => {
    const disk = new MemoryDisk();
    disk.put(`${DIR}/project.json`, JSON.stringify({ id: "p1", canvases: [] }));
    const t = await page(disk);
    const { useAppStore } = await import("../canvas/model/appStore");
    const { makeProject } = await import("../canvas/model/records");
    useAppStore.setState({
      projects: [{ ...makeProject("月光"), id: "p1" }],
      projectDirs: { p1: DIR },
    });
    const shot = (k: string) => ({ url: `director-asset://local/${k}`, storageKey: k });
    // another project's cached scene shares one picture
    const other = JSON.parse(await sceneAt(0, 1));
    other.project.cameras[0].captures = [{ id: "x", index: 1, name: "x", ...shot("shared") }];
    localStorage.setItem("corvane-3d-director-desk-demo:p2", JSON.stringify(other));
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    for (const k of ["mine", "shared"]) await t.files.put(k, new Blob([k]));
    t.store().addCameraCaptures(null, [shot("mine"), shot("shared")]);
    await t.persistence.flushScene();
    t.store().updateObjectTransform("char_default_a", { position: [5, 0, 0] });
    await useAppStore.getState().hardDeleteProject("p1");
    await t.persistence.flushScene();
    expect(disk.exists(`${DIR}/director`)).toBe(false);
    expect(localStorage.getItem(CACHE)).toBeNull();
    expect(t.files.deleted).toEqual(["mine"]);
    expect([...t.files.files.keys()]).toEqual(["shared"]);
  });
});

describe("the files a scene no longer names", () => {
  const model = (key: string, kind: "prop" | "character" = "prop") => ({
    kind,
    fileName: `${key}.glb`,
    name: key,
    url: `director-asset://local/${key}`,
    storageKey: key,
    modelFormat: "glb" as const,
  });

  it.each([
    {
      name: "a removed prop's file stays while undo can bring it back, and goes after a reload",
      setUp: (s: Store) => s.addImportedAsset(model("prop1")),
      remove: (s: Store, id: string) => s.removeImportedAsset(id),
      kept: [],
    },
    {
      name: "a file shared by a character and its own action survives removing the character",
      setUp: (s: Store) => {
        const id = s.addImportedAsset(model("hero", "character"));
        s.addImportedAnimationAsset({
          name: "自带动作",
          fileName: "hero.glb",
          url: "director-asset://local/hero",
          storageKey: "hero",
          sourceCharacterAssetId: id!,
          clips: [],
        });
        return id;
      },
      remove: (s: Store, id: string) => s.removeImportedAsset(id),
      kept: ["hero"],
    },
    {
      name: "a file shared by a character and its own action survives removing the action",
      setUp: (s: Store) => {
        s.addImportedAsset(model("hero", "character"));
        return s.addImportedAnimationAsset({
          name: "自带动作",
          fileName: "hero.glb",
          url: "director-asset://local/hero",
          storageKey: "hero",
          clips: [],
        });
      },
      remove: (s: Store, id: string) => s.removeImportedAnimationAsset(id),
      kept: ["hero"],
    },
    {
      name: "a library model's file is kept though the scene drops it",
      setUp: (s: Store) => {
        s.addImportedAsset({ ...model("lib1"), addToScene: false });
        return s.addImportedAsset(model("prop2"));
      },
      remove: (s: Store, id: string) => s.removeImportedAsset(id),
      kept: ["lib1"],
    },
  ])("$name", async ({ setUp, remove, kept }) => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    for (const k of ["prop1", "prop2", "hero", "lib1"]) await t.files.put(k, new Blob([k]));
    const id = setUp(t.store())!;
    remove(t.store(), id);
    await t.persistence.flushScene();
    // nothing goes while the removal can be undone
    expect(t.files.deleted).toEqual([]);
    t.store().undo();
    expect(t.files.files.size).toBe(4);
    t.store().redo();
    await t.persistence.flushScene();
    await t.store().restoreLatestSnapshot();
    // the reload left no history: only what the scene or the library names stays
    expect([...t.files.files.keys()].sort()).toEqual(kept.sort());
  });
});

type Store = ReturnType<Awaited<ReturnType<typeof page>>["store"]>;

describe("the browser's database after a reload", () => {
  it("keeps the files another cached scene names and drops the rest", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    disk.put(FILE, await sceneAt(0, 1));
    const t = await page(disk);
    const other = JSON.parse(await sceneAt(0, 1));
    other.project.cameras[0].captures = [
      { id: "x", index: 1, name: "x", url: "director-asset://local/theirs", storageKey: "theirs" },
    ];
    localStorage.setItem("corvane-3d-director-desk-demo:p2", JSON.stringify(other));
    for (const k of ["theirs", "stray"]) await t.files.put(k, new Blob([k]));
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect([...t.files.files.keys()]).toEqual(["theirs"]);
  });
});

describe("a scene that cannot be read", () => {
  it("leaves every file in place", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    disk.put(FILE, "{ damaged");
    const t = await page(disk);
    await t.files.put("model-1", new Blob(["m"]));
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect([...t.files.files.keys()]).toEqual(["model-1"]);
  });
});
