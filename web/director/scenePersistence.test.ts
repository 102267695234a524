import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { IDBFactory } from "fake-indexeddb";
import { File as NodeFile } from "node:buffer";
import { createElement } from "react";
import { boxObj } from "../tests/fixtures/make-director-models.mjs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryDirectorFiles } from "../tests/support/memoryDirectorFiles";
import { MemoryDisk } from "../tests/support/memoryDisk";
import { desktopPage, freshStorageEachTest, pageOn } from "../tests/support/storageModes";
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
  // The stop writes what waits; the write ends before the next test puts its own shell in place.
  stops.push(() => {
    stop();
    return persistence.flushScene();
  });
  const store = () => useDirectorStore.getState();
  const sceneWrites = () =>
    shell
      .fsCalls()
      .filter((c) => c.startsWith("write_text_file_if ") && c.endsWith("director/scene.json"))
      .length;
  const read = (path = FILE) =>
    JSON.parse(disk.readText(path)) as EditorSnapshot & { savedAt: number };
  return { disk, shell, persistence, store, files, sceneWrites, read, stop };
}
const stops: (() => void | Promise<void>)[] = [];
afterEach(async () => {
  vi.useRealTimers();
  for (const stop of stops.splice(0)) await stop();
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
  // The cache names the version of the file its scene sits on; the clocks of the two sides
  // (the cache's time ahead of the file's in every row) never decide.
  it.each<[string, "the file's" | "another" | "none", boolean, number, boolean]>([
    [
      "the cache sits on the file as it is, with edits on top: the cache",
      "the file's",
      true,
      2,
      false,
    ],
    ["the file changed since a cache with nothing unsaved: the file", "another", false, 1, false],
    [
      "the file changed since the cache's unsaved edits: the file, the cache kept aside",
      "another",
      true,
      1,
      true,
    ],
    [
      "a cache that names no version and differs: the file, the cache kept aside",
      "none",
      false,
      1,
      true,
    ],
  ])("%s", async (_name, over, unsaved, want, keptAside) => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    const fileText = await sceneAt(1, 100);
    disk.put(FILE, fileText);
    const cache = JSON.parse(await sceneAt(2, 200));
    const t = await page(disk);
    if (over !== "none") {
      cache.over = over === "another" ? "1:0" : t.persistence.sceneVersionOf(fileText);
      cache.unsaved = unsaved;
    }
    localStorage.setItem(CACHE, JSON.stringify(cache));
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect(characterX(t.store())).toBe(want);
    const copies = Object.keys(disk.tree(`${DIR}/director`)).filter((f) =>
      f.startsWith("scene.conflict-"),
    );
    expect(copies.length > 0).toBe(keptAside);
    if (keptAside) {
      expect(characterX(JSON.parse(disk.readText(`${DIR}/director/${copies[0]}`)))).toBe(2);
      expect(t.store().sceneNotices.map((n) => n.kind)).toContain("sideCopy");
    }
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

describe("the selection in the scene's file", () => {
  it("a file with only the single id of older writers opens with that object selected", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    const older = JSON.parse(await sceneAt(0, 100)) as Record<string, unknown>;
    delete older.selectedObjectIds;
    disk.put(FILE, JSON.stringify({ ...older, selectedObjectId: "char_default_a" }));
    const t = await page(disk);
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    const { primaryObjectId } = await import("./store");
    expect(t.store().selectedObjectIds).toEqual(["char_default_a"]);
    expect(primaryObjectId(t.store())).toBe("char_default_a");
  });

  it("a file written now carries the list and its primary, in the file and the cache", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    const added = t.store().addPresetCharacter();
    t.store().selectObject("char_default_a");
    t.store().toggleObjectSelection(added);
    await t.persistence.flushScene();
    const want = { selectedObjectIds: ["char_default_a", added], selectedObjectId: added };
    expect(t.read()).toMatchObject(want);
    expect(JSON.parse(localStorage.getItem(CACHE)!)).toMatchObject(want);
    t.store().selectObject(null);
    await t.persistence.flushScene();
    expect(t.read()).toMatchObject({ selectedObjectIds: [], selectedObjectId: null });
  });
});

describe("writing the scene", () => {
  it("50 edits in 200 ms make one write, a second later, of the last state", async () => {
    // Every timer is a fake one from the start: a write timer the opening left on the real clock
    // would fire in the middle of the edits on a slow machine.
    vi.useFakeTimers();
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    const before = t.sceneWrites();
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

  it("a desk stopped within the second of an edit writes it then, and its timer is gone", async () => {
    vi.useFakeTimers();
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    const before = t.sceneWrites();
    t.store().updateObjectTransform("char_default_a", { position: [7, 0, 0] });
    t.stop();
    await vi.advanceTimersByTimeAsync(50);
    expect(t.sceneWrites()).toBe(before + 1);
    expect(characterX(t.read())).toBe(7);
    // Opened again at once, on the same project and then another: the stage reads the edit back,
    // and no write of the old install comes a second later.
    const again = t.persistence.installScenePersistence();
    stops.push(() => {
      again();
      return t.persistence.flushScene();
    });
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect(characterX(t.store())).toBe(7);
    await t.store().openScopedScene(null, { id: "p2", dir: OTHER });
    await t.persistence.flushScene();
    const settled = t.sceneWrites();
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.sceneWrites()).toBe(settled);
    expect(characterX(t.read())).toBe(7);
    expect(characterX(t.read(`${OTHER}/director/scene.json`))).toBe(0);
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

  it("a write to the old folder that fails once the scene went to a new one goes to the new one, and no failure stays", async () => {
    const t = await page();
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    // The old folder takes no scene from here on: a folder where the file would be.
    t.disk.remove(FILE);
    t.disk.mkdirp(FILE);
    const gate = t.shell.gate("write_text_file_if", "月光/director/scene.json");
    t.store().updateObjectTransform("char_default_a", { position: [5, 0, 0] });
    const inFlight = t.persistence.flushScene();
    await gate.reached;
    const { carrySceneTo } = await import("./sceneCarry");
    await carrySceneTo({ projectId: "p1", from: DIR, to: OTHER });
    // The write that left before the carry fails only now.
    gate.release();
    await inFlight;
    await t.persistence.flushScene();
    expect(t.store().persistenceError).toBeNull();
    t.store().updateObjectTransform("char_default_a", { position: [6, 0, 0] });
    await t.persistence.flushScene();
    expect(t.store().persistenceError).toBeNull();
    expect(characterX(t.read(`${OTHER}/director/scene.json`))).toBe(6);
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

/** A stored scene as the test changes it: plain JSON, any field may be damaged. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the test damages any field of the stored JSON
type StoredScene = Record<string, any>;

/** A stored scene whose one character stands at x, changed by `edit` before it is written. */
async function sceneWith(x: number, edit: (s: StoredScene) => void, savedAt = 1) {
  const s = JSON.parse(await sceneAt(x, savedAt));
  edit(s);
  return JSON.stringify(s);
}
const sideFiles = (disk: MemoryDisk, stem: string) =>
  disk
    .list(`${DIR}/director`)
    .map((e) => e.name)
    .filter((n) => n.startsWith(`${stem}-`));

describe("a scene with a damaged asset record", () => {
  it("opens with the record repaired or dropped; its edits go to its own file", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    const text = await sceneWith(3, (s) => {
      s.project.assets = [
        { id: "a1", kind: "prop", sourceType: "model", fileName: "x.glb", storageKey: "k1" },
        { id: "a2", kind: "prop", sourceType: "model", fileName: "y.glb", url: 5 },
        { id: "a3", kind: "panorama", fileName: "sky.jpg", url: "director-asset://local/k3" },
      ];
      s.project.animationAssets = [{ id: "m1", name: "走", clips: "none" }];
      s.project.objects.push({ id: "obj_1", kind: "prop", assetRefId: "a1", name: "x" });
    });
    disk.put(FILE, text);
    disk.mkdirp(`${OTHER}/director`);
    disk.put(`${OTHER}/director/scene.json`, await sceneAt(8, 1));
    const t = await page(disk);
    await t.store().openScopedScene(null, { id: "p2", dir: OTHER });
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect(characterX(t.store())).toBe(3);
    const assets = t.store().project.assets;
    expect(assets.map((a) => [a.id, a.url, a.name])).toEqual([
      ["a1", "director-asset://local/k1", "x"],
      ["a3", "director-asset://local/k3", "sky.jpg"],
    ]);
    expect(assets[1]).toMatchObject({ sourceType: "image", projectionMode: "equirectangular" });
    expect(t.store().project.animationAssets).toEqual([]);
    expect(t.store().project.objects.find((o) => o.id === "obj_1")?.assetRefId).toBe("a1");
    t.store().updateObjectTransform("char_default_a", { position: [4, 0, 0] });
    await t.persistence.flushScene();
    expect(characterX(t.read())).toBe(4);
    expect(characterX(t.read(`${OTHER}/director/scene.json`))).toBe(8);
  });
});

describe("an edit made while another scene is still being read", () => {
  it("belongs to the scene on the stage; the switch comes with the new scene", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${OTHER}/director`);
    disk.put(`${OTHER}/director/scene.json`, await sceneAt(8, 1));
    const t = await page(disk);
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    t.store().updateObjectTransform("char_default_a", { position: [5, 0, 0] });
    // the other project's scene file answers slowly, as over the phone's channel
    const gates = ["read_text_file_tagged", "read_text_file"].map((c) =>
      t.shell.gate(c, "星光/director/scene.json"),
    );
    const opening = t.store().openScopedScene(null, { id: "p2", dir: OTHER });
    await Promise.race(gates.map((g) => g.reached));
    t.store().updateObjectTransform("char_default_a", { position: [6, 0, 0] });
    for (const g of gates) g.release();
    await opening;
    await t.persistence.flushScene();
    expect(characterX(t.store())).toBe(8);
    expect(characterX(t.read())).toBe(6);
    expect(characterX(t.read(`${OTHER}/director/scene.json`))).toBe(8);
    t.store().updateObjectTransform("char_default_a", { position: [9, 0, 0] });
    await t.persistence.flushScene();
    expect(characterX(t.read(`${OTHER}/director/scene.json`))).toBe(9);
    expect(characterX(t.read())).toBe(6);
  });
});

describe("a scene file this page cannot read", () => {
  const unreadable = [
    ["a newer version", (s: StoredScene) => (s.project.version = 2)],
    ["one bad field", (s: StoredScene) => (s.project.scene.backgroundColor = 5)],
  ] as const;

  it.each(unreadable)(
    "%s: kept aside and told, never written over by opening, still there after two saves",
    async (_name, damage) => {
      const disk = new MemoryDisk();
      disk.mkdirp(`${DIR}/director`);
      const text = await sceneWith(3, damage);
      disk.put(FILE, text);
      const t = await page(disk);
      await t.store().openScopedScene(null, { id: "p1", dir: DIR });
      await t.persistence.flushScene();
      expect(characterX(t.store())).toBe(0);
      expect(disk.readText(FILE)).toBe(text);
      const copies = sideFiles(disk, "scene.unreadable");
      expect(copies).toHaveLength(1);
      expect(disk.readText(`${DIR}/director/${copies[0]}`)).toBe(text);
      const notices = t.store().sceneNotices;
      expect(notices).toHaveLength(1);
      expect(notices[0]).toMatchObject({ kind: "unreadable", dir: DIR });
      expect(notices[0].text).toContain(`director/${copies[0]}`);
      for (const x of [1, 2]) {
        t.store().updateObjectTransform("char_default_a", { position: [x, 0, 0] });
        await t.persistence.flushScene();
      }
      expect(characterX(t.read())).toBe(2);
      expect(disk.readText(`${DIR}/director/${copies[0]}`)).toBe(text);
    },
  );

  it("opened again unchanged, it is not copied a second time", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    disk.put(FILE, await sceneWith(3, (s) => (s.project.version = 2)));
    const t = await page(disk);
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.store().openScopedScene(null, { id: "p2", dir: OTHER });
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect(sideFiles(disk, "scene.unreadable")).toHaveLength(1);
  });

  it("a damaged file whose .bak serves: both stay as they were until the user edits", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    const bak = await sceneAt(3, 50);
    disk.put(FILE, "{ damaged");
    disk.put(`${FILE}.bak`, bak);
    const t = await page(disk);
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    expect(characterX(t.store())).toBe(3);
    expect(disk.readText(FILE)).toBe("{ damaged");
    expect(sideFiles(disk, "scene.unreadable")).toHaveLength(1);
    t.store().updateObjectTransform("char_default_a", { position: [4, 0, 0] });
    await t.persistence.flushScene();
    expect(characterX(t.read())).toBe(4);
    expect(disk.readText(`${FILE}.bak`)).toBe(bak);
  });
});

describe("the files the folder's kept scene versions name", () => {
  it("stay when the scene is loaded; files no scene file names go", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    disk.put(FILE, await sceneAt(0, 1));
    const kept = await sceneWith(0, (s) => {
      s.project.cameras[0].captures = [
        { id: "x", index: 1, name: "x", url: "director-asset://local/only-in-copy" },
      ];
    });
    disk.put(`${DIR}/director/scene.conflict-20260101-000000.json`, kept);
    disk.put(`${DIR}/director/scene.unreadable-20260101-000000.json`, '{"k": "in-unreadable"}');
    const t = await page(disk);
    for (const k of ["only-in-copy", "in-unreadable", "stray"]) await t.files.put(k, new Blob([k]));
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect([...t.files.files.keys()].sort()).toEqual(["in-unreadable", "only-in-copy"]);
  });
});

describe("a model imported into 我的模型", () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  it("lives in the library: placed in another project's scene it is copied there, and outlives the first project", async () => {
    // The test host's structured clone drops jsdom's blobs; Node's own survive it as a browser's do.
    vi.stubGlobal("indexedDB", new IDBFactory());
    const disk = new MemoryDisk();
    disk.put(`${DIR}/project.json`, JSON.stringify({ id: "p1", canvases: [] }));
    const t = await page(disk);
    const fileStore = await import("./fileStore");
    const { libraryCopiesSettled } = await import("./store");
    const { ViewportToolbar } = await import("./panels/ViewportToolbar");
    const { useAppStore } = await import("../canvas/model/appStore");
    const { makeProject } = await import("../canvas/model/records");
    useAppStore.setState({
      projects: [{ ...makeProject("月光"), id: "p1" }],
      projectDirs: { p1: DIR },
    });
    fileStore.setDirectorFileStore(null);
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    const model = boxObj([1, 1, 1]);

    render(createElement(ViewportToolbar));
    fireEvent.click(screen.getByRole("button", { name: "模型库" }));
    fireEvent.click(screen.getByRole("button", { name: "我的模型" }));
    const picker = document.querySelector<HTMLInputElement>(
      '.viewport-model-library input[type="file"]',
    )!;
    fireEvent.change(picker, { target: { files: [new NodeFile([model], "Lamp.obj")] } });
    await waitFor(() => expect(t.store().project.assets.map((a) => a.name)).toContain("Lamp"), {
      timeout: 20000,
    });
    const asset = t.store().project.assets.find((a) => a.name === "Lamp")!;
    const key = asset.storageKey!;
    expect(t.store().project.objects.some((o) => o.assetRefId === asset.id)).toBe(false);
    expect(disk.exists(`${DIR}/director/files`)).toBe(false);
    cleanup();

    await t.store().openScopedScene(null, { id: "p2", dir: OTHER });
    expect(t.store().project.assets.map((a) => a.id)).toContain(asset.id);
    t.store().addObjectFromAsset(asset.id);
    await libraryCopiesSettled();
    expect(disk.text(`${OTHER}/director/files/${key}.obj`)).toBe(model);

    await useAppStore.getState().hardDeleteProject("p1");
    await t.persistence.flushScene();
    expect(disk.exists(DIR)).toBe(false);
    const read = await fileStore.directorFileStore()!.get(key);
    expect(await read?.text()).toBe(model);
    const { localModelStore } = await import("./localModelStore");
    expect(await (await localModelStore().get(key))?.text()).toBe(model);
  });
});

describe("the other side's saves of the open scene", () => {
  afterEach(cleanup);

  /** The scene file holds the character at cx and a box at gx; both sides start from it. */
  const withBox = (cx: number, gx: number, savedAt = 1) =>
    sceneWith(
      cx,
      (s) => {
        s.project.objects.push({
          id: "geo_box_1",
          name: "立方体",
          kind: "prop",
          geometryType: "box",
          transform: { position: [gx, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
        });
      },
      savedAt,
    );
  const boxX = (s: { project: { objects: { id: string; transform: { position: number[] } }[] } }) =>
    s.project.objects.find((o) => o.id === "geo_box_1")!.transform.position[0];

  async function opened() {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    disk.put(FILE, await withBox(0, 0));
    const t = await page(disk);
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    return t;
  }

  it("with nothing unsaved here, a changed file is taken at the pick-up and when the desk opens again, and not written back", async () => {
    const t = await opened();
    const writes = t.sceneWrites();
    t.disk.put(FILE, await withBox(9, 0, 2));
    await t.persistence.pickUpScene();
    expect(characterX(t.store())).toBe(9);
    t.disk.put(FILE, await withBox(11, 0, 3));
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    expect(characterX(t.store())).toBe(11);
    expect(t.sceneWrites()).toBe(writes);
    expect(sideFiles(t.disk, "scene.conflict")).toEqual([]);
  });

  it("edits on both sides to different objects merge: the file and the stage hold both", async () => {
    const t = await opened();
    t.store().updateObjectTransform("char_default_a", { position: [2, 0, 0] });
    t.disk.put(FILE, await withBox(0, 5, 2));
    // the pick-up leaves the waiting edit to its write, which merges
    await t.persistence.pickUpScene();
    expect(boxX(t.store())).toBe(0);
    await t.persistence.flushScene();
    expect([characterX(t.read()), boxX(t.read())]).toEqual([2, 5]);
    expect([characterX(t.store()), boxX(t.store())]).toEqual([2, 5]);
    expect(sideFiles(t.disk, "scene.conflict")).toEqual([]);
    expect(t.store().sceneNotices).toEqual([]);
  });

  it("one object moved on both sides: the other version is kept, told, and loaded into the desk after a confirm as one undo step", async () => {
    const t = await opened();
    t.store().updateObjectTransform("char_default_a", { position: [1, 0, 0] });
    const theirs = await withBox(9, 4, 2);
    t.disk.put(FILE, theirs);
    await t.persistence.flushScene();
    const copies = sideFiles(t.disk, "scene.conflict");
    expect(copies).toHaveLength(1);
    expect(t.disk.readText(`${DIR}/director/${copies[0]}`)).toBe(theirs);
    // the box only they moved lands; the character both moved stays ours in the file
    expect([characterX(t.read()), boxX(t.read())]).toEqual([1, 4]);
    const [notice] = t.store().sceneNotices;
    expect(notice).toMatchObject({ kind: "sideCopy", file: `director/${copies[0]}` });

    const { SceneNotices } = await import("./SceneNotices");
    render(createElement(SceneNotices));
    expect(screen.getByRole("alert").textContent).toContain(copies[0]);
    fireEvent.click(screen.getByRole("button", { name: "载入到导演台" }));
    expect(characterX(t.store())).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: "载入" }));
    await waitFor(() => expect(characterX(t.store())).toBe(9), { timeout: 20000 });
    expect(t.store().sceneNotices).toEqual([]);
    t.store().undo();
    expect(characterX(t.store())).toBe(1);
  });
});

describe("a scene whose opening fails midway", () => {
  it("is told, shows the default scene, and the user's first save keeps the file's scene beside", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(`${DIR}/director`);
    // an old scene with its picture inline, and a file store that refuses to take it
    const text = await sceneWith(3, (s) => {
      s.project.cameras[0].captures = [
        { id: "c1", index: 1, name: "x", dataUrl: "data:image/png;base64,iVBORw0KGgo=" },
      ];
    });
    disk.put(FILE, text);
    const t = await page(disk);
    t.files.put = async () => {
      throw new Error("磁盘已满");
    };
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    await t.persistence.flushScene();
    expect(characterX(t.store())).toBe(0);
    expect(disk.readText(FILE)).toBe(text);
    expect(t.store().sceneNotices[0].text).toBe("导演台场景文件读取失败：磁盘已满");
    t.store().updateObjectTransform("char_default_a", { position: [1, 0, 0] });
    await t.persistence.flushScene();
    const copies = sideFiles(disk, "scene.conflict");
    expect(copies).toHaveLength(1);
    expect(disk.readText(`${DIR}/director/${copies[0]}`)).toBe(text);
    expect(characterX(t.read())).toBe(1);
  });
});

describe("on the phone", () => {
  it("a scene file it cannot read is kept aside through the data service and not written over", async () => {
    const disk = new MemoryDisk();
    const at = pageOn("phone", disk, DIR, "p1");
    disk.mkdirp(`${DIR}/director`);
    const text = await sceneWith(3, (s) => (s.project.version = 2));
    disk.put(FILE, text);
    const persistence = await import("./scenePersistence");
    const { useDirectorStore } = await import("./store");
    (await import("./fileStore")).setDirectorFileStore(memoryDirectorFiles());
    stops.push(persistence.installScenePersistence());
    const store = () => useDirectorStore.getState();
    for (let i = 0; i < 2; i++) {
      await store().openScopedScene(null, { id: "p1", dir: at.folder });
      await store().openScopedScene(null, { id: "p2", dir: "remote:p2" });
    }
    await persistence.flushScene();
    expect(disk.readText(FILE)).toBe(text);
    const copies = sideFiles(disk, "scene.unreadable");
    expect(copies).toHaveLength(1);
    expect(disk.readText(`${DIR}/director/${copies[0]}`)).toBe(text);
    await store().openScopedScene(null, { id: "p1", dir: at.folder });
    store().updateObjectTransform("char_default_a", { position: [5, 0, 0] });
    await persistence.flushScene();
    expect(characterX(JSON.parse(disk.readText(FILE)))).toBe(5);
    expect(disk.readText(`${DIR}/director/${copies[0]}`)).toBe(text);
  });
});

describe("closing the window with a scene write that did not land", () => {
  it("asks first, as the studio does; kept open, the edit is still there to be saved", async () => {
    const disk = new MemoryDisk();
    const t = await page(disk);
    const { useCloseConfirm } = await import("../frame/closeConfirm");
    const { closeUnsavedQuestion } = await import("../frame/closeFlow");
    await t.store().openScopedScene(null, { id: "p1", dir: DIR });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    disk.remove(DIR, true);
    t.store().updateObjectTransform(t.store().project.objects[0].id, { position: [9, 0, 0] });
    await t.persistence.flushScene();
    expect(t.store().persistenceError).toContain("项目文件夹不存在");
    t.shell.emit("kelbo://close-requested");
    // The question names what would be lost.
    await waitFor(() =>
      expect(useCloseConfirm.getState().question).toBe(closeUnsavedQuestion(["导演台场景"])),
    );
    expect(useCloseConfirm.getState().question).toBe("有未保存的修改（导演台场景），仍要关闭？");
    useCloseConfirm.getState().answer!(false);
    await waitFor(() => expect(useCloseConfirm.getState().question).toBeNull());
    expect(t.shell.calls.some((c) => c.command.endsWith("destroy"))).toBe(false);
    expect(characterX(t.store())).toBe(9);
  });
});
