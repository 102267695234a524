import { Pause, Play, SkipBack } from "lucide-react";
import { primaryObjectId, useDirectorStore } from "../store";
import { TRANSPORT_TEXTS as T } from "../deskTexts";
import {
  cameraPath,
  cameraPathTimeline,
  motionToPlay,
  objectPath,
  objectTimeline,
} from "../model/paths";
import type { DirectorCamera, ObjectMotionKeyframe, SceneObject } from "../model/records";
import { activeCameraOf } from "./shellClasses";
import { NumberField } from "./numberFields";
import {
  TRANSPORT_TOLERANCE,
  trackSpans,
  trackStatus,
  transportSeconds,
  type Span,
} from "./motionRules";

const MIN_DURATION = 0.5;
const MAX_DURATION = 30;

function Track({
  kind,
  label,
  spans,
  position,
  duration,
  name,
  scrubLabel,
  onSeek,
}: {
  kind: "camera" | "object";
  label: string;
  spans: { holds: Span[]; moves: Span[] };
  position: number;
  duration: number;
  name: string;
  scrubLabel: string;
  onSeek: (t: number) => void;
}) {
  const sec = (t: number) => transportSeconds(t * duration);
  const all = [
    ...spans.moves.map((s) => ({ ...s, hold: false })),
    ...spans.holds.map((s) => ({ ...s, hold: true })),
  ];
  return (
    <div className={`object-motion-transport__track object-motion-transport__track--${kind}`}>
      <span>{label}</span>
      <span className="object-motion-transport__track-status">{trackStatus(spans, position)}</span>
      <div className="object-motion-transport__track-line">
        {all.map((s) => (
          <span
            key={`${s.hold ? "h" : "m"}${s.index}`}
            className={`object-motion-transport__span ${s.hold ? "is-hold" : "is-move"}${
              s.start <= position && position < s.end ? " is-active" : ""
            }`}
            style={{ left: `${s.start * 100}%`, width: `${(s.end - s.start) * 100}%` }}
            title={
              s.hold
                ? `${name}停留 ${transportSeconds((s.end - s.start) * duration)}`
                : `${name}移动 ${sec(s.start)} - ${sec(s.end)}`
            }
          />
        ))}
        <span
          className="object-motion-transport__playhead"
          style={{ left: `${position * 100}%` }}
        />
        <input
          type="range"
          className="object-motion-transport__track-scrubber"
          aria-label={scrubLabel}
          min={0}
          max={1}
          step={0.001}
          value={position}
          onChange={(e) => onSeek(Number(e.target.value))}
        />
      </div>
    </div>
  );
}

