import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reloadChangedFiles } from "../../tests/support/diskReload";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { MODES, desktopPage, pageOn, type StorageMode } from "../../tests/support/storageModes";
import type { Canvas, CanvasNode, Project } from "../model/records";
import { defaultStudio } from "../../studio/model/studioMakers";

type Store = typeof import("./projectStore");
type Records = typeof import("../model/records");

const DIR = "/home/user/Kelbo/项目";

async function modules() {
  return {
    store: (await import("./projectStore")) as Store,
    records: (await import("../model/records")) as Records,
  };
}

/** A project with a bit of everything a file holds, ids and times fixed. */
function sampleProject(records: Records): Project {
  const p = records.makeProject("月光");
  const node = (type: string, id: string, extra: Partial<CanvasNode> = {}) => ({
    ...records.makeNode(type, { x: 10, y: 20 }),
    id,
    title: id,
    ...extra,
  });
  const c1: Canvas = {
    ...p.canvases[0],
    id: "canvas1",
    folder: "第一集",
    nodes: [
      node("text", "t1", { prompt: "一只猫", params: { text: "猫" } }),
      node("image", "i1", {
        groupId: "g1",
        output: "assets/canvas1/images/i1__0001.png",
        artifacts: [{ p: "assets/canvas1/images/i1__0001.png", t: 7 }],
      }),
    ],
    edges: [{ id: "e1", source: "t1", sourceHandle: "out", target: "i1", targetHandle: "in" }],
    groups: [
      {
        id: "g1",
        name: "分镜",
        kind: "storyboard",
        color: null,
        showIndex: true,
        grid: { cols: 3, rows: 2 },
      },
    ],
    viewport: { x: 1, y: 2, zoom: 0.5 },
    viewportSet: true,
  };
  const c2: Canvas = { ...records.makeCanvas("画布 2"), id: "canvas2" };
  return {
    ...p,
    id: "project1",
    createdAt: 1000,
    updatedAt: 2000,
    canvases: [c1, c2],
    activeCanvasId: "canvas2",
    folders: ["第一集"],
    favorites: [
      {
        path: "assets/canvas1/images/i1__0001.png",
        kind: "images",
        title: "猫",
        nodeId: "i1",
        canvasId: "canvas1",
        category: "角色",
        addedAt: 5,
      },
    ],
  };
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("project folders: create, save, load", () => {
  it("create makes the folder layout and loads back equal on both sides", async () => {
    const disk = new MemoryDisk();
    desktopPage({ disk });
    const { store } = await modules();
    const { project, dir } = await store.createProjectAt("/home/user/Kelbo/", "A/B:C");
    expect(dir).toBe("/home/user/Kelbo/ABC");
    const c = project.canvases[0].id;
    expect(Object.keys(disk.tree(dir)).sort()).toEqual(["canvases/" + c + ".json", "project.json"]);
    for (const kind of ["images", "video", "audio", "docs"])
      expect(disk.isDir(`${dir}/assets/${c}/${kind}`)).toBe(true);
    expect(await store.loadProjectFromDir(dir)).toEqual(project);

    const phone = pageOn("phone", disk, dir);
    const fromPhone = await (await modules()).store.loadProjectFromDir(phone.folder);
    expect(fromPhone).toEqual(project);
  });

  it.each(MODES)(
    "a saved project loads back deep-equal on the %s, its folders and grids included",
    async (mode) => {
      const page = pageOn(mode);
      const { store, records } = await modules();
      const project = sampleProject(records);
      await store.saveProjectToDir(project, page.folder);
      expect(await store.loadProjectFromDir(page.folder)).toEqual(project);
    },
  );

  it("writes the golden files: key order, two-space indent, schemaVersion", async () => {
    const page = pageOn("desktop");
    const { store, records } = await modules();
    const project = sampleProject(records);
    await store.saveProjectToDir(project, DIR);
    expect(page.disk.text(`${DIR}/project.json`)).toBe(`{
  "schemaVersion": 1,
  "id": "project1",
  "name": "月光",
  "createdAt": 1000,
  "updatedAt": 2000,
  "activeCanvasId": "canvas2",
  "folders": [
    "第一集"
  ],
  "favorites": [
    {
      "path": "assets/canvas1/images/i1__0001.png",
      "kind": "images",
      "title": "猫",
      "nodeId": "i1",
      "canvasId": "canvas1",
      "category": "角色",
      "addedAt": 5
    }
  ],
  "assetCategories": [
    {
      "name": "角色",
      "kind": "images"
    },
    {
      "name": "场景",
      "kind": "images"
    },
    {
      "name": "道具",
      "kind": "images"
    },
    {
      "name": "台词",
      "kind": "audio"
    },
    {
      "name": "音乐",
      "kind": "audio"
    },
    {
      "name": "音效",
      "kind": "audio"
    }
  ],
  "studio": ${JSON.stringify(defaultStudio(), null, 2).replace(/\n/g, "\n  ")},
  "canvases": [
    {
      "id": "canvas1",
      "name": "画布 1",
      "file": "canvases/canvas1.json",
      "folder": "第一集"
    },
    {
      "id": "canvas2",
      "name": "画布 2",
      "file": "canvases/canvas2.json"
    }
  ]
}`);
    const canvas = JSON.parse(page.disk.text(`${DIR}/canvases/canvas1.json`)!);
    expect(Object.keys(canvas)).toEqual([
      "schemaVersion",
      "id",
      "name",
      "viewport",
      "viewportSet",
      "nodes",
      "edges",
      "groups",
    ]);
    expect(canvas.groups).toEqual([
      {
        id: "g1",
        name: "分镜",
        kind: "storyboard",
        color: null,
        showIndex: true,
        grid: { cols: 3, rows: 2 },
      },
    ]);
    expect(Object.keys(canvas.nodes[1])).toEqual([
      "id",
      "type",
      "title",
      "description",
      "position",
      "prompt",
      "params",
      "inputs",
      "outputs",
      "status",
      "error",
      "colorOverride",
      "output",
      "artifacts",
      "isUpload",
      "groupId",
    ]);
    expect(page.disk.text(`${DIR}/canvases/canvas2.json`)).toBe(`{
  "schemaVersion": 1,
  "id": "canvas2",
  "name": "画布 2",
  "viewport": {
    "x": 0,
    "y": 0,
    "zoom": 1
  },
  "viewportSet": false,
  "nodes": [],
  "edges": [],
  "groups": []
}`);
  });

  it("writes the studio record as the indented JSON of the file record, edit after edit", async () => {
    const page = pageOn("desktop");
    const { store, records } = await modules();
    const { projectFileRecord } = await import("./projectFormat");
    const { newEpisode } = await import("../../studio/model/studioMakers");
    const { newShot } = await import("../../studio/model/shotRepair");
    const episode = newEpisode(1, "第 1 集", '雨夜 "灯塔"\n');
    const shots = Array.from({ length: 5 }, (_, i) =>
      newShot({ episodeId: episode.id, index: i + 1, description: `镜头 ${i} 🎨`, cast: ["林夏"] }),
    );
    let project: Project = {
      ...sampleProject(records),
      studio: { ...defaultStudio(), episodes: [episode], shots },
    };
    const fileText = () => page.disk.text(`${DIR}/project.json`);
    const expected = (p: Project) => JSON.stringify(projectFileRecord(p), null, 2);
    project = await store.saveProjectToDir(project, DIR);
    expect(fileText()).toBe(expected(project));
    const edits: Array<(s: Project["studio"]) => Partial<Project["studio"]>> = [
      (s) => ({
        shots: s.shots.map((x, i) => (i === 2 ? { ...x, description: "改过\u2028" } : x)),
      }),
      (s) => ({ shots: [...s.shots.slice(1), { ...s.shots[0], cast: [] }] }),
      (s) => ({ episodes: [{ ...s.episodes[0], title: "" }], shots: s.shots.slice(0, 1) }),
      // The repair drops the shots of an episode that is gone.
      () => ({ episodes: [] }),
    ];
    for (const edit of edits) {
      project = { ...project, studio: { ...project.studio, ...edit(project.studio) } };
      project = await store.saveProjectToDir(project, DIR);
      expect(fileText()).toBe(expected(project));
    }
  });

  it("loads a file written without folders and grids (as the data service makes them)", async () => {
    const disk = new MemoryDisk({
      [`${DIR}/project.json`]: JSON.stringify({
        activeCanvasId: "c",
        canvases: [{ file: "canvases/c.json", id: "c", name: "画布 1" }],
        createdAt: 9,
        id: "p",
        name: "手机",
        schemaVersion: 1,
        updatedAt: 9,
      }),
      [`${DIR}/canvases/c.json`]: JSON.stringify({
        edges: [],
        groups: [{ id: "g", kind: "storyboard" }],
        id: "c",
        name: "画布 1",
        nodes: [],
        schemaVersion: 1,
        viewport: { x: 0, y: 0, zoom: 1 },
        viewportSet: false,
      }),
    });
    pageOn("desktop", disk);
    const { store, records } = await modules();
    const p = await store.loadProjectFromDir(DIR);
    expect(p.canvases[0]).toMatchObject({
      folder: "",
      groups: [{ id: "g", name: "未命名组", kind: "storyboard", color: null, showIndex: false }],
    });
    expect(p.canvases[0].groups[0].grid).toBeUndefined();
    expect(p.assetCategories).toEqual(records.defaultAssetCategories());
  });

  it.each<[string, string[], RegExp]>([
    ["the name alone", [], /^\/k\/ABC$/],
    ["a suffix when the name is taken", ["/k/ABC"], /^\/k\/ABC-[A-Za-z0-9]{4}$/],
  ])("create: %s", async (_name, taken, folder) => {
    const disk = new MemoryDisk();
    for (const t of taken) disk.mkdirp(t);
    desktopPage({ disk });
    const { store } = await modules();
    expect((await store.createProjectAt("/k", "A/B:C")).dir).toMatch(folder);
  });

  it("bind: the project's own id, then further suffixes; never an existing folder", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp("/k/月光");
    disk.put("/k/月光-proj/project.json", "{}");
    desktopPage({ disk });
    const { store, records } = await modules();
    const project = { ...sampleProject(records), id: "pro-j_ect" };
    const dir = await store.bindProjectAt(project, "/k");
    expect(dir).toBe("/k/月光-proj-2");
    expect(disk.text("/k/月光-proj/project.json")).toBe("{}");
    for (const c of project.canvases) expect(disk.isDir(`${dir}/assets/${c.id}/docs`)).toBe(true);
    expect(await store.bindProjectAt({ ...project, name: "" }, "/k")).toBe("/k/未命名项目");
  });

  it("open refuses a folder without a project file; load refuses one of the wrong shape", async () => {
    const disk = new MemoryDisk({ "/x/project.json": '{"id": 5, "canvases": []}' });
    desktopPage({ disk });
    const { store } = await modules();
    await expect(store.openProjectDir("/y")).rejects.toThrow(
      "所选文件夹不是 Kelbo 项目（未找到 project.json）",
    );
    await expect(store.openProjectDir("/x/")).rejects.toThrow("project.json 结构无效");
  });
});

