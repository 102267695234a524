// Two slots the viewport fills while it is mounted: still captures and the reference video.
import type { CameraCapture, CameraSnapshot } from "./model/records";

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

const MIME_TYPES = ["video/mp4;codecs=avc1.42E01E", "video/mp4;codecs=avc1", "video/mp4"];
export function pickReferenceVideoMimeType(): string | null {
  const recorder = (globalThis as { MediaRecorder?: { isTypeSupported?: (t: string) => boolean } })
    .MediaRecorder;
  if (!recorder?.isTypeSupported) return null;
  return MIME_TYPES.find((t) => recorder.isTypeSupported!(t)) ?? null;
}

// The director view as the viewport last saw it (its orbit moves commit only now and then).
type SnapshotSource = () => CameraSnapshot | null | undefined;
let snapshotSource: SnapshotSource | null = null;
export const registerDirectorSnapshotSource = (fn: SnapshotSource | null) => {
  snapshotSource = fn;
};
export const latestDirectorSnapshot = (): CameraSnapshot | undefined =>
  snapshotSource?.() ?? undefined;
