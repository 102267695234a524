// The phone and the desktop writing one project folder at once, each page with its own real
// store, autosave and project store, over one disk: the desktop through its file-system plugin,
// the phone through the data service. Whatever either side edits ends in the canvas file or in
// a side copy that a notice tells of: a save that finds the file changed merges it by id, and
// keeps the other side's file beside only where both changed one record.
import { describe, expect, it, vi } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import {
  addTitled,
  titlesOn,
  imageAndText,
  nodeOf,
  twoSides,
  type Side,
} from "../tests/support/twoSides";

freshStorageEachTest();

describe("two focus events on the desktop while the phone's edit is on disk", () => {
  it.each<[string, (desktop: Side) => void, "comes in" | "merged"]>([
    [
      "a run under way changes the canvas during the read: the phone's node comes in",
      (d) => d.store.getState().updateNode("n1", { status: "running", progress: 40 }),
      "comes in",
    ],
    [
      "the user adds a node during the read: the save merges the phone's node in",
      (d) => void addTitled(d, "电脑中途"),
      "merged",
    ],
  ])("%s", async (_label, during, outcome) => {
    const t = await twoSides({ nodes: imageAndText });
    addTitled(t.phone, "手机节点");
    await t.phone.autosave.flushAutosave();
    expect(t.readCanvas().nodes.map((n: { title: string }) => n.title)).toContain("手机节点");

    // Minimised and restored: two reloads, the first held in its read of the canvas file.
    const gate = t.shell.gate("read_text_file_tagged", `${t.canvasId}.json`);
    const first = t.desktop.store.getState().reloadFromDisk();
    await gate.reached;
    const second = t.desktop.store.getState().reloadFromDisk();
    during(t.desktop);
    gate.release();
    await Promise.all([first, second]);

    // The desktop's next edit, saved.
    addTitled(t.desktop, "电脑之后");
    await t.desktop.autosave.flushAutosave();
    const stored = t.readCanvas().nodes.map((n: { title: string }) => n.title);
    if (outcome === "comes in") {
      expect(stored).toEqual(["图片", "文本", "手机节点", "电脑之后"]);
      expect(t.sideCopies()).toEqual([]);
      // The run still shows as running: its result lands here.
      expect(nodeOf(t.desktop, "n1")).toMatchObject({ status: "running", progress: 40 });
    } else {
      // Both added after the same node: this side's first.
      expect(stored).toEqual(["图片", "文本", "电脑中途", "电脑之后", "手机节点"]);
      expect(t.sideCopies()).toEqual([]);
      expect(titlesOn(t.desktop)).toEqual(stored);
    }
    const { titles, untold } = t.everything();
    for (const title of ["手机节点", "电脑之后"]) expect(titles).toContain(title);
    expect(untold).toEqual([]);
  });
});

