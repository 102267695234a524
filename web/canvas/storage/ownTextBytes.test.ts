import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { MODES, pageOn } from "../../tests/support/storageModes";
import { checkReadText, textKeepingOriginal, type BytesIo } from "./ownTextBytes";

const DIR = "/home/user/Kelbo/项目";

/** JSON text with one byte another program wrote in Latin-1: é as E9, not UTF-8. */
const latin1 = (json: string) => {
  const [before, after] = json.split("é");
  const enc = new TextEncoder();
  return Uint8Array.from([...enc.encode(before), 0xe9, ...enc.encode(after)]);
};

const PROJECT = latin1(
  JSON.stringify({
    schemaVersion: 1,
    id: "p1",
    name: "Café",
    createdAt: 1,
    updatedAt: 2,
    activeCanvasId: "a",
    canvases: [{ id: "a", name: "A", file: "canvases/a.json" }],
  }),
);
const CANVAS = latin1(
  JSON.stringify({ schemaVersion: 1, id: "a", name: "Café 1", nodes: [], edges: [], groups: [] }),
);

let warned: unknown[][] = [];
beforeEach(() => {
  warned = [];
  vi.spyOn(console, "warn").mockImplementation((...args) => void warned.push(args));
});
afterEach(() => vi.restoreAllMocks());

const copiesOf = (disk: MemoryDisk, dir: string, name: string) =>
  disk
    .list(dir)
    .map((e) => e.name)
    .filter((n) => n.startsWith(`${name}.original-`));

describe.each(MODES)("our files with a byte that is not UTF-8, on the %s", (mode) => {
  it("open with that word, and a save leaves the original bytes in a side copy", async () => {
    const disk = new MemoryDisk();
    const page = pageOn(mode, disk, DIR);
    disk.put(`${DIR}/project.json`, PROJECT);
    disk.mkdirp(`${DIR}/canvases`);
    disk.put(`${DIR}/canvases/a.json`, CANVAS);
    const store = await import("./projectStore");

    // The workbench's card, then the whole project: both read, the bytes shown as U+FFFD.
    expect((await store.readProjectSummary(page.folder)).name).toBe("Caf\ufffd");
    const project = await store.loadProjectFromDir(page.folder);
    expect(project.canvases[0].name).toBe("Caf\ufffd 1");

    await store.saveProjectToDir({ ...project, updatedAt: 3 }, page.folder);
    // The save wrote text; the original bytes are kept beside each file, copied once.
    expect(disk.text(`${DIR}/project.json`)).toContain("Caf\ufffd");
    const [projectCopy] = copiesOf(disk, DIR, "project.json");
    const [canvasCopy] = copiesOf(disk, `${DIR}/canvases`, "a.json");
    expect(copiesOf(disk, DIR, "project.json")).toHaveLength(1);
    expect(disk.read(`${DIR}/${projectCopy}`)).toEqual(PROJECT);
    expect(disk.read(`${DIR}/canvases/${canvasCopy}`)).toEqual(CANVAS);

    const told = warned.filter((w) => w[0] === "[storage]").map((w) => String(w[1]));
    expect(told).toEqual([
      `文件「project.json」里有 1 处字节不是文字（不是 UTF-8 编码，可能被其他程序改过），已显示为 \ufffd；` +
        `原文件已原样另存为「${projectCopy}」，保存后这些位置会写成 \ufffd`,
      `文件「canvases/a.json」里有 1 处字节不是文字（不是 UTF-8 编码，可能被其他程序改过），已显示为 \ufffd；` +
        `原文件已原样另存为「canvases/${canvasCopy}」，保存后这些位置会写成 \ufffd`,
    ]);
  });

  it("a file holding U+FFFD as text is no damage: nothing copied, nothing told", async () => {
    const disk = new MemoryDisk();
    const page = pageOn(mode, disk, DIR);
    const text = new TextDecoder().decode(PROJECT);
    disk.put(`${DIR}/project.json`, text);
    const store = await import("./projectStore");
    expect((await store.readProjectSummary(page.folder)).name).toBe("Caf\ufffd");
    expect(copiesOf(disk, DIR, "project.json")).toEqual([]);
    expect(warned.filter((w) => w[0] === "[storage]")).toEqual([]);
  });
});

