import { describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import {
  desktopPage,
  phonePage,
  seedRecentProjects,
  freshStorageEachTest,
} from "../../tests/support/storageModes";

const PARENT = "/home/user/Kelbo";

/** The start draws the workbench from the project files; the canvases come after it. */
async function canvasesRead() {
  await (await import("./projectOps")).whenCanvasesRead();
}

async function modules() {
  return {
    app: await import("./appStore"),
    ps: await import("../storage/projectStore"),
    reg: await import("../storage/registry"),
  };
}

/** Project folders made by an earlier page on the same disk. */
async function folders(disk: MemoryDisk, names: string[]) {
  desktopPage({ disk });
  const { ps } = await modules();
  const made = [];
  for (const name of names) made.push(await ps.createProjectAt(PARENT, name));
  return made.map(({ project, dir }) => ({ id: project.id, name: project.name, dir }));
}

freshStorageEachTest(["warn", "error"]);

describe("desktop bootstrap", () => {
  it("loads the registry's folders in order, skips a gone one, and resumes tasks", async () => {
    const disk = new MemoryDisk();
    const [a, b] = await folders(disk, ["甲", "乙"]);
    seedRecentProjects([a, { id: "gone", name: "丢", dir: `${PARENT}/丢` }, b], "gone");
    desktopPage({ disk });
    const { app } = await modules();
    const resume = vi.spyOn(app.useAppStore.getState(), "resumePendingTasks");
    app.useAppStore.setState({ resumePendingTasks: resume as never });
    await app.useAppStore.getState().bootstrapFromDisk();
    await canvasesRead();
    const s = app.useAppStore.getState();
    expect(s.projects.map((p) => p.name)).toEqual(["甲", "乙"]);
    expect(s.activeProjectId).toBe(a.id);
    expect(s.projectDirs).toEqual({ [a.id]: a.dir, [b.id]: b.dir });
    expect(s.storageReady).toBe(true);
    expect(s.view).toBe("workbench");
    expect(resume).toHaveBeenCalledTimes(1);
  });

  it("draws the cards from the project files alone, reads the canvases after, and keeps a card whose canvases cannot be read", async () => {
    const disk = new MemoryDisk();
    const [a, b, c] = await folders(disk, ["甲", "乙", "丙"]);
    // 丙's only canvas file is damaged, and so is its backup.
    for (const [rel] of Object.entries(disk.tree(c.dir)))
      if (rel.startsWith("canvases/")) disk.put(`${c.dir}/${rel}`, "{ not json");
    seedRecentProjects([a, b, c], b.id);
    const shell = desktopPage({ disk });
    const { app } = await modules();
    const store = app.useAppStore;
    shell.touched.length = 0;
    await store.getState().bootstrapFromDisk();
    // Before the first draw: nothing but the three project files was read.
    expect(shell.touched.filter((t) => t.includes("/canvases/"))).toEqual([]);
    const s = store.getState();
    expect(s.projects.map((p) => [p.name, p.canvases.length])).toEqual([
      ["甲", 1],
      ["乙", 1],
      ["丙", 1],
    ]);
    expect(s.activeProjectId).toBe(b.id);
    expect(s.storageReady).toBe(true);
    // A rename on the workbench before the canvases are in, and a save pass meanwhile: nothing
    // is written, the canvases are never written empty.
    store.getState().renameProject(a.id, "甲改");
    const before = JSON.stringify(disk.tree(PARENT));
    await store.getState().saveAllToDisk();
    expect(JSON.stringify(disk.tree(PARENT))).toBe(before);
    await canvasesRead();
    const after = store.getState();
    expect(after.projects.map((p) => p.name)).toEqual(["甲改", "乙", "丙"]);
    expect(after.projects.find((p) => p.id === c.id)?.canvases.length).toBe(1);
    // The rename is saved once the canvases are in; the other projects are as on disk.
    await store.getState().saveAllToDisk();
    expect(JSON.parse(disk.text(`${a.dir}/project.json`) ?? "").name).toBe("甲改");
  });

  it("reads the project files a few at a time and takes them in the registry's order", async () => {
    const disk = new MemoryDisk();
    const made = await folders(disk, ["一", "二", "三", "四", "五", "六", "七", "八", "九", "十"]);
    // 三's project file and its backup are damaged: its card still shows, as a damaged project.
    const damaged = made[2];
    disk.put(`${damaged.dir}/project.json`, "{ not json");
    if (disk.isFile(`${damaged.dir}/project.json.bak`))
      disk.put(`${damaged.dir}/project.json.bak`, "{ not json");
    seedRecentProjects(made, made[0].id);
    const shell = desktopPage({ disk });
    const gates = made.map((p) => shell.gate("read_text_file", `${p.dir}/project.json`));
    let waiting = 0;
    for (const g of gates) void g.reached.then(() => waiting++);
    const { app } = await modules();
    const started = app.useAppStore.getState().bootstrapFromDisk();
    // Eight are asked for at once; the others wait for one of them to be answered.
    await vi.waitFor(() => expect(waiting).toBe(8), { timeout: 5000 });
    await new Promise((ok) => setTimeout(ok, 20));
    expect(waiting).toBe(8);
    // Answered last to first, the list keeps the registry's order.
    for (const g of [...gates].reverse()) g.release();
    await started;
    const s = app.useAppStore.getState();
    expect(waiting).toBe(10);
    expect(s.projects.map((p) => p.name).join(" ")).toBe("一 二 四 五 六 七 八 九 十");
    expect(s.damagedProjects.map((p) => p.dir)).toEqual([damaged.dir]);
    expect(s.activeProjectId).toBe(made[0].id);
    await canvasesRead();
  });

  it("opens a project whose canvases are not read yet once they are in", async () => {
    const disk = new MemoryDisk();
    const [a, b] = await folders(disk, ["甲", "乙"]);
    const [canvasFile] = Object.keys(disk.tree(b.dir)).filter((f) =>
      /^canvases\/[^/]+\.json$/.test(f),
    );
    const stored = JSON.parse(disk.text(`${b.dir}/${canvasFile}`) ?? "");
    stored.nodes = [
      { id: "n1aaaaaaaaaaaaaaaaaaa", type: "text", title: "文字", position: { x: 1, y: 2 } },
    ];
    disk.put(`${b.dir}/${canvasFile}`, JSON.stringify(stored));
    seedRecentProjects([a, b], a.id);
    desktopPage({ disk });
    const { app } = await modules();
    const store = app.useAppStore;
    await store.getState().bootstrapFromDisk();
    store.getState().openProject(b.id);
    expect(store.getState().view).toBe("workbench");
    await vi.waitFor(() => expect(store.getState().view).toBe("canvas"));
    const open = store.getState().getActiveProject();
    expect(open?.id).toBe(b.id);
    expect(open?.canvases[0].nodes.map((n) => n.title)).toEqual(["文字"]);
    await canvasesRead();
  });

  it("opens a copied folder as a project of its own, and saves its new id into the copy", async () => {
    const disk = new MemoryDisk();
    const [a] = await folders(disk, ["原件"]);
    const copy = `${PARENT}/副本`;
    for (const [rel, text] of Object.entries(disk.tree(a.dir))) disk.put(`${copy}/${rel}`, text);
    seedRecentProjects([a], a.id);
    const shell = desktopPage({ disk });
    const { app } = await modules();
    const store = app.useAppStore;
    await store.getState().bootstrapFromDisk();
    await canvasesRead();
    shell.answerDialogs(copy);
    const id = await store.getState().openLocalProject();
    expect(id).not.toBe(a.id);
    expect(store.getState().projects.map((p) => p.id)).toEqual([a.id, id]);
    expect(store.getState().projectDirs[id!]).toBe(copy);
    await store.getState().saveAllToDisk();
    expect(JSON.parse(disk.text(`${copy}/project.json`) ?? "").id).toBe(id);
    expect(JSON.parse(disk.text(`${a.dir}/project.json`) ?? "").id).toBe(a.id);
    // The same folder again opens what is loaded, without reading it.
    shell.answerDialogs(copy);
    shell.touched.length = 0;
    expect(await store.getState().openLocalProject()).toBe(id);
    expect(shell.touched).toEqual([]);
    // The next start lists the copy under both ids: it still loads once.
    seedRecentProjects(
      [a, { id: a.id, name: "副本", dir: copy }, { id: id!, name: "副本", dir: copy }],
      a.id,
    );
    desktopPage({ disk });
    const again = (await modules()).app.useAppStore;
    await again.getState().bootstrapFromDisk();
    await canvasesRead();
    expect(again.getState().projects.map((p) => p.id)).toEqual([a.id, id]);
  });

  it("creates, renames, binds and deletes, keeping the registry in step", async () => {
    const disk = new MemoryDisk();
    const shell = desktopPage({ disk });
    const { app, reg } = await modules();
    const store = app.useAppStore;
    await store.getState().bootstrapFromDisk();
    await canvasesRead();
    await store.getState().createProject("   ");
    expect(store.getState().projects).toEqual([]);
    await store.getState().createProject("  新片 ", PARENT);
    const made = store.getState().projects[0];
    expect(made.name).toBe("新片");
    expect(store.getState().view).toBe("canvas");
    expect(reg.loadRegistry().items.map((i) => i.dir)).toEqual([`${PARENT}/新片`]);
    store.getState().renameProject(made.id, "  ");
    expect(store.getState().projects[0].name).toBe("新片");
    store.getState().setProjectName(" ");
    expect(store.getState().projects[0].name).toBe(" ");

    store.setState({
      projects: [...store.getState().projects, { ...made, id: "loose", name: "散" }],
    });
    store.getState().openProject("loose");
    shell.answerDialogs(PARENT);
    const bound = await store.getState().bindProjectDir();
    expect(bound).toBe(`${PARENT}/散`);
    expect(disk.isFile(`${PARENT}/散/project.json`)).toBe(true);
    expect(reg.loadRegistry().lastActiveId).toBe("loose");

    store.getState().deleteProject(made.id);
    expect(store.getState().activeProjectId).toBe("loose");
    expect(store.getState().view).toBe("canvas");
    store.getState().deleteProject("loose");
    expect(store.getState().activeProjectId).toBeNull();
    expect(store.getState().view).toBe("workbench");
    expect(reg.loadRegistry().items).toEqual([]);
    expect(disk.isFile(`${PARENT}/新片/project.json`)).toBe(true);
  });
});

describe("hard delete", () => {
  it("removes the folder format's entries only, keeping a stranger's file and so the folder", async () => {
    const disk = new MemoryDisk();
    const [a, b] = await folders(disk, ["甲", "乙"]);
    disk.put(`${a.dir}/pending-tasks.json`, "[]");
    disk.put(`${a.dir}/pending-tasks.json.bak`, "[]");
    disk.put(`${a.dir}/.media-tmp/x.mp4`, "x");
    disk.put(`${a.dir}/我的笔记.txt`, "别删");
    seedRecentProjects([a, b], a.id);
    desktopPage({ disk });
    const { app } = await modules();
    const store = app.useAppStore;
    await store.getState().bootstrapFromDisk();
    await canvasesRead();
    // Left by a write the shell was killed in.
    disk.put(`${a.dir}/project.json.0123456789abcdef.tmp`, "{");
    disk.put(`${a.dir}/pending-tasks.json.fedcba9876543210.tmp`, "{");
    await store.getState().hardDeleteProject(a.id);
    expect(disk.tree(a.dir)).toEqual({ "我的笔记.txt": "别删" });
    expect(store.getState().projects.map((p) => p.id)).toEqual([b.id]);
    // A folder emptied by the delete goes too.
    await store.getState().hardDeleteProject(b.id);
    expect(disk.exists(b.dir)).toBe(false);
    expect(disk.isDir(PARENT)).toBe(true);
  });

  it("deletes nothing when the folder's project file names another project", async () => {
    const disk = new MemoryDisk();
    const [a] = await folders(disk, ["甲"]);
    seedRecentProjects([a], a.id);
    desktopPage({ disk });
    const { app } = await modules();
    const store = app.useAppStore;
    await store.getState().bootstrapFromDisk();
    await canvasesRead();
    const before = disk.tree(a.dir);
    const record = JSON.parse(disk.text(`${a.dir}/project.json`) ?? "");
    disk.put(`${a.dir}/project.json`, JSON.stringify({ ...record, id: "someone-else" }));
    await store.getState().hardDeleteProject(a.id);
    expect(Object.keys(disk.tree(a.dir)).sort()).toEqual(Object.keys(before).sort());
    expect(store.getState().projects).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith(
      "[project] 磁盘目录删除失败（继续移除列表项）",
      a.dir,
      expect.any(Error),
    );
  });
});

describe("desktop save pass", () => {
  it("saves every project but the failing one, then fails the pass naming it", async () => {
    const disk = new MemoryDisk();
    const made = await folders(disk, ["一", "二", "三"]);
    seedRecentProjects(made, made[0].id);
    // The second project's folder refuses the write.
    const second = made[1].dir;
    const shell = desktopPage({
      disk,
      handlers: {
        "plugin:fs|write_text_file_if": (args) => {
          const path = String(args.path);
          shell.touched.push(path);
          if (path.startsWith(second)) throw "Permission denied (os error 13)";
          const expected = args.expected as string | null | undefined;
          return disk.replaceIf(path, String(args.contents), expected, {
            backup: args.backup === true,
          });
        },
      },
    });
    const { app } = await modules();
    const store = app.useAppStore;
    await store.getState().bootstrapFromDisk();
    await canvasesRead();
    store.setState((s) => ({ projects: s.projects.map((p) => ({ ...p, name: `${p.name}!` })) }));
    await expect(store.getState().saveAllToDisk()).rejects.toThrow("有项目未能保存：二!");
    const name = (dir: string) => JSON.parse(disk.text(`${dir}/project.json`) ?? "").name;
    expect([made[0], made[1], made[2]].map((m) => name(m.dir))).toEqual(["一!", "二", "三!"]);
    // A pass with nothing new to write touches no file.
    shell.touched.length = 0;
    await expect(store.getState().saveAllToDisk()).rejects.toThrow("二!");
    expect(shell.touched.every((p) => p.startsWith(second))).toBe(true);
  });
});

describe("phone bootstrap", () => {
  const DIR = "/srv/kelbo/项目";

  it("shows the cached stand-ins at once, retries after 0, 1, 2 and 4 s, and ends with the list", async () => {
    const disk = new MemoryDisk();
    await folders(disk, []);
    localStorage.setItem(
      "kelbo:remoteProjectsCache",
      JSON.stringify({
        ts: 1,
        items: [
          {
            id: "c1",
            name: "缓存",
            createdAt: null,
            updatedAt: 0,
            canvasCount: 2,
            cover: { path: "assets/x.png", type: "image" },
          },
          {
            id: "c0",
            name: "空",
            createdAt: null,
            updatedAt: 0,
            canvasCount: 0,
            cover: { path: "a.png", type: "image" },
          },
        ],
      }),
    );
    vi.useFakeTimers();
    desktopPage({ disk });
    const { ps } = await modules();
    const { project } = await ps.createProjectAt(DIR.slice(0, DIR.lastIndexOf("/")), "项目");
    const service = phonePage({
      disk,
      projects: [{ id: project.id, name: "项目", dir: DIR, updatedAt: 1 }],
    });
    service.failNext(3);
    const { app } = await modules();
    const store = app.useAppStore;
    const done = store.getState().bootstrapFromDisk();
    await vi.advanceTimersByTimeAsync(0);
    const standIns = store.getState().projects;
    expect(standIns.map((p) => [p.id, p.canvases.length])).toEqual([
      ["c1", 2],
      ["c0", 0],
    ]);
    expect(standIns[0].canvases[1].nodes[0]).toMatchObject({
      id: "__cached_cover",
      output: "assets/x.png",
    });
    expect(store.getState().remoteListStatus).toBe("loading");
    const listed = () => service.seen.filter((r) => r.route === "/v1/projects").length;
    expect(listed()).toBe(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(listed()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(listed()).toBe(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(listed()).toBe(3);
    await vi.advanceTimersByTimeAsync(3999);
    expect(listed()).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    const s = store.getState();
    expect(s.remoteListStatus).toBe("ok");
    expect(s.projects.map((p) => p.id)).toEqual([project.id]);
    expect(s.projectDirs).toEqual({ [project.id]: `remote:${project.id}` });
    expect(JSON.parse(localStorage.getItem("kelbo:remoteProjectsCache")!).items[0].id).toBe(
      project.id,
    );
  });

  it("after four failures says so and keeps the stand-ins, which are never written", async () => {
    localStorage.setItem(
      "kelbo:remoteProjectsCache",
      JSON.stringify({ ts: 1, items: [{ id: "c1", name: "缓存", canvasCount: 1, cover: null }] }),
    );
    vi.useFakeTimers();
    const service = phonePage({});
    service.goDown();
    const { app } = await modules();
    const store = app.useAppStore;
    const done = store.getState().bootstrapFromDisk();
    await vi.advanceTimersByTimeAsync(8000);
    await done;
    expect(store.getState()).toMatchObject({
      storageReady: true,
      remoteListStatus: "error",
      remoteListError: "HTTP 503",
    });
    service.up();
    const before = service.seen.length;
    await store.getState().saveAllToDisk();
    expect(service.seen.length).toBe(before);
  });

  it("creates a project on the desktop, or shows the desktop's refusal", async () => {
    const service = phonePage({ defaultDir: null });
    const { app } = await modules();
    const store = app.useAppStore;
    await expect(store.getState().createProject("新")).rejects.toThrow("默认位置");
    service.setDefaultDir("/srv/kelbo");
    await store.getState().createProject("  新  ");
    const s = store.getState();
    expect(s.projects.map((p) => p.name)).toEqual(["新"]);
    expect(s.projectDirs[s.activeProjectId!]).toBe(`remote:${s.activeProjectId}`);
    expect(s.view).toBe("canvas");
  });
});
