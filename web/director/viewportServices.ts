// Slots the viewport fills while it is mounted: still captures and the reference video (made
// here from the handles the viewport hands over), and the director view as last seen.
import type { CameraSnapshot } from "./model/records";
import type {
  CaptureRequest,
  ReferenceVideoRequest,
  ReferenceVideoResult,
  StoredCapture,
  ViewportHandle,
  ViewportHandles,
} from "./viewportTypes";

export type {
  CaptureRequest,
  ExportStage,
  ReferenceVideoRequest,
  ReferenceVideoResult,
  StoredCapture,
  ViewportHandle,
  ViewportHandles,
} from "./viewportTypes";

const VIEWPORT_TEXTS = {
  noCaptureHandler: "Viewport capture handler is not registered",
  noExporter: "参考视频导出器尚未准备好",
} as const;

type CaptureHandler = (request: CaptureRequest) => Promise<StoredCapture[]> | StoredCapture[];

type Exporter = (request: ReferenceVideoRequest) => Promise<ReferenceVideoResult>;

let captureHandler: CaptureHandler | null = null;
let exporter: Exporter | null = null;

export const registerViewportCapture = (handler: CaptureHandler) => {
  captureHandler = handler;
};
export const unregisterViewportCapture = () => {
  captureHandler = null;
};
export async function captureViewport(request: CaptureRequest): Promise<StoredCapture[]> {
  if (!captureHandler) throw new Error(VIEWPORT_TEXTS.noCaptureHandler);
  return captureHandler(request);
}

export const registerReferenceVideoExporter = (fn: Exporter) => {
  exporter = fn;
};
export const unregisterReferenceVideoExporter = () => {
  exporter = null;
};

export function referenceVideoFileName(name: unknown): string {
  const trimmed = typeof name === "string" ? name.trim() : "";
  const base = (trimmed || "director-reference").replace(/\.(mp4|mov|webm)$/i, "");
  return `${base}.mp4`;
}

export async function exportReferenceVideo(
  request: ReferenceVideoRequest,
): Promise<ReferenceVideoResult> {
  if (!exporter) throw new Error(VIEWPORT_TEXTS.noExporter);
  return exporter({ ...request, fileName: referenceVideoFileName(request.fileName) });
}

function downloadUrl(url: string, fileName: string): void {
  const a = document.createElement("a");
  a.href = url;
  a.download = fileName;
  a.rel = "noopener";
  document.body.appendChild(a);
  a.click();
  a.remove();
}

export function downloadBlob({ blob, fileName }: { blob: Blob; fileName: string }): void {
  const url = URL.createObjectURL(blob);
  downloadUrl(url, fileName);
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// The director view as the viewport last saw it (its orbit moves commit only now and then).
type SnapshotSource = () => CameraSnapshot | null | undefined;
let snapshotSource: SnapshotSource | null = null;
const registerDirectorSnapshotSource = (fn: SnapshotSource | null) => {
  snapshotSource = fn;
};
export const latestDirectorSnapshot = (): CameraSnapshot | undefined =>
  snapshotSource?.() ?? undefined;

// ---- what the mounted viewport hands over ----

/**
 * The viewport calls this on mount with its handles and with null on unmount; the capture
 * handler and the exporter come and go with them.
 */
export function registerViewportHandles(handles: ViewportHandles | null): void {
  if (!handles) {
    unregisterViewportCapture();
    unregisterReferenceVideoExporter();
    return;
  }
  registerViewportCapture((request) =>
    import("./captureExport").then((m) => m.captureWith(handles, request)),
  );
  registerReferenceVideoExporter((request) =>
    import("./captureExport").then((m) => m.exportWith(handles, request)),
  );
}

let handle: ViewportHandle | null = null;
type HandleListener = (h: ViewportHandle | null) => void;
const handleListeners = new Set<HandleListener>();
export const registerViewportHandle = (h: ViewportHandle) => {
  handle = h;
  registerDirectorSnapshotSource(() => h.directorSnapshot());
  handleListeners.forEach((fn) => fn(h));
};
export const unregisterViewportHandle = () => {
  handle = null;
  registerDirectorSnapshotSource(null);
  handleListeners.forEach((fn) => fn(null));
};
/** Told the stage's view now and whenever it comes or goes; returns the way to stop. */
export function onViewportHandle(fn: HandleListener): () => void {
  handleListeners.add(fn);
  fn(handle);
  return () => handleListeners.delete(fn);
}
export const viewportHandle = () => handle;
