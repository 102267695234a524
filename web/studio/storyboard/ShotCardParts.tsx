// The parts of a shot card that only show the row: its picture, its head line of tags and
// length, its warnings, its texts, and its run buttons.
import { useEffect, useState } from "react";
import { isUnstoredRef } from "../../ai/run/resultKeeper";
import { RUN_TEXTS } from "../../ai/run/texts";
import { resolveAssetUrl } from "../../canvas/storage/assets";
import { VIEW_ONLY_TEXTS } from "../../canvas/model/actionTexts";
import { shownCommands } from "../../frame/commandRow";
import { CommandButton } from "../frame/CommandButton";
import type { StudioCommand } from "../frame/studioCommands";
import { ImageLightbox } from "../gen/ImageLightbox";
import type { Shot } from "../model/studioTypes";
import { failureAdvice } from "./failureAdvice";
import { useMotionAvailability } from "./motionDesign";
import type { CardActions, ShotRow } from "./shotRow";
import { ShotDuration, type RowPartProps } from "./ShotCardRows";
import { BEAT_LABELS, type DurationRange } from "./shotRules";
import { SHOT_TEXTS as ST } from "./shotTexts";
import { tailFrameChip, tailPatch, type TailAction } from "./storyboardActions";
import {
  GEN_PAGE_TEXTS as G,
  PAGE_TEXTS as T,
  SHOT_STATUS_LABELS,
  UNSTORED_LABEL,
} from "./storyboardTexts";

const DESC_FOLD = 80;

/** Whether the shot's first frame is made but not yet in the project folder. */
const frameUnstored = (shot: Shot | null) =>
  !!shot && shot.status === "framed" && isUnstoredRef(shot.refs[0]);
/** A run the user's close ended on a shot that keeps its earlier results: still told. */
const isClosedUnder = (error: string | null | undefined) => error === RUN_TEXTS.closedUnfinished;
/**
 * A result the provider stopped serving before it was stored, on a shot that keeps what it had
 * (an earlier clip, its video beside a line reading): still told, with what to do.
 */
const EXPIRED_NOTES = new Set(Object.values(RUN_TEXTS.expiredKind).map(RUN_TEXTS.resultExpired));
const isExpiredUnder = (shot: Shot) => shot.status !== "failed" && EXPIRED_NOTES.has(shot.error);
/** Whether the shot's latest video is made but not yet in the project folder. */
export const videoUnstored = (shot: Shot | null) =>
  !!shot && shot.status === "done" && isUnstoredRef(shot.versions?.at(-1)?.p);
/** Whether the shot's line reading is made but not yet in the project folder. */
const audioUnstored = (shot: Shot | null) => !!shot && isUnstoredRef(shot.audioPath);
const resultUnstored = (shot: Shot | null) =>
  frameUnstored(shot) || videoUnstored(shot) || audioUnstored(shot);
const unstoredText = (shot: Shot | null) =>
  videoUnstored(shot)
    ? ST.videoUnstored
    : frameUnstored(shot)
      ? ST.frameUnstored
      : ST.audioUnstored;

export function ShotThumb({
  rel,
  done,
  projectDir,
}: {
  rel: string;
  done: boolean;
  projectDir?: string | null;
}) {
  const [src, setSrc] = useState("");
  const [open, setOpen] = useState(false);
  useEffect(() => {
    let live = true;
    if (!rel) return setSrc("");
    void resolveAssetUrl(projectDir ?? null, rel).then((url) => live && setSrc(url));
    return () => {
      live = false;
    };
  }, [rel, projectDir]);
  if (!rel) return <div className="sb-thumb empty">{done ? T.doneFilm : T.waitFrame}</div>;
  return (
    <>
      <button type="button" className="sb-thumb" onClick={() => setOpen(true)}>
        {src ? <img src={src} alt="" /> : null}
      </button>
      {open ? <ImageLightbox src={src} onClose={() => setOpen(false)} /> : null}
    </>
  );
}

