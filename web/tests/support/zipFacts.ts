// What a ZIP archive's headers must hold, worked out independently of the writer: tests check
// the page's archives against these.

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