describe("a desktop window that keeps the focus", () => {
  it("takes the phone's edits every 5 s while shown, and the phone takes the desktop's", async () => {
    const t = await twoSides({ nodes: imageAndText });
    vi.useFakeTimers();
    t.installAutosaves();
    addTitled(t.phone, "手机一");
    await t.phone.autosave.flushAutosave();
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(titlesOn(t.desktop)).toContain("手机一"));

    addTitled(t.desktop, "电脑一");
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(t.desktop.store.getState().saveState).toBe("saved"));
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(titlesOn(t.phone)).toContain("电脑一"));
    expect(t.readCanvas().nodes.map((n: { title: string }) => n.title)).toEqual([
      "图片",
      "文本",
      "手机一",
      "电脑一",
    ]);
    expect(t.sideCopies()).toEqual([]);

    // A hidden window reads nothing.
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
    try {
      addTitled(t.phone, "手机二");
      await t.phone.autosave.flushAutosave();
      t.shell.calls.splice(0);
      await vi.advanceTimersByTimeAsync(15000);
      expect(t.shell.fsCalls()).toEqual([]);
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
    t.stop();
  });

  it("on the phone a look every 5 s lists the folders and reads only the file that changed", async () => {
    const t = await twoSides({ nodes: imageAndText });
    vi.useFakeTimers();
    t.installAutosaves();
    // The first look reads each file once, to learn its listed size and time.
    await vi.advanceTimersByTimeAsync(5000);
    const reads = () =>
      t.service.seen
        .filter((r) => r.method === "GET" && r.route.endsWith("/file"))
        .map((r) => r.rel);
    const lists = () => t.service.seen.filter((r) => r.route.endsWith("/list")).length;
    t.service.seen.splice(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect([reads(), lists()]).toEqual([[], 2]);

    addTitled(t.desktop, "电脑加的");
    await t.desktop.autosave.flushAutosave();
    t.service.seen.splice(0);
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(titlesOn(t.phone)).toContain("电脑加的"));
    expect(reads()).toEqual([`canvases/${t.canvasId}.json`, "project.json"]);
    t.stop();
  });

  it("keeps the notice of a side copy until dismissed, and opens the copy as a canvas of the project", async () => {
    const t = await twoSides({ nodes: imageAndText });
    vi.useFakeTimers();
    // Both sides change one node: the phone's file is kept beside.
    addTitled(t.phone, "手机改的");
    t.phone.store.getState().updateNode("n2", { prompt: "手机的提示" });
    await t.phone.autosave.flushAutosave();
    addTitled(t.desktop, "电脑改的");
    t.desktop.store.getState().updateNode("n2", { prompt: "电脑的提示" });
    await t.desktop.autosave.flushAutosave();
    expect(t.readCanvas().nodes.map((n: { title: string }) => n.title)).toEqual([
      "图片",
      "文本",
      "电脑改的",
      "手机改的",
    ]);
    expect(t.readCanvas().nodes[1].prompt).toBe("电脑的提示");
    const [copy] = t.sideCopies();
    expect(copy).toMatch(new RegExp(`^canvases/${t.canvasId}\\.conflict-\\d{8}-\\d{6}\\.json$`));
    await vi.advanceTimersByTimeAsync(60000);
    const [notice] = t.desktop.store.getState().conflictCopies;
    expect(notice).toMatchObject({ file: copy, canvasId: t.canvasId, projectId: t.projectId });
    vi.useRealTimers();

    await t.desktop.store.getState().openConflictCopy(notice.id);
    const s = t.desktop.store.getState();
    const project = s.getActiveProject()!;
    const opened = s.getActiveCanvas()!;
    expect(project.canvases.map((c) => c.id)).toEqual([t.canvasId, opened.id]);
    expect(opened.name).toBe("画布 1（另一端的版本）");
    expect(opened.nodes.map((n) => n.title)).toEqual(["图片", "文本", "手机改的"]);
    // Its nodes are its own: runs and tasks are keyed by node.
    expect(opened.nodes.some((n) => n.id === "n1")).toBe(false);
    expect(s.conflictCopies).toEqual([]);
    await t.desktop.autosave.flushAutosave();
    const listed = JSON.parse(t.disk.text(`${t.dir}/project.json`)!).canvases;
    expect(listed.map((c: { id: string }) => c.id)).toEqual([t.canvasId, opened.id]);

    // Another copy, dismissed: gone from the list, the file stays.
    addTitled(t.phone, "手机再改");
    t.phone.store.getState().updateNode("n2", { prompt: "手机再改的提示" });
    await t.phone.autosave.flushAutosave();
    t.desktop.store.getState().switchCanvas(t.canvasId);
    addTitled(t.desktop, "电脑再改");
    t.desktop.store.getState().updateNode("n2", { prompt: "电脑再改的提示" });
    await t.desktop.autosave.flushAutosave();
    const second = t.desktop.store.getState().conflictCopies[0];
    t.desktop.store.getState().dismissConflictCopy(second.id);
    expect(t.desktop.store.getState().conflictCopies).toEqual([]);
    expect(t.disk.text(`${t.dir}/${second.file}`)).toBeDefined();
  });
});

describe("side-copy names", () => {
  it.each(["Asia/Shanghai", "America/Los_Angeles", "UTC"])(
    "are stamped in UTC in the zone %s",
    async (zone) => {
      const before = process.env.TZ;
      process.env.TZ = zone;
      try {
        const { conflictStamp } = await import("./storage/projectStore");
        expect(conflictStamp(new Date(Date.UTC(2026, 0, 2, 23, 4, 5)))).toBe("20260102-230405");
      } finally {
        process.env.TZ = before;
      }
    },
  );
});

