// A node's video with its own compact controls; it plays while the pointer rests on it.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from "react";
import { Maximize, Pause, Play, Volume2, VolumeX } from "lucide-react";
import { formatVideoTime } from "./format";
import { MEDIA_TEXTS } from "./mediaTexts";
import "./MediaPreview.css";

export interface VideoPlayerProps {
  /** A display URL. */
  src: string;
  label?: string;
  autoPlay?: boolean;
}

export interface VideoPlayerHandle {
  video: HTMLVideoElement | null;
  ready: boolean;
}

const VIDEO_MAX_HEIGHT = 356;
const VIDEO_COMPACT_BELOW = 140;

/** The height a video takes at the element's width, capped; a ratio that is no number counts 1. */
export function videoShownHeight(elementWidth: number, videoW: number, videoH: number): number {
  const ratio = videoH / videoW;
  const r = Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  return Math.min(elementWidth * r, VIDEO_MAX_HEIGHT);
}

export const isCompactVideo = (shownHeight: number) => shownHeight < VIDEO_COMPACT_BELOW;

const finite = (v: number) => (Number.isFinite(v) && v > 0 ? v : 0);
const ignore = () => {};

export const VideoPlayer = forwardRef<VideoPlayerHandle, VideoPlayerProps>(function VideoPlayer(
  { src, label, autoPlay = false },
  ref,
) {
  const videoRef = useRef<HTMLVideoElement>(null);
  // What the element reported, with the source it reported it for: the events of a new source
  // can arrive before any effect of this render has run.
  const [loaded, setLoaded] = useState<{ src: string; height: number } | null>(null);
  const [meta, setMeta] = useState<{ src: string; duration: number; current: number }>({
    src,
    duration: 0,
    current: 0,
  });
  const [playing, setPlaying] = useState(false);
  const [volume, setVolume] = useState(0.5);
  const [muted, setMuted] = useState(false);
  const [fullscreen, setFullscreen] = useState(false);
  const srcRef = useRef(src);
  srcRef.current = src;
  const ready = loaded?.src === src;
  const shownHeight = ready ? loaded.height : null;
  const duration = meta.src === src ? meta.duration : 0;
  const current = meta.src === src ? meta.current : 0;
  const readyRef = useRef(false);
  readyRef.current = ready;

  useImperativeHandle(
    ref,
    () => ({
      get video() {
        return videoRef.current;
      },
      get ready() {
        return readyRef.current;
      },
    }),
    [],
  );

  useEffect(() => {
    const v = videoRef.current;
    if (!v) return;
    v.volume = volume;
    v.muted = muted;
  }, [volume, muted]);

  useEffect(() => {
    const follow = () => setFullscreen(document.fullscreenElement === videoRef.current);
    document.addEventListener("fullscreenchange", follow);
    return () => document.removeEventListener("fullscreenchange", follow);
  }, []);

  const setTimes = (part: { duration?: number; current?: number }) =>
    setMeta((m) => {
      const base = m.src === srcRef.current ? m : { src: srcRef.current, duration: 0, current: 0 };
      return { ...base, ...part };
    });

  const play = useCallback(() => {
    const v = videoRef.current;
    if (v) void v.play()?.catch(ignore);
  }, []);

  useEffect(() => {
    if (autoPlay && ready) play();
  }, [autoPlay, ready, play]);

  const onLoadedData = () => {
    const v = videoRef.current;
    if (!v) return;
    setLoaded({
      src: srcRef.current,
      height: videoShownHeight(v.clientWidth, v.videoWidth, v.videoHeight),
    });
  };

  const toggle = () => {
    const v = videoRef.current;
    if (!v) return;
    if (v.paused) play();
    else v.pause();
  };

  const seek = (t: number) => {
    const v = videoRef.current;
    if (!v) return;
    v.currentTime = Math.min(Math.max(0, t), duration);
    setTimes({ current: v.currentTime });
  };

  const changeVolume = (v: number) => {
    setVolume(v);
    setMuted(v === 0);
  };

  const compact = shownHeight !== null && isCompactVideo(shownHeight);
  const silent = muted || volume === 0;
  return (
    <div
      className={`video-player${compact ? " compact" : ""}`}
      onPointerEnter={() => {
        if (!autoPlay && !fullscreen) play();
      }}
      onPointerLeave={() => {
        if (!autoPlay && !fullscreen) videoRef.current?.pause();
      }}
    >
      <video
        ref={videoRef}
        className="vp-video"
        src={src || undefined}
        aria-label={label || MEDIA_TEXTS.videoLabel}
        playsInline
        preload="metadata"
        draggable={false}
        controls={fullscreen}
        style={shownHeight !== null ? { height: shownHeight } : undefined}
        onLoadedData={onLoadedData}
        onLoadedMetadata={(e) => setTimes({ duration: finite(e.currentTarget.duration) })}
        onDurationChange={(e) => setTimes({ duration: finite(e.currentTarget.duration) })}
        onTimeUpdate={(e) => setTimes({ current: e.currentTarget.currentTime })}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
      />
      {fullscreen ? null : (
        <>
          {playing ? null : (
            <button
              type="button"
              className="vp-center nodrag nopan nowheel"
              aria-label={MEDIA_TEXTS.play}
              title={MEDIA_TEXTS.play}
              onClick={toggle}
            >
              <Play size={22} />
            </button>
          )}
          <div className="vp-controls nodrag nopan nowheel">
            <button
              type="button"
              className="vp-btn"
              disabled={!ready}
              aria-label={playing ? MEDIA_TEXTS.pause : MEDIA_TEXTS.play}
              title={playing ? MEDIA_TEXTS.pause : MEDIA_TEXTS.play}
              onClick={toggle}
            >
              {playing ? <Pause size={13} /> : <Play size={13} />}
            </button>
            <span className="vp-time">
              {formatVideoTime(current)} / {formatVideoTime(duration)}
            </span>
            <input
              className="vp-progress"
              type="range"
              min={0}
              max={duration}
              step={0.01}
              value={Math.min(current, duration)}
              aria-label={MEDIA_TEXTS.videoProgress}
              disabled={!ready || duration === 0}
              onChange={(e) => seek(Number(e.currentTarget.value))}
            />
            <button
              type="button"
              className="vp-btn"
              disabled={!ready}
              aria-label={muted ? MEDIA_TEXTS.unmute : MEDIA_TEXTS.mute}
              title={muted ? MEDIA_TEXTS.unmute : MEDIA_TEXTS.mute}
              onClick={() => setMuted((m) => !m)}
            >
              {silent ? <VolumeX size={13} /> : <Volume2 size={13} />}
            </button>
            <span className="vp-volume">
              <span className="vp-volume-text">{Math.round((muted ? 0 : volume) * 100)}%</span>
              <input
                type="range"
                min={0}
                max={1}
                step={0.01}
                value={muted ? 0 : volume}
                aria-label={MEDIA_TEXTS.videoVolume}
                onChange={(e) => changeVolume(Number(e.currentTarget.value))}
              />
            </span>
            <button
              type="button"
              className="vp-btn"
              disabled={!ready}
              aria-label={MEDIA_TEXTS.fullscreen}
              title={MEDIA_TEXTS.fullscreen}
              onClick={() => void videoRef.current?.requestFullscreen?.()?.catch(ignore)}
            >
              <Maximize size={13} />
            </button>
          </div>
        </>
      )}
    </div>
  );
});
