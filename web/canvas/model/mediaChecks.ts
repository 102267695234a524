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

/**
 * Null when the picture decodes, else the reason to tell. Where the page has no picture decoder
 * (outside a browser) nothing can be said, and the file is taken.
 */
export async function pictureRefusal(
  file: Blob,
  decode: Decoder | null = pictureDecoder(),
): Promise<string | null> {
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
