// Whether an imported file is the picture, video or sound it says it is, before it shows as a
// card: a picture must decode in the web view, and on the desktop a landed video or sound must be
// readable by the shell's probe. A file that fails is named to the user with the reason.
import { invoke } from "../../bridge/ipc";
import { messageOf } from "../../frame/messageOf";
import { FILE_TEXTS } from "./actionTexts";

type Decoder = (file: Blob) => Promise<{ close?: () => void }>;

function pictureDecoder(): Decoder | null {
  if (typeof globalThis.createImageBitmap === "function")
    return (file) => globalThis.createImageBitmap(file);
  return null;
}

const PNG_MAGIC = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// The end mark every whole PNG closes with: an empty IEND chunk and its checksum.
const PNG_END = [0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];

const endsAt = (bytes: Uint8Array, at: number) => PNG_END.every((b, i) => bytes[at + i] === b);

/**
 * Whether a PNG ends before its end mark: a picture cut inside its image data still decodes,
 * half drawn. Only the end mark is looked for, so a whole picture whose inner chunks are odd
 * (which decoders take) is never called cut; nor is one with bytes after its end mark (some
 * tools and downloads leave them), which decoders pass over.
 */
async function pngIsCut(file: Blob): Promise<boolean> {
  const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
  if (!PNG_MAGIC.every((b, i) => head[i] === b)) return false;
  const tail = new Uint8Array(
    await file.slice(Math.max(8, file.size - PNG_END.length)).arrayBuffer(),
  );
  if (tail.length === PNG_END.length && endsAt(tail, 0)) return false;
  const bytes = new Uint8Array(await file.arrayBuffer());
  for (let at = bytes.lastIndexOf(0x49); at >= 12; at = bytes.lastIndexOf(0x49, at - 1))
    if (endsAt(bytes, at - 4)) return false;
  return true;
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

/** Null when the shell's probe reads the file at `path`, else the probe's own reason. */
export async function probeRefusal(path: string): Promise<string | null> {
  try {
    await invoke("media_probe", { path });
    return null;
  } catch (e) {
    return messageOf(e, FILE_TEXTS.mediaUnreadable);
  }
}