describe("the copy of a file read twice at once", () => {
  /** Bytes io over one file whose writes wait until `release` is called. */
  function heldWrites(bytes: Uint8Array) {
    const written: string[] = [];
    let release = () => {};
    const held = new Promise<void>((ok) => (release = ok));
    const io: BytesIo = {
      read: async () => bytes,
      write: async (path) => {
        written.push(path);
        await held;
      },
    };
    return { io, written, release: () => release() };
  }

  it("is made once: the second read waits for the first one's copy", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date("2026-12-25T10:00:00.900Z"));
      const { io, written, release } = heldWrites(PROJECT);
      let secondDone = false;
      const first = textKeepingOriginal("/twice/project.json", io);
      await Promise.resolve();
      // The second read comes in the next second, while the first copy is still being written.
      vi.setSystemTime(new Date("2026-12-25T10:00:01.100Z"));
      const second = textKeepingOriginal("/twice/project.json", io).then(
        (t) => ((secondDone = true), t),
      );
      await new Promise((ok) => setTimeout(ok, 0));
      expect(secondDone).toBe(false);
      release();
      expect(await first).toBe(await second);
      expect(written).toEqual(["/twice/project.json.original-20261225-100000"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("is tried again at the next read when it could not be written", async () => {
    let fail = true;
    const written: string[] = [];
    const io: BytesIo = {
      read: async () => CANVAS,
      write: async (path) => {
        written.push(path);
        if (fail) throw new Error("disk full");
      },
    };
    await expect(textKeepingOriginal("/again/a.json", io)).rejects.toThrow("disk full");
    fail = false;
    await textKeepingOriginal("/again/a.json", io);
    await textKeepingOriginal("/again/a.json", io);
    expect(written).toHaveLength(2);
  });
});

describe("a file whose original cannot be kept", () => {
  const told = () => warned.filter((w) => w[0] === "[storage]").map((w) => String(w[1]));

  it("is handed on with a word that its bytes are not kept, and why", async () => {
    const written: string[] = [];
    const io: BytesIo = {
      read: async () => CANVAS,
      write: async (path) => {
        written.push(path);
        throw new Error("磁盘已满");
      },
    };
    const path = `${DIR}/canvases/full.json`;
    await checkReadText(path, new TextDecoder().decode(CANVAS), io);
    expect(written).toHaveLength(1);
    expect(told()).toEqual([
      "文件「canvases/full.json」里有 1 处字节不是文字（不是 UTF-8 编码，可能被其他程序改过），已显示为 \ufffd；" +
        "原文件没能原样另存（磁盘已满），保存后这些位置会写成 \ufffd：要留住原来的字节，请先在项目文件夹里自己复制一份这个文件再保存",
    ]);
  });

  it("says nothing it cannot know when the bytes cannot be read again", async () => {
    const io: BytesIo = {
      read: async () => {
        throw new Error("gone");
      },
      write: async () => {},
    };
    await checkReadText(`${DIR}/canvases/gone.json`, "Caf\ufffd", io);
    expect(told()).toEqual([]);
  });
});

describe("a file copied at an earlier start", () => {
  /** Bytes io over a folder of files by path, as a new start of the page finds it. */
  function folder(files: Map<string, Uint8Array>): BytesIo & { written: string[] } {
    const written: string[] = [];
    return {
      written,
      read: async (path) => {
        const bytes = files.get(path);
        if (!bytes) throw new Error(`no file ${path}`);
        return bytes;
      },
      write: async (path, bytes) => {
        written.push(path);
        files.set(path, bytes);
      },
      list: async (dir) =>
        [...files.keys()]
          .filter((p) => p.startsWith(`${dir}/`))
          .map((p) => p.slice(dir.length + 1)),
    };
  }
  const told = () => warned.filter((w) => w[0] === "[storage]").map((w) => String(w[1]));

  it.each([
    ["is named again, not copied a second time, while the file is as it was", CANVAS, false],
    ["is copied anew once the file holds other bytes", latin1('{"name":"Café 2"}'), true],
  ])("%s", async (_label, now, copied) => {
    const path = `${DIR}/canvases/a.json`;
    const earlier = `${DIR}/canvases/a.json.original-20261224-080000`;
    const files = new Map([
      [path, now],
      [earlier, CANVAS],
      [`${DIR}/canvases/b.json`, CANVAS],
    ]);
    const io = folder(files);
    // a new start: nothing of the earlier one is in this page's memory
    vi.resetModules();
    const fresh = await import("./ownTextBytes");
    await fresh.textKeepingOriginal(path, io);
    expect(io.written.length).toBe(copied ? 1 : 0);
    const named = copied ? io.written[0] : earlier;
    expect(files.get(named)).toEqual(now);
    expect(told()).toEqual([
      expect.stringContaining(`原文件已原样另存为「${named.slice(DIR.length + 1)}」`),
    ]);
  });
});
