// An uncompressed ZIP archive written by the page: local headers with UTF-8 names, the bytes
// as they are, the central directory and its end record. There is no ZIP64 form, so an archive
// past the format's 16- and 32-bit fields is refused instead of written broken.

export interface ZipEntry {
  name: string;
  bytes: Uint8Array;
}

export const ZIP_MAX_ENTRIES = 0xffff;
export const ZIP_MAX_U32 = 0xffffffff;

export class ZipLimitError extends Error {
  constructor(what: string) {
    super(what);
    this.name = "ZipLimitError";
  }
}

let table: Uint32Array | null = null;

function crcTable(): Uint32Array {
  if (table) return table;
  table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
}

/** CRC-32 as ZIP uses it (reflected 0xEDB88320, start and final exclusive-or 0xFFFFFFFF). */
export function crc32(bytes: Uint8Array): number {
  const t = crcTable();
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** The DOS time and date words of a local date-time. */
export function dosDateTime(at: Date = new Date()): { time: number; date: number } {
  const time =
    (at.getHours() * 2048 + at.getMinutes() * 32 + Math.floor(at.getSeconds() / 2)) & 0xffff;
  const date = ((at.getFullYear() - 1980) * 512 + (at.getMonth() + 1) * 32 + at.getDate()) & 0xffff;
  return { time, date };
}

const UTF8 = new TextEncoder();

/** The archive of the entries in order, all stamped with the moment it is built. */
export function makeZip(entries: readonly ZipEntry[], at: Date = new Date()): Blob {
  if (entries.length > ZIP_MAX_ENTRIES) throw new ZipLimitError(`${entries.length} entries`);
  // Every limit is checked before a byte is read, so an oversized export costs nothing.
  const names = entries.map((e) => UTF8.encode(e.name));
  let end0 = 0;
  entries.forEach((entry, i) => {
    const size = entry.bytes.length;
    if (names[i].length > 0xffff) throw new ZipLimitError(`name of ${names[i].length} bytes`);
    if (size > ZIP_MAX_U32) throw new ZipLimitError(`entry of ${size} bytes`);
    if (end0 > ZIP_MAX_U32) throw new ZipLimitError(`offset ${end0}`);
    end0 += 30 + names[i].length + size;
  });
  const cdSize = names.reduce((sum, n) => sum + 46 + n.length, 0);
  if (end0 > ZIP_MAX_U32) throw new ZipLimitError(`central directory at ${end0}`);
  if (cdSize > ZIP_MAX_U32) throw new ZipLimitError(`central directory of ${cdSize} bytes`);
  const { time, date } = dosDateTime(at);
  const parts: BlobPart[] = [];
  const central: Uint8Array[] = [];
  let offset = 0;
  for (const [i, entry] of entries.entries()) {
    const name = names[i];
    const size = entry.bytes.length;
    const crc = crc32(entry.bytes);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, 0x0800, true);
    local.setUint16(8, 0, true);
    local.setUint16(10, time, true);
    local.setUint16(12, date, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, size, true);
    local.setUint32(22, size, true);
    local.setUint16(26, name.length, true);
    local.setUint16(28, 0, true);
    parts.push(
      local.buffer,
      name as Uint8Array<ArrayBuffer>,
      entry.bytes as Uint8Array<ArrayBuffer>,
    );

    const head = new DataView(new ArrayBuffer(46));
    head.setUint32(0, 0x02014b50, true);
    head.setUint16(4, 20, true);
    head.setUint16(6, 20, true);
    head.setUint16(8, 0x0800, true);
    head.setUint16(10, 0, true);
    head.setUint16(12, time, true);
    head.setUint16(14, date, true);
    head.setUint32(16, crc, true);
    head.setUint32(20, size, true);
    head.setUint32(24, size, true);
    head.setUint16(28, name.length, true);
    // extra length, comment length, disk start, internal and external attributes stay 0
    head.setUint32(42, offset, true);
    central.push(new Uint8Array(head.buffer), name);
    offset += 30 + name.length + size;
  }
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, cdSize, true);
  end.setUint32(16, offset, true);
  // One push per piece: spreading 2 × 65535 arguments would overflow the call stack.
  for (const piece of central) parts.push(piece as Uint8Array<ArrayBuffer>);
  parts.push(end.buffer);
  return new Blob(parts, { type: "application/zip" });
}
