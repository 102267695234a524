// The trim editor's track: the strip of frames with the range's handles for a video, the waveform
// with its segments for audio, the playhead over both, and the time ruler under it.
import type { Dispatch, RefObject } from "react";
import { formatTrimTime, maxTime, type TrimAction, type TrimState } from "./trimReducer";
import { TRIM_TEXTS as T } from "./toolTexts";
import type { StripState } from "./useTrimMedia";
import type { TrimPointer } from "./useTrimPointer";

const RULER = [0, 0.25, 0.5, 0.75, 1];

export function TrimTrack({
  s,
  video,
  busy,
  playTime,
  frames,
  strip,
  peaks,
  trackRef,
  pointer,
  dispatch,
}: {
  s: TrimState;
  video: boolean;
  busy: boolean;
  playTime: number;
  frames: string[];
  strip: StripState;
  peaks: number[] | null;
  trackRef: RefObject<HTMLDivElement | null>;
  pointer: TrimPointer;
  dispatch: Dispatch<TrimAction>;
}) {
  const duration = s.duration;
  const pct = (t: number) => (duration > 0 ? `${(t / duration) * 100}%` : "0%");
  return (
    <>
      <div
        ref={trackRef}
        className={`trim-track${duration > 0 ? "" : " unavailable"}`}
        onPointerDown={pointer.onTrackDown}
        title={duration > 0 ? undefined : T.unavailable}
      >
        {video ? (
          <>
            <div className="trim-film" data-frames={frames.length} data-strip={strip}>
              {frames.length === 10 ? frames.map((f, i) => <img key={i} src={f} alt="" />) : null}
            </div>
            <RangeHandles s={s} pct={pct} pointer={pointer} />
          </>
        ) : (
          <>
            <Wave peaks={peaks} />
            {s.segments.map((g) => (
              <div
                key={g.id}
                className={`trim-seg${g.removed ? " removed" : ""}${g.id === s.selectedId ? " selected" : ""}`}
                style={{ left: pct(g.start), width: pct(g.end - g.start) }}
                onPointerDown={(e) => {
                  if (!g.removed && !busy) dispatch({ type: "select", id: g.id });
                  pointer.onTrackDown(e);
                  e.stopPropagation();
                }}
              />
            ))}
          </>
        )}
        <div
          className="trim-playhead"
          style={{ left: pct(playTime) }}
          onPointerDown={pointer.startDrag("playhead", playTime)}
          {...pointer.dragProps}
        />
      </div>
      <div className="trim-ruler">
        {RULER.map((f) => (
          <span key={f}>{formatTrimTime(duration * f)}</span>
        ))}
      </div>
    </>
  );
}

function Wave({ peaks }: { peaks: number[] | null }) {
  return (
    <svg className="trim-wave" viewBox="0 0 512 100" preserveAspectRatio="none">
      {peaks ? (
        peaks.map((p, i) => {
          const h = Math.max(0.02, p) * 90;
          return <rect key={i} x={2 * i + 1} y={50 - h / 2} width={1} height={h} rx={0.5} />;
        })
      ) : (
        <rect x={0} y={45} width={512} height={10} fill="rgba(255,255,255,0.15)" />
      )}
    </svg>
  );
}

/** A video's range: the shade outside it, the band inside it, and a handle at each end. */
function RangeHandles({
  s,
  pct,
  pointer,
}: {
  s: TrimState;
  pct: (t: number) => string;
  pointer: TrimPointer;
}) {
  const top = maxTime(s.duration);
  return (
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
            onPointerDown={pointer.startDrag(kind, value)}
            {...pointer.dragProps}
          />
        );
      })}
    </>
  );
}