describe("damaged folders", () => {
  const projectFile = (canvases: object[], extra = {}) =>
    JSON.stringify({
      schemaVersion: 1,
      id: "p1",
      name: "坏",
      createdAt: 1,
      updatedAt: 2,
      activeCanvasId: "gone",
      canvases,
      ...extra,
    });
  const canvasFile = (id: string, extra = {}) =>
    JSON.stringify({
      schemaVersion: 1,
      id,
      name: `画布 ${id}`,
      nodes: [],
      edges: [],
      groups: [],
      ...extra,
    });

  it.each(MODES)(
    "a missing canvas keeps its entry in its place through a save, on the %s",
    async (mode) => {
      const disk = new MemoryDisk({
        [`${DIR}/project.json`]: projectFile([
          { id: "a", name: "A", file: "canvases/a.json" },
          { id: "gone", name: "丢失", file: "canvases/gone.json", folder: "f" },
          { id: "b", name: "B", file: "canvases/b.json" },
        ]),
        [`${DIR}/canvases/a.json`]: canvasFile("a"),
        [`${DIR}/canvases/b.json`]: canvasFile("b"),
      });
      const page = pageOn(mode, disk);
      const { store } = await modules();
      const p = await store.loadProjectFromDir(page.folder);
      expect(p.canvases.map((c) => c.id)).toEqual(["a", "b"]);
      expect(p.activeCanvasId).toBe("a");
      await store.saveProjectToDir({ ...p, updatedAt: 3 }, page.folder);
      const entries = JSON.parse(disk.text(`${DIR}/project.json`)!).canvases;
      expect(entries.map((e: { id: string }) => e.id)).toEqual(["a", "gone", "b"]);
      expect(entries[1]).toEqual({
        id: "gone",
        name: "丢失",
        file: "canvases/gone.json",
        folder: "f",
      });
      // Once its file is back, the next open reads it.
      disk.put(`${DIR}/canvases/gone.json`, canvasFile("gone"));
      expect((await store.loadProjectFromDir(page.folder)).canvases.map((c) => c.id)).toEqual([
        "a",
        "gone",
        "b",
      ]);
    },
  );

  it.each<[string, unknown, boolean]>([
    ["junk studio data", { episodes: [null, { id: "e1", title: 5 }], stepDone: "x" }, true],
    ["a repaired record", "repaired", false],
    ["no studio at all", undefined, false],
  ])("a project with %s is written back at the next save: %s", async (_, studio, written) => {
    const file = { id: "a", name: "A", file: "canvases/a.json" };
    const canvas = JSON.stringify({
      schemaVersion: 1,
      id: "a",
      name: "A",
      nodes: [],
      edges: [],
      groups: [],
    });
    const stored = studio === "repaired" ? defaultStudio() : studio;
    const disk = new MemoryDisk({
      [`${DIR}/project.json`]: projectFile([file], { activeCanvasId: "a", studio: stored }),
      [`${DIR}/canvases/a.json`]: canvas,
    });
    pageOn("desktop", disk);
    const { store } = await modules();
    const before = disk.text(`${DIR}/project.json`);
    const p = await store.loadProjectFromDir(DIR);
    await store.saveProjectToDir(p, DIR);
    const after = disk.text(`${DIR}/project.json`)!;
    expect(after !== before).toBe(written);
    if (written) {
      const saved = JSON.parse(after).studio;
      expect(saved.episodes).toEqual([
        { id: "e1", index: 2, title: "第 2 集", synopsis: "", script: "", status: "draft" },
      ]);
      expect(saved.stepDone).toEqual(defaultStudio().stepDone);
    }
  });

  it("with no canvas readable an empty 画布 1 stands in, and the entries stay", async () => {
    const disk = new MemoryDisk({
      [`${DIR}/project.json`]: projectFile([{ id: "x", name: "X", file: "canvases/x.json" }]),
      [`${DIR}/canvases/x.json`]: "[]",
    });
    pageOn("desktop", disk);
    const { store } = await modules();
    const p = await store.loadProjectFromDir(DIR);
    expect(p.canvases.map((c) => c.name)).toEqual(["画布 1"]);
    await store.saveProjectToDir(p, DIR);
    const ids = JSON.parse(disk.text(`${DIR}/project.json`)!).canvases.map(
      (e: { id: string }) => e.id,
    );
    expect(ids).toEqual(["x", p.canvases[0].id]);
  });

  it("drops nodes of unknown types with their edges, and normalises favourites and categories", async () => {
    const disk = new MemoryDisk({
      [`${DIR}/project.json`]: projectFile([{ id: "a", file: "canvases/a.json" }], {
        favorites: [{ path: "x.png" }, { kind: "images" }, "y.png"],
        assetCategories: [
          "角色",
          "角色",
          { name: "配乐", kind: "audio" },
          { name: " ", kind: "audio" },
          3,
        ],
      }),
      [`${DIR}/canvases/a.json`]: canvasFile("a", {
        nodes: [{ id: "n1", type: "image" }, { id: "n2", type: "hologram" }, { type: "text" }],
        edges: [
          { id: "e1", source: "n1", target: "n2" },
          { id: "e2", source: "n1", target: "n1", viaGroup: true, hidden: true, label: "kept" },
        ],
        groups: [{ id: "g" }, { name: "no id" }],
      }),
    });
    pageOn("desktop", disk);
    vi.useFakeTimers({ now: 4242, toFake: ["Date"] });
    const { store } = await modules();
    const p = await store.loadProjectFromDir(DIR);
    vi.useRealTimers();
    expect(p.canvases[0].nodes.map((n) => n.id)).toEqual(["n1"]);
    // Only the format's edge fields come in: a stored key would reach React Flow's edge props.
    expect(p.canvases[0].edges).toEqual([
      { id: "e2", source: "n1", sourceHandle: "out", target: "n1", targetHandle: "in" },
    ]);
    expect(p.canvases[0].groups.map((g) => g.id)).toEqual(["g"]);
    expect(p.favorites).toEqual([
      {
        path: "x.png",
        kind: "images",
        title: "",
        nodeId: null,
        canvasId: null,
        category: "",
        addedAt: 4242,
      },
    ]);
    expect(p.assetCategories).toEqual([
      { name: "角色", kind: "images" },
      { name: "配乐", kind: "audio" },
    ]);
  });

  it("replaces unsafe ids, never reads an unsafe file value, and touches nothing outside the folder", async () => {
    const disk = new MemoryDisk({
      "/home/user/secret.json": canvasFile("secret"),
      "/etc/canvas.json": canvasFile("etc"),
      [`${DIR}/project.json`]: projectFile(
        [
          { id: "s1", file: "../../secret.json" },
          { id: "s2", file: "/etc/canvas.json" },
          { id: "s3", file: "canvases/../../../secret.json" },
          { id: "s4", file: "C:/etc/canvas.json" },
          { id: "s5", file: "canvases/a b.json" },
          { id: "ok", file: "canvases/ok.json" },
        ],
        { id: "../p" },
      ),
      [`${DIR}/canvases/ok.json`]: canvasFile("../../evil", {
        nodes: [
          { id: "n/1", type: "text", groupId: "g 1" },
          { id: "n2", type: "text" },
        ],
        edges: [{ id: "e 1", source: "n/1", target: "n2" }],
        groups: [{ id: "g 1", name: "组" }],
      }),
    });
    const { shell } = pageOn("desktop", disk);
    const { store, records } = await modules();
    const p = await store.loadProjectFromDir(DIR);
    const [c] = p.canvases;
    expect(
      [p.id, c.id, ...c.nodes.map((n) => n.id), c.edges[0].id, c.groups[0].id].every(
        records.isSafeId,
      ),
    ).toBe(true);
    expect(c.edges[0]).toMatchObject({ source: c.nodes[0].id, target: "n2" });
    expect(c.nodes[0].groupId).toBe(c.groups[0].id);
    await store.saveProjectToDir(p, DIR);
    expect(disk.isFile(`${DIR}/canvases/${c.id}.json`)).toBe(true);
    expect(
      JSON.parse(disk.text(`${DIR}/project.json`)!).canvases.map((e: { id: string }) => e.id),
    ).toEqual(["s1", "s2", "s3", "s4", "s5", c.id]);
    expect(shell!.touched.filter((t) => t !== DIR && !t.startsWith(`${DIR}/`))).toEqual([]);
    expect(disk.text("/home/user/secret.json")).toBe(canvasFile("secret"));
  });
});

