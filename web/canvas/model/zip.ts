// An uncompressed ZIP archive written by the page with fflate: UTF-8 names, the bytes stored as
// they are, sizes and CRCs in the local headers. The page writes no ZIP64 form, so an archive
// past the format's 16- and 32-bit fields is refused instead of written in a form that some
// readers would not open.
import { zipSync, type Zippable } from "fflate";

export interface ZipEntry {
  name: string;
  bytes: Uint8Array;
}

const ZIP_MAX_ENTRIES = 0xffff;
const ZIP_MAX_U32 = 0xffffffff;

export class ZipLimitError extends Error {
  constructor(what: string) {
    super(what);
    this.name = "ZipLimitError";
  }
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
  // fflate takes the entries keyed by name: a second entry of a name would replace the first.
  const files: Zippable = Object.create(null);
  for (const entry of entries) {
    if (entry.name in files) throw new Error(`two archive entries named ${entry.name}`);
    files[entry.name] = entry.bytes;
  }
  const bytes = zipSync(files, { level: 0, mtime: at });
  return new Blob([bytes], { type: "application/zip" });
}
