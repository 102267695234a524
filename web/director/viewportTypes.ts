// What the mounted viewport hands over, and what captures and the reference video are asked
// and answer: the viewport's services and the capture and export code (loaded with the
// viewport) both speak these.
import type { PerspectiveCamera, Scene, WebGLRenderer } from "three";
import type { CameraSnapshot, StoredCapture } from "./model/records";
import type { Vec3 } from "./model/vec";

export type { StoredCapture };

export interface CaptureRequest {
  preset?: string;
  source?: string;
  cameraId?: string | null;
}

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
