// Slots the viewport fills while it is mounted: still captures and the reference video (made
// here from the handles the viewport hands over), and the director view as last seen.
import type { PerspectiveCamera, Scene, WebGLRenderer } from "three";
import type { CameraCapture, CameraSnapshot } from "./model/records";
import type { Vec3 } from "./model/vec";

export const VIEWPORT_TEXTS = {
  noCaptureHandler: "Viewport capture handler is not registered",
  noExporter: "参考视频导出器尚未准备好",
} as const;

export interface CaptureRequest {
  preset?: string;
  source?: string;
  cameraId?: string | null;
}
/** A capture as the viewport hands it over: already in the file store. */
export type StoredCapture = Pick<CameraCapture, "url" | "storageKey">;
type CaptureHandler = (request: CaptureRequest) => Promise<StoredCapture[]> | StoredCapture[];

export interface ReferenceVideoRequest {
  fileName: string;
  fps?: number;
  quality?: string;
  /** Told the share of frames made so far, 0 to 100. */
  onProgress?: (percent: number) => void;
}
export interface ReferenceVideoResult {
  blob: Blob;
  fileName: string;
  [key: string]: unknown;
}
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

export function downloadUrl(url: string, fileName: string): void {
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
export const registerDirectorSnapshotSource = (fn: SnapshotSource | null) => {
  snapshotSource = fn;
};
export const latestDirectorSnapshot = (): CameraSnapshot | undefined =>
  snapshotSource?.() ?? undefined;

// ---- what the mounted viewport hands over ----

/** An off-screen copy of the finished shot, for the reference video. */
export interface ExportStage {
  canvas: HTMLCanvasElement;
  /**
   * Draws the shot at that playback position, its smoothing stepped by `dtSeconds`: the export
   * renders frame after frame without waiting for the screen.
   */
  renderAt(progress: number, dtSeconds: number): Promise<void>;
  dispose(): void;
}

/** The viewport's handle as captures and the video export use it. */
export interface ViewportHandles extends Pick<
  ViewportHandle,
  "scene" | "camera" | "orbitTarget" | "pause"
> {
  /** The main canvas and a render of the scene into it. */
  canvas: HTMLCanvasElement;
  render(scene: Scene, camera: PerspectiveCamera): void;
  /** What the frame overlay leaves free: side insets and bottom padding, CSS pixels. */
  frameInsets(): {
    insets: { left: number; right: number; top: number; bottom: number };
    bottomPadding: number;
  };
  /** Label points of the visible characters where they are drawn, in world coordinates. */
  labelAnchors(): { name: string; position: Vec3 }[];
  /** Mounts the off-screen renderer of the given size. */
  createExportStage(size: { width: number; height: number }): Promise<ExportStage>;
}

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

/**
 * The live view of the mounted viewport, for captures and the video export: its renderer (null
 * while its context is being re-created), scene and camera, the orbit target in the director
 * view, and the latest director snapshot.
 */
export interface ViewportHandle {
  renderer(): WebGLRenderer | null;
  scene: Scene;
  camera: PerspectiveCamera;
  /** The orbit controls' target, when they exist. */
  orbitTarget(): Vec3 | null;
  directorSnapshot(): CameraSnapshot;
  /** Stops or restarts the main canvas's own drawing. */
  pause(paused: boolean): void;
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
