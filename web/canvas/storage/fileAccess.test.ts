import { afterEach, describe, expect, it, vi } from "vitest";
import { CRASHED } from "../../tests/support/fakeShell";
import { OS_ERRORS } from "../../tests/support/memoryDisk";
import { MODES, pageOn, phonePage } from "../../tests/support/storageModes";

const load = () => import("./fileAccess");

afterEach(() => vi.restoreAllMocks());

describe.each(MODES)("file layer contract on the %s", (mode) => {
  async function setup() {
    const page = pageOn(mode);
    page.disk.put(`${page.dir}/notes/故事.txt`, "第一章：月光\n");
    page.disk.put(`${page.dir}/assets/a.bin`, new Uint8Array([0, 255, 7]));
    page.disk.mkdirp(`${page.dir}/assets/empty`);
    return { ...page, fa: await load(), at: (rel: string) => `${page.folder}/${rel}` };
  }

  it("reads and writes text and bytes, and tells which files exist", async () => {
    const { fa, at, disk, dir } = await setup();
    expect(await fa.fsReadText(at("notes/故事.txt"))).toBe("第一章：月光\n");
    await fa.fsWriteText(at("notes/新.txt"), "你好 🎨");
    expect(disk.text(`${dir}/notes/新.txt`)).toBe("你好 🎨");
    expect([...(await fa.fsReadFile(at("assets/a.bin")))]).toEqual([0, 255, 7]);
    await fa.fsWriteFile(at("assets/b.bin"), new Uint8Array([1, 2, 3]));
    expect([...disk.read(`${dir}/assets/b.bin`)]).toEqual([1, 2, 3]);
    expect(await fa.fsExists(at("notes/故事.txt"))).toBe(true);
    expect(await fa.fsExists(at("notes/none.txt"))).toBe(false);
    // The phone's file route cannot read a folder.
    expect(await fa.fsExists(at("notes"))).toBe(mode === "desktop");
  });

  it("lists a folder, makes folders with their parents and removes files", async () => {
    const { fa, at, disk, dir } = await setup();
    const listed = (await fa.fsListDir(at("assets"))).map((e) => [e.name, e.isDirectory, e.isFile]);
    expect(listed.sort()).toEqual([
      ["a.bin", false, true],
      ["empty", true, false],
    ]);
    await fa.fsMkdir(at("x/y/z"));
    expect(disk.isDir(`${dir}/x/y/z`)).toBe(true);
    await fa.fsRemove(at("assets/a.bin"));
    expect(disk.isFile(`${dir}/assets/a.bin`)).toBe(false);
  });

  it("gives file information on the desktop only, and never rejects for it", async () => {
    const { fa, at } = await setup();
    const info = await fa.fsStat(at("assets/a.bin"));
    if (mode === "desktop") expect(info).toMatchObject({ isFile: true, size: 3 });
    else expect(info).toBeNull();
    expect(await fa.fsStat(at("none"))).toBeNull();
  });

  it("fails with the texts the user sees", async () => {
    const { fa, at, folder } = await setup();
    const missing = fa.fsReadText(at("none.txt"));
    await expect(missing).rejects.toThrow(
      mode === "desktop" ? OS_ERRORS.ENOENT : `读取失败（HTTP 404）：${folder}/none.txt`,
    );
    if (mode === "desktop") {
      await expect(fa.fsRemove(at("none.txt"))).rejects.toThrow(OS_ERRORS.ENOENT);
    } else {
      // A file that is already gone is what a delete wants.
      await expect(fa.fsRemove(at("none.txt"))).resolves.toBeUndefined();
      await expect(fa.fsRename(at("a"), at("b"))).rejects.toThrow("远程模式不支持重命名");
      await expect(fa.fsCopyFile(at("a"), at("b"))).rejects.toThrow("远程模式不支持复制文件");
    }
  });
});

