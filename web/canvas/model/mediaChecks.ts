// Whether an imported file is the picture, video or sound it says it is, before it shows as a
// card: a picture must decode in the web view, and on the desktop a landed video or sound must be
// readable by the shell's probe. A file that fails is named to the user with the reason.
import { invoke } from "../../bridge/ipc";
import { FILE_TEXTS } from "./actionTexts";

type Decoder = (file: Blob) => Promise<{ close?: () => void }>;

function pictureDecoder(): Decoder | null {
  if (typeof globalThis.createImageBitmap === "function")
    return (file) => globalThis.createImageBitmap(file);
  return null;
}

const PNG_MAGIC = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/**
 * Whether a PNG ends before its last chunk does: a picture cut inside its image data still
 * decodes, half drawn, so its chunks are walked (length, type, data, checksum) to its end mark.
 */
async function pngIsCut(file: Blob): Promise<boolean> {
  const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
  if (!PNG_MAGIC.every((b, i) => head[i] === b)) return false;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 8; ;) {
    if (at + 12 > bytes.length) return true;
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (at + 12 + length > bytes.length) return true;
    if (type === "IEND") return false;
    at += 12 + length;
  }
}

/**
 * Null when the picture decodes whole, else the reason to tell. Where the page has no picture
 * decoder (outside a browser) only a cut is told, and the file is otherwise taken.
 */
export async function pictureRefusal(
  file: Blob,
  decode: Decoder | null = pictureDecoder(),
): Promise<string | null> {
  if (await pngIsCut(file)) return FILE_TEXTS.pictureCut;
  if (!decode) return null;
  try {
    (await decode(file)).close?.();
    return null;
  } catch {
    return FILE_TEXTS.pictureUndecodable;
  }
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Null when the shell's probe reads the file at `path`, else the probe's own reason. */
export async function probeRefusal(path: string): Promise<string | null> {
  try {
    await invoke("media_probe", { path });
    return null;
  } catch (e) {
    return errorText(e) || FILE_TEXTS.mediaUnreadable;
  }
}
