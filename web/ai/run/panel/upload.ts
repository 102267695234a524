// A file chosen in the panel's hidden input becomes one of the node's own references: on the
// desktop, with a project folder, it is stored as an asset and named by its project path;
// otherwise it travels inside the canvas as a data URL.
import { useAppStore } from "../../../canvas/model/appStore";
import { saveFileBytes } from "../../../canvas/storage/assets";
import { isDesktopShell } from "../../../canvas/storage/modeFlags";
import type { MediaKind } from "../references";
import { addedRefParams, kindDef } from "./panelModel";
import { PANEL_TEXTS as T } from "./texts";

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(T.readFailed));
    reader.onerror = () => reject(new Error(T.readFailed));
    reader.readAsDataURL(file);
  });
}

interface Upload {
  file: File;
  kind: MediaKind;
  nodeId: string;
  title: string;
  projectId: string;
  canvasId: string;
}

async function storedPath({ file, kind, nodeId, title, projectId, canvasId }: Upload) {
  const dir = useAppStore.getState().projectDirs[projectId];
  if (!isDesktopShell || !dir) return "";
  const bytes = new Uint8Array(await file.arrayBuffer());
  const [path] = await saveFileBytes({
    projectDir: dir,
    canvasId,
    nodeId,
    title,
    files: [{ name: file.name, bytes }],
    mediaType: kind,
  });
  return path ?? "";
}

/** Adds the file to the node's own references of the kind; a failure only reaches the console. */
export async function addUploadedRef(nodeId: string, kind: MediaKind, file: File): Promise<void> {
  const s = useAppStore.getState();
  const project = s.getActiveProject();
  const canvas = s.getActiveCanvas();
  if (!project || !canvas) return;
  // The node's canvas, not whatever is open once the file has been read.
  const target = { projectId: project.id, canvasId: canvas.id };
  try {
    const title = canvas.nodes.find((n) => n.id === nodeId)?.title ?? "";
    const upload = { file, kind, nodeId, title, ...target };
    const ref = (await storedPath(upload)) || (await readAsDataUrl(file));
    const now = useAppStore
      .getState()
      .projects.find((p) => p.id === target.projectId)
      ?.canvases.find((c) => c.id === target.canvasId)
      ?.nodes.find((n) => n.id === nodeId);
    if (!now) return;
    useAppStore.getState().updateNode(nodeId, { params: addedRefParams(now, kind, ref) }, target);
  } catch (error) {
    console.error(T.uploadFailedLog(kind, kindDef(kind).label), error);
  }
}
