import { afterEach, describe, expect, it, vi } from "vitest";
import { MODES, pageOn } from "../../tests/support/storageModes";
import { installFakeFetch } from "../../tests/support/fakeFetch";
import type { PendingTask } from "./pendingTasks";

const task = (promptId: string, extra: Partial<PendingTask> = {}): PendingTask => ({
  projectId: "p1",
  canvasId: "c1",
  nodeId: "n1",
  promptId,
  baseUrl: "https://gpu.example",
  name: "wf",
  wantText: false,
  model: "m",
  startedAt: 5,
  ...extra,
});

afterEach(() => vi.restoreAllMocks());

describe.each(MODES)("pending tasks on the %s", (mode) => {
  async function setup(tasks?: PendingTask[]) {
    const page = pageOn(mode);
    if (tasks) page.disk.put(`${page.dir}/pending-tasks.json`, JSON.stringify({ tasks }));
    return { ...page, pt: await import("./pendingTasks") };
  }
  const stored = (disk: { text(p: string): string | undefined }, dir: string) =>
    JSON.parse(disk.text(`${dir}/pending-tasks.json`) ?? "null");

  it("records a task, replacing one with the same id at the end of the list", async () => {
    const { pt, disk, dir, folder } = await setup();
    expect(await pt.readPendingTasks(folder)).toEqual([]);
    await pt.addPendingTask(folder, task("a"));
    await pt.addPendingTask(folder, task("b"));
    await pt.addPendingTask(folder, task("a", { name: "again" }));
    expect(stored(disk, dir)).toEqual({ tasks: [task("b"), task("a", { name: "again" })] });
    expect(await pt.readPendingTasks(folder)).toEqual([task("b"), task("a", { name: "again" })]);
  });

  it("applies two removals issued at once; the emptied list stays as an object", async () => {
    const { pt, disk, dir, folder } = await setup([task("a"), task("b"), task("c")]);
    await Promise.all([pt.removePendingTask(folder, "a"), pt.removePendingTask(folder, "c")]);
    expect(stored(disk, dir)).toEqual({ tasks: [task("b")] });
    await pt.removePendingTask(folder, "b");
    expect(stored(disk, dir)).toEqual({ tasks: [] });
  });

  it("writes nothing for an unknown id, an empty id or a task without one", async () => {
    const { pt, disk, dir, folder, shell, service } = await setup([task("a")]);
    const before = disk.tree(dir);
    await pt.removePendingTask(folder, "zzz");
    await pt.removePendingTask(folder, "");
    await pt.addPendingTask(folder, task(""));
    await pt.addPendingTask("", task("x"));
    expect(disk.tree(dir)).toEqual(before);
    const writes = shell
      ? shell.fsCalls().filter((c) => !/^(exists|read_text_file) /.test(c))
      : service!.seen.filter((r) => r.method !== "GET");
    expect(writes).toEqual([]);
  });

  it("reads the .bak of a damaged list", async () => {
    const { pt, disk, dir, folder } = await setup();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    disk.put(`${dir}/pending-tasks.json`, "{ torn");
    disk.put(`${dir}/pending-tasks.json.bak`, JSON.stringify({ tasks: [task("old")] }));
    expect(await pt.readPendingTasks(folder)).toEqual([task("old")]);
  });

  it("logs a failed write and does not pass it on; later changes still run", async () => {
    const { pt, folder, shell, service, disk, dir } = await setup();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    if (shell) shell.failNext("write_text_file_if");
    else service!.beforeRequest((r) => (r.method === "PUT" ? 503 : undefined));
    // not written: the run's answer is still at risk at a close, and says so
    await expect(pt.addPendingTask(folder, task("a"))).resolves.toBe(false);
    expect(warn).toHaveBeenCalledWith("[tasks] 写入待续任务失败：", expect.any(Error));
    service?.beforeRequest(null);
    await expect(pt.addPendingTask(folder, task("b"))).resolves.toBe(true);
    expect(stored(disk, dir)).toEqual({ tasks: [task("b")] });
  });
});

describe("pending tasks in the plain browser", () => {
  it("reads and writes nothing", async () => {
    vi.resetModules();
    delete window.__KELBO_IPC__;
    delete window.__KELBO_REMOTE_DATA__;
    window.history.replaceState(null, "", "/");
    const seen = installFakeFetch(() => ({ body: {} }));
    const pt = await import("./pendingTasks");
    expect(await pt.readPendingTasks("/p")).toEqual([]);
    await pt.addPendingTask("/p", task("a"));
    await pt.removePendingTask("/p", "a");
    expect(seen).toEqual([]);
    vi.unstubAllGlobals();
  });
});
