// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import JSZip from "jszip";
import { crc32, dosDateTime } from "../../tests/support/zipFacts";
import { makeZip, ZipLimitError, type ZipEntry } from "./zip";

const utf8 = (s: string) => new TextEncoder().encode(s);

describe("crc32", () => {
  it.each([
    ["", 0x00000000],
    ["a", 0xe8b7be43],
    ["123456789", 0xcbf43926],
    ["The quick brown fox jumps over the lazy dog", 0x414fa339],
  ])("%j → %s", (text, value) => expect(crc32(utf8(text))).toBe(value));

  it("is unsigned for a value with the top bit set", () => {
    expect(crc32(new Uint8Array([0xff, 0xff, 0xff, 0xff]))).toBe(0xffffffff);
  });
});

describe("dosDateTime", () => {
  it.each([
    [new Date(1980, 0, 1, 0, 0, 0), { time: 0, date: 33 }],
    [
      new Date(2026, 11, 16, 13, 45, 59),
      { time: 13 * 2048 + 45 * 32 + 29, date: 46 * 512 + 12 * 32 + 16 },
    ],
    [new Date(2107, 11, 31, 23, 59, 58), { time: 0xbf7d, date: 0xff9f }],
  ])("%s", (at, words) => expect(dosDateTime(at)).toEqual(words));
});

describe("makeZip", () => {
  const entries: ZipEntry[] = [
    { name: "海报.png", bytes: new Uint8Array([137, 80, 78, 71, 1, 2, 3]) },
    { name: "海报 (2).png", bytes: utf8("second") },
    { name: "empty.bin", bytes: new Uint8Array(0) },
  ];

  async function bytesOf(blob: Blob) {
    return new Uint8Array(await blob.arrayBuffer());
  }

  it("writes the fixed headers: stored, UTF-8 names, CRCs, offsets and the end record", async () => {
    const at = new Date(2026, 0, 2, 3, 4, 6);
    const blob = makeZip(entries, at);
    expect(blob.type).toBe("application/zip");
    const b = await bytesOf(blob);
    const v = new DataView(b.buffer);
    const { time, date } = dosDateTime(at);
    const sizes = entries.map((e) => 30 + utf8(e.name).length + e.bytes.length);
    const cdOffset = sizes.reduce((a, n) => a + n, 0);
    const end = b.length - 22;
    expect(v.getUint32(end, true)).toBe(0x06054b50);
    expect([v.getUint16(end + 8, true), v.getUint16(end + 10, true)]).toEqual([3, 3]);
    expect(v.getUint32(end + 16, true)).toBe(cdOffset);
    expect(v.getUint32(end + 12, true)).toBe(end - cdOffset);
    let local = 0;
    let head = cdOffset;
    for (const [i, e] of entries.entries()) {
      const name = utf8(e.name);
      expect(v.getUint32(local, true)).toBe(0x04034b50);
      // The UTF-8 flag marks every name that is not ASCII (an ASCII name reads the same either way).
      const utf8Flag = name.length === e.name.length ? 0 : 0x0800;
      expect([4, 6, 8, 10, 12].map((o) => v.getUint16(local + o, true))).toEqual([
        20,
        utf8Flag,
        0,
        time,
        date,
      ]);
      expect(v.getUint32(local + 14, true)).toBe(crc32(e.bytes));
      expect(v.getUint32(local + 22, true)).toBe(e.bytes.length);
      expect(Array.from(b.slice(local + 30, local + 30 + name.length))).toEqual(Array.from(name));
      expect(v.getUint32(head, true)).toBe(0x02014b50);
      expect(v.getUint16(head + 8, true)).toBe(utf8Flag);
      expect(v.getUint32(head + 42, true)).toBe(local);
      local += sizes[i];
      head += 46 + name.length;
    }
    expect(head).toBe(end);
  });

  it("reads back with JSZip", async () => {
    const zip = await JSZip.loadAsync(await bytesOf(makeZip(entries)));
    expect(Object.keys(zip.files)).toEqual(entries.map((e) => e.name));
    for (const e of entries) {
      expect(Array.from(await zip.file(e.name)!.async("uint8array"))).toEqual(Array.from(e.bytes));
    }
  });

  it("passes unzip -t with every CRC checked", async () => {
    const dir = mkdtempSync(join(tmpdir(), "kelbo-zip-"));
    try {
      const file = join(dir, "a.zip");
      writeFileSync(file, await bytesOf(makeZip(entries)));
      const out = execFileSync("unzip", ["-t", file], { encoding: "utf8" });
      expect(out).toContain("No errors detected");
      expect(out.match(/OK/g)).toHaveLength(3);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("an empty list is a valid empty archive", async () => {
    const zip = await JSZip.loadAsync(await bytesOf(makeZip([])));
    expect(Object.keys(zip.files)).toEqual([]);
  });

  // Sizes stand in for bytes: the limits are checked before any byte is read.
  const sized = (length: number) => ({ name: "x", bytes: { length } as Uint8Array });
  it.each([
    [
      "65536 entries",
      Array.from({ length: 65536 }, () => ({ name: "x", bytes: new Uint8Array(0) })),
    ],
    ["an entry of 4 GiB", [sized(2 ** 32)]],
    ["a central directory past 4 GiB", [sized(2 ** 31), sized(2 ** 31)]],
    ["a name of 65536 bytes", [{ name: "a".repeat(65536), bytes: new Uint8Array(0) }]],
  ])("refuses %s", (_name, list) => {
    expect(() => makeZip(list as ZipEntry[])).toThrow(ZipLimitError);
  });

  it("refuses two entries of one name rather than keep only the last", () => {
    const twice = [entries[0], { ...entries[1], name: entries[0].name }];
    expect(() => makeZip(twice)).toThrow(/two archive entries/);
  });

  it("65535 entries are still written, the count in the end record", () => {
    // The page's Blob takes the pieces as they are; jsdom's copies each one slowly.
    class PieceList {
      constructor(readonly parts: Uint8Array[]) {}
    }
    vi.stubGlobal("Blob", PieceList);
    try {
      const list = Array.from({ length: 65535 }, (_, i) => ({
        name: `${i}`,
        bytes: new Uint8Array(0),
      }));
      const { parts } = makeZip(list) as unknown as PieceList;
      const tail = parts[parts.length - 1];
      const end = new DataView(tail.buffer, tail.length - 22);
      expect([end.getUint32(0, true), end.getUint16(8, true), end.getUint16(10, true)]).toEqual([
        0x06054b50, 65535, 65535,
      ]);
      // One piece: the local headers, the central directory and the end record, all of them.
      const names = list.reduce((sum, e) => sum + e.name.length, 0);
      expect(parts).toHaveLength(1);
      expect(tail.length).toBe(65535 * (30 + 46) + 2 * names + 22);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
