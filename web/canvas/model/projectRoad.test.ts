// The desktop's everyday road with projects, on the fake shell: opening a folder with the native
// dialog, folders that go away while a project is open, long and taken names, damaged project
// files, and ids that name an object's own members.
import { describe, expect, it } from "vitest";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import {
  desktopPage,
  freshStorageEachTest,
  seedRecentProjects,
  desktopWith as desktopWithProjects,
} from "../../tests/support/storageModes";

const PARENT = "/home/user/Kelbo";

/** The start draws the workbench from the project files; the canvases come after it. */
async function canvasesRead() {
  await (await import("./projectOps")).whenCanvasesRead();
}

async function modules() {
  // The seam the page's boot fills (app/seams.ts), in this test's fresh modules.
  (await import("../../tests/support/bootSeams")).hostFrame();
  return {
    app: await import("./appStore"),
    ps: await import("../storage/projectStore"),
    paths: await import("../storage/paths"),
    logs: await import("../../frame/logging/logStore"),
    records: await import("./records"),
  };
}

const desktopWith = (names: string[], disk = new MemoryDisk()) =>
  desktopWithProjects(names, modules, { disk, parent: PARENT });

type Store = Awaited<ReturnType<typeof desktopWith>>["store"];
const edit = (store: Store) => {
  const s = store.getState();
  s.renameProject(s.activeProjectId!, `${s.getActiveProject()!.name}+`);
};

freshStorageEachTest(["warn", "error"]);

describe("打开本地项目 and a folder for a project without one", () => {
  it("shows the host's folder dialog with its title, and opens the chosen project folder", async () => {
    const disk = new MemoryDisk();
    desktopPage({ disk });
    const made = await (await modules()).ps.createProjectAt(PARENT, "别处的项目");
    const t = await desktopWith([], disk);
    t.shell.answerDialogs(made.dir);
    const id = await t.store.getState().openLocalProject();
    expect(t.shell.pluginFaults).toEqual([]);
    expect(t.shell.dialogsShown).toEqual([
      { command: "open", args: { directory: true, title: "打开 Kelbo 项目文件夹" } },
    ]);
    expect(id).toBe(made.project.id);
    expect(t.store.getState().getActiveProject()?.name).toBe("别处的项目");
  });

  it("binds a project without a folder through the same dialog", async () => {
    const t = await desktopWith([]);
    const project = t.records.makeProject("无处安放");
    t.store.setState({ projects: [project], activeProjectId: project.id });
    t.shell.answerDialogs(PARENT);
    const dir = await t.store.getState().bindProjectDir();
    expect(t.shell.pluginFaults).toEqual([]);
    expect(t.shell.dialogsShown[0].args).toEqual({
      directory: true,
      title: "选择项目存放位置（将在其中创建项目文件夹）",
    });
    expect(dir).toBe(`${PARENT}/无处安放`);
    expect(t.disk.isFile(`${dir}/project.json`)).toBe(true);
  });
});

