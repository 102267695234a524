// The trim editor: a thin view over the trim reducer. A video gets one range between two handles
// over a strip of ten frames; audio gets a segment list over its waveform. It only edits times:
// "导出" hands the chosen ranges to the tool that opened it.
import { useEffect, useReducer, useRef, useState } from "react";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason, ReasonButton } from "../../frame/ReasonButton";
import { Modal } from "../../frame/shells/Modal";
import { LAYERS } from "../../frame/shells/layers";
import type { WaveformSource } from "./waveform";
import {
  exportList,
  exportTotal,
  exportValid,
  initialTrimState,
  selectedSegment,
  trimReducer,
  type TrimRange,
} from "./trimReducer";
import { TRIM_TEXTS as T } from "./toolTexts";
import { RangeFields, SegmentControls } from "./TrimControls";
import { TrimTrack } from "./TrimTrack";
import {
  useFilmStrip,
  usePlayableSrc,
  usePlayLoop,
  useTrimPeaks,
  useTrimUndoKeys,
} from "./useTrimMedia";
import { useTrimPointer } from "./useTrimPointer";
import "./NodeToolbar.css";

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
  const mediaRef = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const playable = usePlayableSrc(src, video);
  const duration = s.duration;
  const list = exportList(s, mediaType);
  const valid = exportValid(list);
  const stateRef = useRef(s);
  stateRef.current = s;

  const { frames, strip } = useFilmStrip(video, duration, src, playable);
  const peaks = useTrimPeaks(video, src, peaksSource);
  useEffect(() => {
    if (mediaRef.current) mediaRef.current.volume = volume;
  }, [volume]);
  usePlayLoop(playing, duration, video, mediaRef, stateRef, setPlayTime);
  useTrimUndoKeys(video, busy, dispatch);
  const inert = busy || duration <= 0;
  const pointer = useTrimPointer({ s, video, inert, mediaRef, trackRef, dispatch, setPlayTime });

  const togglePlay = () => {
    const el = mediaRef.current;
    if (!el) return;
    if (!el.paused) return el.pause();
    if (!video) {
      const selected = selectedSegment(s);
      if (!selected) return;
      if (playTime < selected.start || playTime >= selected.end) pointer.seek(selected.start);
    }
    void el.play()?.catch(() => {});
  };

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
  const onDuration = (d: number) => dispatch({ type: "duration", duration: d });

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
            onLoadedMetadata={(e) => onDuration(e.currentTarget.duration)}
            onError={() => onDuration(0)}
            onPlay={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
          />
        ) : (
          <audio
            ref={mediaRef}
            src={src || undefined}
            preload="metadata"
            onLoadedMetadata={(e) => onDuration(e.currentTarget.duration)}
            onPlay={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
            onEnded={() => setPlaying(false)}
          />
        )}
        <TrimTrack
          s={s}
          video={video}
          busy={busy}
          playTime={playTime}
          frames={frames}
          strip={strip}
          peaks={peaks}
          trackRef={trackRef}
          pointer={pointer}
          dispatch={dispatch}
        />
        {video ? (
          <RangeFields s={s} busy={busy} dispatch={dispatch} />
        ) : (
          <SegmentControls
            s={s}
            busy={busy}
            playTime={playTime}
            playing={playing}
            volume={volume}
            onVolume={setVolume}
            onTogglePlay={togglePlay}
            dispatch={dispatch}
          />
        )}
      </div>
    </Modal>
  );
}