describe("file layer on the phone: what the desktop's answers turn into", () => {
  it.each<[string, (fa: Awaited<ReturnType<typeof load>>, p: string) => Promise<unknown>, string]>([
    ["read", (fa, p) => fa.fsReadText(p), "读取失败（HTTP 503）：remote:p1/a.json"],
    ["bytes", (fa, p) => fa.fsReadFile(p), "读取失败（HTTP 503）：remote:p1/a.json"],
    ["write", (fa, p) => fa.fsWriteText(p, "x"), "写入失败（HTTP 503）：remote:p1/a.json"],
    [
      "write bytes",
      (fa, p) => fa.fsWriteFile(p, new Uint8Array()),
      "写入失败（HTTP 503）：remote:p1/a.json",
    ],
    ["list", (fa, p) => fa.fsListDir(p), "列目录失败（HTTP 503）：remote:p1/a.json"],
    ["mkdir", (fa, p) => fa.fsMkdir(p), "建目录失败（HTTP 503）：remote:p1/a.json"],
    ["remove", (fa, p) => fa.fsRemove(p), "删除失败（HTTP 503）：remote:p1/a.json"],
  ])("a failed %s", async (_name, op, text) => {
    const service = phonePage({ projects: [{ id: "p1", name: "p", dir: "/p", updatedAt: 1 }] });
    const fa = await load();
    service.failNext();
    await expect(op(fa, "remote:p1/a.json")).rejects.toThrow(text);
  });

  it.each(["/abs/a.json", "remote:", "remote:/a.json", "C:/a.json"])(
    "refuses the path %s before sending anything",
    async (path) => {
      const service = phonePage();
      const fa = await load();
      for (const op of [
        fa.fsReadText(path),
        fa.fsExists(path),
        fa.fsMkdir(path),
        fa.fsRemove(path),
      ])
        await expect(op).rejects.toThrow(`远程路径不合法：${path}`);
      expect(service.seen).toEqual([]);
    },
  );

  it("without a channel every operation says the desktop is not connected", async () => {
    phonePage();
    delete window.__KELBO_REMOTE_DATA__;
    const fa = await load();
    await expect(fa.fsReadText("remote:p1/a.json")).rejects.toThrow(
      "远程数据通道未就绪（未连接电脑）",
    );
  });

  it("sends the route with the encoded project id and path", async () => {
    const service = phonePage({ projects: [{ id: "p 1", name: "p", dir: "/p", updatedAt: 1 }] });
    const fa = await load();
    await fa.fsWriteText("remote:p 1/canvases/画布 #1.json", "{}");
    expect(service.seen.map((r) => [r.method, r.route, r.projectId, r.rel])).toEqual([
      ["PUT", "/v1/projects/p%201/file", "p 1", "canvases/画布 #1.json"],
    ]);
  });
});

