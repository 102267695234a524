// Waveform peaks of an audio source: 256 bars, the loudest 1, computed once per file and then
// served from local storage. A project file is known by its project-relative path with its size
// and modification time, so that a file replaced under the same name is measured again; data and
// blob URLs are never keys (a data URL would fill the local storage that browser mode keeps its
// projects in, and a blob URL is new on every page).
import { invoke } from "../../bridge/ipc";
import { assetVersion } from "../storage/assets";
import { fsReadFile } from "../storage/fileAccess";
import { isDesktopShell, isDiskMode } from "../storage/modeFlags";
import { isSafeRelativePath, normPath, projectPath } from "../storage/paths";
import { MEDIA_TEXTS } from "./mediaTexts";

export const WAVEFORM_PEAKS = 256;
const WAVEFORM_CACHE_PREFIX = "wf:";
export const WAVEFORM_CACHE_LIMIT = 200;
/** The cache keys in the order they were written, oldest first. */
export const WAVEFORM_ORDER_KEY = "kelbo:waveformOrder";

/** The stored value a display URL was resolved from, with its project folder. */
export interface WaveformSource {
  projectDir?: string | null;
  value?: string | null;
}

const URL_LIKE = /^(https?:|data:|blob:|asset:)/i;

/** Channel samples reduced to 256 peaks in 0..1 (all zeros for silence or too few samples). */
export function computePeaks(samples: ArrayLike<number>): number[] {
  const bucket = Math.floor(samples.length / WAVEFORM_PEAKS);
  const peaks = new Array<number>(WAVEFORM_PEAKS).fill(0);
  if (bucket > 0) {
    for (let i = 0; i < WAVEFORM_PEAKS; i++) {
      let max = 0;
      const end = (i + 1) * bucket;
      for (let j = i * bucket; j < end; j++) {
        const v = Math.abs(samples[j] ?? 0);
        if (v > max) max = v;
      }
      peaks[i] = max;
    }
  }
  const top = Math.max(...peaks);
  return top > 0 ? peaks.map((p) => p / top) : peaks;
}

function validPeaks(value: unknown): number[] | null {
  if (!Array.isArray(value) || value.length !== WAVEFORM_PEAKS) return null;
  return value.every((v) => typeof v === "number" && Number.isFinite(v)) ? value : null;
}

export function readCachedPeaks(key: string): number[] | null {
  try {
    const text = localStorage.getItem(WAVEFORM_CACHE_PREFIX + key);
    return text === null ? null : validPeaks(JSON.parse(text));
  } catch {
    return null;
  }
}

function readOrder(): string[] {
  try {
    const list = JSON.parse(localStorage.getItem(WAVEFORM_ORDER_KEY) ?? "[]");
    return Array.isArray(list) ? list.filter((k): k is string => typeof k === "string") : [];
  } catch {
    return [];
  }
}

/** Stores the peaks and drops the oldest entries beyond the limit; a full storage is ignored. */
export function storePeaks(key: string, peaks: number[]): void {
  try {
    localStorage.setItem(WAVEFORM_CACHE_PREFIX + key, JSON.stringify(peaks));
  } catch {
    return;
  }
  try {
    const known = readOrder();
    const present = new Set<string>();
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k?.startsWith(WAVEFORM_CACHE_PREFIX)) present.add(k.slice(WAVEFORM_CACHE_PREFIX.length));
    }
    // Entries nobody recorded (written before the order was kept) count as the oldest.
    const order = [
      ...[...present].filter((k) => k !== key && !known.includes(k)),
      ...known.filter((k) => present.has(k) && k !== key),
      key,
    ];
    while (order.length > WAVEFORM_CACHE_LIMIT) {
      localStorage.removeItem(WAVEFORM_CACHE_PREFIX + order.shift()!);
    }
    localStorage.setItem(WAVEFORM_ORDER_KEY, JSON.stringify(order));
  } catch {
    // the entry is written; only the bookkeeping failed
  }
}

