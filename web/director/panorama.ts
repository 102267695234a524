// Any photo as a 360° background: a 2:1 one is used as it is, anything else becomes a 2:1
// backdrop whose seam and poles are blended so the wrap does not show.
import { PANORAMA_TEXTS as T } from "./deskTexts";
import { PANORAMA_MAX_BYTES, PANORAMA_MAX_SIDE, panoramaPlan } from "./captureMath";
import { localModelStore, type LocalModelStore } from "./localModelStore";
import { assetUrl } from "./model/records";
import { newStorageKey } from "./fileStore";

export interface PanoramaImport {
  id: string;
  fileName: string;
  name: string;
  projectionMode: "equirectangular" | "backdrop";
  url: string;
  storageKey?: string;
  byteLength: number;
}

const clampInt = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Rotates every row left so that the two most alike neighbouring columns meet at the wrap. */
export function rotateToSeam(px: Uint8ClampedArray, w: number, h: number): number {
  const r0 = clampInt(Math.round(0.08 * h), 0, h - 1);
  const r1 = Math.max(r0 + 1, h - r0);
  let best = 0;
  let bestCost = Infinity;
  for (let c = 1; c < w; c++) {
    let cost = 0;
    for (let y = r0; y < r1 && y < h; y++) {
      const a = (y * w + c - 1) * 4;
      const b = (y * w + c) * 4;
      for (let k = 0; k < 4; k++) cost += Math.abs(px[a + k] - px[b + k]);
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = c;
    }
  }
  if (best > 0) {
    const row = new Uint8ClampedArray(w * 4);
    for (let y = 0; y < h; y++) {
      const start = y * w * 4;
      row.set(px.subarray(start + best * 4, start + w * 4), 0);
      row.set(px.subarray(start, start + best * 4), (w - best) * 4);
      px.set(row, start);
    }
  }
  return best;
}

export function blendEdges(px: Uint8ClampedArray, w: number, h: number): void {
  const b = clampInt(Math.round(0.035 * w), 32, 192);
  for (let y = 0; y < h; y++) {
    for (let l = 0; l < b && l < w / 2; l++) {
      const f = l / Math.max(1, b - 1);
      const a = (y * w + l) * 4;
      const z = (y * w + (w - 1 - l)) * 4;
      for (let k = 0; k < 4; k++) {
        const m = Math.round((px[a + k] + px[z + k]) / 2);
        px[a + k] = Math.round(m + (px[a + k] - m) * f);
        px[z + k] = Math.round(m + (px[z + k] - m) * f);
      }
    }
  }
}

export function blendPoles(px: Uint8ClampedArray, w: number, h: number): void {
  const v = clampInt(Math.round(0.16 * h), 48, 220);
  const mean = (row: number) => {
    const sum = [0, 0, 0, 0];
    for (let x = 0; x < w; x++) for (let k = 0; k < 4; k++) sum[k] += px[(row * w + x) * 4 + k];
    return sum.map((s) => Math.round(s / w));
  };
  const top = mean(Math.min(h - 1, v));
  const bottom = mean(Math.max(0, h - 1 - v));
  for (let d = 0; d < v && d < h; d++) {
    const f = (d / Math.max(1, v - 1)) ** 1.35;
    for (let x = 0; x < w; x++) {
      const a = (d * w + x) * 4;
      const z = ((h - 1 - d) * w + x) * 4;
      for (let k = 0; k < 4; k++) {
        px[a + k] = Math.round(top[k] + (px[a + k] - top[k]) * f);
        px[z + k] = Math.round(bottom[k] + (px[z + k] - bottom[k]) * f);
      }
    }
  }
}

async function decode(
  file: File,
): Promise<{ source: CanvasImageSource; width: number; height: number; release: () => void }> {
  if (typeof createImageBitmap === "function") {
    const bmp = await createImageBitmap(file);
    return { source: bmp, width: bmp.width, height: bmp.height, release: () => bmp.close() };
  }
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    await new Promise<void>((resolve, reject) => {
      img.onload = () => resolve();
      img.onerror = () => reject(new Error(T.unreadableSize));
      img.src = url;
    });
    return { source: img, width: img.naturalWidth, height: img.naturalHeight, release: () => {} };
  } finally {
    URL.revokeObjectURL(url);
  }
}

function readDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error(T.readFailed));
    reader.readAsDataURL(blob);
  });
}

export async function importPanorama(
  file: File,
  local: LocalModelStore = localModelStore(),
): Promise<PanoramaImport> {
  if (!/\.(jpe?g|png|webp)$/i.test(file.name)) throw new Error(T.onlyTypes);
  // Too big a picture would stall decoding and the blends, or exhaust the page's memory.
  if (file.size > PANORAMA_MAX_BYTES) throw new Error(T.tooLarge);
  let image;
  try {
    image = await decode(file);
  } catch {
    throw new Error(T.unreadableSize);
  }
  let data: Blob = file;
  let mode: PanoramaImport["projectionMode"] = "equirectangular";
  let fileName = file.name;
  try {
    if (!image.width || !image.height) throw new Error(T.unreadableSize);
    if (image.width > PANORAMA_MAX_SIDE || image.height > PANORAMA_MAX_SIDE) {
      throw new Error(T.tooLarge);
    }
    const plan = panoramaPlan(image.width, image.height);
    if (plan.mode === "backdrop") {
      mode = "backdrop";
      const canvas = document.createElement("canvas");
      canvas.width = plan.width;
      canvas.height = plan.height;
      const g = canvas.getContext("2d");
      if (!g) throw new Error(T.noContext);
      g.fillStyle = "#06080D";
      g.fillRect(0, 0, plan.width, plan.height);
      const k = Math.max(plan.width / image.width, plan.height / image.height);
      const dw = image.width * k;
      const dh = image.height * k;
      g.drawImage(image.source, (plan.width - dw) / 2, (plan.height - dh) / 2, dw, dh);
      try {
        const pixels = g.getImageData(0, 0, plan.width, plan.height);
        rotateToSeam(pixels.data, plan.width, plan.height);
        blendEdges(pixels.data, plan.width, plan.height);
        blendPoles(pixels.data, plan.width, plan.height);
        g.putImageData(pixels, 0, 0);
      } catch {
        // A canvas whose pixels cannot be read keeps the plain cover.
      }
      data = await new Promise<Blob>((resolve, reject) =>
        canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(T.noEncode))), "image/jpeg", 0.92),
      );
      fileName = file.name.replace(/\.[^.]+$/, ".jpg");
    }
  } finally {
    image.release();
  }
  const name = file.name.replace(/\.(jpe?g|png|webp)$/i, "");
  if (local.isAvailable) {
    const key = newStorageKey("panorama");
    const stored = data === file ? file : new File([data], fileName, { type: "image/jpeg" });
    await local.put(key, stored);
    return {
      id: key,
      fileName: file.name,
      name,
      projectionMode: mode,
      url: assetUrl(key),
      storageKey: key,
      byteLength: stored.size,
    };
  }
  return {
    id: globalThis.crypto?.randomUUID?.() ?? newStorageKey("panorama"),
    fileName: file.name,
    name,
    projectionMode: mode,
    url: await readDataUrl(data),
    byteLength: data.size,
  };
}