/** The tail-frame chip: what the shot's last frame does for the next one, and its switch. */
function TailChip({
  shot,
  firstLast,
  actions,
}: {
  shot: Shot;
  firstLast: boolean;
  actions: CardActions;
}) {
  const tail = tailFrameChip(shot, firstLast);
  if (!tail) return null;
  const runTail = (action: TailAction) => action && actions.patch(shot.id, tailPatch(action));
  return (
    <span className={`sb-tag tail ${tail.state}`} title={tail.title}>
      <button
        type="button"
        disabled={tail.onClose || !tail.action}
        title={tail.title}
        onClick={() => runTail(tail.action)}
      >
        {T.tail}
        {tail.badge}
      </button>
      {tail.onClose ? (
        <button type="button" aria-label="×" onClick={() => runTail(tail.action)}>
          ×
        </button>
      ) : null}
    </span>
  );
}

export function ShotCardHead(
  props: RowPartProps & {
    selected: boolean;
    firstLast: boolean;
    range: DurationRange;
    issue: string;
    rangeText: string;
  },
) {
  const { row, shot, number, actions } = props;
  return (
    <div className="sb-card-head">
      {shot ? (
        <input
          type="checkbox"
          aria-label={`${number} ${T.selectTitle}`}
          title={T.selectTitle}
          checked={props.selected}
          onChange={(e) => actions.select(shot.id, e.target.checked)}
        />
      ) : null}
      <b>{number}</b>
      {row.partial ? (
        <span className="sb-tag warn" title={T.partialTitle(row.partialStages.join("、"))}>
          {T.partial}
        </span>
      ) : null}
      {row.shotType ? <span className="sb-tag">{row.shotType}</span> : null}
      {row.beat ? (
        <span className="sb-tag" title={T.beatTitle}>
          {BEAT_LABELS[row.beat] ?? row.beat}
        </span>
      ) : null}
      {shot && resultUnstored(shot) ? (
        <span className="sb-tag warn">{UNSTORED_LABEL}</span>
      ) : shot && SHOT_STATUS_LABELS[shot.status] ? (
        <span className="sb-tag">{SHOT_STATUS_LABELS[shot.status]}</span>
      ) : null}
      {shot ? <TailChip shot={shot} firstLast={props.firstLast} actions={actions} /> : null}
      <span
        className={`sb-duration${props.issue ? " bad" : ""}`}
        title={T.durationTitle(props.rangeText)}
      >
        <ShotDuration row={row} shot={shot} number={number} actions={actions} range={props.range} />
      </span>
    </div>
  );
}

/** What is wrong with the shot or its run, and the motion design it still waits for. */
export function ShotNotices(props: {
  row: ShotRow;
  shot: Shot | null;
  refMode: boolean;
  issue: string;
  lines: string;
  actions: CardActions;
}) {
  const { row, shot, issue, lines } = props;
  const motion = useMotionAvailability();
  return (
    <>
      {resultUnstored(shot) ? (
        <div className="sb-warn" role="status">
          {shot?.error || unstoredText(shot)}
        </div>
      ) : null}
      {shot?.status === "failed" || (shot && isClosedUnder(shot.error)) ? (
        <div className="sb-warn" role="alert">
          {failureAdvice(shot.error, props.refMode || shot.refs[0] ? G.video : G.frame)}
        </div>
      ) : null}
      {shot && isExpiredUnder(shot) ? (
        <div className="sb-warn" role="alert">
          {shot.error}
        </div>
      ) : null}
      {row.durationReason ? <div className="sb-hint">{T.reason(row.durationReason)}</div> : null}
      {issue ? <div className="sb-warn">{issue}</div> : null}
      {lines ? <div className="sb-warn">{lines}</div> : null}
      {shot && shot.sceneName && !shot.sceneId ? (
        <div className="sb-warn">{T.sceneUnmatched(shot.sceneName)}</div>
      ) : null}
      {shot && !shot.endFrame && !["missing", "disabled"].includes(motion) ? (
        <div className="sb-hint">
          {T.tailHint}
          <button
            type="button"
            className="sb-link"
            onClick={() => props.actions.motionNow(shot.id)}
          >
            {T.tailNow}
          </button>
        </div>
      ) : null}
    </>
  );
}

