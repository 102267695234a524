// A node's video with its own compact controls; it plays while the pointer rests on it.
import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useRef,
  useState,
  type RefObject,
} from "react";
import { Play } from "lucide-react";
import { MEDIA_TEXTS } from "./mediaTexts";
import { VideoControls } from "./VideoControls";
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

/** The player's volume, half at first; a volume of 0 mutes it. */
function useVolume(videoRef: RefObject<HTMLVideoElement | null>) {
  const [volume, setVolume] = useState(0.5);
  const [muted, setMuted] = useState(false);
  useEffect(() => {
    const v = videoRef.current;
    if (!v) return;
    v.volume = volume;
    v.muted = muted;
  }, [videoRef, volume, muted]);
  const changeVolume = (v: number) => {
    setVolume(v);
    setMuted(v === 0);
  };
  return { volume, muted, setMuted, changeVolume };
}

/** Whether the video is the document's full-screen element. */
function useFullscreen(videoRef: RefObject<HTMLVideoElement | null>): boolean {
  const [fullscreen, setFullscreen] = useState(false);
  useEffect(() => {
    const follow = () => setFullscreen(document.fullscreenElement === videoRef.current);
    document.addEventListener("fullscreenchange", follow);
    return () => document.removeEventListener("fullscreenchange", follow);
  }, [videoRef]);
  return fullscreen;
}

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
  const { volume, muted, setMuted, changeVolume } = useVolume(videoRef);
  const fullscreen = useFullscreen(videoRef);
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

  const compact = shownHeight !== null && isCompactVideo(shownHeight);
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
          <VideoControls
            ready={ready}
            playing={playing}
            muted={muted}
            volume={volume}
            current={current}
            duration={duration}
            onToggle={toggle}
            onSeek={seek}
            onToggleMute={() => setMuted((m) => !m)}
            onVolume={changeVolume}
            onFullscreen={() => void videoRef.current?.requestFullscreen?.()?.catch(ignore)}
          />
        </>
      )}
    </div>
  );
});
