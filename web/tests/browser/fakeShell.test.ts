import { describe, expect, it } from "vitest";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("fakeShellHarness");

describe("the fake shell's conditional write of a large text in a browser page", () => {
  it("is done off the page's thread and answers as the write in the call does", async () => {
    const page = await harness.context.newPage();
    await page.goto(harness.url());
    await page.waitForFunction(() => window.__fakes !== undefined);
    const seen = await page.evaluate(async () => {
      const { installFakeShell, MemoryDisk, encodeOffThread, fnv1a } = window.__fakes!;
      const disk = new MemoryDisk({ "/p/project.json": '{"旧":1}' });
      const shell = installFakeShell({ disk });
      const ipc = window.__KELBO_IPC__!;
      const file = "/p/project.json";
      const before = disk.tag(file);
      // Past the length from which the worker encodes it, with text of two, three and four
      // bytes a character.
      const text = JSON.stringify({ 镜头: "雨夜灯塔 é 🌊".repeat(40000) });
      // Neither call is waited for before the next is made: the read must see the write.
      const written = ipc.invoke("plugin:fs|write_text_file_if", {
        path: file,
        contents: text,
        expected: before,
        backup: true,
      });
      const read = ipc.invoke("plugin:fs|read_text_file_tagged", { path: file });
      const stale = ipc.invoke("plugin:fs|write_text_file_if", {
        path: file,
        contents: text + " ",
        expected: before,
      });
      const [w, r, s] = (await Promise.all([written, read, stale])) as [
        { written: boolean; tag: string },
        { contents: string; tag: string },
        { written: boolean; tag: string },
      ];
      const bytes = new TextEncoder().encode(text);
      const mtime = disk.files.get(file)!.mtime;
      return {
        offThread: encodeOffThread("x") !== null,
        written: w.written,
        tag: w.tag,
        expectedTag: `${bytes.length}-${mtime}-${fnv1a(bytes)}`,
        diskTag: disk.tag(file),
        readSame: r.contents === text && r.tag === w.tag,
        stale: s,
        onDisk: disk.text(file) === text,
        backup: disk.text(`${file}.bak`),
        faults: shell.pluginFaults.length,
      };
    });
    expect(seen.offThread).toBe(true);
    expect(seen.written).toBe(true);
    expect(seen.tag).toBe(seen.expectedTag);
    expect(seen.diskTag).toBe(seen.tag);
    expect(seen.readSame).toBe(true);
    expect(seen.stale).toEqual({ written: false, tag: seen.tag });
    expect(seen.onDisk).toBe(true);
    expect(seen.backup).toBe('{"旧":1}');
    expect(seen.faults).toBe(0);
    await page.close();
  });
});
