import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../../bridge/ipc";
import { createFakeDataService } from "./fakeDataService";
import { installFakeShell } from "./fakeShell";
import { MemoryDisk } from "./memoryDisk";

afterEach(() => {
  vi.useRealTimers();
  delete window.__KELBO_IPC__;
});

describe("fake shell", () => {
  it("logs every path, scripts dialogs and answers native commands from its tables", async () => {
    const shell = installFakeShell({
      downloads: {
        "https://a/x.png": new Uint8Array([9]),
        "https://a/bad": "下载失败（HTTP 500）",
      },
    });
    await invoke("plugin:fs|mkdir", { path: "/p/a", recursive: true });
    await invoke("plugin:fs|write_text_file", { path: "/p/a/t.txt", contents: "x" });
    await invoke("plugin:fs|rename", { oldPath: "/p/a/t.txt", newPath: "/p/u.txt" });
    await expect(invoke("plugin:fs|read_text_file", { path: "p/u.txt" })).rejects.toThrow(
      "forbidden path: p/u.txt",
    );
    expect(shell.touched).toEqual(["/p/a", "/p/a/t.txt", "/p/a/t.txt", "/p/u.txt"]);

    shell.answerDialogs("/chosen", null);
    expect(await invoke("plugin:dialog|open", { directory: true })).toBe("/chosen");
    expect(await invoke("plugin:dialog|save", {})).toBeNull();
    expect(shell.dialogsShown.map((d) => d.command)).toEqual(["open", "save"]);

    expect(
      new Uint8Array(await invoke<ArrayBuffer>("download_url", { url: "https://a/x.png" })),
    ).toEqual(new Uint8Array([9]));
    await expect(invoke("download_url", { url: "https://a/bad" })).rejects.toThrow(
      "下载失败（HTTP 500）",
    );
    await invoke("open_in_explorer", { path: "/p/u.txt" });
    expect(shell.explorerOpened).toEqual(["/p/u.txt"]);
    expect(await invoke("data_service_start", { projects: [{ id: "a" }], defaultDir: null })).toBe(
      17321,
    );
    expect(await invoke("data_service_status")).toEqual({
      running: true,
      port: 17321,
      projects: [{ id: "a" }],
    });
  });

  it("writes scripted media outputs, or fails with the scripted text", async () => {
    const shell = installFakeShell();
    await invoke("media_separate", { src: "/m/a.mp4", videoDst: "/m/v.mp4", audioDst: "/m/a.m4a" });
    expect(shell.disk.isFile("/m/v.mp4") && shell.disk.isFile("/m/a.m4a")).toBe(true);
    shell.scriptMedia("media_trim", () => {
      throw "结束时间超出媒体时长（3 秒）";
    });
    await expect(
      invoke("media_trim", { src: "/m/a.mp4", dst: "/m/t.mp4", startSec: 0, endSec: 9 }),
    ).rejects.toThrow("结束时间超出媒体时长（3 秒）");
  });

  it("holds slow calls back until their time has passed", async () => {
    vi.useFakeTimers();
    const shell = installFakeShell({ disk: new MemoryDisk({ "/a.txt": "x" }) });
    shell.slow("read_text_file", 1000);
    let done = false;
    const read = invoke("plugin:fs|read_text_file", { path: "/a.txt" }).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await read;
    expect(done).toBe(true);
  });
});

describe("fake shell: plugin calls as the native host reads them", () => {
  // Each call the host would refuse or misread, with the reason the fake gives.
  const MISREAD: [string, Record<string, unknown>, string][] = [
    [
      "plugin:dialog|open",
      { options: { directory: true, title: "打开" } },
      "does not read `options`",
    ],
    ["plugin:dialog|open", { directory: "yes" }, "invalid args `directory`"],
    ["plugin:dialog|open", { title: 5 }, "invalid args `title`"],
    ["plugin:dialog|open", { filters: [{ name: "图", exts: ["png"] }] }, "invalid args `filters`"],
    ["plugin:dialog|save", { directory: true }, "does not read `directory`"],
    ["plugin:dialog|message", { message: "hi" }, "not found"],
    ["plugin:fs|mkdir", { path: "/p", recursive: "true" }, "invalid args `recursive`"],
    ["plugin:fs|write_text_file", { path: "/p/a", text: "x" }, "does not read `text`"],
    ["plugin:fs|write_file", { path: "/p/a", data: [1, 256] }, "invalid args `data`"],
    ["plugin:fs|rename", { from: "/a", to: "/b" }, "does not read `from`"],
    ["plugin:path|resolve_directory", { directory: 3 }, "invalid args `directory`"],
    ["plugin:path|join", { paths: ["a", 1] }, "invalid args `paths`"],
    ["plugin:window|start_resize_dragging", {}, "invalid args `direction`"],
  ];

  it.each(MISREAD)("%s %j is refused (%s)", async (command, args, why) => {
    const shell = installFakeShell();
    await expect(invoke(command, args)).rejects.toThrow(why);
    expect(shell.pluginFaults.map((f) => f.command)).toEqual([command]);
  });

  it("calls in the host's own shapes go through", async () => {
    const shell = installFakeShell();
    shell.answerDialogs("/a", "/b.txt");
    expect(
      await invoke("plugin:dialog|open", {
        directory: true,
        title: "打开",
        defaultPath: "/home",
        filters: [{ name: "图", extensions: ["png"] }],
      }),
    ).toBe("/a");
    expect(await invoke("plugin:dialog|save", { defaultPath: null, title: "存" })).toBe("/b.txt");
    await invoke("plugin:fs|mkdir", { path: "/p/b", recursive: true });
    await invoke("plugin:fs|write_file", { path: "/p/b/a", data: new Uint8Array([1, 2]) });
    await invoke("plugin:window|minimize", {});
    await invoke("plugin:event|emit", { event: "e", payload: { any: 1 } });
    expect(shell.pluginFaults).toEqual([]);
  });
});