describe.each(MODES)("two writers on the %s", (mode: StorageMode) => {
  const projectFile = (extra = {}) =>
    JSON.stringify({
      schemaVersion: 1,
      id: "p1",
      name: "共享",
      createdAt: 1,
      updatedAt: 2,
      activeCanvasId: "a",
      folders: [],
      canvases: [
        { id: "a", name: "A", file: "canvases/a.json" },
        { id: "b", name: "B", file: "canvases/b.json" },
      ],
      ...extra,
    });
  const canvasFile = (id: string, name: string) =>
    JSON.stringify({ schemaVersion: 1, id, name, nodes: [], edges: [], groups: [] });

  async function setup() {
    const disk = new MemoryDisk({
      [`${DIR}/project.json`]: projectFile(),
      [`${DIR}/canvases/a.json`]: canvasFile("a", "A"),
      [`${DIR}/canvases/b.json`]: canvasFile("b", "B"),
    });
    const page = pageOn(mode, disk);
    const { store } = await modules();
    const project = await store.loadProjectFromDir(page.folder);
    const writes = () =>
      page.shell
        ? page.shell
            .fsCalls()
            .filter((c) => /^(write_text_file|rename) /.test(c))
            .map((c) =>
              c
                .split(" ")
                .pop()!
                .slice(DIR.length + 1),
            )
        : page.service!.seen.filter((r) => r.method === "PUT").map((r) => r.rel!);
    const clear = () => (page.shell ? page.shell.calls.splice(0) : page.service!.seen.splice(0));
    clear();
    return { ...page, store, project, writes, clear };
  }
  const renamed = (p: Project, id: string, name: string) => ({
    ...p,
    canvases: p.canvases.map((c) => (c.id === id ? { ...c, name } : c)),
  });

  it.each<[string, boolean, boolean, string]>([
    ["disk unchanged, not edited here: nothing written", false, false, "skip"],
    ["disk unchanged, edited here: written", false, true, "write"],
    ["changed on disk, not edited here: the disk's kept", true, false, "skip"],
    ["changed on disk and edited here: the disk's kept beside ours", true, true, "side copy"],
  ])("a canvas file: %s", async (_name, diskChanged, edited, outcome) => {
    const { disk, store, project, writes, folder } = await setup();
    const { useAppStore } = await import("../model/appStore");
    useAppStore.setState({ projectDirs: { p1: folder } });
    if (diskChanged) disk.put(`${DIR}/canvases/a.json`, canvasFile("a", "手机改"));
    const ours = edited ? renamed(project, "a", "电脑改") : project;
    await store.saveProjectToDir(ours, mode === "desktop" ? DIR : "remote:p1");
    const tree = disk.tree(DIR);
    const sides = Object.keys(tree).filter((k) =>
      /^canvases\/a\.conflict-\d{8}-\d{6}\.json$/.test(k),
    );
    const name = JSON.parse(tree["canvases/a.json"]).name;
    expect({ name, sides: sides.length }).toEqual({
      name: edited ? "电脑改" : diskChanged ? "手机改" : "A",
      sides: outcome === "side copy" ? 1 : 0,
    });
    if (outcome === "side copy") {
      expect(JSON.parse(tree[sides[0]]).name).toBe("手机改");
      // Told of until dismissed, with what opening it needs.
      expect(useAppStore.getState().conflictCopies).toEqual([
        {
          id: expect.any(String),
          projectId: "p1",
          file: sides[0],
          canvasId: "a",
          canvasName: "电脑改",
          text: `画布「电脑改」在另一端也有修改，对方的版本已另存为 ${sides[0]}`,
        },
      ]);
    } else expect(useAppStore.getState().conflictCopies).toEqual([]);
    if (outcome === "skip") expect(writes()).toEqual([]);
    expect(writes().some((w) => w.startsWith("canvases/b"))).toBe(false);
  });

  it("merges the project file key by key; a key changed on both sides keeps the disk's version beside", async () => {
    const { disk, store, project, folder } = await setup();
    disk.put(
      `${DIR}/project.json`,
      projectFile({ name: "手机名", updatedAt: 50, folders: ["手机"] }),
    );
    const merged = await store.saveProjectToDir(
      { ...project, folders: ["电脑"], updatedAt: 40 },
      folder,
    );
    const stored = JSON.parse(disk.text(`${DIR}/project.json`)!);
    expect([stored.name, stored.folders, stored.updatedAt]).toEqual(["手机名", ["电脑"], 50]);
    expect([merged.name, merged.folders, merged.updatedAt]).toEqual(["手机名", ["电脑"], 50]);
    const sides = Object.keys(disk.tree(DIR)).filter((k) => k.startsWith("project.conflict-"));
    expect(sides).toHaveLength(1);
    expect(JSON.parse(disk.text(`${DIR}/${sides[0]}`)!).folders).toEqual(["手机"]);
  });

  it("merges without a side copy when the two sides changed different keys, and loads the canvases added there", async () => {
    const { disk, store, project, folder } = await setup();
    disk.put(`${DIR}/canvases/c.json`, canvasFile("c", "手机新画布"));
    disk.put(
      `${DIR}/project.json`,
      projectFile({
        name: "手机名",
        canvases: [
          ...JSON.parse(projectFile()).canvases,
          { id: "c", name: "C", file: "canvases/c.json" },
        ],
      }),
    );
    const merged = await store.saveProjectToDir({ ...project, folders: ["电脑"] }, folder);
    expect(merged.canvases.map((c) => c.name)).toEqual(["A", "B", "手机新画布"]);
    expect(merged.name).toBe("手机名");
    expect(Object.keys(disk.tree(DIR)).some((k) => k.includes("conflict"))).toBe(false);
  });

  it("re-reads the files changed on disk that have no unsaved edits", async () => {
    const { disk, store, project, folder } = await setup();
    disk.put(`${DIR}/canvases/a.json`, canvasFile("a", "手机改 A"));
    disk.put(`${DIR}/canvases/b.json`, canvasFile("b", "手机改 B"));
    const edited = renamed(project, "b", "电脑改 B");
    const next = await reloadChangedFiles(store, edited, folder);
    expect(next.canvases.map((c) => c.name)).toEqual(["手机改 A", "电脑改 B"]);
    expect(await reloadChangedFiles(store, next, folder)).toBe(next);
  });

  it("sees a change that kept the size and put the mtime back, as a copy that keeps times makes", async () => {
    const { disk, store, project, folder } = await setup();
    const path = `${DIR}/canvases/a.json`;
    const { size, mtime } = disk.stat(path);
    disk.write(path, canvasFile("a", "Z"));
    disk.setMtime(path, mtime);
    expect([disk.stat(path).size, disk.stat(path).mtime]).toEqual([size, mtime]);
    const next = await reloadChangedFiles(store, project, folder);
    expect(next.canvases.map((c) => c.name)).toEqual(["Z", "B"]);
  });

  it("re-reads a project file changed there: its keys, the canvases it added and dropped", async () => {
    const { disk, store, project, folder } = await setup();
    disk.put(`${DIR}/canvases/c.json`, canvasFile("c", "手机新画布"));
    disk.put(
      `${DIR}/project.json`,
      projectFile({
        name: "手机名",
        activeCanvasId: "c",
        canvases: [
          { id: "c", name: "C", file: "canvases/c.json" },
          { id: "a", name: "A", file: "canvases/a.json", folder: "手机夹" },
        ],
      }),
    );
    const next = await reloadChangedFiles(store, project, folder);
    expect(next.canvases.map((c) => [c.id, c.folder])).toEqual([
      ["c", ""],
      ["a", "手机夹"],
    ]);
    expect([next.name, next.activeCanvasId]).toEqual(["手机名", "c"]);
    // Read back, the project file has no unsaved edits: the next save writes nothing.
    const before = disk.tree(DIR);
    await store.saveProjectToDir(next, folder);
    expect(disk.tree(DIR)).toEqual(before);
  });

  it("saves only the open canvas and the project file for the phone's edits", async () => {
    const { disk, store, project, folder } = await setup();
    const edited = renamed(renamed(project, "a", "开着的"), "b", "没开的");
    await store.saveActiveCanvasToDir({ ...edited, updatedAt: 9 }, folder);
    const tree = disk.tree(DIR);
    expect([
      JSON.parse(tree["canvases/a.json"]).name,
      JSON.parse(tree["canvases/b.json"]).name,
    ]).toEqual(["开着的", "B"]);
    expect(JSON.parse(tree["project.json"]).updatedAt).toBe(9);
  });
});

