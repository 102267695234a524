import { describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../tests/support/memoryDisk";
import {
  desktopPage,
  phonePage,
  seedRecentProjects,
  freshStorageEachTest,
} from "../tests/support/storageModes";
import type { CanvasNode } from "./model/records";

const PARENT = "/home/user/Kelbo";

/** The start draws the workbench from the project files; the canvases come after it. */
async function canvasesRead() {
  await (await import("./model/projectOps")).whenCanvasesRead();
}

async function modules() {
  return {
    app: await import("./model/appStore"),
    seam: await import("./model/generationSeam"),
    run: await import("./remoteRun"),
    ps: await import("./storage/projectStore"),
    records: await import("./model/records"),
  };
}

/** A project folder with one text node "n1" on its canvas. */
async function folder(disk: MemoryDisk) {
  desktopPage({ disk });
  const { ps, records } = await modules();
  const { project, dir } = await ps.createProjectAt(PARENT, "项目");
  const canvas = project.canvases[0];
  const node = { ...records.makeNode("image", { x: 0, y: 0 }), id: "n1", prompt: "旧提示" };
  const other = { ...records.makeNode("text", { x: 5, y: 5 }), id: "n2" };
  await ps.saveProjectToDir({ ...project, canvases: [{ ...canvas, nodes: [node, other] }] }, dir);
  return { id: project.id, canvasId: canvas.id, dir };
}

const canvasFile = (disk: MemoryDisk, dir: string, canvasId: string) =>
  JSON.parse(disk.text(`${dir}/canvases/${canvasId}.json`) ?? "");

function editOnDisk(
  disk: MemoryDisk,
  dir: string,
  canvasId: string,
  fn: (n: Record<string, unknown>) => Record<string, unknown>,
) {
  const file = canvasFile(disk, dir, canvasId);
  file.nodes = file.nodes.map((n: Record<string, unknown>) => (n.id === "n1" ? fn(n) : n));
  disk.put(`${dir}/canvases/${canvasId}.json`, JSON.stringify(file, null, 2));
}

freshStorageEachTest();

describe("desktop: a run asked for by the phone", () => {
  async function desktop() {
    const disk = new MemoryDisk();
    const p = await folder(disk);
    seedRecentProjects([{ id: p.id, name: "项目", dir: p.dir }], p.id);
    const shell = desktopPage({ disk });
    const m = await modules();
    const prompts: string[] = [];
    m.seam.registerGeneration({
      runNode: async (store, nodeId, ctx) => {
        const s = m.app.useAppStore.getState();
        const node = s.projects
          .find((x) => x.id === ctx?.projectId)
          ?.canvases.find((c) => c.id === ctx?.canvasId)
          ?.nodes.find((n) => n.id === nodeId);
        prompts.push(String(node?.prompt));
        store.getState().updateNode(nodeId, { status: "failed", error: "节点生成尚未接入" }, ctx);
      },
      resumePendingTasks: async () => {},
    });
    await m.app.useAppStore.getState().bootstrapFromDisk();
    await canvasesRead();
    const stop = m.run.listenRemoteRun();
    await vi.waitFor(() => expect(shell.listenerCount("remote-run")).toBe(1));
    return { ...m, ...p, disk, shell, prompts, stop, store: m.app.useAppStore };
  }

  it.each([
    ["with no edits here", false],
    ["with unsaved edits on that canvas", true],
  ])("runs the node with the prompt the phone wrote, %s", async (_label, edited) => {
    const t = await desktop();
    if (edited) t.store.getState().updateNode("n2", { prompt: "电脑这边改的" });
    editOnDisk(t.disk, t.dir, t.canvasId, (n) => ({ ...n, prompt: "手机的提示" }));
    t.shell.emit("remote-run", { projectId: t.id, canvasId: t.canvasId, nodeId: "n1" });
    await vi.waitFor(() => expect(t.prompts).toEqual(["手机的提示"]));
    const canvas = t.store.getState().getActiveCanvas()!;
    expect(canvas.nodes.find((n) => n.id === "n2")!.prompt).toBe(edited ? "电脑这边改的" : "");
    t.stop();
  });

  it("ignores a request without a node id and writes nothing for a node it does not have", async () => {
    const t = await desktop();
    t.shell.emit("remote-run", { projectId: t.id, canvasId: t.canvasId });
    t.shell.touched.length = 0;
    t.shell.emit("remote-run", { projectId: t.id, canvasId: t.canvasId, nodeId: "ghost" });
    await vi.waitFor(() =>
      expect(console.warn).toHaveBeenCalledWith(
        "[remote-run] 电脑端找不到该节点，未执行",
        expect.objectContaining({ nodeId: "ghost" }),
      ),
    );
    expect(t.prompts).toEqual([]);
    expect(t.shell.fsCalls().filter((c) => /^(write|rename|copy)/.test(c))).toEqual([]);
    t.stop();
  });
});

describe("phone: following a run on the desktop", () => {
  async function phone() {
    const disk = new MemoryDisk();
    const p = await folder(disk);
    const service = phonePage({
      disk,
      projects: [{ id: p.id, name: "项目", dir: p.dir, updatedAt: 1 }],
    });
    const m = await modules();
    await m.app.useAppStore.getState().bootstrapFromDisk();
    await canvasesRead();
    m.app.useAppStore.getState().openProject(p.id);
    return { ...m, ...p, disk, service, store: m.app.useAppStore };
  }
  const node = (t: {
    store: { getState: () => { getActiveCanvas: () => { nodes: CanvasNode[] } | null } };
  }) =>
    t.store
      .getState()
      .getActiveCanvas()!
      .nodes.find((n) => n.id === "n1")!;

  type Step = Record<string, unknown> | "missing" | "broken";
  it.each<[string, Partial<CanvasNode>, Step[], Partial<CanvasNode>]>([
    [
      "a new output at the first poll",
      {},
      [{ status: "succeeded", output: "assets/x.png" }],
      { status: "succeeded", output: "assets/x.png" },
    ],
    [
      "the old result, then idle, then the same result again",
      { status: "succeeded", output: "old.png" },
      [
        { status: "succeeded", output: "old.png" },
        { status: "idle" },
        { status: "succeeded", output: "old.png" },
      ],
      { status: "succeeded", output: "old.png" },
    ],
    [
      "a failure with its text",
      {},
      ["broken", { status: "failed", error: "余额不足" }],
      { status: "failed", error: "余额不足" },
    ],
    [
      "the node gone from the file",
      {},
      ["missing"],
      { status: "failed", error: "电脑端找不到该节点，请稍后重试" },
    ],
  ])("%s", async (_label, start, steps, end) => {
    const t = await phone();
    if (Object.keys(start).length) {
      t.store.getState().updateNode("n1", start);
      editOnDisk(t.disk, t.dir, t.canvasId, (n) => ({ ...n, ...start }));
    }
    vi.useFakeTimers();
    const done = t.run.runRemoteNode("n1");
    await vi.advanceTimersByTimeAsync(0);
    await vi.waitFor(() => expect(t.service.runs).toHaveLength(1));
    expect(node(t).status).toBe("running");
    const path = `${t.dir}/canvases/${t.canvasId}.json`;
    for (const step of steps) {
      const good = t.disk.text(path) ?? "";
      if (step === "missing") {
        const file = JSON.parse(good);
        file.nodes = file.nodes.filter((n: { id: string }) => n.id !== "n1");
        t.disk.put(path, JSON.stringify(file));
      } else if (step === "broken") t.disk.put(path, "{ half");
      else editOnDisk(t.disk, t.dir, t.canvasId, (n) => ({ ...n, ...step }));
      await vi.advanceTimersByTimeAsync(3000);
      // An unreadable file is no news; the next step starts from the readable one.
      if (step === "broken") t.disk.put(path, good);
    }
    vi.useRealTimers();
    await done;
    expect(node(t)).toMatchObject(end);
  });

  it("polls that find the canvas file unchanged are not sent it again", async () => {
    const t = await phone();
    vi.useFakeTimers();
    const done = t.run.runRemoteNode("n1");
    await vi.advanceTimersByTimeAsync(0);
    await vi.waitFor(() => expect(t.service.runs).toHaveLength(1));
    editOnDisk(t.disk, t.dir, t.canvasId, (n) => ({ ...n, status: "idle" }));
    await vi.advanceTimersByTimeAsync(4 * 3000);
    editOnDisk(t.disk, t.dir, t.canvasId, (n) => ({ ...n, status: "succeeded", output: "y.png" }));
    await vi.advanceTimersByTimeAsync(3000);
    vi.useRealTimers();
    await done;
    expect(node(t)).toMatchObject({ status: "succeeded", output: "y.png" });
    const polls = t.service.seen.filter(
      (r) => r.method === "GET" && r.rel === `canvases/${t.canvasId}.json`,
    );
    // The idle file came once, then as 304s while it stayed so; the result came whole.
    expect(polls.map((r) => r.status).join(" ")).toMatch(/304 304 304 200/);
  });

  it("times out after 15 minutes of no news and shows the desktop's refusal text", async () => {
    const t = await phone();
    vi.useFakeTimers();
    const done = t.run.runRemoteNode("n1");
    await vi.advanceTimersByTimeAsync(900000 + 3000);
    vi.useRealTimers();
    await done;
    expect(node(t)).toMatchObject({
      status: "failed",
      error: "远程执行超时（超过 15 分钟），请回电脑查看",
    });
    t.service.projects.splice(0);
    await t.run.runRemoteNode("n1");
    expect(node(t)).toMatchObject({ status: "failed", error: "project not found" });
  });

  it("stopping keeps the node's output and error and saves its edits afterwards", async () => {
    const t = await phone();
    t.store.getState().updateNode("n1", { status: "succeeded", output: "keep.png" });
    await (await import("./autosave")).flushAutosave();
    const done = t.run.runRemoteNode("n1");
    await vi.waitFor(() => expect(t.service.runs).toHaveLength(1));
    t.run.stopRemoteNode("n1");
    await done;
    expect(node(t)).toMatchObject({ status: "idle", output: "keep.png" });
  });
});
