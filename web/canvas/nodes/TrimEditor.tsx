// The trim editor: a thin view over the trim reducer. A video gets one range between two handles
// over a strip of ten frames; audio gets a segment list over its waveform. It only edits times:
// "导出" hands the chosen ranges to the tool that opened it.
import { useEffect, useReducer, useRef, useState, type PointerEvent } from "react";
import { Modal } from "../../frame/shells/Modal";
import { isDesktopShell } from "../storage/modeFlags";
import { loadWaveformPeaks, type WaveformSource } from "./waveform";
import { filmFrames } from "./trimFrames";
import {
  canRemove,
  exportList,
  exportTotal,
  exportValid,
  formatTrimTime,
  glueChoice,
  initialTrimState,
  maxTime,
  round2,
  selectedSegment,
  splitPoint,
  trimReducer,
  type TrimRange,
} from "./trimReducer";
import { TRIM_TEXTS as T } from "./toolTexts";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason, ReasonButton } from "../../frame/ReasonButton";
import "./NodeToolbar.css";
import { LAYERS } from "../../frame/shells/layers";

export interface MediaTrimDialogProps {
  open: boolean;
  /** The display URL of the file. */
  src: string;
  mediaType?: "video" | "audio";
  busy?: boolean;
  /** The stored value behind `src`, so the waveform can be read from the project folder. */
  peaksSource?: WaveformSource;
  onClose: () => void;
  onConfirm: (segments: TrimRange[]) => void;
}

type Drag = { kind: "playhead" | "start" | "end"; x: number; value: number; width: number };

/**
 * On the desktop the file plays from its local media address, which serves byte ranges; elsewhere
 * the whole file is fetched once and played from memory, falling back to the URL itself.
 */
function usePlayableSrc(src: string, open: boolean, video: boolean): string {
  const [memory, setMemory] = useState<{ src: string; url: string } | null>(null);
  useEffect(() => {
    if (!open || !video || !src || isDesktopShell) return;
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
  }, [src, open, video]);
  return memory?.src === src ? memory.url : src;
}

export function MediaTrimDialog(props: MediaTrimDialogProps) {
  if (!props.open) return null;
  return <TrimBody key={props.src} {...props} />;
}