describe("a project folder that changes under an open project", () => {
  it("a canvases folder removed while open is made again by the next save", async () => {
    const t = await desktopWith(["画布夹"]);
    const { dir, project } = t.made[0];
    await t.store.getState().saveAllToDisk();
    t.disk.remove(`${dir}/canvases`, true);
    edit(t.store);
    await t.store.getState().saveAllToDisk();
    const canvas = project.canvases[0].id;
    expect(JSON.parse(t.disk.text(`${dir}/canvases/${canvas}.json`) ?? "").id).toBe(canvas);
    // And after a restart the canvas is there.
    desktopPage({ disk: t.disk });
    const again = (await modules()).app.useAppStore;
    await again.getState().bootstrapFromDisk();
    await canvasesRead();
    expect(again.getState().projects[0].canvases.map((c) => c.id)).toEqual([canvas]);
  });

  it("a whole folder removed between the save's look at it and its making of canvases/: not made again", async () => {
    const t = await desktopWith(["半路消失"]);
    const { dir } = t.made[0];
    t.disk.remove(`${dir}/canvases`, true);
    const gate = t.shell.gate("mkdir", "/canvases");
    edit(t.store);
    const saving = t.store.getState().saveAllToDisk();
    await gate.reached;
    t.disk.remove(dir, true);
    gate.release();
    await expect(saving).rejects.toThrow("项目文件夹不存在（可能已被移动或删除），未保存");
    expect(t.disk.exists(dir)).toBe(false);
  });

  it("a whole folder removed: the save says why, logs its cause, and 另存到… puts it elsewhere", async () => {
    const t = await desktopWith(["消失的项目"]);
    const { dir } = t.made[0];
    t.disk.remove(dir, true);
    edit(t.store);
    const reason = `项目文件夹不存在（可能已被移动或删除），未保存：${dir}。可用「另存到…」把项目保存到别处`;
    await expect(t.store.getState().saveAllToDisk()).rejects.toThrow(reason);
    // The folder is not made again in its old place.
    expect(t.disk.exists(dir)).toBe(false);
    const logged = t.logs.getAllLogs().filter((e) => e.source === "storage.save");
    expect(logged.map((e) => e.message)).toEqual([reason]);
    expect(logged[0].extra).toMatchObject({ project: "消失的项目+", dir });

    const elsewhere = "/home/user/备份盘";
    t.disk.mkdirp(elsewhere);
    t.shell.answerDialogs(elsewhere);
    const moved = await t.store.getState().saveProjectElsewhere();
    expect(moved).toBe(`${elsewhere}/消失的项目+`);
    expect(JSON.parse(t.disk.text(`${moved}/project.json`) ?? "").name).toBe("消失的项目+");
    expect(t.store.getState().projectDirs[t.made[0].project.id]).toBe(moved);
    expect(t.shell.pluginFaults).toEqual([]);
    // The next start finds it in its new place.
    desktopPage({ disk: t.disk });
    const again = (await modules()).app.useAppStore;
    await again.getState().bootstrapFromDisk();
    await canvasesRead();
    expect(again.getState().projects.map((p) => p.name)).toEqual(["消失的项目+"]);
  });

  it.each([
    ["Permission denied (os error 13)", "没有写入权限，未能保存"],
    ["Read-only file system (os error 30)", "磁盘是只读的，未能保存"],
    ["No space left on device (os error 28)", "磁盘空间已满，未能保存"],
  ])(
    "a folder that refuses writes (%s) says why in Chinese, with the system's text after",
    async (system, cause) => {
      const t = await desktopWith(["只读"]);
      edit(t.store);
      t.shell.failNext("write_text_file_if", system);
      await expect(t.store.getState().saveAllToDisk()).rejects.toThrow(`${cause}（${system}）`);
      const [entry] = t.logs.getAllLogs().filter((e) => e.source === "storage.save");
      expect(entry.extra).toMatchObject({ cause: system });
    },
  );
});

describe("folder names", () => {
  const NAME = "长".repeat(86); // 258 bytes in UTF-8

  it("are cut to 255 bytes on a character boundary; the project keeps its full name", async () => {
    const t = await desktopWith([]);
    const bytes = (s: string) => new TextEncoder().encode(s).length;
    await t.store.getState().createProject(NAME, PARENT);
    const first = t.store.getState().projectDirs[t.store.getState().activeProjectId!];
    expect(first).toBe(`${PARENT}/${"长".repeat(85)}`);
    expect(t.store.getState().getActiveProject()!.name).toBe(NAME);
    // A second of the same name gets a suffix and still fits.
    await t.store.getState().createProject(NAME, PARENT);
    const second = t.store.getState().projectDirs[t.store.getState().activeProjectId!];
    const folder = second.slice(PARENT.length + 1);
    expect(folder).toMatch(/^长+-[A-Za-z0-9]{4}$/);
    expect(bytes(folder)).toBeLessThanOrEqual(255);
    // Four-byte characters are never split, and a cut that leaves a trailing dot drops it.
    expect(t.paths.sanitizeDirName("😀".repeat(64))).toBe("😀".repeat(63));
    expect(t.paths.sanitizeDirName(`${"a".repeat(254)}.b`)).toBe("a".repeat(254));
  });

  it("a taken name: the planned folder is the one creating the project makes", async () => {
    const t = await desktopWith(["同名项目"]);
    const planned = await t.ps.plannedProjectDir(PARENT, "同名项目");
    expect(planned).toMatch(new RegExp(`^${PARENT}/同名项目-[A-Za-z0-9]{4}$`));
    expect(await t.ps.plannedProjectDir(PARENT, "同名项目")).toBe(planned);
    await t.store.getState().createProject("同名项目", PARENT);
    expect(t.store.getState().projectDirs[t.store.getState().activeProjectId!]).toBe(planned);
    // A free name plans itself.
    expect(await t.ps.plannedProjectDir(PARENT, "新名字")).toBe(`${PARENT}/新名字`);
  });
});

