// Saving a made file: the desktop host serves no link downloads, so there the user picks a
// place through the save dialog and the file layer writes it; the browser keeps its link.
import { save } from "../bridge/dialog";
import { isDesktopShell } from "../canvas/storage/modeFlags";
import { fsWriteFile } from "../canvas/storage/fileAccess";
import { joinPath } from "../canvas/storage/paths";
import { useAppStore } from "../canvas/model/appStore";
import { downloadBlob } from "./viewportServices";

/** The dialog opens in the open project's folder, not in the program's working folder. */
function inProjectFolder(fileName: string): string {
  const s = useAppStore.getState();
  const dir = s.activeProjectId ? s.projectDirs[s.activeProjectId] : null;
  return dir ? joinPath(dir, fileName) : fileName;
}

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
  const path = await save({ defaultPath: inProjectFolder(fileName), filters: [filter] });
  if (!path) return false;
  await fsWriteFile(path, new Uint8Array(await blob.arrayBuffer()));
  return true;
}
