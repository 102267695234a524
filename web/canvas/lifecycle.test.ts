// The save lifecycle in both disk modes: the debounce, suspension, empty passes, the close race,
// the data service's list and the phone-made projects it keeps serving.
import { describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../tests/support/memoryDisk";
import {
  desktopPage,
  phonePage,
  desktopWith as desktopWithProjects,
  freshStorageEachTest,
} from "../tests/support/storageModes";

const PARENT = "/home/user/Kelbo";

/** The start draws the workbench from the project files; the canvases come after it. */
async function canvasesRead() {
  await (await import("./model/projectOps")).whenCanvasesRead();
}

async function modules() {
  // The seam the page's boot fills (app/seams.ts), in this test's fresh modules.
  (await import("../tests/support/bootSeams")).linkDataServices();
  return {
    app: await import("./model/appStore"),
    autosave: await import("./autosave"),
    link: await import("./dataLink"),
    ps: await import("./storage/projectStore"),
  };
}

const desktopWith = (names: string[], disk = new MemoryDisk()) =>
  desktopWithProjects(names, modules, { disk, parent: PARENT });

const rename = (store: { setState: (fn: (s: never) => unknown) => void }, name: string) =>
  (
    store as unknown as {
      getState: () => { renameProject: (id: string, n: string) => void; activeProjectId: string };
    }
  )
    .getState()
    .renameProject(
      (store as unknown as { getState: () => { activeProjectId: string } }).getState()
        .activeProjectId,
      name,
    );

freshStorageEachTest();

describe("desktop autosave", () => {
  it("ten edits a second apart make one pass, 1500 ms after the last", async () => {
    const t = await desktopWith(["甲"]);
    vi.useFakeTimers();
    const stop = t.autosave.installAutosave();
    const writes = () => t.shell.fsCalls().filter((c) => c.startsWith("write_text_file")).length;
    for (let i = 0; i < 10; i++) {
      rename(t.store as never, `甲${i}`);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(writes()).toBe(0);
    await vi.advanceTimersByTimeAsync(500);
    await vi.waitFor(() => expect(t.store.getState().saveState).toBe("saved"));
    expect(writes()).toBe(1);
    expect(JSON.parse(t.disk.text(`${t.made[0].dir}/project.json`) ?? "").name).toBe("甲9");
    stop();
  });

  it("opening another project writes nothing and shows no save time", async () => {
    const t = await desktopWith(["甲", "乙"]);
    const stop = t.autosave.installAutosave();
    rename(t.store as never, "甲改");
    await t.autosave.flushAutosave();
    expect(t.store.getState().lastSavedAt).not.toBeNull();
    const writes = () => t.shell.fsCalls().filter((c) => c.startsWith("write_text_file")).length;
    const before = writes();
    t.store.getState().openProject(t.made[1].project.id);
    await t.autosave.flushAutosave();
    const s = t.store.getState();
    expect(s.activeProjectId).toBe(t.made[1].project.id);
    expect(writes()).toBe(before);
    // no save time until this project is written (the top bar then shows no time)
    expect(s.lastSavedAt).toBeNull();
    // an edit of the project opened is saved and shown with its time again
    rename(t.store as never, "乙改");
    await t.autosave.flushAutosave();
    expect(t.store.getState().saveState).toBe("saved");
    expect(t.store.getState().lastSavedAt).not.toBeNull();
    stop();
  });

  it("Ctrl+S saves at once", async () => {
    const t = await desktopWith(["甲"]);
    const stop = t.autosave.installAutosave();
    rename(t.store as never, "按键");
    const key = new KeyboardEvent("keydown", { key: "s", ctrlKey: true, cancelable: true });
    window.dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(t.store.getState().saveState).toBe("saved"));
    expect(JSON.parse(t.disk.text(`${t.made[0].dir}/project.json`) ?? "").name).toBe("按键");
    stop();
  });

  it("a pass with nothing to write touches no file and leaves the indicator", async () => {
    const t = await desktopWith(["甲"]);
    t.shell.touched.length = 0;
    await t.autosave.flushAutosave();
    expect(t.shell.touched).toEqual([]);
    expect(t.store.getState().saveState).toBe("idle");
  });

  it("an edit while suspended is saved only after the suspension ends, 1500 ms later", async () => {
    const t = await desktopWith(["甲"]);
    vi.useFakeTimers();
    const stop = t.autosave.installAutosave();
    t.autosave.suspendAutosave(true);
    rename(t.store as never, "改");
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.store.getState().saveState).toBe("idle");
    t.autosave.suspendAutosave(false);
    await vi.advanceTimersByTimeAsync(1499);
    expect(t.store.getState().saveState).toBe("idle");
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(t.store.getState().saveState).toBe("saved"));
    stop();
  });

  it("a pass asked for while one writes starts after it, never beside it", async () => {
    const t = await desktopWith(["甲", "乙"]);
    t.shell.slow("write_text_file_if", 30);
    let inFlight = 0;
    let most = 0;
    t.autosave.setDiskSaver(async () => {
      inFlight++;
      most = Math.max(most, inFlight);
      await t.store.getState().saveAllToDisk();
      inFlight--;
    });
    rename(t.store as never, "一");
    const a = t.autosave.flushAutosave();
    rename(t.store as never, "二");
    const b = t.autosave.flushAutosave();
    await Promise.all([a, b]);
    expect(most).toBe(1);
    expect(JSON.parse(t.disk.text(`${t.made[0].dir}/project.json`) ?? "").name).toBe("二");
    t.autosave.setDiskSaver(() => t.store.getState().saveAllToDisk());
  });

  it("a close during a 5 s save still closes the window after 2500 ms", async () => {
    const t = await desktopWith(["甲"]);
    vi.useFakeTimers();
    const stop = t.autosave.installAutosave();
    await vi.advanceTimersByTimeAsync(0);
    t.shell.slow("write_text_file_if", 5000);
    rename(t.store as never, "慢");
    const windowCalls = () =>
      t.shell.calls.filter((c) => c.command.startsWith("plugin:window|")).map((c) => c.command);
    t.shell.emit("kelbo://close-requested");
    t.shell.emit("kelbo://close-requested");
    await vi.advanceTimersByTimeAsync(2499);
    expect(windowCalls()).toEqual([]);
    // The settings' close action is "exit": the save still writing gets its extra time first.
    await vi.advanceTimersByTimeAsync(1 + 7500);
    expect(windowCalls()).toEqual(["plugin:window|destroy"]);
    stop();
  });

  it("a failing project fails the pass at its end, the others saved", async () => {
    const t = await desktopWith(["甲", "乙"]);
    t.store.setState((s) => ({ projects: s.projects.map((p) => ({ ...p, name: `${p.name}2` })) }));
    t.shell.failNext("write_text_file_if", "Permission denied (os error 13)");
    await expect(t.autosave.flushAutosave()).rejects.toThrow("有项目未能保存：甲2");
    expect(t.store.getState().saveState).toBe("error");
    expect(JSON.parse(t.disk.text(`${t.made[1].dir}/project.json`) ?? "").name).toBe("乙2");
  });
});