/** The playback bar under the stage: the shared position, the shot length and who moves when. */
export function ObjectMotionTransport() {
  const camera = useDirectorStore((s) => activeCameraOf(s));
  const subject = useDirectorStore((s) =>
    s.project.objects.find(
      (o) => o.id === primaryObjectId(s) && (o.kind === "character" || o.kind === "prop"),
    ),
  );
  const objects = useDirectorStore((s) => s.project.objects);
  const actionPreview = useDirectorStore((s) => s.characterActionPreview);
  const playing = useDirectorStore((s) => s.cameraMotionPlaying);
  const position = useDirectorStore((s) => s.cameraMotionProgress);
  const piloting = useDirectorStore((s) => s.cameraPilotMode !== "idle");
  const s = () => useDirectorStore.getState();
  const camPath = camera ? cameraPath(camera) : null;
  const duration = camPath?.duration ?? 6;
  const { playable } = motionToPlay(camera, objects, actionPreview);
  const play = () => {
    if (!playable) return;
    if (playing) return s().setCameraMotionPlaying(false);
    if (s().cameraMotionProgress >= 0.995) s().setCameraMotionProgress(0);
    s().setCameraMotionPlaying(true);
  };
  const seek = (t: number) => {
    s().setCameraMotionPlaying(false);
    s().setCameraMotionProgress(t);
  };
  const playLabel = !playable ? T.nothing : playing ? T.pause : T.play;
  const time = transportSeconds(position * duration);
  if (piloting)
    return <PilotBar playing={playing} playLabel={playLabel} time={time} onPlay={play} />;
  const camSpans = camPath
    ? trackSpans(
        camPath.keyframes.map((k) => k.time),
        cameraPathTimeline(camPath),
      )
    : { holds: [], moves: [] };
  const subPath = subject ? objectPath(subject) : null;
  const subTimeline = subject && subPath ? objectTimeline(subject, duration) : null;
  const subSpans =
    subject && subPath
      ? trackSpans(
          subPath.keyframes.map((k) => k.time),
          subTimeline,
        )
      : { holds: [], moves: [] };
  const hasTracks = camSpans.moves.length > 0 || subSpans.moves.length > 0;
  const name = subject?.name ?? "";
  const points = subPath?.keyframes ?? [];
  // A point is where the prop arrives on its timeline, which speed modes move off its stored time.
  const arrival = (i: number) => subTimeline?.arrivals[i] ?? points[i].time;
  const current = points.find((_, i) => Math.abs(arrival(i) - position) <= TRANSPORT_TOLERANCE);
  return (
    <div className="object-motion-transport object-motion-transport--full" aria-label={T.fullLabel}>
      <div className="object-motion-transport__subject" aria-label={T.subject}>
        <span className="object-motion-transport__subject-icon" />
        <span className="object-motion-transport__subject-copy">
          {subject?.kind === "character" ? T.characterRoute : subject ? T.propMotion : T.anyMotion}{" "}
          {subject ? name : T.pickSubject}
        </span>
      </div>
      <div className="object-motion-transport__player" aria-label={T.player}>
        <button
          type="button"
          className="object-motion-transport__icon-button"
          aria-label={T.rewind}
          onClick={() => seek(0)}
        >
          <SkipBack size={14} aria-hidden />
        </button>
        <button
          type="button"
          className="object-motion-transport__play"
          aria-label={playLabel}
          aria-pressed={playing}
          disabled={!playable}
          onClick={play}
        >
          {playing ? <Pause size={14} aria-hidden /> : <Play size={14} aria-hidden />}
        </button>
        <span className="object-motion-transport__time">{time}</span>
        <input
          type="range"
          className="object-motion-transport__scrubber"
          aria-label={T.scrubber}
          aria-valuetext={T.scrubText(time, transportSeconds(duration))}
          min={0}
          max={1}
          step={0.001}
          value={position}
          onChange={(e) => seek(Number(e.target.value))}
        />
        <DurationField camera={camera} duration={duration} />
      </div>
      {hasTracks ? (
        <TransportTracks
          camSpans={camSpans}
          subSpans={subject ? subSpans : null}
          name={name}
          position={position}
          duration={duration}
          onSeek={seek}
        />
      ) : null}
      <PointEditor
        subject={subject ?? null}
        position={position}
        points={points}
        current={current ?? null}
        arrival={arrival}
        duration={duration}
        onSeek={seek}
      />
    </div>
  );
}

/** The compact bar while the camera is piloted: play, the time and the key that plays. */
function PilotBar({
  playing,
  playLabel,
  time,
  onPlay,
}: {
  playing: boolean;
  playLabel: string;
  time: string;
  onPlay: () => void;
}) {
  return (
    <div
      className="object-motion-transport object-motion-transport--pilot"
      aria-label={T.pilotLabel}
    >
      <button
        type="button"
        className="object-motion-transport__play object-motion-transport__play--compact"
        aria-label={playLabel}
        aria-pressed={playing}
        onClick={onPlay}
      >
        {playing ? <Pause size={14} aria-hidden /> : <Play size={14} aria-hidden />}
      </button>
      <span className="object-motion-transport__compact-time" aria-label={T.compactTime}>
        {time}
      </span>
      <span className="object-motion-transport__shortcut" aria-label={T.shortcut}>
        <kbd>{T.space}</kbd> {T.playPause}
      </span>
    </div>
  );
}

/** The shot's length, typed: each edit of the box one undo step, clamped to the range. */
function DurationField({ camera, duration }: { camera: DirectorCamera | null; duration: number }) {
  return (
    <label className="object-motion-transport__duration-control">
      {T.total}
      <NumberField
        name={T.totalName}
        value={duration}
        step={0.5}
        min={MIN_DURATION}
        max={MAX_DURATION}
        disabled={!camera}
        onChange={(v) => {
          if (camera)
            useDirectorStore.getState().updateCameraMotionPath(camera.id, { duration: v });
        }}
      />
      秒
    </label>
  );
}

