// Where new projects go on the desktop: the parent folder of the last project made from the
// workbench, else the documents folder's "Kelbo"; and the native folder and file dialogs.
import { open } from "../../bridge/dialog";
import { documentDir } from "../../bridge/path";
import { readText, writeText } from "../../frame/storage";
import { normPath } from "../../canvas/storage/paths";

const LAST_PARENT_KEY = "qelvanto:lastProjectParentDir";

export function readLastParent(): string {
  return normPath(readText(LAST_PARENT_KEY) ?? "");
}

export function storeLastParent(dir: string): void {
  if (dir) writeText(LAST_PARENT_KEY, normPath(dir));
}

/** The documents folder followed by "/Kelbo"; empty when the documents folder cannot be found. */
export async function defaultParentDir(): Promise<string> {
  try {
    const docs = normPath(await documentDir());
    return docs ? `${docs}/Kelbo` : "";
  } catch (error) {
    console.warn("[project] 读取文档目录失败", error);
    return "";
  }
}

/** The stored last parent folder, else the default one. */
export async function startParentDir(): Promise<string> {
  return readLastParent() || (await defaultParentDir());
}

const firstOf = (picked: string | string[] | null) =>
  (Array.isArray(picked) ? picked[0] : picked) || null;

/** One folder from the native dialog, normalised; null when none was chosen. */
export async function pickFolder(title: string | undefined, start: string): Promise<string | null> {
  const picked = firstOf(
    await open({
      directory: true,
      ...(title ? { title } : {}),
      ...(start ? { defaultPath: start } : {}),
    }),
  );
  return picked ? normPath(picked) : null;
}

/** One file from the native dialog with one named filter; null when none was chosen. */
export async function pickFile(
  filterName: string,
  extensions: readonly string[],
): Promise<string | null> {
  return firstOf(await open({ filters: [{ name: filterName, extensions: [...extensions] }] }));
}

/** The last part of a path, split at "/" and "\". */
export function fileNameOf(path: string): string {
  return (
    String(path ?? "")
      .split(/[/\\]/)
      .pop() ?? ""
  );
}

/** The last part of a folder path, or "" for none. */
export const folderLabel = (dir: string) => fileNameOf(normPath(dir));