type AudioContextClass = typeof AudioContext;

function audioContextClass(): AudioContextClass | null {
  const w = window as unknown as {
    AudioContext?: AudioContextClass;
    webkitAudioContext?: AudioContextClass;
  };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

/** Decodes the bytes with the page's audio decoder and reduces channel 0. */
async function decodePeaks(bytes: Uint8Array): Promise<number[]> {
  const Context = audioContextClass();
  if (!Context) throw new Error("no audio decoder");
  const context = new Context();
  try {
    // The decoder takes the buffer over: hand it a copy.
    const copy = bytes.slice().buffer;
    const audio = await context.decodeAudioData(copy);
    return computePeaks(audio.getChannelData(0));
  } finally {
    try {
      void context.close().catch(() => {});
    } catch {
      // an old decoder without close() holds nothing worth freeing
    }
  }
}

async function fetchBytes(url: string): Promise<Uint8Array | null> {
  const res = await fetch(url);
  if (!res.ok) return null;
  return new Uint8Array(await res.arrayBuffer());
}

interface Plan {
  /** The cache key; null when the source must not be cached. */
  key: string | null;
  peaks: () => Promise<number[] | null>;
}

async function planFor(url: string, source?: WaveformSource): Promise<Plan> {
  const value = source?.value ?? "";
  const dir = source?.projectDir ?? "";
  if (value && dir && !URL_LIKE.test(value) && isDiskMode()) {
    if (!isSafeRelativePath(value)) throw new Error(`unsafe path ${value}`);
    const full = projectPath(dir, value);
    const version = await assetVersion(full);
    const key = version ? `${normPath(value)}?s=${version.size}&m=${version.mtime}` : null;
    return {
      key,
      peaks: async () => {
        if (isDesktopShell) {
          try {
            const native = validPeaks(await invoke<unknown>("media_waveform", { path: full }));
            if (native) return native;
          } catch (error) {
            console.warn(MEDIA_TEXTS.logTag, "media_waveform", error);
          }
          return decodePeaks(await fsReadFile(full));
        }
        // The phone already holds the file behind its display URL.
        const bytes =
          url && url !== value ? await fetchBytes(url) : await fsReadFile(full).catch(() => null);
        return bytes ? decodePeaks(bytes) : null;
      },
    };
  }
  const cacheable = /^(https?:|asset:)/i.test(url);
  return {
    key: cacheable ? url : null,
    peaks: async () => {
      const bytes = await fetchBytes(url);
      return bytes ? decodePeaks(bytes) : null;
    },
  };
}

// One computation per key at a time: a node card and the reader showing the same file share it.
const inFlight = new Map<string, Promise<number[] | null>>();

/**
 * The 256 peaks of a display URL, or null when the audio cannot be read or decoded. `source`
 * names the stored value behind the URL; a project file is then read from the disk (on the
 * desktop through the native waveform command first) and cached under its path and version.
 */
export async function loadWaveformPeaks(
  url: string,
  source?: WaveformSource,
): Promise<number[] | null> {
  if (!url && !source?.value) return null;
  let plan: Plan;
  try {
    plan = await planFor(url, source);
  } catch (error) {
    console.warn(MEDIA_TEXTS.logTag, error);
    return null;
  }
  const { key } = plan;
  if (key) {
    const cached = readCachedPeaks(key);
    if (cached) return cached;
    const running = inFlight.get(key);
    if (running) return running;
  }
  const work = plan
    .peaks()
    .then((peaks) => {
      if (peaks && key) storePeaks(key, peaks);
      return peaks;
    })
    .catch((error) => {
      console.warn(MEDIA_TEXTS.logTag, error);
      return null;
    })
    .finally(() => {
      if (key) inFlight.delete(key);
    });
  if (key) inFlight.set(key, work);
  return work;
}