/** The camera's and the subject's tracks: when each moves and holds, each with a scrubber. */
function TransportTracks({
  camSpans,
  subSpans,
  name,
  position,
  duration,
  onSeek: seek,
}: {
  camSpans: { holds: Span[]; moves: Span[] };
  /** The subject's, when there is one. */
  subSpans: { holds: Span[]; moves: Span[] } | null;
  name: string;
  position: number;
  duration: number;
  onSeek: (t: number) => void;
}) {
  return (
    <div className="object-motion-transport__tracks" aria-label={T.tracks}>
      <strong>{T.tracksHeading}</strong>
      <span className="object-motion-transport__legend">
        <span className="is-move">{T.legendMove}</span>
        <span className="is-hold">{T.legendHold}</span>
        <span className="is-playhead">{T.legendPlayhead}</span>
      </span>
      <Track
        kind="camera"
        label={T.cameraTrack}
        spans={camSpans}
        position={position}
        duration={duration}
        name="镜头"
        scrubLabel={T.cameraScrubber}
        onSeek={seek}
      />
      {subSpans ? (
        <Track
          kind="object"
          label={`${name}移动`}
          spans={subSpans}
          position={position}
          duration={duration}
          name={name || "对象"}
          scrubLabel={T.subjectScrubber}
          onSeek={seek}
        />
      ) : null}
    </div>
  );
}

/** Recording, jumping to and deleting a prop's points; a character's route is edited elsewhere. */
function PointEditor({
  subject,
  position,
  points,
  current,
  arrival,
  duration,
  onSeek: seek,
}: {
  subject: SceneObject | null;
  position: number;
  points: ObjectMotionKeyframe[];
  current: ObjectMotionKeyframe | null;
  /** Where point `i` is reached on the subject's timeline. */
  arrival: (i: number) => number;
  duration: number;
  onSeek: (t: number) => void;
}) {
  const s = () => useDirectorStore.getState();
  const name = subject?.name ?? "";
  return (
    <div className="object-motion-transport__editor">
      {subject?.kind === "character" ? (
        <span className="object-motion-transport__route-hint">{T.routeHint}</span>
      ) : (
        <>
          <button
            type="button"
            className="object-motion-transport__record"
            disabled={!subject}
            aria-label={
              subject
                ? `${position <= TRANSPORT_TOLERANCE ? T.recordStart : T.recordHere}：${name}`
                : T.recordNone
            }
            onClick={() => {
              if (!subject) return;
              s().setCameraMotionPlaying(false);
              const id = s().addObjectMotionKeyframe(subject.id, position);
              if (id) s().selectObjectMotionKeyframe(id);
            }}
          >
            {position <= TRANSPORT_TOLERANCE ? T.recordStart : T.recordHere}
          </button>
          <div className="object-motion-transport__keyframes" aria-label={T.points(name)}>
            {points.length === 0 ? (
              <span>
                {T.noPoints} {T.noPointsHint}
              </span>
            ) : (
              points.map((k, i) => (
                <button
                  key={k.id}
                  type="button"
                  className={k === current ? "is-current" : ""}
                  aria-label={T.jump(name, i + 1)}
                  title={`${transportSeconds(arrival(i) * duration)} · 动作点 ${i + 1}`}
                  onClick={() => seek(arrival(i))}
                >
                  {i + 1}
                </button>
              ))
            )}
          </div>
        </>
      )}
      <button
        type="button"
        className="object-motion-transport__delete"
        title={T.deletePoint}
        aria-label={T.deleteName(name)}
        disabled={!subject || subject.kind === "character" || !current}
        onClick={() => {
          if (!subject || !current) return;
          s().deleteObjectMotionKeyframe(subject.id, current.id);
          s().setCameraMotionPlaying(false);
          s().selectObjectMotionKeyframe(null);
        }}
      >
        {T.deletePoint}
      </button>
    </div>
  );
}