describe("two writers: the calls of a one-canvas edit on the desktop", () => {
  it("writes the canvas and the project file over the version last seen, each in one step of the shell, without a look first", async () => {
    const disk = new MemoryDisk();
    const { shell } = pageOn("desktop", disk);
    const { store, records } = await modules();
    const project = sampleProject(records);
    await store.saveProjectToDir(project, DIR);
    shell!.calls.splice(0);
    const c = project.canvases[1];
    await store.saveProjectToDir(
      { ...project, updatedAt: 3000, canvases: [project.canvases[0], { ...c, name: "改" }] },
      DIR,
    );
    const file = `${DIR}/canvases/canvas2.json`;
    const pj = `${DIR}/project.json`;
    const steps = (f: string) => [`write_text_file_if ${f}`];
    // The folder is looked at, and its canvases folder made again in case it was removed.
    expect(shell!.fsCalls()).toEqual([
      `exists ${DIR}`,
      `exists ${DIR}/canvases`,
      ...steps(file),
      ...steps(pj),
    ]);
    // Each write names the version the previous save left.
    const writes = shell!.calls.filter((c) => c.command === "plugin:fs|write_text_file_if");
    expect(writes.map((w) => typeof w.args.expected)).toEqual(["string", "string"]);
  });
});

describe("two writers: a large canvas file on the desktop", () => {
  // Large enough that its body is not sent before the file is known to be at our version.
  async function large() {
    const disk = new MemoryDisk();
    const { shell } = pageOn("desktop", disk);
    const { store, records } = await modules();
    const base = sampleProject(records);
    const nodes = Array.from({ length: 400 }, (_, i) => ({
      ...records.makeNode("text", { x: i, y: 0 }),
      id: `n${i}`,
      title: `节点 ${i}`,
      prompt: `一段足够长的提示词 ${i} `.repeat(8),
    }));
    const first = { ...base.canvases[0], nodes, edges: [], groups: [] };
    const project = await store.saveProjectToDir({ ...base, canvases: [first] }, DIR);
    shell!.calls.splice(0);
    const file = `${DIR}/canvases/canvas1.json`;
    // The other side retitles a node of the file, as the phone's data service writes it.
    const theirs = (i: number, title: string) => {
      const record = JSON.parse(disk.text(file)!);
      record.nodes[i].title = title;
      disk.put(file, JSON.stringify(record, null, 2));
    };
    const ours = (i: number, prompt: string): Project => ({
      ...project,
      updatedAt: project.updatedAt + 1,
      canvases: [
        {
          ...project.canvases[0],
          nodes: project.canvases[0].nodes.map((n, j) => (j === i ? { ...n, prompt } : n)),
        },
      ],
    });
    const canvasCalls = () =>
      shell!.calls
        .filter((c) => c.command.startsWith("plugin:fs|") && c.args.path === file)
        .map((c) => ({ command: c.command.slice("plugin:fs|".length), args: c.args }));
    const inFile = (i: number) => JSON.parse(disk.text(file)!).nodes[i];
    return { disk, shell: shell!, store, file, theirs, ours, canvasCalls, inFile };
  }

  it("asks the file's version without its text, and sends the body once", async () => {
    const t = await large();
    const expected = t.disk.tag(t.file);
    await t.store.saveProjectToDir(t.ours(1, "这边改的"), DIR);
    const calls = t.canvasCalls();
    expect(calls.map((c) => c.command)).toEqual(["read_text_file_tagged", "write_text_file_if"]);
    expect(calls[0].args.unless).toBe(expected);
    expect(calls[1].args.expected).toBe(expected);
    expect(t.inFile(1).prompt).toBe("这边改的");
  });

  it("merges the other side's change before the body is sent, and writes once over their version", async () => {
    const t = await large();
    t.theirs(300, "那边改的");
    const found = t.disk.tag(t.file);
    const saved = await t.store.saveProjectToDir(t.ours(1, "这边改的"), DIR);
    const calls = t.canvasCalls();
    expect(calls.map((c) => c.command)).toEqual(["read_text_file_tagged", "write_text_file_if"]);
    // The text last written is held: only the stretch the other side changed crosses.
    expect(calls[0].args.delta).toBe(true);
    expect(calls[1].args.expected).toBe(found);
    expect([t.inFile(1).prompt, t.inFile(300).title]).toEqual(["这边改的", "那边改的"]);
    expect(saved.canvases[0].nodes[300].title).toBe("那边改的");
    // Different records: nothing to keep beside.
    expect(Object.keys(t.disk.tree(DIR)).filter((f) => f.includes("冲突"))).toEqual([]);
  });

  it("still has the write refused when the other side writes between the check and the write", async () => {
    const t = await large();
    const gate = t.shell.gate("write_text_file_if", "canvas1.json");
    const saving = t.store.saveProjectToDir(t.ours(1, "这边改的"), DIR);
    await gate.reached;
    t.theirs(300, "那边改的");
    gate.release();
    await saving;
    expect(t.canvasCalls().map((c) => c.command)).toEqual([
      "read_text_file_tagged",
      "write_text_file_if",
      "read_text_file_tagged",
      "write_text_file_if",
    ]);
    expect([t.inFile(1).prompt, t.inFile(300).title]).toEqual(["这边改的", "那边改的"]);
  });

  it("writes the file again when it is gone by the time of the check", async () => {
    const t = await large();
    t.disk.remove(t.file);
    await t.store.saveProjectToDir(t.ours(1, "这边改的"), DIR);
    expect(t.inFile(1).prompt).toBe("这边改的");
    expect(t.inFile(300).title).toBe("节点 300");
  });
});

describe("temp files a crash left", () => {
  it("are removed when the project folder is opened, and the user's own .tmp files stay", async () => {
    const disk = new MemoryDisk();
    pageOn("desktop", disk);
    const { store, records } = await modules();
    await store.saveProjectToDir(sampleProject(records), DIR);
    const left = [
      `${DIR}/project.json.00000000000000a1.tmp`,
      `${DIR}/canvases/canvas1.json.00000000000000a2.tmp`,
    ];
    for (const f of left) disk.put(f, "{");
    disk.put(`${DIR}/笔记.tmp`, "用户的");
    await store.loadProjectFromDir(DIR);
    for (const f of left) expect(disk.text(f)).toBeUndefined();
    expect(disk.text(`${DIR}/笔记.tmp`)).toBe("用户的");
  });
});
