import { afterEach, describe, expect, it, vi } from "vitest";
import { CRASHED } from "../../tests/support/fakeShell";
import { MemoryDisk, OS_ERRORS, type ReplaceStage } from "../../tests/support/memoryDisk";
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

  // The desktop's disk refuses the write: the service answers 500 with the system's words, and
  // the phone tells the cause as the desktop does, with what failed where after it.
  it.each([
    ["a read-only disk", "Read-only file system (os error 30)", "磁盘是只读的，未能保存"],
    ["a full disk", "No space left on device (os error 28)", "磁盘空间已满，未能保存"],
    ["a forbidden folder", "Permission denied (os error 13)", "没有写入权限，未能保存"],
  ])("a write refused by %s is told by its cause", async (_name, system, cause) => {
    const page = pageOn("phone");
    page.disk.put(`${page.dir}/project.json`, '"old"');
    vi.spyOn(page.disk, "replaceIf").mockImplementation(() => {
      throw system;
    });
    const fa = await load();
    const { saveFailureText } = await import("./saveFailure");
    const said = `写临时文件失败：${system}`;
    for (const write of [
      () => fa.fsWriteTextIf("remote:p1/project.json", '"new"', undefined),
      () => fa.fsWriteText("remote:p1/project.json", '"new"'),
      () => fa.fsWriteFile("remote:p1/project.json", new Uint8Array([1])),
    ]) {
      const error = await write().then(
        () => null,
        (e: unknown) => e,
      );
      expect(error).toBeInstanceOf(Error);
      expect((error as Error).message).toBe(
        `写入失败（HTTP 500）：remote:p1/project.json：${said}`,
      );
      expect(saveFailureText(error)).toBe(
        `${cause}（写入失败（HTTP 500）：remote:p1/project.json：${said}）`,
      );
    }
    expect(page.disk.text(`${page.dir}/project.json`)).toBe('"old"');
  });

  it("a read that names the version it holds gets no bytes while the file is still at it", async () => {
    const page = pageOn("phone");
    page.disk.put(`${page.dir}/project.json`, '"v1"');
    const sent: (string | null)[] = [];
    const bytes: number[] = [];
    const served = window.__KELBO_REMOTE_DATA__!.fetch!;
    window.__KELBO_REMOTE_DATA__ = {
      fetch: async (path: string, init?: RequestInit) => {
        sent.push(new Headers(init?.headers).get("If-None-Match"));
        const res = await served(path, init);
        bytes.push((await res.clone().arrayBuffer()).byteLength);
        return res;
      },
    };
    const fa = await load();
    const first = await fa.fsReadTextTagged("remote:p1/project.json");
    expect(first.text).toBe('"v1"');
    const again = await fa.fsReadTextTagged("remote:p1/project.json", {
      text: first.text,
      tag: first.tag!,
    });
    expect(again).toEqual(first);
    page.disk.put(`${page.dir}/project.json`, '"v2"');
    const changed = await fa.fsReadTextTagged("remote:p1/project.json", {
      text: first.text,
      tag: first.tag!,
    });
    expect(changed.text).toBe('"v2"');
    expect(changed.tag).not.toBe(first.tag);
    expect(sent).toEqual([null, `"${first.tag}"`, `"${first.tag}"`]);
    expect(bytes).toEqual([4, 0, 4]);
    expect(page.service!.seen.map((r) => r.status)).toEqual([200, 304, 200]);
  });

  it("an answer without words is told by its status", async () => {
    phonePage({ projects: [{ id: "p1", name: "p", dir: "/p", updatedAt: 1 }] });
    window.__KELBO_REMOTE_DATA__ = {
      fetch: async () => new Response("<html>bad gateway</html>", { status: 502 }),
    };
    const fa = await load();
    await expect(fa.fsWriteText("remote:p1/a.json", "x")).rejects.toThrow(
      /^写入失败（HTTP 502）：remote:p1\/a\.json$/,
    );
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
    const disk = new MemoryDisk();
    disk.mkdirp("/p");
    const service = phonePage({
      disk,
      projects: [{ id: "p 1", name: "p", dir: "/p", updatedAt: 1 }],
    });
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
  // What lies beside the file: its ".bak" and any temp file of a write.
  const left = (disk: MemoryDisk) => ({
    main: disk.text(file),
    bak: disk.text(`${file}.bak`),
    tmp: disk
      .list(file.slice(0, file.lastIndexOf("/")))
      .filter((e) => e.name.startsWith("project.json.") && e.name.endsWith(".tmp"))
      .map((e) => disk.text(`${file.slice(0, file.lastIndexOf("/"))}/${e.name}`))[0],
  });

  // What each fault inside the shell's one write step leaves on disk, and what the next page
  // reads back. A failed step removes the write's temp file; only a dead shell leaves one behind.
  it.each<[string, ReplaceStage | null, ReplaceStage | null, object, string]>([
    ["no fault", null, null, { main: '"new"', bak: '"old"', tmp: undefined }, "new"],
    [
      "a failed copy to .bak",
      "backup",
      null,
      { main: '"new"', bak: '"older"', tmp: undefined },
      "new",
    ],
    ["a failed temp write", "temp", null, { main: '"old"', bak: '"old"', tmp: undefined }, "old"],
    ["a failed rename", "replace", null, { main: '"old"', bak: '"old"', tmp: undefined }, "old"],
    [
      "a crash before the copy",
      null,
      "backup",
      { main: '"old"', bak: '"older"', tmp: undefined },
      "old",
    ],
    [
      "a crash before the temp write",
      null,
      "temp",
      { main: '"old"', bak: '"old"', tmp: undefined },
      "old",
    ],
    [
      "a crash before the rename",
      null,
      "replace",
      { main: '"old"', bak: '"old"', tmp: '"new"' },
      "old",
    ],
  ])("%s", async (_name, failing, crashing, files, readBack) => {
    const { fa, shell, disk } = await setup('"old"', '"older"');
    if (failing) shell.failWriteAt(failing);
    if (crashing) shell.crashWriteAt(crashing);
    const write = fa.writeJSONAtomic(file, "new");
    if (crashing) await expect(write).rejects.toThrow(CRASHED);
    else if (failing && failing !== "backup") await expect(write).rejects.toThrow(OS_ERRORS.EIO);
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

  it("replaces the file in one step of the shell, unconditionally, keeping a .bak", async () => {
    const { fa, shell } = await setup('"old"');
    await fa.writeJSONAtomic(file, "new");
    expect(shell.fsCalls()).toEqual([`write_text_file_if ${file}`]);
    expect(shell.calls.at(-1)?.args).toEqual({ path: file, contents: '"new"', backup: true });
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

describe.each(MODES)("conditional write on the %s", (mode) => {
  async function setup() {
    const page = pageOn(mode);
    page.disk.put(`${page.dir}/project.json`, '"v1"');
    const fa = await load();
    const at = (rel: string) => `${page.folder}/${rel}`;
    return { ...page, fa, at, file: `${page.dir}/project.json` };
  }

  it("writes at the version read, refuses a stale or a taken one, and answers the file's tag", async () => {
    const { fa, at, disk, file } = await setup();
    const read = await fa.fsReadTextTagged(at("project.json"));
    expect(read).toEqual({ text: '"v1"', tag: disk.tag(file) });

    const first = await fa.fsWriteTextIf(at("project.json"), '"v2"', read.tag);
    expect(first).toEqual({ written: true, tag: disk.tag(file) });
    expect(disk.text(file)).toBe('"v2"');
    expect((await fa.fsReadTextTagged(at("project.json"))).tag).toBe(first.tag);

    // The version read first is gone now: nothing is written, and the answer names the new one.
    expect(await fa.fsWriteTextIf(at("project.json"), '"stale"', read.tag)).toEqual({
      written: false,
      tag: first.tag,
    });
    // "Must not exist yet" is refused over a file, and taken where there is none.
    expect(await fa.fsWriteTextIf(at("project.json"), '"new"', null)).toEqual({
      written: false,
      tag: first.tag,
    });
    const made = await fa.fsWriteTextIf(at("canvases.json"), "[]", null);
    expect(made.written).toBe(true);
    expect(disk.text(file.replace("project.json", "canvases.json"))).toBe("[]");
    // A write to a file that was removed since its read is refused with no tag.
    disk.remove(file);
    expect(await fa.fsWriteTextIf(at("project.json"), '"x"', first.tag)).toEqual({
      written: false,
      tag: null,
    });
    expect(disk.isFile(file)).toBe(false);
    // Unconditional: whatever is there.
    expect((await fa.fsWriteTextIf(at("project.json"), '"any"', undefined)).written).toBe(true);
    expect(disk.text(file)).toBe('"any"');
  });

  it("of two writers that read the same version, exactly one lands and the other learns its tag", async () => {
    const { fa, at, disk, file } = await setup();
    const { tag } = await fa.fsReadTextTagged(at("project.json"));
    const answers = await Promise.all([
      fa.fsWriteTextIf(at("project.json"), '"a"', tag),
      fa.fsWriteTextIf(at("project.json"), '"b"', tag),
    ]);
    expect(answers.map((a) => a.written).sort()).toEqual([false, true]);
    const won = answers.findIndex((a) => a.written);
    expect(disk.text(file)).toBe(['"a"', '"b"'][won]);
    expect(answers[1 - won].tag).toBe(disk.tag(file));
    expect(answers[won].tag).toBe(disk.tag(file));
  });

  it("a write that fails throws with the usual text and writes nothing", async () => {
    const { fa, at, disk, file, shell, service, folder } = await setup();
    const { tag } = await fa.fsReadTextTagged(at("project.json"));
    if (shell) shell.failWriteAt("temp");
    else service!.beforeRequest((r) => (r.method === "PUT" ? 503 : undefined));
    const write = fa.fsWriteTextIf(at("project.json"), '"v2"', tag);
    await expect(write).rejects.toThrow(
      mode === "desktop" ? OS_ERRORS.EIO : `写入失败（HTTP 503）：${folder}/project.json`,
    );
    expect(disk.text(file)).toBe('"v1"');
    expect(disk.tag(file)).toBe(tag);
  });
});

describe("conditional write: what only one side has", () => {
  it("a phone talking to a desktop that sends no ETag reads no tag and writes as before", async () => {
    const page = pageOn("phone");
    page.disk.put(`${page.dir}/project.json`, '"v1"');
    const served = page.service!.fetch;
    // An older desktop: no ETag on its answers, and no condition looked at.
    window.__KELBO_REMOTE_DATA__ = {
      fetch: async (path: string, init?: RequestInit) => {
        const headers = new Headers(init?.headers);
        headers.delete("If-Match");
        headers.delete("If-None-Match");
        const res = await served(path, { ...init, headers });
        const out = new Headers(res.headers);
        out.delete("ETag");
        return new Response(res.status === 204 ? null : await res.arrayBuffer(), {
          status: res.status,
          headers: out,
        });
      },
    };
    const fa = await load();
    const read = await fa.fsReadTextTagged("remote:p1/project.json");
    expect(read).toEqual({ text: '"v1"', tag: null });
    expect(await fa.fsWriteTextIf("remote:p1/project.json", '"v2"', read.tag)).toEqual({
      written: true,
      tag: null,
    });
    expect(page.disk.text(`${page.dir}/project.json`)).toBe('"v2"');
  });

  it("the phone sends the tag quoted as If-Match, and If-None-Match: * for a new file", async () => {
    const page = pageOn("phone");
    page.disk.put(`${page.dir}/a.json`, "1");
    const sent: Record<string, string>[] = [];
    const served = page.service!.fetch;
    window.__KELBO_REMOTE_DATA__ = {
      fetch: (path: string, init?: RequestInit) => {
        if (init?.method === "PUT") sent.push(Object.fromEntries(new Headers(init.headers)));
        return served(path, init);
      },
    };
    const fa = await load();
    const { tag } = await fa.fsReadTextTagged("remote:p1/a.json");
    await fa.fsWriteTextIf("remote:p1/a.json", "2", tag);
    await fa.fsWriteTextIf("remote:p1/b.json", "3", null);
    await fa.fsWriteTextIf("remote:p1/c.json", "4", undefined);
    expect(sent.map((h) => [h["if-match"], h["if-none-match"]])).toEqual([
      [`"${tag}"`, undefined],
      [undefined, "*"],
      [undefined, undefined],
    ]);
  });

  it("on the desktop keeps a .bak by default, but not over the good copy a damaged file's read fell back to", async () => {
    const page = pageOn("desktop");
    const file = `${page.dir}/project.json`;
    page.disk.put(file, "{ damaged");
    page.disk.put(`${file}.bak`, '{"good":true}');
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fa = await load();
    await fa.readJSONSafe(file);
    const { tag } = await fa.fsReadTextTagged(file);
    expect((await fa.fsWriteTextIf(file, '{"good":2}', tag)).written).toBe(true);
    expect(page.disk.text(`${file}.bak`)).toBe('{"good":true}');
    const next = await fa.fsReadTextTagged(file);
    await fa.fsWriteTextIf(file, '{"good":3}', next.tag);
    expect(page.disk.text(`${file}.bak`)).toBe('{"good":2}');
    // Asked for none, none is made.
    await fa.fsWriteTextIf(file, '{"good":4}', undefined, { backup: false });
    expect(page.disk.text(`${file}.bak`)).toBe('{"good":2}');
  });

  it("cleaning a project folder removes only the temp files a dead shell left", async () => {
    const page = pageOn("desktop");
    const shell = page.shell!;
    const dir = page.dir;
    for (const [rel, text] of [
      ["project.json", "{}"],
      ["canvases/a.json", "{}"],
      ["director/scene.json", "{}"],
    ])
      page.disk.put(`${dir}/${rel}`, text);
    const fa = await load();
    for (const rel of ["project.json", "canvases/a.json", "director/scene.json"]) {
      shell.crashWriteAt("replace");
      await expect(fa.writeTextAtomic(`${dir}/${rel}`, "new")).rejects.toThrow(CRASHED);
      shell.restart();
    }
    // Left by an older page, whose temp name was fixed; and files that only look alike.
    page.disk.put(`${dir}/pending-tasks.json.tmp`, "old");
    page.disk.put(`${dir}/notes.tmp`, "mine");
    page.disk.put(`${dir}/assets/x/images/a.json.tmp`, "not a project file");
    await fa.fsCleanTemps(dir);
    expect(Object.keys(page.disk.tree(dir)).sort()).toEqual([
      "assets/x/images/a.json.tmp",
      "canvases/a.json",
      "canvases/a.json.bak",
      "director/scene.json",
      "director/scene.json.bak",
      "notes.tmp",
      "project.json",
      "project.json.bak",
    ]);
    expect(page.disk.text(`${dir}/project.json`)).toBe("{}");
  });

  it("a failed clean-up never stops the opening of a folder, and the phone does not ask", async () => {
    const page = pageOn("desktop");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    page.shell!.failNext("clean_temps");
    const fa = await load();
    await expect(fa.fsCleanTemps(page.dir)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith(
      "[storage] 清理残留临时文件失败",
      page.dir,
      new Error(OS_ERRORS.EIO),
    );
    const phone = pageOn("phone");
    const fb = await load();
    await fb.fsCleanTemps("remote:p1");
    expect(phone.service!.seen).toEqual([]);
  });
});
