// The trim editor's strip of ten preview frames, taken from a hidden video element. Any seek that
// does not finish in 15 s, a load error or a picture without size ends the strip empty.
import { TRIM_FILM_FRAMES } from "./trimReducer";

const FRAME_W = 160;
const FRAME_H = 90;
const SEEK_LIMIT_MS = 15000;
const FRAME_QUALITY = 0.72;

/** Where frame k of the strip is taken. */
const frameTime = (duration: number, k: number) =>
  Math.min((duration * (k + 0.5)) / TRIM_FILM_FRAMES, Math.max(0, duration - 0.001));

function waitFor(v: HTMLVideoElement, event: string, signal: AbortSignal, limitMs: number) {
  return new Promise<void>((resolve, reject) => {
    const done = (fn: () => void) => {
      clearTimeout(timer);
      v.removeEventListener(event, ok);
      v.removeEventListener("error", bad);
      signal.removeEventListener("abort", bad);
      fn();
    };
    const ok = () => done(resolve);
    const bad = () => done(() => reject(new Error(event)));
    const timer = setTimeout(bad, limitMs);
    v.addEventListener(event, ok);
    v.addEventListener("error", bad);
    signal.addEventListener("abort", bad);
  });
}

/** Ten JPEG data URLs, or null when the strip cannot be made; the element is released either way. */
export async function filmFrames(
  src: string,
  duration: number,
  signal: AbortSignal,
  limitMs = SEEK_LIMIT_MS,
): Promise<string[] | null> {
  const v = document.createElement("video");
  v.muted = true;
  v.preload = "auto";
  v.playsInline = true;
  // The desktop's media address is another origin that allows the page: without this the
  // drawn frames would taint the surface and could not be read back.
  v.crossOrigin = "anonymous";
  try {
    const loaded = waitFor(v, "loadeddata", signal, limitMs);
    v.src = src;
    await loaded;
    if (!v.videoWidth || !v.videoHeight) return null;
    const surface = document.createElement("canvas");
    surface.width = FRAME_W;
    surface.height = FRAME_H;
    const g = surface.getContext("2d");
    if (!g) return null;
    const scale = Math.max(FRAME_W / v.videoWidth, FRAME_H / v.videoHeight);
    const w = v.videoWidth * scale;
    const h = v.videoHeight * scale;
    const frames: string[] = [];
    for (let k = 0; k < TRIM_FILM_FRAMES; k++) {
      const seeked = waitFor(v, "seeked", signal, limitMs);
      v.currentTime = frameTime(duration, k);
      await seeked;
      g.drawImage(v, (FRAME_W - w) / 2, (FRAME_H - h) / 2, w, h);
      frames.push(surface.toDataURL("image/jpeg", FRAME_QUALITY));
    }
    return frames;
  } catch {
    return null;
  } finally {
    v.removeAttribute("src");
    v.load();
  }
}
