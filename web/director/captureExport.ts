// Still captures and the reference video, made from the handles of the mounted viewport.
// Loaded with the viewport, never at the page's start.
import { Vector3 } from "three";
import { messageOf } from "../frame/messageOf";
import type { ExportStage, ViewportHandles, CaptureRequest, StoredCapture } from "./viewportTypes";
import type { ReferenceVideoRequest, ReferenceVideoResult } from "./viewportTypes";
import { useDirectorStore } from "./store";
import { directorFileStore, newStorageKey } from "./fileStore";
import {
  assetUrl,
  parseImportedActionId,
  storageKeyOfUrl,
  type DirectorProject,
} from "./model/records";
import { cameraPath } from "./model/paths";
import type { Vec3 } from "./model/vec";
import { aspectFrameRect } from "./viewport/aspectFrame";
import { aspectRatioValue } from "./viewport/aspectFrame";
import {
  captureLabels,
  exportFrameCount,
  exportFrameProgress,
  exportSize,
  orbitViews,
} from "./captureMath";
import { preloadAsset } from "./modelFiles";
import { getPlaybackProgress, setPlaybackProgress } from "./playbackClock";
import { FRAME_TEXTS } from "../frame/frameTexts";

const EXPORT_TEXTS = {
  busy: "已有导出任务正在进行，请稍后再试",
  unsupported: "当前浏览器无法导出参考视频",
  notLoaded: (name: string) => `参考视频导出失败：${name} 未能载入`,
  incomplete: (got: number, n: number) => `参考视频不完整（${got}/${n} 帧），请重新导出`,
  encoderFailed: (reason: string) => `参考视频编码失败：${reason}`,
  empty: "MP4 录制结果为空，请重新导出",
  noFileStore: "截图无法保存：没有可用的文件存储",
} as const;

// ---- captures ----

const DEFAULT_LOOK_AT: Vec3 = [0, 1.2, 0];

function lookAtOf(h: ViewportHandles): Vec3 {
  const s = useDirectorStore.getState();
  const cam = s.project.cameras.find((c) => c.id === s.project.activeCameraId);
  if (s.viewMode === "camera" && cam) return cam.target;
  return h.orbitTarget() ?? DEFAULT_LOOK_AT;
}

function cssRgb(name: string, fallback: string): string {
  const v =
    typeof getComputedStyle === "function"
      ? getComputedStyle(document.documentElement).getPropertyValue(name).trim()
      : "";
  return (v || fallback)
    .split(/[\s,]+/)
    .filter(Boolean)
    .slice(0, 3)
    .join(", ");
}

/** The rendered canvas cropped to the frame and labelled, as a PNG blob. */
function cropAndLabel(h: ViewportHandles): Promise<Blob> {
  const canvas = h.canvas;
  const cw = canvas.clientWidth;
  const ch = canvas.clientHeight;
  const s = useDirectorStore.getState();
  const { insets, bottomPadding } = h.frameInsets();
  const rect =
    s.viewportAspectRatio === "auto"
      ? null
      : aspectFrameRect(s.viewportAspectRatio, cw, ch, bottomPadding, insets);
  const labels = s.project.scene.showLabels ? h.labelAnchors() : [];
  const whole = () => toPng(canvas);
  if (!rect && labels.length === 0) return whole();
  const region = rect ?? { left: 0, top: 0, width: cw, height: ch };
  const sx = canvas.width / Math.max(cw, 1);
  const sy = canvas.height / Math.max(ch, 1);
  const out = document.createElement("canvas");
  out.width = Math.max(Math.round(region.width * sx), 1);
  out.height = Math.max(Math.round(region.height * sy), 1);
  const g = out.getContext("2d");
  if (!g) return whole();
  g.drawImage(
    canvas,
    Math.round(region.left * sx),
    Math.round(region.top * sy),
    out.width,
    out.height,
    0,
    0,
    out.width,
    out.height,
  );
  const k = Math.max((sx + sy) / 2, 0.0001);
  g.font = `${12 * k}px sans-serif`;
  g.textAlign = "center";
  g.textBaseline = "middle";
  const panel = cssRgb("--panel-rgb", "26 26 26");
  const text = cssRgb("--text-rgb", "255 255 255");
  const p = new Vector3();
  for (const label of labels) {
    p.set(label.position[0], label.position[1], label.position[2]).project(h.camera);
    if (p.z < -1 || p.z > 1) continue;
    const x = ((p.x * 0.5 + 0.5) * cw - region.left) * sx;
    const y = ((-p.y * 0.5 + 0.5) * ch - region.top) * sy;
    const w = g.measureText(label.name).width + 2 * 10 * k;
    const hgt = 12 * k + 2 * 6 * k;
    if (x + w / 2 < 0 || x - w / 2 > out.width || y + hgt / 2 < 0 || y - hgt / 2 > out.height) {
      continue;
    }
    const r = Math.min(999 * k, w / 2, hgt / 2);
    g.fillStyle = `rgba(${panel}, 0.92)`;
    g.beginPath();
    g.roundRect(x - w / 2, y - hgt / 2, w, hgt, r);
    g.fill();
    g.fillStyle = `rgba(${text}, 1)`;
    g.fillText(label.name, x, y);
  }
  return toPng(out);
}

function toPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(EXPORT_TEXTS.empty))), "image/png"),
  );
}

/** Renders once with the capture-hidden nodes hidden, then puts them back, also on failure. */
function renderClean(h: ViewportHandles): void {
  const hidden: { visible: boolean }[] = [];
  h.scene.traverse((node) => {
    if (node.userData?.hideFromViewportCapture && node.visible) {
      hidden.push(node);
      node.visible = false;
    }
  });
  try {
    h.render(h.scene, h.camera);
  } finally {
    for (const n of hidden) n.visible = true;
  }
}

export async function captureWith(
  h: ViewportHandles,
  request: CaptureRequest,
): Promise<StoredCapture[]> {
  const store = directorFileStore();
  if (!store) throw new Error(EXPORT_TEXTS.noFileStore);
  const preset = request.preset ?? "current";
  const labels = captureLabels(preset, request.source);
  const shots: Promise<Blob>[] = [];
  // Between the first and the last render nothing else draws: no frame shows a moved camera.
  if (preset === "four" || preset === "twelve") {
    const cam = h.camera;
    const saved = {
      position: cam.position.clone(),
      quaternion: cam.quaternion.clone(),
      fov: cam.fov,
    };
    const lookAt = lookAtOf(h);
    try {
      for (const at of orbitViews(cam.position.toArray() as Vec3, lookAt, labels.length)) {
        cam.position.set(at[0], at[1], at[2]);
        cam.lookAt(lookAt[0], lookAt[1], lookAt[2]);
        cam.updateProjectionMatrix();
        renderClean(h);
        shots.push(cropAndLabel(h));
      }
    } finally {
      cam.position.copy(saved.position);
      cam.quaternion.copy(saved.quaternion);
      cam.fov = saved.fov;
      cam.updateProjectionMatrix();
      h.render(h.scene, h.camera);
    }
  } else {
    renderClean(h);
    shots.push(cropAndLabel(h));
  }
  const blobs = await Promise.all(shots);
  const out: StoredCapture[] = [];
  for (const blob of blobs) {
    const key = newStorageKey("capture");
    await store.put(key, blob);
    out.push({ url: assetUrl(key), storageKey: key });
  }
  return out;
}

// ---- the reference video ----

/** The H.264 level that admits the frame size at the rate (constrained baseline). */
function avcCodec(width: number, height: number, fps: number): string {
  const mbs = Math.ceil(width / 16) * Math.ceil(height / 16);
  const levels: [number, number, number][] = [
    [0x1e, 1620, 40500],
    [0x1f, 3600, 108000],
    [0x20, 5120, 216000],
    [0x28, 8192, 245760],
    [0x2a, 8704, 522240],
    [0x32, 22080, 589824],
    [0x33, 36864, 983040],
  ];
  const level = levels.find(([, fs, mbps]) => mbs <= fs && mbs * fps <= mbps)?.[0] ?? 0x33;
  return `avc1.42E0${level.toString(16).padStart(2, "0").toUpperCase()}`;
}

let busy = false;

type FileRecord = { storageKey?: string; url: string; fileName: string; name: string };

/**
 * The stored files the shot shows: models, the panorama, and every imported clip a visible
 * character plays, as its own action, on a route segment or in a hold. `missing` names the
 * clips whose animation record is gone: the video cannot show them.
 */
export function exportFiles(p: DirectorProject): {
  files: { key: string; fileName: string; name: string }[];
  missing: string[];
} {
  const files = new Map<string, { key: string; fileName: string; name: string }>();
  const missing = new Set<string>();
  const add = (r: FileRecord | undefined) => {
    const key = r ? r.storageKey || storageKeyOfUrl(r.url) : null;
    if (r && key) files.set(key, { key, fileName: r.fileName, name: r.name || r.fileName });
  };
  for (const o of p.objects) {
    if (!o.visible) continue;
    add(p.assets.find((a) => a.id === o.assetRefId));
    const actions = [o.characterRig?.actionPresetId];
    for (const k of o.motionPath?.keyframes ?? []) {
      actions.push(k.actionPresetId);
      if (k.holdAction === "custom") actions.push(k.holdActionPresetId);
    }
    for (const action of actions) {
      const ref = parseImportedActionId(action);
      if (!ref) continue;
      const animation = p.animationAssets.find((a) => a.id === ref.animationAssetId);
      if (animation) add(animation);
      else missing.add(ref.animationAssetId);
    }
  }
  add(p.assets.find((a) => a.id === p.panoramaAssetId));
  return { files: [...files.values()], missing: [...missing] };
}

/** The shape of the stage the user sees: the frame's ratio, or the canvas's own with "自动". */
function stageRatio(h: ViewportHandles): number | null {
  const chosen = aspectRatioValue(useDirectorStore.getState().viewportAspectRatio);
  if (chosen) return chosen;
  try {
    const c = h.canvas;
    return c.clientWidth > 0 && c.clientHeight > 0 ? c.clientWidth / c.clientHeight : null;
  } catch {
    return null;
  }
}

