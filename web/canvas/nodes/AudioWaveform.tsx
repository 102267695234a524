// An audio output drawn as 256 bars with a draggable playhead. While playing, the progress loop
// writes the marker, the played layer's clip and the time text straight to the elements, so a
// playing node re-renders nothing.
import {
  memo,
  useCallback,
  useEffect,
  useRef,
  useState,
  type Dispatch,
  type PointerEvent,
  type ReactNode,
  type RefObject,
  type SetStateAction,
} from "react";
import { Pause, Play, Volume2, VolumeX } from "lucide-react";
import { useAppStore } from "../model/appStore";
import { useResolvedSrc } from "../storage/useResolvedSrc";
import { formatPlayTime } from "./format";
import { MEDIA_TEXTS } from "./mediaTexts";
import { loadWaveformPeaks, WAVEFORM_PEAKS } from "./waveform";
import "./MediaPreview.css";
import { followPointer, fractionAlong } from "./followPointer";
import { activeProjectDir } from "../model/canvasChange";
import { isDesktopShell } from "../storage/modeFlags";
import { joinPath } from "../storage/paths";
import { probeMedia } from "./mediaTools";
import { VolumeSlider } from "./VolumeSlider";

const URL_LIKE = /^(https?:|data:|blob:|asset:)/i;

export interface AudioWaveformProps {
  /** A stored output value or a display URL. */
  src: string | null | undefined;
  compact?: boolean;
}

const TIME_TEXT_MS = 150;
const BOX_W = WAVEFORM_PEAKS * 2;
const BOX_H = 100;

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const pct = (fraction: number) => `${(fraction * 100).toFixed(2)}%`;

function Bars({ peaks, className }: { peaks: number[]; className: string }) {
  return (
    <svg
      className="wf-svg"
      viewBox={`0 0 ${BOX_W} ${BOX_H}`}
      preserveAspectRatio="none"
      aria-hidden="true"
    >
      <g className={className}>
        {peaks.map((p, i) => {
          const h = Math.max(0.02, p) * 70;
          return (
            <rect key={i} x={2 * i + 1} y={50 - h / 2} width={1} height={h} rx={0.5} ry={0.5} />
          );
        })}
      </g>
    </svg>
  );
}

/** The bars of a source, loaded again whenever the source changes; a late answer is dropped. */
function useWaveformPeaks(url: string, dir: string | undefined, value: string) {
  const [peaks, setPeaks] = useState<number[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    setPeaks(null);
    setFailed(false);
    if (!url) return;
    void loadWaveformPeaks(url, { projectDir: dir, value }).then((result) => {
      if (!live) return;
      if (result) setPeaks(result);
      else {
        console.warn(MEDIA_TEXTS.logTag, MEDIA_TEXTS.waveformFailed, value);
        setFailed(true);
      }
    });
    return () => {
      live = false;
    };
  }, [url, dir, value]);
  return { peaks, failed };
}

/** Some files (MP3s without a length header, at uncommon rates) give the web view no duration;
 * the shell's probe reads it from the file, for a project file on the desktop. */
function useDurationProbe(
  dir: string | undefined,
  value: string,
  setDuration: Dispatch<SetStateAction<number>>,
) {
  // The source a probe was asked for and its answer (0 until it comes): a late answer for
  // another source is dropped, and each source is probed once.
  const probed = useRef<{ value: string; sec: number } | null>(null);
  const durationFromProbe = useCallback(() => {
    if (!isDesktopShell || !dir || !value || URL_LIKE.test(value)) return;
    if (probed.current?.value === value) {
      if (probed.current.sec > 0) setDuration(probed.current.sec);
      return;
    }
    const asked = { value, sec: 0 };
    probed.current = asked;
    probeMedia(joinPath(dir, value))
      .then((r) => {
        if (probed.current !== asked || !(r.durationSec > 0)) return;
        asked.sec = r.durationSec;
        setDuration((d) => (d > 0 ? d : r.durationSec));
      })
      .catch((error: unknown) => console.warn(MEDIA_TEXTS.logTag, error));
  }, [dir, value, setDuration]);
  return durationFromProbe;
}

/** The progress loop, only while playing: the marker every frame, the time text a few times a
 * second, both written straight to the elements. */
