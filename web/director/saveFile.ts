// Saving a made file: the desktop host serves no link downloads, so there the user picks a
// place through the save dialog and the file layer writes it; the browser keeps its link.
import { save } from "../bridge/dialog";
import { isDesktopShell } from "../canvas/storage/modeFlags";
import { fsWriteFile } from "../canvas/storage/fileAccess";
import { downloadBlob } from "./viewportServices";

/** Saves the blob; false when the user cancelled the dialog. */
export async function saveBlob(
  blob: Blob,
  fileName: string,
  filter: { name: string; extensions: string[] },
): Promise<boolean> {
  if (!isDesktopShell) {
    downloadBlob({ blob, fileName });
    return true;
  }
  const path = await save({ defaultPath: fileName, filters: [filter] });
  if (!path) return false;
  await fsWriteFile(path, new Uint8Array(await blob.arrayBuffer()));
  return true;
}