/** The media stack of some web views must be up before the encoder is first touched. */
function touchMediaStack(): void {
  document.createElement("video").canPlayType('video/mp4; codecs="avc1.42E01E"');
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function exportWith(
  h: ViewportHandles,
  request: ReferenceVideoRequest,
): Promise<ReferenceVideoResult> {
  if (busy) throw new Error(EXPORT_TEXTS.busy);
  busy = true;
  const s = () => useDirectorStore.getState();
  const wasPlaying = s().cameraMotionPlaying;
  const wasAt = getPlaybackProgress();
  const releases: (() => void)[] = [];
  let stage: ExportStage | null = null;
  let mainPaused = false;
  try {
    const camera =
      s().project.cameras.find((c) => c.id === s().project.activeCameraId) ??
      s().project.cameras[0];
    const path = camera ? cameraPath(camera) : null;
    if (!camera || !path || path.keyframes.length < 2) throw new Error(EXPORT_TEXTS.unsupported);
    const fps = request.fps ?? 30;
    const duration = path.duration;
    const size = exportSize(stageRatio(h), request.quality ?? "720p");
    const bitrate = request.quality === "1080p" ? 12_000_000 : 6_000_000;
    touchMediaStack();
    const Encoder = (globalThis as { VideoEncoder?: typeof VideoEncoder }).VideoEncoder;
    if (!Encoder) throw new Error(EXPORT_TEXTS.unsupported);
    const config: VideoEncoderConfig = {
      codec: avcCodec(size.width, size.height, fps),
      width: size.width,
      height: size.height,
      bitrate,
      framerate: fps,
      avc: { format: "avc" },
    };
    const support = await Encoder.isConfigSupported(config).catch(() => null);
    if (!support?.supported) throw new Error(EXPORT_TEXTS.unsupported);
    const shown = exportFiles(s().project);
    if (shown.missing.length > 0) throw new Error(EXPORT_TEXTS.notLoaded(shown.missing[0]));
    for (const f of shown.files) {
      try {
        releases.push(await preloadAsset(f.key, f.fileName));
      } catch {
        throw new Error(EXPORT_TEXTS.notLoaded(f.name));
      }
    }
    const { Output, Mp4OutputFormat, BufferTarget, EncodedVideoPacketSource, EncodedPacket } =
      await import("mediabunny");
    const output = new Output({
      format: new Mp4OutputFormat({ fastStart: "in-memory" }),
      target: new BufferTarget(),
    });
    const source = new EncodedVideoPacketSource("avc");
    output.addVideoTrack(source, { frameRate: fps });
    await output.start();

    s().setCameraMotionPlaying(false);
    // The frames are drawn off-screen one after another: the main canvas stops drawing meanwhile.
    h.pause(true);
    mainPaused = true;
    stage = await h.createExportStage(size);
    const n = exportFrameCount(duration, fps);
    let got = 0;
    let failure: unknown = null;
    let muxing = Promise.resolve();
    const encoder = new Encoder({
      output: (chunk, meta) => {
        got += 1;
        const packet = EncodedPacket.fromEncodedChunk(chunk);
        muxing = muxing.then(() => source.add(packet, meta));
      },
      error: (e) => {
        failure = e;
      },
    });
    encoder.configure(support.config ?? config);
    const frameUs = 1e6 / fps;
    for (let i = 0; i < n && !failure; i++) {
      const progress = exportFrameProgress(i, fps, duration);
      setPlaybackProgress(progress);
      await stage.renderAt(progress, i === 0 ? 0 : 1 / fps);
      const frame = new VideoFrame(stage.canvas, {
        timestamp: Math.round(i * frameUs),
        duration: Math.round(frameUs),
      });
      encoder.encode(frame, { keyFrame: i % (fps * 2) === 0 });
      frame.close();
      request.onProgress?.(Math.round(((i + 1) / n) * 100));
      // Let the encoder drain: the queue would otherwise hold every frame at once.
      while (encoder.encodeQueueSize > 4 && !failure) await nextTask();
    }
    if (!failure) await encoder.flush().catch((e: unknown) => (failure = e));
    if (encoder.state !== "closed") encoder.close();
    if (failure)
      throw new Error(EXPORT_TEXTS.encoderFailed(messageOf(failure, FRAME_TEXTS.unknownReason)));
    if (got < n) throw new Error(EXPORT_TEXTS.incomplete(got, n));
    await muxing;
    await output.finalize();
    const buffer = output.target.buffer;
    if (!buffer || buffer.byteLength === 0) throw new Error(EXPORT_TEXTS.empty);
    return {
      blob: new Blob([buffer], { type: "video/mp4" }),
      fileName: request.fileName,
      width: size.width,
      height: size.height,
      frames: n,
    };
  } finally {
    stage?.dispose();
    if (mainPaused) h.pause(false);
    for (const release of releases) release();
    s().setCameraMotionPlaying(false);
    setPlaybackProgress(wasAt);
    s().setCameraMotionProgress(wasAt);
    if (wasPlaying) s().setCameraMotionPlaying(true);
    busy = false;
  }
}