/** The shot's description, folded when long, and the texts the split wrote around it. */
export function ShotTexts(props: { row: ShotRow; expanded: boolean; onExpand: () => void }) {
  const { row, expanded } = props;
  const longDesc = row.desc.length > DESC_FOLD;
  return (
    <>
      <p className="sb-desc">
        {longDesc && !expanded ? `${row.desc.slice(0, DESC_FOLD)}…` : row.desc}
        {longDesc ? (
          <button type="button" className="sb-link" onClick={props.onExpand}>
            {expanded ? T.collapse : T.expand}
          </button>
        ) : null}
      </p>
      {row.sceneText ? (
        <div>
          {T.env} {row.sceneText}
        </div>
      ) : null}
      {row.composition ? (
        <div>
          {T.shotLabel} {row.composition}
        </div>
      ) : null}
      {row.transition && row.transition !== "无" ? (
        <div>
          {T.transition} {row.transition}
          {row.segmentBreak ? T.segmentBreak : ""}
        </div>
      ) : null}
      {row.carryIn ? <div title={T.carryInTitle}>{row.carryIn}</div> : null}
    </>
  );
}

/** What one shot card's run buttons read. */
interface ShotContext {
  row: ShotRow;
  position: number;
  actions: CardActions;
  refMode: boolean;
  batching: boolean;
  rescuing: boolean;
  viewOnly: boolean;
  /** The rules find fault with the shot's length or lines. */
  faulty: boolean;
}
type ShotRun = StudioCommand<ShotContext & { shot: Shot }>;

// a version opened to look at runs nothing: its run buttons are drawn so, and say why
const lockReason = (c: ShotContext) => (c.viewOnly ? VIEW_ONLY_TEXTS.reason : undefined);

/** A stored shot's runs, in the order the card draws them. */
const SHOT_RUNS: readonly ShotRun[] = [
  {
    id: "frame",
    label: (c) => (c.shot.refs[0] ? G.reframe : G.frame),
    shown: (c) => !c.refMode,
    when: (c) => !c.viewOnly,
    reason: lockReason,
    run: (c) => c.actions.openDialog("frame", c.shot),
  },
  {
    id: "video",
    label: () => G.video,
    title: (c) => (c.refMode ? G.videoRef : c.shot.refs[0] ? G.videoWithFrame : G.videoNoFrame),
    when: (c) => !c.viewOnly && !c.batching && (c.refMode || !!c.shot.refs[0]),
    reason: lockReason,
    run: (c) => c.actions.openDialog("video", c.shot),
  },
  {
    id: "read",
    label: () => G.read,
    shown: (c) => !!c.row.dialogue,
    when: (c) => !c.viewOnly,
    reason: lockReason,
    run: (c) => c.actions.readLines(c.shot),
  },
  {
    id: "canvas",
    label: () => G.canvas,
    shown: (c) => !!c.shot.chainGroupId,
    run: (c) => c.actions.toCanvas(c.shot),
  },
];

/** The fixes of a shot the rules find fault with, stored or in the preview. */
const SHOT_FIXES: readonly StudioCommand<ShotContext>[] = [
  {
    id: "rescue",
    label: () => T.rescue,
    title: () => T.rescueTitle,
    shown: (c) => c.faulty,
    when: (c) => !c.rescuing,
    run: (c) => c.actions.rescue(c.row, c.position),
  },
  {
    id: "merge",
    label: () => T.merge,
    title: () => T.mergeTitle,
    shown: (c) => c.faulty && c.position > 0,
    when: (c) => !c.rescuing,
    run: (c) => c.actions.merge(c.row, c.position),
  },
];

/** A stored shot's runs, and the rescue and merge of a shot the rules find fault with. */
export function ShotActions(props: ShotContext) {
  const shot = props.row.shot;
  return (
    <div className="sb-actions">
      {shot ? (
        shownCommands(SHOT_RUNS, { ...props, shot }).map((view) => (
          <CommandButton key={view.id} view={view} />
        ))
      ) : (
        <span className="sb-hint">{T.previewActions}</span>
      )}
      {shownCommands(SHOT_FIXES, props).map((view) => (
        <CommandButton key={view.id} view={view} />
      ))}
    </div>
  );
}