describe("the data service link", () => {
  it("sends the registry's list once per change, 1000 ms after a pass that wrote", async () => {
    const t = await desktopWith(["甲"]);
    vi.useFakeTimers();
    const starts = () => t.shell.calls.filter((c) => c.command === "data_service_start");
    // Not started: a pass sends nothing.
    rename(t.store as never, "一");
    await t.autosave.flushAutosave();
    await vi.advanceTimersByTimeAsync(2000);
    expect(starts()).toHaveLength(0);
    expect(await t.link.startDataService()).toBe(17321);
    expect(await t.link.startDataService()).toBeNull();
    // A pass with the same list sends nothing; a rename sends it again a second later.
    t.store.setState((s) => ({
      projects: s.projects.map((p) => ({ ...p, updatedAt: p.updatedAt })),
    }));
    await t.autosave.flushAutosave();
    await vi.advanceTimersByTimeAsync(1000);
    expect(starts()).toHaveLength(1);
    rename(t.store as never, "二");
    await t.autosave.flushAutosave();
    await vi.advanceTimersByTimeAsync(999);
    expect(starts()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(starts()).toHaveLength(2));
    expect(t.shell.dataService.projects).toEqual([
      expect.objectContaining({ id: t.made[0].project.id, name: "二", dir: t.made[0].dir }),
    ]);
  });

  it("opens projects made on the phone in the default folder, so the next list keeps them", async () => {
    const disk = new MemoryDisk();
    const t = await desktopWith(["甲"], disk);
    // The data service made a project in its default folder for the phone.
    const phoneMade = `${PARENT}/phone/手机建`;
    const other = await t.ps.createProjectAt(`${PARENT}/phone`, "手机建");
    expect(other.dir).toBe(phoneMade);
    disk.put(`${PARENT}/phone/散文件.txt`, "x");
    disk.mkdirp(`${PARENT}/phone/空文件夹`);
    t.link.setRemoteProjectDir(`${PARENT}/phone`);
    await t.link.startDataService();
    const sent = t.shell.dataService.projects as { id: string; dir: string }[];
    expect(sent.map((p) => p.dir)).toEqual([t.made[0].dir, phoneMade]);
    expect(t.shell.dataService.defaultDir).toBe(`${PARENT}/phone`);
    expect(t.store.getState().projectDirs[other.project.id]).toBe(phoneMade);
    // Known now: the next start finds nothing new and the list is the same.
    t.shell.calls.length = 0;
    expect(await t.link.startDataService()).toBeNull();
  });
});

describe("phone autosave", () => {
  async function phoneWith() {
    const disk = new MemoryDisk();
    desktopPage({ disk });
    const { ps, app: _a } = await modules();
    void _a;
    const { project, dir } = await ps.createProjectAt(PARENT, "项目");
    const saved = await ps.saveProjectToDir(
      {
        ...project,
        canvases: [
          ...project.canvases,
          { ...project.canvases[0], id: "second", name: "画布 2", nodes: [] },
        ],
      },
      dir,
    );
    const service = phonePage({
      disk,
      projects: [{ id: project.id, name: "项目", dir, updatedAt: 1 }],
    });
    const m = await modules();
    await m.app.useAppStore.getState().bootstrapFromDisk();
    await canvasesRead();
    return { ...m, store: m.app.useAppStore, service, disk, dir, project: saved };
  }

  it("edits on two canvases and a switch are both saved when the page is hidden", async () => {
    const t = await phoneWith();
    const stop = t.autosave.installAutosave();
    const s = t.store.getState();
    s.openProject(t.project.id);
    s.addNode("text", { x: 1, y: 1 });
    const first = t.store.getState().getActiveCanvas()!.id;
    t.store.getState().switchCanvas("second");
    t.store.getState().addNode("image", { x: 2, y: 2 });
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.waitFor(() => expect(t.store.getState().saveState).toBe("saved"));
    const nodes = (id: string) =>
      JSON.parse(t.disk.text(`${t.dir}/canvases/${id}.json`) ?? "").nodes;
    expect(nodes(first)).toHaveLength(1);
    expect(nodes("second")).toHaveLength(1);
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "visible" });
    stop();
  });
});