describe("the phone follows a run of the desktop", () => {
  async function withDesktopRunner() {
    const t = await twoSides({ nodes: imageAndText });
    let land: () => void = () => {};
    const landed = `assets/${t.canvasId}/images/图片__n1__0001.png`;
    t.desktop.seam.registerGeneration({
      runNode: async (store, nodeId, ctx) => {
        store.getState().updateNode(nodeId, { status: "running", error: null }, ctx);
        await new Promise<void>((ok) => (land = ok));
        t.disk.put(`${t.dir}/${landed}`, "png");
        store.getState().updateNode(nodeId, { status: "succeeded", output: landed }, ctx);
      },
      resumePendingTasks: async () => {},
    });
    vi.useFakeTimers();
    t.installAutosaves();
    await vi.advanceTimersByTimeAsync(0);
    return { ...t, landed, land: () => land() };
  }

  const hidePhone = () => {
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
    delete (document as { visibilityState?: unknown }).visibilityState;
  };

  it("a page put away while following writes nothing; the landed picture ends in the file and on both screens", async () => {
    const t = await withDesktopRunner();
    const run = t.phone.run.runRemoteNode("n1");
    await vi.waitFor(() => expect(nodeOf(t.desktop, "n1")?.status).toBe("running"));
    // The phone edits another node meanwhile; the desktop lands and saves.
    t.phone.store.getState().updateNode("n2", { prompt: "手机跟随时改的" });
    t.land();
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(t.readCanvas().nodes[0].output).toBe(t.landed));
    const before = t.disk.text(t.canvasPath);
    hidePhone();
    await vi.advanceTimersByTimeAsync(100);
    expect(t.disk.text(t.canvasPath)).toBe(before);

    await vi.advanceTimersByTimeAsync(3000);
    await run;
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(t.phone.store.getState().saveState).toBe("saved"));
    const file = t.readCanvas();
    expect(file.nodes[0]).toMatchObject({ status: "succeeded", output: t.landed });
    expect(file.nodes[1].prompt).toBe("手机跟随时改的");
    expect(nodeOf(t.phone, "n1")).toMatchObject({ status: "succeeded", output: t.landed });
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(nodeOf(t.desktop, "n2")?.prompt).toBe("手机跟随时改的"));
    expect(nodeOf(t.desktop, "n1")).toMatchObject({ status: "succeeded", output: t.landed });
    expect(t.everything().untold).toEqual([]);
    t.stop();
  });

  it("a follow stopped on the phone never writes its view of the node over the desktop's result", async () => {
    const t = await withDesktopRunner();
    const run = t.phone.run.runRemoteNode("n1");
    await vi.waitFor(() => expect(nodeOf(t.desktop, "n1")?.status).toBe("running"));
    t.phone.run.stopRemoteNode("n1");
    await run;
    expect(nodeOf(t.phone, "n1")).toMatchObject({ status: "idle", output: null });
    t.land();
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(t.readCanvas().nodes[0].output).toBe(t.landed));
    // The phone's next edit is saved; the node it stopped following keeps the desktop's result.
    t.phone.store.getState().updateNode("n2", { prompt: "停了之后改的" });
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(t.readCanvas().nodes[1].prompt).toBe("停了之后改的"));
    expect(t.readCanvas().nodes[0]).toMatchObject({ status: "succeeded", output: t.landed });
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(nodeOf(t.desktop, "n2")?.prompt).toBe("停了之后改的"));
    expect(nodeOf(t.desktop, "n1")).toMatchObject({ status: "succeeded", output: t.landed });
    t.stop();
  });
});

describe("a node the other side removed while it runs here", () => {
  it("stays until its run ends, and its landed picture is written back", async () => {
    const t = await twoSides({ nodes: imageAndText });
    let land: () => void = () => {};
    const landed = `assets/${t.canvasId}/images/图片__n1__0001.png`;
    t.desktop.seam.registerGeneration({
      runNode: async (store, nodeId, ctx) => {
        store.getState().updateNode(nodeId, { status: "running" }, ctx);
        await new Promise<void>((ok) => (land = ok));
        store.getState().updateNode(nodeId, { status: "succeeded", output: landed }, ctx);
      },
    });
    vi.useFakeTimers();
    t.installAutosaves();
    const run = t.desktop.store.getState().runNode("n1");
    await vi.advanceTimersByTimeAsync(0);
    t.phone.store.getState().deleteNode("n1");
    t.phone.store.getState().updateNode("n2", { prompt: "手机删了图片" });
    await t.phone.autosave.flushAutosave();
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(nodeOf(t.desktop, "n2")?.prompt).toBe("手机删了图片"));
    expect(nodeOf(t.desktop, "n1")?.status).toBe("running");
    land();
    await run;
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() =>
      expect(t.readCanvas().nodes.find((n: { id: string }) => n.id === "n1")?.output).toBe(landed),
    );
    expect(t.readCanvas().nodes.find((n: { id: string }) => n.id === "n2").prompt).toBe(
      "手机删了图片",
    );
    t.stop();
  });
});

describe("the phone's cached project list", () => {
  it("a cached project opens only once its files are read; its card waits for the computer until then", async () => {
    let answer: () => void = () => {};
    const t = await twoSides({
      nodes: imageAndText,
      phoneOpens: false,
      beforePhoneStart: (service) => {
        localStorage.setItem(
          "kelbo:remoteProjectsCache",
          JSON.stringify({
            ts: 1,
            items: [
              {
                id: service.projects[0].id,
                name: "共用项目",
                createdAt: 1,
                updatedAt: 1,
                canvasCount: 1,
                cover: null,
              },
            ],
          }),
        );
        const held = new Promise<void>((ok) => (answer = ok));
        service.beforeRequest(async () => held);
      },
    });
    await vi.waitFor(() => expect(t.phone.store.getState().projects).toHaveLength(1));
    const [cached] = t.phone.store.getState().projects;
    expect(t.phone.app.useAppStore.getState().remoteListStatus).toBe("loading");
    expect(t.phone.app.useAppStore.getState().projects.map((p) => p.canvases[0].nodes)).toEqual([
      [],
    ]);
    t.phone.store.getState().openProject(t.projectId);
    expect(t.phone.store.getState().view).not.toBe("canvas");
    expect(t.phone.store.getState().projects[0]).toBe(cached);

    answer();
    t.service.beforeRequest(null);
    await t.phoneStarted;
    const s = t.phone.store.getState();
    expect([s.view, s.activeProjectId]).toEqual(["canvas", t.projectId]);
    expect(titlesOn(t.phone)).toEqual(["图片", "文本"]);
    addTitled(t.phone, "手机加的");
    await t.phone.autosave.flushAutosave();
    expect(t.readCanvas().nodes.map((n: { title: string }) => n.title)).toEqual([
      "图片",
      "文本",
      "手机加的",
    ]);
  });
});
