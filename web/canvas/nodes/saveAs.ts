// "另存为" of a node's outputs. On the desktop a project file is copied by the file layer and a
// URL downloaded natively, so no output passes through the page; elsewhere the shown output is
// offered as a browser download. A text node saves its text as a UTF-8 ".txt" named after it.
import { save } from "../../bridge/dialog";
import { useAppStore } from "../model/appStore";
import type { CanvasNode } from "../model/records";
import { downloadAssetBytes, sanitizeFileTitle } from "../storage/assets";
import { fsCopyFile, fsWriteFile, fsWriteText } from "../storage/fileAccess";
import { isDesktopShell } from "../storage/modeFlags";
import { projectPath } from "../storage/paths";
import { TOOLBAR_TEXTS as T } from "./toolTexts";
import { activeProjectDir } from "../model/canvasChange";

const URLISH = /^(https?:|data:|blob:)/i;
const DEFAULT_EXT: Record<string, string> = { video: "mp4", audio: "mp3" };

const outputsOf = (node: Pick<CanvasNode, "output">): string[] =>
  (Array.isArray(node.output) ? node.output : [node.output]).filter(
    (v): v is string => typeof v === "string" && v !== "",
  );

/** The extension of the first output, else the node type's, in lower case. */
export function saveAsExtension(first: string | undefined, type: string): string {
  const m = first ? /\.([A-Za-z0-9]{2,5})(?:$|[?#])/.exec(first) : null;
  return (m?.[1] ?? DEFAULT_EXT[type] ?? "png").toLowerCase();
}

export const suggestedName = (title: string, ext: string) =>
  `${sanitizeFileTitle(title || T.unnamed)}.${ext}`;

/** The i-th file (from 0) of a save: the chosen path, then a-2.png, a-3.png … */
export function numberedPath(chosen: string, i: number): string {
  if (i === 0) return chosen;
  const dot = chosen.lastIndexOf(".");
  const sep = Math.max(chosen.lastIndexOf("/"), chosen.lastIndexOf("\\"));
  return dot > sep + 1
    ? `${chosen.slice(0, dot)}-${i + 1}${chosen.slice(dot)}`
    : `${chosen}-${i + 1}`;
}

function offerDownload(href: string, name: string): void {
  const a = document.createElement("a");
  a.href = href;
  a.download = name;
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
}

async function fetchBytes(url: string): Promise<Uint8Array> {
  if (/^https?:/i.test(url)) return downloadAssetBytes(url);
  const res = await fetch(url);
  if (!res.ok) throw new Error(T.saveFetchFailed(res.status));
  return new Uint8Array(await res.arrayBuffer());
}

async function saveText(node: CanvasNode): Promise<string> {
  const text = typeof node.params?.text === "string" ? node.params.text : "";
  if (!text.trim()) return T.saveNoText;
  const name = suggestedName(node.title, "txt");
  if (!isDesktopShell) {
    const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
    offerDownload(url, name);
    setTimeout(() => URL.revokeObjectURL(url), 5000);
    return "";
  }
  const chosen = await save({ defaultPath: name, filters: [{ name: "TXT", extensions: ["txt"] }] });
  if (!chosen) return "";
  await fsWriteText(chosen, text);
  return T.savedOne;
}

/**
 * Saves the node's outputs; answers the toast to show ("" for none: a cancelled dialog or a
 * browser download). `shownSrc` is the display URL of the current output.
 */
export async function saveNodeAs(node: CanvasNode, shownSrc: string): Promise<string> {
  try {
    if (node.type === "text") return await saveText(node);
    const outputs = outputsOf(node);
    if (outputs.length === 0) return T.saveNothing;
    const ext = saveAsExtension(outputs[0], node.type);
    const name = suggestedName(node.title, ext);
    if (!isDesktopShell) {
      const href = shownSrc || outputs[0];
      if (!URLISH.test(href)) return T.saveDesktopOnly;
      offerDownload(href, name);
      return "";
    }
    const chosen = await save({
      defaultPath: name,
      filters: [{ name: ext.toUpperCase(), extensions: [ext] }],
    });
    if (!chosen) return "";
    const s = useAppStore.getState();
    const dir = activeProjectDir(s);
    for (const [i, out] of outputs.entries()) {
      const target = numberedPath(chosen, i);
      if (!URLISH.test(out) && !/^asset:/i.test(out) && dir) {
        await fsCopyFile(projectPath(dir, out), target);
      } else {
        await fsWriteFile(target, await fetchBytes(out));
      }
    }
    return outputs.length > 1 ? T.savedMany(outputs.length) : T.savedOne;
  } catch (error) {
    return (
      (error instanceof Error && error.message) ||
      (typeof error === "string" && error) ||
      T.saveFailed
    );
  }
}