describe("damaged project files", () => {
  const DAMAGES: [string, (file: Record<string, unknown>) => string][] = [
    ["not JSON", () => "{ 坏了"],
    ["empty", () => ""],
    ["canvases of the wrong type", (f) => JSON.stringify({ ...f, canvases: "画布" })],
  ];

  it.each(DAMAGES)(
    "a project file %s and no backup: a card marked as unreadable, not a vanished project",
    async (_what, damage) => {
      const disk = new MemoryDisk();
      desktopPage({ disk });
      const { ps } = await modules();
      const good = await ps.createProjectAt(PARENT, "好的");
      const bad = await ps.createProjectAt(PARENT, "坏的");
      const file = `${bad.dir}/project.json`;
      disk.put(file, damage(JSON.parse(disk.text(file)!)));
      seedRecentProjects(
        [good, bad].map(({ project, dir }) => ({ id: project.id, name: project.name, dir })),
        bad.project.id,
      );
      const shell = desktopPage({ disk });
      const store = (await modules()).app.useAppStore;
      await store.getState().bootstrapFromDisk();
      await canvasesRead();
      expect(store.getState().projects.map((p) => p.name)).toEqual(["好的"]);
      expect(store.getState().damagedProjects).toEqual([
        { id: bad.project.id, name: "坏的", dir: bad.dir, reason: expect.any(String) },
      ]);
      expect(shell.pluginFaults).toEqual([]);
    },
  );

  it("a valid file without its id takes the id from its backup, else from the list", async () => {
    const t = await desktopWith(["有备份", "无备份"]);
    const [withBak, without] = t.made;
    // The first had two saves (a .bak holds the first); the newest file lost its id.
    edit(t.store);
    await t.store.getState().saveAllToDisk();
    for (const { dir } of [withBak, without]) {
      const file = `${dir}/project.json`;
      const { id: _id, ...rest } = JSON.parse(t.disk.text(file)!);
      t.disk.put(file, JSON.stringify(rest));
    }
    if (t.disk.exists(`${without.dir}/project.json.bak`))
      t.disk.remove(`${without.dir}/project.json.bak`);
    desktopPage({ disk: t.disk });
    const store = (await modules()).app.useAppStore;
    await store.getState().bootstrapFromDisk();
    await canvasesRead();
    const s = store.getState();
    expect(s.projects.map((p) => [p.id, p.name])).toEqual([
      [withBak.project.id, "有备份+"],
      [without.project.id, "无备份"],
    ]);
    expect(s.damagedProjects).toEqual([]);
  });

  it("a project read from its backup says so", async () => {
    const t = await desktopWith(["回退"]);
    edit(t.store);
    await t.store.getState().saveAllToDisk();
    t.disk.put(`${t.made[0].dir}/project.json`, "");
    desktopPage({ disk: t.disk });
    const store = (await modules()).app.useAppStore;
    await store.getState().bootstrapFromDisk();
    await canvasesRead();
    expect(store.getState().projects.map((p) => p.name)).toEqual(["回退"]);
    await expect.poll(() => store.getState().toast).toBe("已从备份恢复（可能缺少最近一次保存）");
  });

  it("the card opens the folder, and can leave the list", async () => {
    const t = await desktopWith(["打不开"]);
    const { dir, project } = t.made[0];
    t.disk.put(`${dir}/project.json`, "{");
    desktopPage({ disk: t.disk });
    const store = (await modules()).app.useAppStore;
    await store.getState().bootstrapFromDisk();
    await canvasesRead();
    expect(store.getState().damagedProjects.map((d) => d.dir)).toEqual([dir]);
    store.getState().forgetDamagedProject(dir);
    expect(store.getState().damagedProjects).toEqual([]);
    const registry = JSON.parse(localStorage.getItem("qelvanto:recentProjects")!);
    expect(registry.items.map((i: { id: string }) => i.id)).not.toContain(project.id);
  });
});

describe("ids that name an object's own members", () => {
  it.each(["__proto__", "constructor", "toString", "hasOwnProperty"])(
    "a project %s gets an id of its own and is saved",
    async (id) => {
      const t = await desktopWith(["原型"]);
      const { dir } = t.made[0];
      const file = `${dir}/project.json`;
      t.disk.put(file, JSON.stringify({ ...JSON.parse(t.disk.text(file)!), id }));
      desktopPage({ disk: t.disk });
      const store = (await modules()).app.useAppStore;
      await store.getState().bootstrapFromDisk();
      await canvasesRead();
      const loaded = store.getState().projects[0];
      expect(loaded.id).not.toBe(id);
      expect(t.records.isSafeId(id)).toBe(false);
      expect(store.getState().projectDirs[loaded.id]).toBe(dir);
      expect(Object.getPrototypeOf(store.getState().projectDirs)).toBe(null);
      edit(store);
      await store.getState().saveAllToDisk();
      expect(JSON.parse(t.disk.text(file)!)).toMatchObject({ id: loaded.id, name: "原型+" });
    },
  );
});