function TrimBody({
  src,
  mediaType = "video",
  busy = false,
  peaksSource,
  onClose,
  onConfirm,
}: MediaTrimDialogProps) {
  const video = mediaType === "video";
  const [s, dispatch] = useReducer(trimReducer, undefined, initialTrimState);
  const [playTime, setPlayTime] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [volume, setVolume] = useState(1);
  const [frames, setFrames] = useState<string[]>([]);
  const [strip, setStrip] = useState<"idle" | "loading" | "ready" | "empty">("idle");
  const [peaks, setPeaks] = useState<number[] | null>(null);
  const mediaRef = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const dragRef = useRef<Drag | null>(null);
  const playable = usePlayableSrc(src, true, video);
  const duration = s.duration;
  const top = maxTime(duration);
  const list = exportList(s, mediaType);
  const valid = exportValid(list);
  const selected = selectedSegment(s);
  const stateRef = useRef(s);
  stateRef.current = s;

  // The strip of frames, once the duration is known.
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

  useEffect(() => {
    if (video) return;
    let live = true;
    void loadWaveformPeaks(src, peaksSource).then((p) => live && setPeaks(p));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the source's identity is its URL and stored value, not its object
  }, [video, src, peaksSource?.value, peaksSource?.projectDir]);

  useEffect(() => {
    if (mediaRef.current) mediaRef.current.volume = volume;
  }, [volume]);

  // The play loop keeps the playhead inside the selected segment or the range.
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
  }, [playing, duration, video]);

  // Ctrl+Z and Ctrl+Shift+Z undo and redo the segment edits and never reach the canvas.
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
  }, [video, busy]);

  const seek = (t: number) => {
    const v = Math.min(Math.max(0, t), Math.max(0, duration - 0.001));
    if (mediaRef.current) mediaRef.current.currentTime = v;
    setPlayTime(v);
  };

  const fraction = (clientX: number) => {
    const r = trackRef.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return 0;
    return Math.min(1, Math.max(0, (clientX - r.left) / r.width));
  };

  const inert = busy || duration <= 0;

  const onTrackDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || inert) return;
    const t = fraction(e.clientX) * duration;
    seek(t);
    if (!video) {
      const hit = s.segments.find((g) => !g.removed && g.start <= t && t <= g.end);
      if (hit) dispatch({ type: "select", id: hit.id });
    }
  };

  const startDrag = (kind: Drag["kind"], value: number) => (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || inert) return;
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const width = trackRef.current?.getBoundingClientRect().width || 1;
    dragRef.current = { kind, x: e.clientX, value, width };
  };
  const onDragMove = (e: PointerEvent<HTMLElement>) => {
    const d = dragRef.current;
    if (!d) return;
    const v = d.value + ((e.clientX - d.x) / d.width) * duration;
    if (d.kind === "playhead") seek(v);
    else dispatch({ type: d.kind === "start" ? "rangeStart" : "rangeEnd", value: round2(v) });
  };
  const endDrag = () => {
    dragRef.current = null;
  };
  const dragProps = {
    onPointerMove: onDragMove,
    onPointerUp: endDrag,
    onPointerCancel: endDrag,
    onLostPointerCapture: endDrag,
  };

  const togglePlay = () => {
    const el = mediaRef.current;
    if (!el) return;
    if (!el.paused) return el.pause();
    if (!video) {
      if (!selected) return;
      if (playTime < selected.start || playTime >= selected.end) seek(selected.start);
    }
    void el.play()?.catch(() => {});
  };

  const pct = (t: number) => (duration > 0 ? `${(t / duration) * 100}%` : "0%");
  const split = splitPoint(s, playTime);
  const glue = glueChoice(s);

  const footer = (
    <>
      <button type="button" className="ui-btn" disabled={busy} onClick={onClose}>
        {T.cancel}
      </button>
      <ReasonButton
        className="ui-btn ui-btn-primary trim-export"
        reason={firstReason([busy, REASON_TEXTS.working], [!valid, T.invalid])}
        title={T.total(exportTotal(list).toFixed(2))}
        onClick={() => onConfirm(list)}
      >
        {busy ? T.busy : T.export}
      </ReasonButton>
    </>
  );

  return (
    <Modal
      onClose={() => {
        if (!busy) onClose();
      }}
      width={video ? 780 : 680}
      zIndex={LAYERS.toolDialog}
      title={video ? T.titleVideo : T.titleAudio}
      hideClose={busy}
      footer={footer}
      panelClassName="trim-dialog"
    >
      <div className={`trim-body ${mediaType}`}>
        {video ? (
          <video
            ref={mediaRef}
            className="trim-video"
            src={playable || undefined}
            controls
            playsInline
            preload="metadata"
            aria-label={T.preview}
            onLoadedMetadata={(e) =>
              dispatch({ type: "duration", duration: e.currentTarget.duration })
            }
            onError={() => dispatch({ type: "duration", duration: 0 })}
            onPlay={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
          />
        ) : (
          <audio
            ref={mediaRef}
            src={src || undefined}
            preload="metadata"
            onLoadedMetadata={(e) =>
              dispatch({ type: "duration", duration: e.currentTarget.duration })
            }
            onPlay={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
            onEnded={() => setPlaying(false)}
          />
        )}
        <div
          ref={trackRef}
          className={`trim-track${duration > 0 ? "" : " unavailable"}`}
          onPointerDown={onTrackDown}
          title={duration > 0 ? undefined : T.unavailable}
        >
          {video ? (
            <div className="trim-film" data-frames={frames.length} data-strip={strip}>
              {frames.length === 10 ? frames.map((f, i) => <img key={i} src={f} alt="" />) : null}
            </div>
          ) : (
            <svg className="trim-wave" viewBox="0 0 512 100" preserveAspectRatio="none">
              {peaks ? (
                peaks.map((p, i) => {
                  const h = Math.max(0.02, p) * 90;
                  return (
                    <rect key={i} x={2 * i + 1} y={50 - h / 2} width={1} height={h} rx={0.5} />
                  );
                })
              ) : (
                <rect x={0} y={45} width={512} height={10} fill="rgba(255,255,255,0.15)" />
              )}
            </svg>
          )}
          {video ? (
            <>
              <div className="trim-shade" style={{ left: 0, width: pct(s.rangeStart) }} />
              <div className="trim-shade" style={{ left: pct(s.rangeEnd), right: 0 }} />
              <div
                className="trim-range"
                style={{ left: pct(s.rangeStart), width: pct(s.rangeEnd - s.rangeStart) }}
              />
              {(["start", "end"] as const).map((kind) => {
                const value = kind === "start" ? s.rangeStart : s.rangeEnd;
                return (
                  <div
                    key={kind}
                    role="slider"
                    aria-label={kind === "start" ? T.start : T.end}
                    aria-valuemin={0}
                    aria-valuemax={top}
                    aria-valuenow={value}
                    className={`trim-handle ${kind}`}
                    style={{ left: pct(value) }}
                    onPointerDown={startDrag(kind, value)}
                    {...dragProps}
                  />
                );
              })}
            </>
          ) : (
            s.segments.map((g) => (
              <div
                key={g.id}
                className={`trim-seg${g.removed ? " removed" : ""}${g.id === s.selectedId ? " selected" : ""}`}
                style={{ left: pct(g.start), width: pct(g.end - g.start) }}
                onPointerDown={(e) => {
                  if (!g.removed && !busy) dispatch({ type: "select", id: g.id });
                  onTrackDown(e);
                  e.stopPropagation();
                }}
              />
            ))
          )}
          <div
            className="trim-playhead"
            style={{ left: pct(playTime) }}
            onPointerDown={startDrag("playhead", playTime)}
            {...dragProps}
          />
        </div>
        <div className="trim-ruler">
          {[0, 0.25, 0.5, 0.75, 1].map((f) => (
            <span key={f}>{formatTrimTime(duration * f)}</span>
          ))}
        </div>
        {video ? (
          <div className="trim-fields">
            {(["start", "end"] as const).map((kind) => (
              <label key={kind}>
                {kind === "start" ? T.start : T.end}
                <input
                  type="number"
                  min={0}
                  max={top}
                  step={0.01}
                  disabled={busy}
                  aria-label={kind === "start" ? T.start : T.end}
                  value={kind === "start" ? s.rangeStart : s.rangeEnd}
                  onChange={(e) => {
                    const v = Number(e.target.value);
                    if (e.target.value !== "" && Number.isFinite(v))
                      dispatch({ type: kind === "start" ? "rangeStart" : "rangeEnd", value: v });
                  }}
                />
                {T.seconds}
              </label>
            ))}
            <span className="trim-length">{T.length((s.rangeEnd - s.rangeStart).toFixed(2))}</span>
          </div>
        ) : (
          <>
            <div className="trim-controls">
              <button
                type="button"
                title={T.undoTip}
                disabled={busy || s.undo.length === 0}
                onClick={() => dispatch({ type: "undo" })}
              >
                {T.undo}
              </button>
              <button
                type="button"
                title={T.redoTip}
                disabled={busy || s.redo.length === 0}
                onClick={() => dispatch({ type: "redo" })}
              >
                {T.redo}
              </button>
              <span className="trim-sep" />
              <button
                type="button"
                title={split === null ? T.splitOutside : T.splitAt(formatTrimTime(playTime))}
                disabled={busy || split === null}
                onClick={() => dispatch({ type: "split", at: playTime })}
              >
                {T.split}
              </button>
              <button
                type="button"
                title={T.removeTip}
                disabled={busy || !canRemove(s)}
                onClick={() => dispatch({ type: "remove" })}
              >
                {T.remove}
              </button>
              <button
                type="button"
                title={glue.title}
                disabled={busy || !glue.enabled}
                onClick={() => dispatch({ type: "glue" })}
              >
                {T.glue}
              </button>
              <span className="trim-sep" />
              <button type="button" className="trim-play" onClick={togglePlay}>
                {playing ? T.pause : T.play}
              </button>
              <span className="trim-time">
                {formatTrimTime(playTime)} /{" "}
                {formatTrimTime(selected ? selected.end - selected.start : 0)}
              </span>
              <div
                className="trim-volume"
                role="slider"
                aria-label={T.volume}
                aria-valuemin={0}
                aria-valuemax={1}
                aria-valuenow={volume}
                onPointerDown={(e) => {
                  const r = e.currentTarget.getBoundingClientRect();
                  e.currentTarget.setPointerCapture?.(e.pointerId);
                  setVolume(
                    round2(Math.min(1, Math.max(0, (e.clientX - r.left) / (r.width || 1)))),
                  );
                }}
                onPointerMove={(e) => {
                  if (!e.currentTarget.hasPointerCapture?.(e.pointerId)) return;
                  const r = e.currentTarget.getBoundingClientRect();
                  setVolume(
                    round2(Math.min(1, Math.max(0, (e.clientX - r.left) / (r.width || 1)))),
                  );
                }}
              >
                <div className="trim-volume-fill" style={{ width: `${volume * 100}%` }} />
              </div>
            </div>
            {s.segments.length > 1 ? (
              <div className="trim-chips">
                {s.segments.map((g, i) => (
                  <button
                    key={g.id}
                    type="button"
                    className={`trim-chip${g.removed ? " removed" : ""}${g.id === s.selectedId ? " selected" : ""}`}
                    disabled={g.removed || busy}
                    onClick={() => dispatch({ type: "select", id: g.id })}
                  >
                    {`${i + 1} ${g.removed ? "✕ " : "· "}${formatTrimTime(g.start)}–${formatTrimTime(g.end)}`}
                  </button>
                ))}
              </div>
            ) : null}
          </>
        )}
      </div>
    </Modal>
  );
}