describe("atomic JSON write and safe read on the desktop", () => {
  const file = "/home/user/Kelbo/项目/project.json";

  async function setup(main?: string, bak?: string) {
    const page = pageOn("desktop");
    if (main !== undefined) page.disk.put(file, main);
    if (bak !== undefined) page.disk.put(`${file}.bak`, bak);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    return { ...page, shell: page.shell!, fa: await load() };
  }
  const left = (disk: { text(p: string): string | undefined }) => ({
    main: disk.text(file),
    bak: disk.text(`${file}.bak`),
    tmp: disk.text(`${file}.tmp`),
  });

  // What each fault leaves on disk, and what the next page reads back.
  it.each<[string, string | null, string | null, object, string]>([
    ["no fault", null, null, { main: '"new"', bak: '"old"', tmp: undefined }, "new"],
    [
      "a failed copy to .bak",
      "copy_file",
      null,
      { main: '"new"', bak: '"older"', tmp: undefined },
      "new",
    ],
    [
      "a failed .tmp write",
      "write_text_file",
      null,
      { main: '"old"', bak: '"old"', tmp: undefined },
      "old",
    ],
    ["a failed rename", "rename", null, { main: '"old"', bak: '"old"', tmp: '"new"' }, "old"],
    [
      "a crash before the copy",
      null,
      "copy_file",
      { main: '"old"', bak: '"older"', tmp: undefined },
      "old",
    ],
    [
      "a crash before the .tmp write",
      null,
      "write_text_file",
      { main: '"old"', bak: '"old"', tmp: undefined },
      "old",
    ],
    [
      "a crash before the rename",
      null,
      "rename",
      { main: '"old"', bak: '"old"', tmp: '"new"' },
      "old",
    ],
  ])("%s", async (_name, failing, crashing, files, readBack) => {
    const { fa, shell, disk } = await setup('"old"', '"older"');
    if (failing) shell.failNext(failing);
    if (crashing) shell.crashBefore(crashing);
    const write = fa.writeJSONAtomic(file, "new");
    if (crashing) await expect(write).rejects.toThrow(CRASHED);
    else if (failing && failing !== "copy_file") await expect(write).rejects.toThrow(OS_ERRORS.EIO);
    else await write;
    expect(left(disk)).toEqual(files);
    shell.restart();
    expect(await fa.readJSONSafe(file)).toMatchObject({ data: readBack, recovered: false });
  });

  it("the first write leaves no .bak, the second keeps the first content there", async () => {
    const { fa, disk } = await setup();
    await fa.writeJSONAtomic(file, { a: 1 });
    expect(left(disk)).toEqual({ main: '{\n  "a": 1\n}', bak: undefined, tmp: undefined });
    await fa.writeJSONAtomic(file, { a: 2 });
    expect(left(disk)).toEqual({ main: '{\n  "a": 2\n}', bak: '{\n  "a": 1\n}', tmp: undefined });
  });

  it("replaces the file by a rename: it is never removed, and no step runs after the rename", async () => {
    const { fa, shell } = await setup('"old"');
    await fa.writeJSONAtomic(file, "new");
    expect(shell.fsCalls()).toEqual([
      `exists ${file}`,
      `copy_file ${file} -> ${file}.bak`,
      `write_text_file ${file}.tmp`,
      `rename ${file}.tmp -> ${file}`,
    ]);
  });

  it("reads the .bak of a damaged file, and its next write keeps that good .bak", async () => {
    const { fa, disk } = await setup("{ damaged", '{"good":true}');
    expect(await fa.readJSONSafe(file)).toEqual({
      data: { good: true },
      recovered: true,
      text: '{"good":true}',
    });
    await fa.writeJSONAtomic(file, { good: 2 });
    expect(left(disk)).toEqual({ main: '{\n  "good": 2\n}', bak: '{"good":true}', tmp: undefined });
    // From then on the file is sound again and is kept as usual.
    await fa.writeJSONAtomic(file, { good: 3 });
    expect(disk.text(`${file}.bak`)).toBe('{\n  "good": 2\n}');
  });

  it("with both copies missing rejects with the failure of the .bak read", async () => {
    const { fa } = await setup();
    await expect(fa.readJSONSafe(file)).rejects.toThrow(OS_ERRORS.ENOENT);
  });
});

describe("atomic JSON write on the phone", () => {
  it("sends the text once to the file itself; the service keeps its own .bak", async () => {
    const page = pageOn("phone");
    page.disk.put(`${page.dir}/project.json`, '"old"');
    const fa = await load();
    await fa.writeJSONAtomic("remote:p1/project.json", { b: [1] });
    expect(page.service!.seen.map((r) => [r.method, r.rel])).toEqual([["PUT", "project.json"]]);
    expect(page.disk.text(`${page.dir}/project.json`)).toBe('{\n  "b": [\n    1\n  ]\n}');
    expect(page.disk.isFile(`${page.dir}/project.json.tmp`)).toBe(false);
  });

  it("reads the .bak through the file route when the file is damaged", async () => {
    const page = pageOn("phone");
    page.disk.put(`${page.dir}/project.json`, "{");
    page.disk.put(`${page.dir}/project.json.bak`, "[1]");
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fa = await load();
    expect(await fa.readJSONSafe("remote:p1/project.json")).toMatchObject({
      data: [1],
      recovered: true,
    });
  });
});
