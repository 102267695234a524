// @vitest-environment node
import { describe, expect, it } from "vitest";
import { inflateSync, crc32 as zlibCrc32 } from "node:zlib";
import { crc32, makePlaceholderPng, makeSilentWav } from "./placeholders";

async function bytes(blob: Blob): Promise<Buffer> {
  return Buffer.from(await blob.arrayBuffer());
}

function chunks(png: Buffer): Array<{ type: string; data: Buffer; crc: number; computed: number }> {
  const out = [];
  let at = 8;
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const type = png.subarray(at + 4, at + 8).toString("latin1");
    const data = png.subarray(at + 8, at + 8 + len);
    const crc = png.readUInt32BE(at + 8 + len);
    out.push({ type, data, crc, computed: zlibCrc32(png.subarray(at + 4, at + 8 + len)) });
    at += 12 + len;
  }
  return out;
}

describe("the placeholder PNG", () => {
  it("is a 256 x 256 grey RGB PNG with checked chunks and 4 stored blocks", async () => {
    const blob = makePlaceholderPng();
    expect(blob.type).toBe("image/png");
    const png = await bytes(blob);
    expect([...png.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
    const list = chunks(png);
    expect(list.map((c) => c.type)).toEqual(["IHDR", "IDAT", "IEND"]);
    for (const c of list) expect(c.crc).toBe(c.computed);
    const ihdr = list[0].data;
    expect([ihdr.readUInt32BE(0), ihdr.readUInt32BE(4), ...ihdr.subarray(8)]).toEqual([
      256, 256, 8, 2, 0, 0, 0,
    ]);

    const z = list[1].data;
    expect([z[0], z[1]]).toEqual([0x78, 0x01]);
    const blocks: Array<{ final: number; len: number }> = [];
    let at = 2;
    for (;;) {
      const final = z[at];
      const len = z.readUInt16LE(at + 1);
      expect(z.readUInt16LE(at + 3)).toBe(~len & 0xffff);
      blocks.push({ final, len });
      at += 5 + len;
      if (final === 1) break;
    }
    expect(blocks).toEqual([
      { final: 0, len: 65535 },
      { final: 0, len: 65535 },
      { final: 0, len: 65535 },
      { final: 1, len: 259 },
    ]);
    expect(z.length).toBe(at + 4);

    const raw = inflateSync(z); // checks the Adler-32 too
    expect(raw.length).toBe(196864);
    for (let row = 0; row < 256; row++) {
      expect(raw[row * 769]).toBe(0);
      expect(raw.subarray(row * 769 + 1, (row + 1) * 769).every((b) => b === 128)).toBe(true);
    }
  });

  it("takes another size and grey", async () => {
    const png = await bytes(makePlaceholderPng(3, 2, 7));
    const [ihdr, idat] = chunks(png);
    expect([ihdr.data.readUInt32BE(0), ihdr.data.readUInt32BE(4)]).toEqual([3, 2]);
    expect([...inflateSync(idat.data)]).toEqual([
      0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    ]);
  });

  it("computes the standard CRC-32", () => {
    const data = new TextEncoder().encode("123456789");
    expect(crc32(data)).toBe(0xcbf43926);
  });
});

describe("the silent WAV", () => {
  it("is 44 + 1920 bytes of 8 kHz 16-bit mono silence", async () => {
    const blob = makeSilentWav();
    expect(blob.type).toBe("audio/wav");
    const wav = await bytes(blob);
    expect(wav.length).toBe(44 + 1920);
    expect(wav.subarray(0, 4).toString("latin1")).toBe("RIFF");
    expect(wav.readUInt32LE(4)).toBe(36 + 1920);
    expect(wav.subarray(8, 16).toString("latin1")).toBe("WAVEfmt ");
    expect([
      wav.readUInt32LE(16),
      wav.readUInt16LE(20),
      wav.readUInt16LE(22),
      wav.readUInt32LE(24),
      wav.readUInt32LE(28),
      wav.readUInt16LE(32),
      wav.readUInt16LE(34),
    ]).toEqual([16, 1, 1, 8000, 16000, 2, 16]);
    expect(wav.subarray(36, 40).toString("latin1")).toBe("data");
    expect(wav.readUInt32LE(40)).toBe(1920);
    expect(wav.subarray(44).every((b) => b === 0)).toBe(true);
  });

  it.each([
    [1000, 8000],
    [0, 1],
    [0.06, 1],
  ])("%s ms give %s samples", async (ms, samples) => {
    expect((await bytes(makeSilentWav(ms))).length).toBe(44 + 2 * samples);
  });
});