function useProgressLoop(
  playing: boolean,
  audioRef: RefObject<HTMLAudioElement | null>,
  durationRef: RefObject<number>,
  writePosition: (progress: number) => void,
  writeTime: (current: number) => void,
) {
  useEffect(() => {
    if (!playing) return;
    let frame = 0;
    let lastText = 0;
    const tick = () => {
      const audio = audioRef.current;
      if (audio) {
        const d = durationRef.current;
        writePosition(d > 0 ? clamp01(audio.currentTime / d) : 0);
        const now = performance.now();
        if (now - lastText >= TIME_TEXT_MS) {
          lastText = now;
          writeTime(audio.currentTime);
        }
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [playing, audioRef, durationRef, writePosition, writeTime]);
}

/** An icon button of the player, named by its label for readers and as its tooltip. */
function WaveformButton({
  label,
  onClick,
  children,
}: {
  label: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className="wf-btn" aria-label={label} title={label} onClick={onClick}>
      {children}
    </button>
  );
}

interface WaveformControlsProps {
  playing: boolean;
  muted: boolean;
  volume: number;
  duration: number;
  /** The time text, written by the progress loop while playing. */
  timeRef: RefObject<HTMLSpanElement | null>;
  onToggle: () => void;
  onToggleMute: () => void;
  onVolume: (volume: number) => void;
}

function WaveformControls({
  playing,
  muted,
  volume,
  duration,
  timeRef,
  onToggle,
  onToggleMute,
  onVolume,
}: WaveformControlsProps) {
  const silent = muted || volume === 0;
  return (
    <div className="wf-controls nodrag nopan nowheel">
      <WaveformButton label={playing ? MEDIA_TEXTS.pause : MEDIA_TEXTS.play} onClick={onToggle}>
        {playing ? <Pause size={14} /> : <Play size={14} />}
      </WaveformButton>
      <span ref={timeRef} className="wf-time">
        {`${formatPlayTime(0)} / ${formatPlayTime(duration)}`}
      </span>
      <WaveformButton label={muted ? MEDIA_TEXTS.unmute : MEDIA_TEXTS.mute} onClick={onToggleMute}>
        {silent ? <VolumeX size={14} /> : <Volume2 size={14} />}
      </WaveformButton>
      <VolumeSlider
        className="wf-volume"
        label={MEDIA_TEXTS.volume}
        value={muted ? 0 : volume}
        onChange={onVolume}
      />
    </div>
  );
}

function AudioWaveformView({ src, compact = false }: AudioWaveformProps) {
  const value = src ?? "";
  const url = useResolvedSrc(value);
  const dir = useAppStore(activeProjectDir);
  const { peaks, failed } = useWaveformPeaks(url, dir, value);
  const [duration, setDuration] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [muted, setMuted] = useState(false);
  const [volume, setVolume] = useState(1);
  const audioRef = useRef<HTMLAudioElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const playedRef = useRef<HTMLDivElement>(null);
  const headRef = useRef<HTMLDivElement>(null);
  const timeRef = useRef<HTMLSpanElement>(null);
  const durationRef = useRef(0);
  durationRef.current = duration;
  // A drag to the very end ends the audio; the marker then stays under the pointer.
  const draggingRef = useRef(false);
  const durationFromProbe = useDurationProbe(dir, value, setDuration);
  const takeDuration = (d: number) => {
    if (Number.isFinite(d) && d > 0) return setDuration(d);
    setDuration(0);
    durationFromProbe();
  };

  const writeTime = useCallback((current: number) => {
    if (timeRef.current)
      timeRef.current.textContent = `${formatPlayTime(current)} / ${formatPlayTime(durationRef.current)}`;
  }, []);

  const writePosition = useCallback((progress: number) => {
    if (headRef.current) headRef.current.style.left = pct(progress);
    if (playedRef.current) playedRef.current.style.clipPath = `inset(0 ${pct(1 - progress)} 0 0)`;
  }, []);

  useProgressLoop(playing, audioRef, durationRef, writePosition, writeTime);

  useEffect(() => {
    if (audioRef.current) audioRef.current.volume = muted ? 0 : volume;
  }, [muted, volume]);

  const startSeek = (e: PointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const seek = (clientX: number) => {
      const audio = audioRef.current;
      const d = durationRef.current;
      if (!audio || !(d > 0)) return;
      const f = fractionAlong(panelRef.current, clientX);
      audio.currentTime = f * d;
      writePosition(f);
      writeTime(f * d);
    };
    const move = (ev: globalThis.PointerEvent) => seek(ev.clientX);
    draggingRef.current = true;
    followPointer(move, () => {
      draggingRef.current = false;
    });
  };

  const toggle = () => {
    const audio = audioRef.current;
    if (!audio || !(durationRef.current > 0)) return;
    if (audio.paused) void audio.play()?.catch(() => {});
    else audio.pause();
  };

  const setVolumeTo = (v: number) => {
    setVolume(v);
    setMuted(false);
  };

  const known = !!peaks && duration > 0;
  return (
    <div className={`audio-wf${compact ? " compact" : ""}`}>
      <div
        ref={panelRef}
        className="wf-panel nodrag nopan nowheel"
        role="group"
        aria-label={MEDIA_TEXTS.waveformLabel}
      >
        {peaks ? (
          <>
            <Bars peaks={peaks} className="wf-bars" />
            {known ? (
              <>
                <div
                  ref={playedRef}
                  className="wf-played-layer"
                  style={{ clipPath: "inset(0 100% 0 0)" }}
                >
                  <Bars peaks={peaks} className="wf-played" />
                </div>
                <div
                  ref={headRef}
                  className="wf-playhead"
                  style={{ left: "0%" }}
                  onPointerDown={startSeek}
                >
                  <span className="wf-playhead-tri" />
                  <span className="wf-playhead-line" />
                </div>
              </>
            ) : null}
          </>
        ) : (
          <div className="wf-status">
            {failed ? MEDIA_TEXTS.waveformFailed : MEDIA_TEXTS.waveformLoading}
          </div>
        )}
      </div>
      {known ? (
        <WaveformControls
          playing={playing}
          muted={muted}
          volume={volume}
          duration={duration}
          timeRef={timeRef}
          onToggle={toggle}
          onToggleMute={() => setMuted((m) => !m)}
          onVolume={setVolumeTo}
        />
      ) : null}
      <audio
        ref={audioRef}
        src={url || undefined}
        preload="metadata"
        onLoadedMetadata={(e) => takeDuration(e.currentTarget.duration)}
        onDurationChange={(e) => takeDuration(e.currentTarget.duration)}
        onError={durationFromProbe}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => {
          setPlaying(false);
          if (draggingRef.current) return;
          writePosition(0);
          writeTime(0);
        }}
      />
    </div>
  );
}

export const AudioWaveform = memo(AudioWaveformView);
