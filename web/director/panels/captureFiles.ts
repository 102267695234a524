// A stored capture as a PNG data URL, for the host that takes captures as text.
import { directorFileStore } from "../fileStore";
import type { CameraCapture, DirectorCamera } from "../model/records";
import { sendCapturesToHost, type DeskCapture } from "../deskBridge";

function readDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

/** The capture's picture as a data URL; "" when its file cannot be read (dropped on send). */
async function captureDataUrl(c: Pick<CameraCapture, "url" | "storageKey">): Promise<string> {
  if (c.url.startsWith("data:")) return c.url;
  const blob = await directorFileStore()
    ?.get(c.storageKey)
    .catch(() => null);
  return blob ? readDataUrl(blob.type ? blob : new Blob([blob], { type: "image/png" })) : "";
}

export async function desksCaptures(list: readonly CameraCapture[]): Promise<DeskCapture[]> {
  return Promise.all(
    list.map(async (c) => ({ dataUrl: await captureDataUrl(c), fileName: `${c.name}.png` })),
  );
}

/**
 * Sends the captures as read by `desksCaptures`: the line also counts those whose picture could
 * not be read, rather than leaving them out without a word.
 */
export function sendReadCaptures(
  list: readonly CameraCapture[],
  read: readonly DeskCapture[],
): Promise<string | null> {
  const unreadable = list.filter((_, i) => !read[i].dataUrl).map((c) => c.name);
  return sendCapturesToHost(
    read.filter((c) => c.dataUrl),
    unreadable,
  );
}

export const realCameras = (cameras: readonly DirectorCamera[]) =>
  cameras.filter((c) => !c.isVirtual);
