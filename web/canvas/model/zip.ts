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
  // The central directory and the end record are written into one buffer: one piece instead of
  // two per entry, and no argument spreading that a long list would overflow.
  const tail = new Uint8Array(cdSize + 22);
  const cd = new DataView(tail.buffer);
  let offset = 0;
  let at0 = 0;
  for (const [i, entry] of entries.entries()) {
    const name = names[i];
    const size = entry.bytes.length;
    const crc = crc32(entry.bytes);
    const head = new Uint8Array(30 + name.length);
    const local = new DataView(head.buffer);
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
    head.set(name, 30);
    parts.push(head, entry.bytes as Uint8Array<ArrayBuffer>);

    cd.setUint32(at0, 0x02014b50, true);
    cd.setUint16(at0 + 4, 20, true);
    cd.setUint16(at0 + 6, 20, true);
    cd.setUint16(at0 + 8, 0x0800, true);
    cd.setUint16(at0 + 10, 0, true);
    cd.setUint16(at0 + 12, time, true);
    cd.setUint16(at0 + 14, date, true);
    cd.setUint32(at0 + 16, crc, true);
    cd.setUint32(at0 + 20, size, true);
    cd.setUint32(at0 + 24, size, true);
    cd.setUint16(at0 + 28, name.length, true);
    // extra length, comment length, disk start, internal and external attributes stay 0
    cd.setUint32(at0 + 42, offset, true);
    tail.set(name, at0 + 46);
    at0 += 46 + name.length;
    offset += 30 + name.length + size;
  }
  cd.setUint32(at0, 0x06054b50, true);
  cd.setUint16(at0 + 8, entries.length, true);
  cd.setUint16(at0 + 10, entries.length, true);
  cd.setUint32(at0 + 12, cdSize, true);
  cd.setUint32(at0 + 16, offset, true);
  parts.push(tail);
  return new Blob(parts, { type: "application/zip" });
}
