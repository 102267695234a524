// The compact controls under a node's video: play, the time and progress, mute and volume, and
// full screen.
import { Maximize, Pause, Play, Volume2, VolumeX } from "lucide-react";
import { formatVideoTime } from "./format";
import { MEDIA_TEXTS } from "./mediaTexts";

export function VideoControls({
  ready,
  playing,
  muted,
  volume,
  current,
  duration,
  onToggle,
  onSeek,
  onToggleMute,
  onVolume,
  onFullscreen,
}: {
  ready: boolean;
  playing: boolean;
  muted: boolean;
  volume: number;
  current: number;
  duration: number;
  onToggle: () => void;
  onSeek: (t: number) => void;
  onToggleMute: () => void;
  onVolume: (v: number) => void;
  onFullscreen: () => void;
}) {
  const silent = muted || volume === 0;
  return (
    <div className="vp-controls nodrag nopan nowheel">
      <button
        type="button"
        className="vp-btn"
        disabled={!ready}
        aria-label={playing ? MEDIA_TEXTS.pause : MEDIA_TEXTS.play}
        title={playing ? MEDIA_TEXTS.pause : MEDIA_TEXTS.play}
        onClick={onToggle}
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
        onChange={(e) => onSeek(Number(e.currentTarget.value))}
      />
      <button
        type="button"
        className="vp-btn"
        disabled={!ready}
        aria-label={muted ? MEDIA_TEXTS.unmute : MEDIA_TEXTS.mute}
        title={muted ? MEDIA_TEXTS.unmute : MEDIA_TEXTS.mute}
        onClick={onToggleMute}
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
          onChange={(e) => onVolume(Number(e.currentTarget.value))}
        />
      </span>
      <button
        type="button"
        className="vp-btn"
        disabled={!ready}
        aria-label={MEDIA_TEXTS.fullscreen}
        title={MEDIA_TEXTS.fullscreen}
        onClick={onFullscreen}
      >
        <Maximize size={13} />
      </button>
    </div>
  );
}
