// The trim editor's controls under the track: a video's start and end fields, or audio's segment
// edits, player and volume, with a chip per segment.
import type { Dispatch } from "react";
import {
  canRemove,
  formatTrimTime,
  glueChoice,
  maxTime,
  selectedSegment,
  splitPoint,
  type TrimAction,
  type TrimState,
} from "./trimReducer";
import { TRIM_TEXTS as T } from "./toolTexts";
import { VolumeSlider } from "./VolumeSlider";

export function RangeFields({
  s,
  busy,
  dispatch,
}: {
  s: TrimState;
  busy: boolean;
  dispatch: Dispatch<TrimAction>;
}) {
  const top = maxTime(s.duration);
  return (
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
  );
}

export function SegmentControls({
  s,
  busy,
  playTime,
  playing,
  volume,
  onVolume,
  onTogglePlay,
  dispatch,
}: {
  s: TrimState;
  busy: boolean;
  playTime: number;
  playing: boolean;
  volume: number;
  onVolume: (v: number) => void;
  onTogglePlay: () => void;
  dispatch: Dispatch<TrimAction>;
}) {
  const split = splitPoint(s, playTime);
  const glue = glueChoice(s);
  const selected = selectedSegment(s);
  const edit = (title: string, label: string, disabled: boolean, action: TrimAction) => (
    <button
      type="button"
      title={title}
      disabled={busy || disabled}
      onClick={() => dispatch(action)}
    >
      {label}
    </button>
  );
  return (
    <>
      <div className="trim-controls">
        {edit(T.undoTip, T.undo, s.undo.length === 0, { type: "undo" })}
        {edit(T.redoTip, T.redo, s.redo.length === 0, { type: "redo" })}
        <span className="trim-sep" />
        {edit(
          split === null ? T.splitOutside : T.splitAt(formatTrimTime(playTime)),
          T.split,
          split === null,
          { type: "split", at: playTime },
        )}
        {edit(T.removeTip, T.remove, !canRemove(s), { type: "remove" })}
        {edit(glue.title, T.glue, !glue.enabled, { type: "glue" })}
        <span className="trim-sep" />
        <button type="button" className="trim-play" onClick={onTogglePlay}>
          {playing ? T.pause : T.play}
        </button>
        <span className="trim-time">
          {formatTrimTime(playTime)} /{" "}
          {formatTrimTime(selected ? selected.end - selected.start : 0)}
        </span>
        <VolumeSlider className="trim-volume" label={T.volume} value={volume} onChange={onVolume} />
      </div>
      {s.segments.length > 1 ? <SegmentChips s={s} busy={busy} dispatch={dispatch} /> : null}
    </>
  );
}

function SegmentChips({
  s,
  busy,
  dispatch,
}: {
  s: TrimState;
  busy: boolean;
  dispatch: Dispatch<TrimAction>;
}) {
  return (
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
  );
}
