// The compact controls under a node's video: play, the time and progress, mute and volume, and
// full screen.
import type { ReactNode } from "react";
import { Maximize, Pause, Play, Volume2, VolumeX } from "lucide-react";
import { formatVideoTime } from "./format";
import { MEDIA_TEXTS } from "./mediaTexts";

/** A button of the controls, named by its label for readers and as its tooltip. */
function ControlButton({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="vp-btn"
      disabled={disabled}
      aria-label={label}
      title={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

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
      <ControlButton
        label={playing ? MEDIA_TEXTS.pause : MEDIA_TEXTS.play}
        disabled={!ready}
        onClick={onToggle}
      >
        {playing ? <Pause size={13} /> : <Play size={13} />}
      </ControlButton>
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
      <ControlButton
        label={muted ? MEDIA_TEXTS.unmute : MEDIA_TEXTS.mute}
        disabled={!ready}
        onClick={onToggleMute}
      >
        {silent ? <VolumeX size={13} /> : <Volume2 size={13} />}
      </ControlButton>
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
      <ControlButton label={MEDIA_TEXTS.fullscreen} disabled={!ready} onClick={onFullscreen}>
        <Maximize size={13} />
      </ControlButton>
    </div>
  );
}
