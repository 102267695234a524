// What the trim editor reads from its file and its player: the playable address, the strip of
// frames or the waveform, the play loop that keeps the playhead in the chosen part, and the undo
// keys that stay inside the dialog.
import { useEffect, useState, type Dispatch, type RefObject } from "react";
import { isDesktopShell } from "../storage/modeFlags";
import { filmFrames } from "./trimFrames";
import { selectedSegment, type TrimAction, type TrimState } from "./trimReducer";
import { TRIM_TEXTS as T } from "./toolTexts";
import { loadWaveformPeaks, type WaveformSource } from "./waveform";

export type StripState = "idle" | "loading" | "ready" | "empty";

/**
 * On the desktop the file plays from its local media address, which serves byte ranges; elsewhere
 * the whole file is fetched once and played from memory, falling back to the URL itself.
 */
export function usePlayableSrc(src: string, video: boolean): string {
  const [memory, setMemory] = useState<{ src: string; url: string } | null>(null);
  useEffect(() => {
    if (!video || !src || isDesktopShell) return;
    let live = true;
    let url = "";
    fetch(src)
      .then((res) => {
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        return res.blob();
      })
      .then((blob) => {
        if (!live) return;
        url = URL.createObjectURL(blob);
        setMemory({ src, url });
      })
      .catch((error) => console.warn(T.logTag, error));
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
      setMemory(null);
    };
  }, [src, video]);
  return memory?.src === src ? memory.url : src;
}

/** The strip of frames of a video, once its duration is known. */
export function useFilmStrip(video: boolean, duration: number, src: string, playable: string) {
  const [frames, setFrames] = useState<string[]>([]);
  const [strip, setStrip] = useState<StripState>("idle");
  useEffect(() => {
    if (!video || duration <= 0 || !src) return;
    const stop = new AbortController();
    setStrip("loading");
    void filmFrames(playable, duration, stop.signal).then((got) => {
      if (stop.signal.aborted) return;
      setFrames(got ?? []);
      setStrip(got ? "ready" : "empty");
    });
    return () => stop.abort();
  }, [video, duration, src, playable]);
  return { frames, strip };
}

/** The waveform of an audio file; none for a video. */
export function useTrimPeaks(video: boolean, src: string, peaksSource?: WaveformSource) {
  const [peaks, setPeaks] = useState<number[] | null>(null);
  useEffect(() => {
    if (video) return;
    let live = true;
    void loadWaveformPeaks(src, peaksSource).then((p) => live && setPeaks(p));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the source's identity is its URL and stored value, not its object
  }, [video, src, peaksSource?.value, peaksSource?.projectDir]);
  return peaks;
}

/** The play loop keeps the playhead inside the selected segment or the range. */
export function usePlayLoop(
  playing: boolean,
  duration: number,
  video: boolean,
  mediaRef: RefObject<HTMLMediaElement | null>,
  stateRef: RefObject<TrimState>,
  setPlayTime: (t: number) => void,
): void {
  useEffect(() => {
    if (!playing || duration <= 0) return;
    let frame = 0;
    const tick = () => {
      const el = mediaRef.current;
      if (el) {
        const t = el.currentTime;
        const cur = stateRef.current;
        const seg = selectedSegment(cur);
        const [a, b] = video ? [cur.rangeStart, cur.rangeEnd] : seg ? [seg.start, seg.end] : [0, 0];
        if ((video || seg) && (t >= b - 0.02 || t < a - 0.1)) {
          el.currentTime = a;
          setPlayTime(a);
        } else setPlayTime(t);
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [playing, duration, video, mediaRef, stateRef, setPlayTime]);
}

/** Ctrl+Z and Ctrl+Shift+Z undo and redo the segment edits and never reach the canvas. */
export function useTrimUndoKeys(video: boolean, busy: boolean, dispatch: Dispatch<TrimAction>) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "z") return;
      e.stopPropagation();
      if (video) return;
      e.preventDefault();
      if (!busy) dispatch({ type: e.shiftKey ? "redo" : "undo" });
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [video, busy, dispatch]);
}