describe("fake data service", () => {
  it("creates projects in the default folder, passes run requests and answers byte ranges", async () => {
    const service = createFakeDataService({ defaultDir: "/phone" });
    const made = await (
      await service.fetch("/v1/projects", {
        method: "POST",
        body: JSON.stringify({ name: "新/项目" }),
      })
    ).json();
    expect(made).toMatchObject({ name: "新项目", dir: "/phone/新项目" });
    const listed = await (await service.fetch("/v1/projects")).json();
    expect(listed.projects.map((p: { id: string }) => p.id)).toEqual([made.id]);
    const run = await service.fetch(`/v1/projects/${made.id}/run`, {
      method: "POST",
      body: '{"canvasId":"c","nodeId":"n"}',
    });
    expect([run.status, service.runs]).toEqual([
      202,
      [{ projectId: made.id, canvasId: "c", nodeId: "n" }],
    ]);
    service.desktopWrite(made.id, "assets/a.bin", "0123456789");
    const part = await service.fetch(`/v1/projects/${made.id}/asset?path=assets%2Fa.bin`, {
      headers: { Range: "bytes=2-4" },
    });
    expect([part.status, part.headers.get("Content-Range"), await part.text()]).toEqual([
      206,
      "bytes 2-4/10",
      "234",
    ]);
    const escape = await service.fetch(`/v1/projects/${made.id}/file?path=..%2Fx`);
    expect([escape.status, await escape.json()]).toEqual([400, { error: "bad path" }]);
  });

  it("answers 503 while the desktop is unreachable", async () => {
    const service = createFakeDataService();
    service.failNext(2);
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await service.fetch("/v1/health")).status);
    expect(statuses).toEqual([503, 503, 200]);
    service.setDefaultDir(null);
    const refused = await service.fetch("/v1/projects", { method: "POST", body: "{}" });
    expect((await refused.json()).error).toBe(
      "电脑端未设置「手机新建项目」的默认位置（设置 → 手机远程控制）",
    );
  });
});

describe("fake shell and fake data service: one conditional write over one disk", () => {
  it("a version read on one side conditions a write on the other, as the shell's one lock makes it", async () => {
    const disk = new MemoryDisk({ "/p/project.json": "v1" });
    installFakeShell({ disk });
    const service = createFakeDataService({
      disk,
      projects: [{ id: "p", name: "p", dir: "/p", updatedAt: 1 }],
    });
    const route = "/v1/projects/p/file?path=project.json";
    const got = await service.fetch(route);
    const etag = got.headers.get("ETag");
    const read = await invoke<{ contents: string; tag: string }>(
      "plugin:fs|read_text_file_tagged",
      { path: "/p/project.json" },
    );
    expect([await got.text(), etag]).toEqual(["v1", `"${read.tag}"`]);

    // The desktop writes at that version; the phone's PUT at the same version is refused whole.
    const desk = await invoke<{ written: boolean; tag: string }>("plugin:fs|write_text_file_if", {
      path: "/p/project.json",
      contents: "desk",
      expected: read.tag,
      backup: true,
    });
    expect(desk.written).toBe(true);
    const put = (headers: Record<string, string>, body: string) =>
      service.fetch(route, { method: "PUT", headers, body });
    const late = await put({ "If-Match": etag! }, "phone");
    expect([late.status, late.headers.get("ETag"), (await late.json()).error]).toEqual([
      412,
      `"${desk.tag}"`,
      "文件已被另一端修改，未写入",
    ]);
    expect([disk.text("/p/project.json"), disk.text("/p/project.json.bak")]).toEqual([
      "desk",
      "v1",
    ]);

    // At the current version it lands and answers the new one; "must not exist" is refused.
    const ok = await put({ "If-Match": `"${desk.tag}"` }, "phone");
    expect([ok.status, ok.headers.get("ETag")]).toEqual([204, `"${disk.tag("/p/project.json")}"`]);
    expect((await put({ "If-None-Match": "*" }, "again")).status).toBe(412);
    const created = await service.fetch("/v1/projects/p/file?path=canvases%2Fn.json", {
      method: "PUT",
      headers: { "If-None-Match": "*" },
      body: "{}",
    });
    expect([created.status, disk.text("/p/canvases/n.json")]).toEqual([204, "{}"]);
    // The desktop's stale write is refused in turn, and answers the phone's version.
    const stale = await invoke<{ written: boolean; tag: string }>("plugin:fs|write_text_file_if", {
      path: "/p/project.json",
      contents: "desk again",
      expected: desk.tag,
    });
    expect(stale).toEqual({ written: false, tag: disk.tag("/p/project.json") });
    expect(disk.text("/p/project.json")).toBe("phone");
    // No temp file stays behind anywhere.
    expect(Object.keys(disk.tree("/p")).filter((k) => k.endsWith(".tmp"))).toEqual([]);
  });
});
